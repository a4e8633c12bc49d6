// quavel-render stopped by a signal part way: the unfinished file is removed
// (nothing hidden is left beside the target, an older file of the same name
// stays), the exit status is 128 + the signal, and in --out-dir mode the
// files already finished stay and the message counts them.
//
// The input is a WAV stream the test writes into a FIFO: the renderer can
// only get as far as the samples sent, so the signal lands at a known share
// of the render, however fast the machine.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/render/RenderFixture.h"

extern char** environ;

namespace
{
constexpr int kRate = 44100;
constexpr int kFrames = 10 * kRate;

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A 16-bit mono WAV of a sung-like tone: header, then samples.
std::vector<uint8_t> wavBytes(int frames)
{
    std::vector<uint8_t> out;
    const auto id = [&](const char* four) { out.insert(out.end(), four, four + 4); };
    id("RIFF");
    put32(out, static_cast<uint32_t>(36 + 2 * frames));
    id("WAVE");
    id("fmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, kRate);
    put32(out, 2 * kRate);
    put16(out, 2);
    put16(out, 16);
    id("data");
    put32(out, static_cast<uint32_t>(2 * frames));
    const std::vector<float> tone = vowel(210.0, static_cast<double>(frames) / kRate, kRate);
    for (float v : tone)
        put16(out, static_cast<uint16_t>(static_cast<int16_t>(v * 32767.0f)));
    return out;
}

bool writeAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The hidden files (the renderer's temporary outputs) in folder, and their
// largest size.
int hiddenFiles(const juce::File& folder, juce::int64* largest = nullptr)
{
    int count = 0;
    for (const juce::File& file : folder.findChildFiles(juce::File::findFiles, false))
        if (file.getFileName().startsWith("."))
        {
            ++count;
            if (largest != nullptr)
                *largest = std::max(*largest, file.getSize());
        }
    return count;
}

struct Stopped
{
    int exitCode = -1;
    std::string err;
};

class RenderInterruptTest : public RenderFixture
{
protected:
    // Starts the renderer with args, feeds share of the stream into the
    // FIFO, waits until its output has reached about that share, sends
    // signal and collects the exit.
    Stopped renderAndStop(std::vector<std::string> args, const juce::File& fifo, const juce::File& outFolder,
                          double share, int signal)
    {
        Stopped stopped;
        const juce::File errFile = folder.getChildFile("stderr.txt");
        std::vector<char*> argv;
        args.insert(args.begin(), QUAVEL_RENDER);
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.getFullPathName().toRawUTF8(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = -1;
        const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0)
            return stopped;

        // Blocks until the renderer opens the FIFO.
        const int fd = ::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY);
        EXPECT_GE(fd, 0);
        const std::vector<uint8_t> wav = wavBytes(kFrames);
        const size_t header = 44;
        const size_t sent = header + 2 * static_cast<size_t>(share * kFrames);
        EXPECT_TRUE(writeAll(fd, wav.data(), sent));

        // The output trails the input by the latency and the writer's buffer
        // (64 KiB); 24-bit stereo frames are 6 bytes.
        const juce::int64 expected = static_cast<juce::int64>(share * kFrames) * 6 - 2 * 65536 - 6 * 2048;
        juce::int64 largest = 0;
        for (int wait = 0; wait < 1000; ++wait)
        {
            largest = 0;
            if (hiddenFiles(outFolder, &largest) > 0 && largest >= std::max<juce::int64>(expected, 1))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(largest, std::max<juce::int64>(expected, 1)) << "the render did not get that far";
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (fd >= 0)
            ::close(fd);
        stopped.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        stopped.err = errFile.loadFileAsString().toStdString();
        errFile.deleteFile();
        return stopped;
    }

    juce::File makeFifo(const std::string& name)
    {
        const juce::File fifo = folder.getChildFile(name);
        EXPECT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
        return fifo;
    }
};
} // namespace

TEST_F(RenderInterruptTest, SignalPartWayLeavesNoFileAndTheOlderOneStays)
{
    struct Case
    {
        int signal;
        double share;
        int exitCode;
        const char* name;
    };
    const Case cases[] = {
        { SIGINT, 0.1, 130, "SIGINT" },  { SIGINT, 0.5, 130, "SIGINT" },  { SIGINT, 0.9, 130, "SIGINT" },
        { SIGTERM, 0.1, 143, "SIGTERM" }, { SIGTERM, 0.5, 143, "SIGTERM" }, { SIGTERM, 0.9, 143, "SIGTERM" },
        { SIGHUP, 0.5, 129, "SIGHUP" },
    };
    const juce::File fifo = makeFifo("in.wav");
    const juce::File outFolder = folder.getChildFile("out");
    ASSERT_TRUE(outFolder.createDirectory());
    const juce::File out = outFolder.getChildFile("take.wav");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(static_cast<int>(c.share * 100)) + " %");
        // The last case finds an older file of the same name.
        const bool older = c.signal == SIGHUP;
        if (older)
        {
            ASSERT_TRUE(out.replaceWithText("older take"));
        }
        const Stopped stopped = renderAndStop({ fifo.getFullPathName().toStdString(),
                                                out.getFullPathName().toStdString(), "--preset", "Hard" },
                                              fifo, outFolder, c.share, c.signal);
        EXPECT_EQ(stopped.exitCode, c.exitCode);
        EXPECT_TRUE(contains(stopped.err, std::string("interrupted by ") + c.name)) << stopped.err;
        EXPECT_TRUE(contains(stopped.err, "take.wav removed")) << stopped.err;
        EXPECT_EQ(hiddenFiles(outFolder), 0);
        if (older)
            EXPECT_EQ(out.loadFileAsString(), "older take");
        else
            EXPECT_FALSE(out.exists());
    }
}

// In --out-dir mode the files rendered before stay, the one being written
// goes, and the message says how many were finished.
TEST_F(RenderInterruptTest, BatchKeepsFinishedFilesAndCountsThem)
{
    const juce::File first = writeWav("first.wav", kRate, vowel(220.0, 1.0, kRate));
    const juce::File fifo = makeFifo("second.wav");
    const juce::File outFolder = folder.getChildFile("renders");
    ASSERT_TRUE(outFolder.createDirectory());
    const Stopped stopped = renderAndStop({ first.getFullPathName().toStdString(), fifo.getFullPathName().toStdString(),
                                            "--out-dir", outFolder.getFullPathName().toStdString() },
                                          fifo, outFolder, 0.5, SIGTERM);
    EXPECT_EQ(stopped.exitCode, 143);
    EXPECT_TRUE(contains(stopped.err, "1 of 2 files finished")) << stopped.err;
    EXPECT_TRUE(outFolder.getChildFile("first.wav").existsAsFile());
    EXPECT_NE(openAudio(outFolder.getChildFile("first.wav")), nullptr);
    EXPECT_FALSE(outFolder.getChildFile("second.wav").exists());
    EXPECT_EQ(hiddenFiles(outFolder), 0);
}
