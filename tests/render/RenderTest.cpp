// Runs the built quavel-render on small generated files.
#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "plugin/BuiltinPresets.h"
#include "plugin/EngineHost.h"
#include "tests/plugin/TestSupport.h"
#include "tests/render/RenderFixture.h"

namespace
{
using RenderTest = RenderFixture;

TEST_F(RenderTest, WritesStereo24BitAlignedWithTheInput)
{
    const double rate = 44100.0;
    std::vector<float> input(30000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(0.1 * std::sin(2.0 * M_PI * 200.0 * static_cast<double>(i) / rate));
    const juce::File in = writeWav("in.wav", rate, input, 24);
    const juce::File out = folder.getChildFile("out.wav");

    for (const int block : { 512, 300 })
    {
        SCOPED_TRACE(block);
        const RenderRun result = render(path(in) + " " + path(out) + " --block " + std::to_string(block));
        ASSERT_EQ(result.exitCode, 0) << result.err;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(out));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->numChannels, 2u);
        EXPECT_EQ(reader->bitsPerSample, 24u);
        EXPECT_EQ(reader->sampleRate, rate);
        ASSERT_EQ(reader->lengthInSamples, static_cast<juce::int64>(input.size()));

        juce::AudioBuffer<float> got(2, static_cast<int>(input.size()));
        reader->read(&got, 0, got.getNumSamples(), 0, true, true);
        // Lined up: what the engine host makes of the input (with latency
        // samples of silence after it, as the renderer feeds), without the
        // latency at the start.
        std::vector<float> padded(input.begin(), input.end());
        padded.resize(input.size() + 1024, 0.0f);
        std::vector<float> expectedRight;
        const auto expected = referenceOutput(folder.getChildFile("ref-log.txt"), 44100, block, padded,
                                              &expectedRight, true);
        float worst = 0.0f;
        for (size_t i = 0; i < input.size(); ++i)
        {
            worst = std::max(worst, std::abs(got.getSample(0, static_cast<int>(i)) - expected[i + 1024]));
            worst = std::max(worst, std::abs(got.getSample(1, static_cast<int>(i)) - expectedRight[i + 1024]));
        }
        EXPECT_LT(worst, 2e-4f);
    }
}

