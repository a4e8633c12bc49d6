// What quavel-render writes and says: the format the output's name asks for
// (and --bits), the line after a render, the clipping warning, the names
// the window shows, --bench with an output, and where its log goes.
#include <string>
#include <vector>

#include "plugin/QuavelLog.h"
#include "tests/render/RenderFixture.h"

namespace
{
constexpr double kRate = 44100.0;

// Both channels of an audio file, as the framework reads them.
struct Audio
{
    std::vector<float> left, right;
    juce::String format;
    unsigned bits = 0;
    bool isFloat = false;
};

Audio readAudio(const juce::File& file)
{
    Audio audio;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return audio;
    const int n = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(2, n);
    reader->read(&buffer, 0, n, 0, true, true);
    audio.left.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
    audio.right.assign(buffer.getReadPointer(1), buffer.getReadPointer(1) + n);
    audio.format = reader->getFormatName();
    audio.bits = reader->bitsPerSample;
    audio.isFloat = reader->usesFloatingPointData;
    return audio;
}

float largest(const Audio& audio)
{
    float peak = 0.0f;
    for (const auto* channel : { &audio.left, &audio.right })
        for (float v : *channel)
            peak = std::max(peak, std::fabs(v));
    return peak;
}

class RenderOutputTest : public RenderFixture
{
protected:
    juce::File take = writeWav("take.wav", kRate, vowel(205.0, 1.5, kRate), 24);
    std::string in = path(take);
};
} // namespace

// FLAC and AIFF carry the samples of the WAV at the same depth, bit for bit;
// 32f writes a float WAV; Ogg Vorbis writes a stream the framework reads
// back at the render's length.
TEST_F(RenderOutputTest, ExtensionPicksTheFormatAndLosslessOnesMatchTheWav)
{
    for (const char* bits : { "16", "24" })
    {
        SCOPED_TRACE(std::string("--bits ") + bits);
        const juce::File wav = folder.getChildFile(std::string("ref") + bits + ".wav");
        ASSERT_EQ(render(in + " " + path(wav) + " --preset Hard --bits " + bits).exitCode, 0);
        const Audio reference = readAudio(wav);
        ASSERT_FALSE(reference.left.empty());
        EXPECT_EQ(reference.bits, static_cast<unsigned>(std::atoi(bits)));
        for (const char* extension : { ".flac", ".aiff", ".aif", ".FLAC" })
        {
            SCOPED_TRACE(extension);
            const juce::File out = folder.getChildFile(std::string("out") + bits + extension);
            const RenderRun run = render(in + " " + path(out) + " --preset Hard --bits " + bits);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const Audio audio = readAudio(out);
            EXPECT_TRUE(audio.format.containsIgnoreCase(juce::String(extension).substring(1, 4)))
                << audio.format;
            EXPECT_EQ(audio.bits, reference.bits);
            EXPECT_EQ(audio.left, reference.left);
            EXPECT_EQ(audio.right, reference.right);
        }
    }

    const juce::File floatWav = folder.getChildFile("float.wav");
    ASSERT_EQ(render(in + " " + path(floatWav) + " --preset Hard --bits 32f").exitCode, 0);
    const Audio floats = readAudio(floatWav);
    EXPECT_TRUE(floats.isFloat);
    EXPECT_EQ(floats.bits, 32u);

    const juce::File ogg = folder.getChildFile("take.ogg");
    const RenderRun run = render(in + " " + path(ogg) + " --preset Hard");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio vorbis = readAudio(ogg);
    EXPECT_TRUE(vorbis.format.containsIgnoreCase("Ogg")) << vorbis.format;
    EXPECT_EQ(vorbis.left.size(), floats.left.size());
    EXPECT_TRUE(contains(run.out, "Ogg Vorbis"));
}

// What cannot be written is refused in one line before anything renders,
// and nothing is left.
TEST_F(RenderOutputTest, UnwritableFormatsAreRefusedBeforeRendering)
{
    struct Case
    {
        const char* output;
        const char* extra;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        { "out.mp3", "", 1, ".wav, .aiff (.aif), .flac or .ogg" },
        { "out", "", 1, "no extension" },
        { "out.flac", "--bits 32f", 1, "FLAC holds 16 or 24 bits" },
        { "out.aiff", "--bits 32f", 1, "AIFF holds 16 or 24 bits" },
        { "out.ogg", "--bits 16", 1, "leave out --bits" },
        { "out.wav", "--bits 20", 2, "use 16, 24 or 32f" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.output) + " " + c.extra);
        const juce::File out = folder.getChildFile(c.output);
        const RenderRun run = render(in + " " + path(out) + " " + c.extra);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(contains(run.err, c.says)) << run.err;
        EXPECT_FALSE(out.exists());
        EXPECT_EQ(folder.findChildFiles(juce::File::findFiles, false, ".*").size(), 0);
    }
}

