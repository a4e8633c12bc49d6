// Runs the built quavel-render in a scratch folder and reads what it wrote.
#pragma once

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "tests/support/ScratchFolder.h"

// Exit code plus everything the renderer wrote to standard output and standard error.
struct RenderRun
{
    // Set to -1 when the process did not exit normally, for instance when a signal ended it.
    int exitCode;
    std::string out;
    std::string err;
};

// Counts newline characters, so a last line without a trailing newline is not counted: "a\nb"
// gives 1.
inline size_t lineCount(const std::string& text)
{
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class RenderFixture : public ::testing::Test
{
protected:
    // Removes the scratch folder and everything the test or the renderer wrote in it.
    void TearDown() override { folder.deleteRecursively(); }

    // Runs quavel-render with args (already quoted); prefix goes before the
    // command in the shell (limits, traps).
    RenderRun render(const std::string& args, const std::string& prefix = "")
    {
        const juce::File outFile = folder.getChildFile("stdout.txt");
        const juce::File errFile = folder.getChildFile("stderr.txt");
        // The shell runs this command, so args must already be quoted, as path() does; both
        // streams go to files in the scratch folder.
        const std::string command = prefix + std::string(QUAVEL_RENDER) + " " + args + " >'" +
                                    outFile.getFullPathName().toStdString() + "' 2>'" +
                                    errFile.getFullPathName().toStdString() + "'";
        const int status = std::system(command.c_str());
        // Both files are read after the process has ended, so the run holds the complete output.
        RenderRun run { WIFEXITED(status) ? WEXITSTATUS(status) : -1, outFile.loadFileAsString().toStdString(),
                        errFile.loadFileAsString().toStdString() };
        outFile.deleteFile();
        errFile.deleteFile();
        return run;
    }

    juce::File writeWav(const std::string& name, double rate, const std::vector<float>& samples, int bits = 16)
    {
        juce::WavAudioFormat wav;
        return writeAudio(name, wav, rate, samples, bits);
    }

    // A mono file of samples in format.
    juce::File writeAudio(const std::string& name, juce::AudioFormat& format, double rate,
                          const std::vector<float>& samples, int bits = 16)
    {
        const juce::File file = folder.getChildFile(name);
        // A JUCE FileOutputStream on an existing file appends to it, so the old file is deleted
        // first.
        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(new juce::FileOutputStream(file), rate, 1, bits, {}, 0));
        // The check records a failure but goes on, so the file is returned even when nothing was
        // written.
        EXPECT_NE(writer, nullptr) << name;
        if (writer != nullptr)
        {
            const float* channels[1] = { samples.data() };
            // All samples go in one block; the file is completed when the writer is destroyed at
            // the end of this scope.
            writer->writeFromFloatArrays(channels, 1, static_cast<int>(samples.size()));
        }
        return file;
    }

    // Reads a rendered file; null reader when it is not audio.
    static std::unique_ptr<juce::AudioFormatReader> openAudio(const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // Null when none of the registered basic formats recognises the file.
        return std::unique_ptr<juce::AudioFormatReader>(formats.createReaderFor(file));
    }

    static std::string path(const juce::File& file) { return "'" + file.getFullPathName().toStdString() + "'"; }

    juce::File folder = makeScratchFolder("quavel-render-test");

};

// A sung-vowel-like tone: harmonics of f0 (Hz) with falling levels.
inline std::vector<float> vowel(double f0, double seconds, double rate, float level = 0.2f)
{
    // The length is truncated: 0.5 s at 44100 Hz gives 22050 samples.
    std::vector<float> x(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        double v = 0.0;
        // The twelve harmonics at 1/h sum to about 3.10 at most, so the peak is about 1.55 × level
        // (0.31 for 0.2).
        for (int h = 1; h <= 12; ++h)
            v += std::sin(2.0 * M_PI * h * f0 * t) / h;
        x[i] = static_cast<float>(level * 0.5 * v);
    }
    return x;
}

// Whisper-like breath: white noise, no pitch.
inline std::vector<float> breath(double seconds, double rate, float level = 0.1f)
{
    std::vector<float> x(static_cast<size_t>(seconds * rate));
    // A fixed seed gives the same noise on every run.
    juce::Random random(77);
    for (auto& v : x)
        v = level * (2.0f * random.nextFloat() - 1.0f);
    return x;
}