TEST_F(RenderTest, ErrorsExitNonZeroWithOneLine)
{
    const juce::File ok = writeWav("ok.wav", 44100.0, std::vector<float>(4410, 0.0f));
    const juce::File odd = writeWav("odd.wav", 37800.0, std::vector<float>(3780, 0.0f));
    const juce::File notAudio = folder.getChildFile("text.wav");
    notAudio.replaceWithText("not audio at all");
    const juce::File badPreset = folder.getChildFile("bad.json");
    badPreset.replaceWithText("{\"numVoices\":");
    // Hard Tune with a key taken out of its voice.
    const juce::File voiceless = folder.getChildFile("voiceless.json");
    {
        juce::var doc = juce::JSON::parse(juce::String(builtinPresetByName("Hard Tune")->text));
        ASSERT_TRUE(doc["voices"][0].getDynamicObject() != nullptr);
        doc["voices"][0].getDynamicObject()->removeProperty("synthesisType");
        voiceless.replaceWithText(juce::JSON::toString(doc));
    }
    const std::string out = path(folder.getChildFile("out.wav"));
    const juce::int64 okSize = ok.getSize();

    struct Case
    {
        std::string args;
        std::string mentions;
    };
    const Case cases[] = {
        { path(folder.getChildFile("missing.wav")) + " " + out, "missing.wav" },
        { path(notAudio) + " " + out, "text.wav" },
        { path(odd) + " " + out, "37800" },
        { path(ok) + " " + out + " --preset " + path(badPreset), "bad.json" },
        { path(ok) + " " + out + " --preset no-such-preset", "no-such-preset" },
        { path(ok) + " " + out + " --key H", "--key" },
        { path(ok) + " " + out + " --scale dorian", "--scale" },
        { path(ok) + " " + out + " --scale 9", "--scale" },
        { path(ok) + " " + out + " --strength 1.5", "--strength" },
        { path(ok) + " " + out + " --block 0", "--block" },
        { path(ok) + " " + out + " --block", "--block" },
        { path(ok) + " " + out + " --frobnicate", "unknown option --frobnicate" },
        { path(ok) + " " + out + " -x", "unknown option -x" },
        { path(ok) + " " + out + " extra.wav", "--out-dir" },
        // A refused preset says why, in the reader's words.
        { path(ok) + " " + out + " --preset " + path(voiceless), "Preset rejected: voice 1" },
        // Writing into a folder that is not there, or over the input.
        { path(ok) + " " + path(folder.getChildFile("missing/out.wav")), "does not exist" },
        { path(ok) + " " + path(ok), "is the input itself" },
        { path(ok) + " " + path(folder), "it is a folder" },
        // Standard input: not a WAV stream, or nothing to name a file after.
        { "- " + out + " < " + path(notAudio), "not a WAV stream" },
        { "- " + out + " < /dev/null", "not a WAV stream" },
        { "- " + path(ok) + " --out-dir " + path(folder), "--out-dir" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const RenderRun result = render(c.args);
        EXPECT_NE(result.exitCode, 0);
        // Command-line errors add the two usage lines; everything else is
        // one line.
        const bool usage = contains(result.err, "\nusage: quavel-render IN OUT");
        EXPECT_EQ(lineCount(result.err), usage ? 3u : 1u) << result.err;
        EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
    }

    // The unsupported rate names the rates that work.
    const RenderRun result = render(path(odd) + " " + out);
    EXPECT_NE(result.err.find("22050, 24000, 32000, 44100, 48000, 88200, 96000"), std::string::npos) << result.err;
    EXPECT_FALSE(folder.getChildFile("out.wav").exists());
    EXPECT_FALSE(folder.getChildFile("missing").exists());
    EXPECT_EQ(ok.getSize(), okSize) << "the input was overwritten";
    EXPECT_TRUE(contains(render(path(ok) + " " + out + " --frobnicate").err, "usage:"));
}

// A write that fails half way (here the file-size limit, as a full disk
// would) is an error: nothing partial is left, and an older file of that
// name is kept.
TEST_F(RenderTest, FailedWriteLeavesNoPartialFile)
{
    const juce::File in = writeWav("in.wav", 44100.0, vowel(220.0, 1.0, 44100.0));
    const juce::File outFolder = folder.getChildFile("renders");
    outFolder.createDirectory();
    const juce::File out = outFolder.getChildFile("out.wav");
    out.replaceWithText("an older render");

    // 64 blocks of 512 bytes, well below the 265 kB the render needs; the
    // signal the limit raises is ignored so the write itself fails.
    const RenderRun result = render(path(in) + " " + path(out), "trap '' XFSZ; ulimit -f 64; exec ");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_EQ(lineCount(result.err), 1u) << result.err;
    EXPECT_TRUE(contains(result.err, "cannot write")) << result.err;
    EXPECT_EQ(out.loadFileAsString(), "an older render");
    juce::Array<juce::File> left;
    outFolder.findChildFiles(left, juce::File::findFiles, false, "*");
    EXPECT_EQ(left.size(), 1) << "a temporary file was left behind";
}

// A file whose header promises more audio than it holds renders what is
// there and says so, naming both lengths; an intact file says nothing.
TEST_F(RenderTest, TruncatedInputWarnsAndRendersWhatIsThere)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    struct Case
    {
        juce::AudioFormat* format;
        const char* extension;
        juce::int64 present; // samples left after the cut; 0: only less than promised
    };
    const Case cases[] = { { &wav, ".wav", 20000 }, { &aiff, ".aiff", 20000 }, { &flac, ".flac", 0 } };
    const juce::File out = folder.getChildFile("out.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.extension);
        const juce::File whole = writeAudio(std::string("whole") + c.extension, *c.format, 44100.0,
                                            vowel(220.0, 1.0, 44100.0));
        const RenderRun intact = render(path(whole) + " " + path(out));
        EXPECT_EQ(intact.exitCode, 0) << intact.err;
        EXPECT_EQ(intact.err, "");

        // Cut the audio data at its end, keep the header's length: 16-bit
        // mono samples are two bytes each; the compressed file loses half.
        const juce::File cut = folder.getChildFile(std::string("cut") + c.extension);
        ASSERT_TRUE(whole.copyFileTo(cut));
        const juce::int64 keep = c.present > 0 ? cut.getSize() - (44100 - c.present) * 2 : cut.getSize() / 2;
        {
            juce::FileOutputStream stream(cut);
            ASSERT_TRUE(stream.openedOk());
            ASSERT_TRUE(stream.setPosition(keep));
            ASSERT_TRUE(stream.truncate().wasOk());
        }
        const RenderRun result = render(path(cut) + " " + path(out));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(lineCount(result.err), 1u) << result.err;
        EXPECT_TRUE(contains(result.err, "warning")) << result.err;
        EXPECT_TRUE(contains(result.err, "promises 44100 samples")) << result.err;
        std::smatch held;
        const std::string err = result.err;
        ASSERT_TRUE(std::regex_search(err, held, std::regex("the file holds ([0-9]+)"))) << result.err;
        const juce::int64 present = std::stoll(held[1].str());
        if (c.present > 0)
        {
            EXPECT_EQ(present, c.present);
        }
        EXPECT_GT(present, 0);
        EXPECT_LT(present, 44100);
        const auto reader = openAudio(out);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->lengthInSamples, present);
    }
}

