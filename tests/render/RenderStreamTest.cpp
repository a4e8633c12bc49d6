// quavel-render at length and in pipelines: the block-by-block render against
// the whole take through the engine host, flat memory, devices, FIFOs and
// pipes as outputs and inputs, and the progress line.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plugin/BuiltinPresets.h"
#include "plugin/EngineHost.h"
#include "tests/plugin/TestSupport.h"
#include "tests/render/RenderFixture.h"

namespace
{
// Runs command in the shell; its exit status, and its peak resident set in
// kB when asked for.
int shell(const std::string& command, long* peakKb = nullptr)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
        return -1;
    if (peakKb != nullptr)
        *peakKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string kRender = QUAVEL_RENDER;

bool isFifo(const juce::File& file)
{
    struct stat info {};
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO(info.st_mode);
}

bool isCharacterDevice(const char* path)
{
    struct stat info {};
    return ::stat(path, &info) == 0 && S_ISCHR(info.st_mode);
}

std::vector<uint8_t> bytesOf(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    const auto* begin = static_cast<const uint8_t*>(data.getData());
    return std::vector<uint8_t>(begin, begin + data.getSize());
}

uint32_t dataChunkSize(const std::vector<uint8_t>& wav)
{
    // The renderer's header is 104 bytes; the data chunk's size ends it.
    if (wav.size() < 104)
        return 0;
    return static_cast<uint32_t>(wav[100]) | static_cast<uint32_t>(wav[101]) << 8 |
           static_cast<uint32_t>(wav[102]) << 16 | static_cast<uint32_t>(wav[103]) << 24;
}

class RenderStreamTest : public RenderFixture
{
protected:
    // A sung glide, so the correction has work to do, at rate as 24-bit.
    juce::File glide(const std::string& name, int rate, double seconds)
    {
        std::vector<float> x(static_cast<size_t>(seconds * rate));
        double phase = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double f0 = 190.0 + 40.0 * static_cast<double>(i) / static_cast<double>(x.size());
            phase += 2.0 * M_PI * f0 / rate;
            double v = 0.0;
            for (int h = 1; h <= 8; ++h)
                v += std::sin(h * phase) / h;
            x[i] = static_cast<float>(0.1 * v);
        }
        return writeWav(name, rate, x, 24);
    }
};

// Every block size and rate gives the file the old whole-take path gave:
// the engine host over the whole input with latency samples of silence
// after it, the latency cut off the front, encoded by the framework's WAV
// writer. Byte for byte, header included.
TEST_F(RenderStreamTest, MatchesTheWholeTakeByteForByte)
{
    struct Case
    {
        const char* preset;
        int block;
        int rate;
    };
    // 300 does not divide the input; 4096 is longer than the latency.
    const Case cases[] = {
        { "Hard Tune", 512, 44100 }, { "Hard Tune", 64, 48000 },       { "Big Chorus", 300, 44100 },
        { "Alien Warlord", 4096, 44100 }, { "Super Vocoder", 512, 22050 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.preset) + ", block " + std::to_string(c.block) + ", " + std::to_string(c.rate));
        const juce::File in = glide("in.wav", c.rate, 1.3);
        const juce::File out = folder.getChildFile("out.wav");
        const RenderRun run = render(path(in) + " " + path(out) + " --preset '" + c.preset + "' --block " +
                                     std::to_string(c.block));
        ASSERT_EQ(run.exitCode, 0) << run.err;

        // The input as the file holds it.
        const auto reader = openAudio(in);
        ASSERT_NE(reader, nullptr);
        const int frames = static_cast<int>(reader->lengthInSamples);
        juce::AudioBuffer<float> samples(1, frames);
        reader->read(&samples, 0, frames, 0, true, false);

        EngineHost host(folder.getChildFile("ref-log.txt"));
        host.init(c.rate, c.block);
        host.setActive(isActiveRate(c.rate));
        host.setPrepared(c.rate, c.block);
        ASSERT_EQ(host.loadPresetText(builtinPresetByName(c.preset)->text), EngineHost::kLoadOk);
        const int latency = host.getLatency();
        std::vector<float> padded(samples.getReadPointer(0), samples.getReadPointer(0) + frames);
        padded.resize(static_cast<size_t>(frames + latency), 0.0f);
        std::vector<float> right;
        const auto left = runHost(host, padded, { c.block }, &right, true);

        juce::MemoryBlock expected;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer(
                wav.createWriterFor(new juce::MemoryOutputStream(expected, false), c.rate, 2, 24, {}, 0));
            ASSERT_NE(writer, nullptr);
            const float* channels[2] = { left.data() + latency, right.data() + latency };
            ASSERT_TRUE(writer->writeFromFloatArrays(channels, 2, frames));
        }
        const auto got = bytesOf(out);
        ASSERT_EQ(got.size(), expected.getSize());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), static_cast<const uint8_t*>(expected.getData())));
    }
}