// One line after a render: what, how long, how loud; none with --quiet. A
// render that reached full scale warns with the count and the peak and
// still exits 0: the output limiter holds the peaks at its ceiling, whatever
// the sample format.
TEST_F(RenderOutputTest, SummaryLineAndFullScaleWarning)
{
    const juce::File out = folder.getChildFile("out.wav");
    RenderRun run = render(in + " " + path(out) + " --preset Hard");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(lineCount(run.out), 1u) << run.out;
    EXPECT_TRUE(contains(run.out, "out.wav: 24-bit WAV, 1.50 s, peak -")) << run.out;
    EXPECT_FALSE(contains(run.err, "full scale")) << run.err;

    run = render(in + " " + path(out) + " --preset Hard --quiet");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");

    // Full scale in, a fifth above it out: the two voices add up past it.
    const juce::File loud = writeWav("loud.wav", kRate, vowel(205.0, 1.5, kRate, 1.0f), 24);
    for (const char* bits : { "24", "32f" })
    {
        SCOPED_TRACE(bits);
        run = render(path(loud) + " " + path(out) + " --preset 'Big Chorus' --bits " + bits);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(lineCount(run.err), 1u) << run.err;
        EXPECT_TRUE(contains(run.err, "samples reached full scale (peak 0.0 dBFS)")) << run.err;
        EXPECT_TRUE(contains(run.err, "--mastering")) << run.err;
        EXPECT_TRUE(contains(run.out, "peak 0.0 dBFS")) << run.out;
        EXPECT_EQ(largest(readAudio(out)), 1.0f);
    }
}

// The names the window shows work on the command line: the simple page's
// preset names, and the scale names of its list.
TEST_F(RenderOutputTest, WindowNamesRenderLikeTheirOtherNames)
{
    struct Case
    {
        const char* shown;
        const char* other;
    };
    const Case cases[] = {
        { "--preset Hard", "--preset 'Hard Tune'" },
        { "--preset natural", "--preset natural_tune" },
        { "--scale 'Harmonic minor'", "--scale harmonic_minor" },
        { "--scale 'harmonic minor'", "--scale 5" },
        { "--scale 'Just intonation'", "--scale just_intonation_major" },
        { "--scale 'Major pentatonic'", "--scale major_pentatonic" },
    };
    const juce::File a = folder.getChildFile("a.wav");
    const juce::File b = folder.getChildFile("b.wav");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shown);
        const RenderRun shown = render(in + " " + path(a) + " " + c.shown);
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        ASSERT_EQ(render(in + " " + path(b) + " " + c.other).exitCode, 0);
        juce::MemoryBlock x, y;
        a.loadFileAsData(x);
        b.loadFileAsData(y);
        EXPECT_TRUE(x == y);
    }
    // A different scale is a different render: the comparison can fail.
    ASSERT_EQ(render(in + " " + path(a) + " --scale Chromatic --key D").exitCode, 0);
    juce::MemoryBlock x, y;
    a.loadFileAsData(x);
    b.loadFileAsData(y);
    EXPECT_FALSE(x == y);
}

TEST_F(RenderOutputTest, BenchWithAnOutputSaysItWritesNothing)
{
    const juce::File out = folder.getChildFile("bench.wav");
    const RenderRun run = render(in + " " + path(out) + " --bench");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(contains(run.err, "--bench writes nothing")) << run.err;
    EXPECT_TRUE(contains(run.out, "real time"));
    EXPECT_FALSE(out.exists());
}

// The renderer leaves the plug-in's log alone; --log FILE gets the engine
// host's lines.
TEST_F(RenderOutputTest, LogsOnlyWhereAsked)
{
    const juce::File dataFolder = folder.getChildFile("data");
    ASSERT_TRUE(dataFolder.createDirectory());
    const std::string env = "QUAVEL_TEST_DATA_DIR=" + path(dataFolder) + " ";
    const juce::File out = folder.getChildFile("out.wav");
    ASSERT_EQ(render(in + " " + path(out), env).exitCode, 0);
    EXPECT_EQ(dataFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

    // A preset the engine host cannot read is one of its log lines.
    const juce::File broken = folder.getChildFile("broken.json");
    ASSERT_TRUE(broken.replaceWithText("{ not json"));
    EXPECT_EQ(render(in + " " + path(out) + " --preset " + path(broken), env).exitCode, 1);
    EXPECT_EQ(dataFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

    const juce::File log = folder.getChildFile("render.log");
    EXPECT_EQ(render(in + " " + path(out) + " --preset " + path(broken) + " --log " + path(log), env).exitCode, 1);
    EXPECT_EQ(dataFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE(log.loadFileAsString().contains("Yet Another Log File"));
    EXPECT_TRUE(log.loadFileAsString().contains("Failed to read preset " + broken.getFullPathName()))
        << log.loadFileAsString();

    const RenderRun missing = render(in + " " + path(out) + " --log " + path(folder.getChildFile("no/such.log")));
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(contains(missing.err, "folder does not exist")) << missing.err;
}

// However much is logged, the log and its one old copy stay near the
// limit: the file passes it, becomes the old copy, and starts afresh.
TEST(QuavelLogTest, StaysBoundedOverManyLinesAndSessions)
{
    const juce::File folder = makeScratchFolder("quavel-log-test");
    const juce::File file = folder.getChildFile("QuavelLog.txt");
    const juce::File old = QuavelLog::oldCopyOf(file);
    EXPECT_EQ(old.getFileName(), "QuavelLog.old.txt");
    constexpr juce::int64 limit = 64 * 1024;
    const juce::String line = juce::String::repeatedString("x", 99);
    // Many sessions of many lines: 40 times the limit in all.
    for (int session = 0; session < 40; ++session)
    {
        QuavelLog log(file, "Yet Another Log File", 128 * 1024, limit);
        for (int i = 0; i < 650; ++i)
            log.logMessage(line + juce::String(session));
        EXPECT_LE(file.getSize(), limit);
        EXPECT_LE(old.getSize(), limit);
    }
    EXPECT_TRUE(old.existsAsFile());
    EXPECT_TRUE(file.loadFileAsString().contains(line + "39"));
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 2);
    folder.deleteRecursively();
}