// The default plays the preset as the plug-in does, with the mastering chain
// on its bypass rows; --mastering keeps the preset's mastering records.
TEST_F(RenderTest, MasteringIsBypassedUnlessAsked)
{
    const int rate = 44100, block = 512;
    const juce::File in = writeWav("in.wav", rate, vowel(196.0, 1.0, rate), 24);
    // The reference gets the samples exactly as the file holds them.
    std::vector<float> input(static_cast<size_t>(rate));
    {
        const auto reader = openAudio(in);
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> samples(1, rate);
        reader->read(&samples, 0, rate, 0, true, false);
        std::copy(samples.getReadPointer(0), samples.getReadPointer(0) + rate, input.begin());
    }
    const BuiltinPreset* preset = builtinPresetByName("Alien Warlord");
    ASSERT_NE(preset, nullptr);

    auto expected = [&](bool mastering) {
        EngineHost host(folder.getChildFile("ref-log.txt"));
        host.init(rate, block);
        EXPECT_EQ(host.loadPresetText(preset->text), EngineHost::kLoadOk);
        host.setMasteringOn(mastering);
        std::vector<float> padded(input);
        padded.resize(input.size() + static_cast<size_t>(host.getLatency()), 0.0f);
        std::vector<float> right;
        const auto left = runHost(host, padded, { block }, &right, true);
        return std::vector<float>(left.begin() + host.getLatency(), left.end());
    };
    auto rendered = [&](const std::string& options) {
        const juce::File out = folder.getChildFile("out.wav");
        const RenderRun result = render(path(in) + " " + path(out) + " --preset 'Alien Warlord' " + options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const auto reader = openAudio(out);
        std::vector<float> left(input.size(), 0.0f);
        if (reader != nullptr)
        {
            juce::AudioBuffer<float> got(2, static_cast<int>(input.size()));
            reader->read(&got, 0, got.getNumSamples(), 0, true, true);
            std::copy(got.getReadPointer(0), got.getReadPointer(0) + got.getNumSamples(), left.begin());
        }
        return left;
    };

    const auto bypassed = expected(false);
    const auto mastered = expected(true);
    // The two really differ, so matching one is telling.
    ASSERT_GT(maxAbsDifference(bypassed, mastered), 0.01f);
    EXPECT_LT(maxAbsDifference(rendered(""), bypassed), 2e-4f);
    EXPECT_LT(maxAbsDifference(rendered("--mastering"), mastered), 2e-4f);
}

TEST_F(RenderTest, OptionsAreAccepted)
{
    const juce::File in = writeWav("in.wav", 48000.0, std::vector<float>(9600, 0.05f));
    const juce::File out = folder.getChildFile("out.wav");
    for (const std::string options : { "--key db --scale minor_pentatonic --strength 0.5", "--key A# --scale 8",
                                       "--key c --block 4096" })
    {
        SCOPED_TRACE(options);
        const RenderRun result = render(path(in) + " " + path(out) + " " + options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(out.existsAsFile());
    }
}
} // namespace