// Ten times the audio takes no more memory: nothing of the take is held
// whole (a single float copy of the difference would be 10 MB).
TEST_F(RenderStreamTest, PeakMemoryDoesNotGrowWithTheInputsLength)
{
    long peakKb[2] = {};
    const double seconds[2] = { 6.0, 66.0 };
    for (int i = 0; i < 2; ++i)
    {
        const juce::File in = writeWav("long.wav", 44100, vowel(220.0, seconds[i], 44100.0), 16);
        const int status = shell(kRender + " " + path(in) + " " + path(folder.getChildFile("out.wav")) +
                                     " --block 4096 2>/dev/null",
                                 &peakKb[i]);
        ASSERT_EQ(status, 0);
        const auto reader = openAudio(folder.getChildFile("out.wav"));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->lengthInSamples, static_cast<juce::int64>(seconds[i] * 44100.0));
    }
    EXPECT_LT(peakKb[1] - peakKb[0], 8 * 1024) << peakKb[0] << " kB for " << seconds[0] << " s, " << peakKb[1]
                                                << " kB for " << seconds[1] << " s";
}

// A device that cannot take the audio is a one-line error, and the device
// is written in place, never replaced by a file (the render runs as root on
// CI, where a rename would succeed).
TEST_F(RenderStreamTest, FullDeviceFailsWithOneLineAndStaysADevice)
{
    ASSERT_TRUE(isCharacterDevice("/dev/full"));
    const RenderRun run = render(path(glide("in.wav", 44100, 0.5)) + " /dev/full");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(lineCount(run.err), 1u) << run.err;
    EXPECT_TRUE(contains(run.err, "cannot write /dev/full: No space left on device")) << run.err;
    EXPECT_TRUE(isCharacterDevice("/dev/full")) << "replaced";
}

// Written in place, and what the FIFO's reader gets is the file a regular
// output gets.
TEST_F(RenderStreamTest, FifoReceivesTheWavAndStaysAFifo)
{
    const juce::File in = glide("in.wav", 44100, 0.8);
    const juce::File file = folder.getChildFile("file.wav");
    ASSERT_EQ(render(path(in) + " " + path(file) + " --preset 'Hard Tune'").exitCode, 0);

    const juce::File fifo = folder.getChildFile("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    std::vector<uint8_t> received;
    std::atomic<bool> done { false };
    std::thread reader([&] {
        if (FILE* stream = std::fopen(fifo.getFullPathName().toRawUTF8(), "rb"))
        {
            uint8_t chunk[4096];
            for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, stream)) > 0;)
                received.insert(received.end(), chunk, chunk + got);
            std::fclose(stream);
        }
        done = true;
    });
    const RenderRun run = render(path(in) + " " + path(fifo) + " --preset 'Hard Tune'");
    // Should the renderer fail before opening the FIFO, a writer that
    // closes at once lets the reader finish.
    if (!done)
    {
        const int unblock = ::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0)
            ::close(unblock);
    }
    reader.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(isFifo(fifo));
    EXPECT_EQ(received, bytesOf(file));
}

