// Runs the built quavel-render on small generated files.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "plugin/EngineHost.h"
#include "tests/plugin/TestSupport.h"
#include "ScratchFolder.h"

namespace
{
struct Result
{
    int exitCode;
    std::string err;
};

class RenderTest : public ::testing::Test
{
protected:
    void TearDown() override { folder.deleteRecursively(); }

    Result render(const std::string& args)
    {
        const juce::File errFile = folder.getChildFile("stderr.txt");
        const std::string command = std::string(QUAVEL_RENDER) + " " + args + " >/dev/null 2>'" +
                                    errFile.getFullPathName().toStdString() + "'";
        const int status = std::system(command.c_str());
        return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, errFile.loadFileAsString().toStdString() };
    }

    juce::File writeWav(const std::string& name, double rate, const std::vector<float>& samples, int bits = 16)
    {
        const juce::File file = folder.getChildFile(name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, bits, {}, 0));
        const float* channels[1] = { samples.data() };
        writer->writeFromFloatArrays(channels, 1, static_cast<int>(samples.size()));
        return file;
    }

    std::string path(const juce::File& file) { return "'" + file.getFullPathName().toStdString() + "'"; }

    juce::File folder = makeScratchFolder("quavel-render-test");
};

size_t lineCount(const std::string& text)
{
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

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
        const Result result = render(path(in) + " " + path(out) + " --block " + std::to_string(block));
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
    const std::string out = path(folder.getChildFile("out.wav"));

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
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const Result result = render(c.args);
        EXPECT_NE(result.exitCode, 0);
        // Usage errors add the usage line; everything else is one line.
        const bool usage = result.err.rfind("usage:", 0) == 0;
        EXPECT_EQ(lineCount(result.err), usage ? 2u : 1u) << result.err;
        EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
    }

    // The unsupported rate names the rates that work.
    const Result result = render(path(odd) + " " + out);
    EXPECT_NE(result.err.find("22050, 24000, 32000, 44100, 48000, 88200, 96000"), std::string::npos) << result.err;
    EXPECT_FALSE(folder.getChildFile("out.wav").exists());
}

TEST_F(RenderTest, OptionsAreAccepted)
{
    const juce::File in = writeWav("in.wav", 48000.0, std::vector<float>(9600, 0.05f));
    const juce::File out = folder.getChildFile("out.wav");
    for (const std::string options : { "--key db --scale minor_pentatonic --strength 0.5", "--key A# --scale 8",
                                       "--key c --block 4096" })
    {
        SCOPED_TRACE(options);
        const Result result = render(path(in) + " " + path(out) + " " + options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(out.existsAsFile());
    }
}
} // namespace