// "-" reads a WAV stream from stdin and writes one to stdout, with nothing
// else on stdout. Streams from sox in the sample formats it writes match the
// render of the same file; a stream of unknown length (sox fed raw audio
// from a pipe) too, with the largest sizes in the header when the output
// cannot be written over.
TEST_F(RenderStreamTest, PipesInAndOutMatchTheFileRender)
{
    const juce::File source = glide("source.wav", 44100, 0.9);
    struct Case
    {
        std::string format;     // sox's options for the stream
        bool unknownLength;     // the stream's header cannot tell its length
        bool outputRewritable;  // stdout is a regular file, not a pipe
        std::string options;
    };
    const Case cases[] = {
        { "-b 16", false, false, "" },
        { "-b 24", false, false, "--preset 'Hard Tune'" },
        { "-b 32", false, true, "" },
        { "-e floating-point -b 32", false, false, "" },
        { "-b 16", true, true, "" },
        { "-b 16", true, false, "" },
        // The picture's line goes to stderr when stdout carries the audio.
        { "-b 24", false, false, "--plot " + path(folder.getChildFile("p.png")) },
    };
    const juce::File file = folder.getChildFile("take.wav");
    const juce::File fileOut = folder.getChildFile("file-out.wav");
    const juce::File piped = folder.getChildFile("piped.wav");
    const juce::File err = folder.getChildFile("err.txt");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format + (c.unknownLength ? ", unknown length" : "") + (c.outputRewritable ? ", to a file" : "") +
                     " " + c.options);
        ASSERT_EQ(shell("sox " + path(source) + " -D " + c.format + " " + path(file)), 0);
        ASSERT_EQ(render(path(file) + " " + path(fileOut) + " " + c.options).exitCode, 0);
        const std::string stream =
            c.unknownLength ? "sox " + path(file) + " -t raw - | sox -t raw -r 44100 -e signed -b 16 -c 1 - -t wav -"
                            : "sox " + path(file) + " -t wav -";
        const std::string into = c.outputRewritable ? " > " + path(piped) : " | cat > " + path(piped);
        const int status = shell(stream + " 2>/dev/null | " + kRender + " - - " +
                                 c.options + " 2>" + path(err) + into);
        EXPECT_EQ(status, 0) << err.loadFileAsString();
        const auto expected = bytesOf(fileOut);
        const auto got = bytesOf(piped);
        ASSERT_EQ(got.size(), expected.size());
        if (c.unknownLength && !c.outputRewritable)
        {
            EXPECT_EQ(dataChunkSize(got), 0xffffffffu);
            EXPECT_TRUE(std::equal(got.begin() + 104, got.end(), expected.begin() + 104));
            // sox reads such a stream to its end.
            long bytes = 0;
            FILE* count = ::popen(("sox -t wav - -t raw - < " + path(piped) + " 2>/dev/null | wc -c").c_str(), "r");
            ASSERT_NE(count, nullptr);
            EXPECT_EQ(std::fscanf(count, "%ld", &bytes), 1);
            ::pclose(count);
            EXPECT_EQ(static_cast<size_t>(bytes), expected.size() - 104);
        }
        else
            EXPECT_EQ(got, expected);
        const std::string errors = err.loadFileAsString().toStdString();
        if (c.options.find("--plot") != std::string::npos)
            EXPECT_TRUE(contains(errors, "in tune")) << errors;
        else
            EXPECT_EQ(errors, "");
    }
}

// The progress line appears on a terminal (a pseudo-terminal from script)
// and nowhere else; QUAVEL_PROGRESS_AFTER=0 shows it from the first block.
// A terminal never gets the WAV stream of "-".
TEST_F(RenderStreamTest, TerminalGetsProgressButNoAudio)
{
    if (shell("command -v script >/dev/null") != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    const juce::File in = glide("in.wav", 44100, 2.0);
    const juce::File seen = folder.getChildFile("seen.txt");
    const std::string command = "QUAVEL_PROGRESS_AFTER=0 " + kRender + " " + path(in) + " ";
    const std::string toFile = command + path(folder.getChildFile("out.wav"));
    const auto onTerminal = [&](const std::string& run) {
        return "script -qec \"" + run + "\" /dev/null > " + path(seen);
    };
    struct Case
    {
        std::string run;
        int exitCode;
        std::vector<std::string> shown; // nothing at all when empty
    };
    const Case cases[] = {
        { toFile + " 2>" + path(seen), 0, {} },
        { onTerminal(toFile), 0, { "% (", "x real time" } },
        { onTerminal(command + "-"), 1, { "standard output is a terminal" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.run);
        EXPECT_EQ(shell(c.run), c.exitCode);
        const std::string text = seen.loadFileAsString().toStdString();
        if (c.shown.empty())
        {
            EXPECT_EQ(text, "");
        }
        for (const auto& part : c.shown)
            EXPECT_TRUE(contains(text, part)) << text;
        EXPECT_FALSE(contains(text, "RIFF")) << "audio on the terminal";
    }
}
} // namespace
