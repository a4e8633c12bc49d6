// PSOLA on its own: a steady voiced tone through the pitch-mark finder and
// the PSOLA stage, hop by hop, mixed as the synthesis frame mixes it (Hann
// window, overlap-add at one hop). Pitch is measured with aubio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestConfig.h"
#include "engine/core/AnalysisWindows.h"
#include "engine/core/PitchMarkFinder.h"
#include "engine/synthesis/PsolaStage.h"
#include "tests/analysis/WavFile.h"

namespace
{
constexpr int kRate = 44100;

// A sung-like steady tone: harmonics falling 6 dB per octave with a formant
// bump around 700 Hz.
std::vector<float> steadyTone(float f0, int length, float gain = 0.3f)
{
    std::vector<float> out(length);
    for (int t = 0; t < length; ++t)
    {
        double v = 0.0;
        for (int k = 1; k * f0 < 6000.0f; ++k)
        {
            const double f = k * f0;
            const double d = (f - 700.0) / 200.0;
            v += (1.0 / k) * (0.3 + 1.0 / (1.0 + d * d)) * std::sin(2.0 * M_PI * f * t / kRate + 0.3 * k);
        }
        out[t] = (float)(gain * v);
    }
    return out;
}

double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double)x[i] * x[i];
    return std::sqrt(sum / (double)(to - from));
}

// Median of aubio's pitch (MIDI) over the middle of a file.
double aubioMedianMidi(const std::vector<float>& samples, const std::string& name)
{
    const std::string path = testing::TempDir() + name;
    EXPECT_TRUE(writeWav16Mono(path, samples, kRate));
    const std::string cmd = "aubiopitch -i '" + path + "' -u midi -B 2048 -H 256 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    std::vector<double> midi;
    double t, m;
    const double duration = (double)samples.size() / kRate;
    while (pipe != nullptr && std::fscanf(pipe, "%lf %lf", &t, &m) == 2)
        if (t > 0.3 && t < duration - 0.3 && m > 0.0)
            midi.push_back(m);
    if (pipe != nullptr)
        pclose(pipe);
    std::remove(path.c_str());
    if (midi.size() < 20)
        return 0.0;
    std::sort(midi.begin(), midi.end());
    return midi[midi.size() / 2];
}

class PsolaTest : public testing::Test
{
protected:
    void SetUp() override
    {
        config = makeConfig(kRate, 512);
        finder = pitchMarksCreate(&config);
        stage = psolaCreate(&config);
        windows = windowsCreate(&config);
        ASSERT_NE(finder, nullptr);
        ASSERT_NE(stage, nullptr);
        ASSERT_NE(windows, nullptr);
    }
    void TearDown() override
    {
        pitchMarksDestroy(finder);
        psolaDestroy(stage);
        windowsDestroy(windows);
    }

    // Runs the signal hop by hop at the ratio; the output lines up with the
    // input (the frame of the hop ending at sample e covers e - N .. e).
    std::vector<float> run(const std::vector<float>& in, float f0, float ratio, int reverse = 0, int voice = 0)
    {
        const int n = config.frameSize, hop = config.hopSize, w = config.pitchWindowSize;
        std::vector<float> out(in.size(), 0.0f);
        HopAnalysis h;
        std::memset(&h, 0, sizeof(h));
        h.voiced = 1;
        h.f0Hz = f0;
        for (int end = w, first = 1; end <= (int)in.size(); end += hop, first = 0)
        {
            h.onset = first;
            findPitchMarks(finder, in.data() + end - w, &h);
            const PsolaInputs inputs = {f0, first, finder, in.data() + end - w};
            psolaSynthesize(stage, &inputs, voice, ratio, reverse);
            const float* y = psolaOutput(stage, voice);
            for (int k = 0; k < n; ++k)
                out[end - n + k] += windows->hann[k] * y[k];
        }
        return out;
    }

    EngineConfig config;
    PitchMarkFinder* finder = nullptr;
    PsolaStage* stage = nullptr;
    AnalysisWindows* windows = nullptr;
};
} // namespace

TEST_F(PsolaTest, ShiftsASteadyToneOntoItsTargetPitchAtItsLevel)
{
    const struct
    {
        const char* name;
        float f0;
        float semitones;
        int reverse;
        double centsTolerance;
    } cases[] = {
        {"ratio 1 reproduces the tone", 196.0f, 0.0f, 0, 5.0},
        {"reversed grains keep the pitch", 196.0f, 0.0f, 1, 5.0},
        {"up a major third", 196.0f, 4.0f, 0, 10.0},
        {"down a fourth", 220.0f, -5.0f, 0, 10.0},
        {"a low voice up a major third", 110.0f, 4.0f, 0, 10.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<float> in = steadyTone(c.f0, 2 * kRate);
        const float ratio = std::pow(2.0f, c.semitones / 12.0f);
        const std::vector<float> out = run(in, c.f0, ratio, c.reverse);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
        const double inMidi = aubioMedianMidi(in, "psola-in.wav");
        const double outMidi = aubioMedianMidi(out, "psola-out.wav");
        ASSERT_GT(inMidi, 0.0);
        ASSERT_GT(outMidi, 0.0) << "aubio finds no pitch in the output";
        EXPECT_NEAR(inMidi, 69.0 + 12.0 * std::log2(c.f0 / 440.0), 0.05) << "the input itself";
        EXPECT_NEAR((outMidi - inMidi) * 100.0, c.semitones * 100.0, c.centsTolerance);
        // Level over the steady middle.
        const double levelDb = 20.0 * std::log10(rms(out, kRate / 2, 3 * kRate / 2) / rms(in, kRate / 2, 3 * kRate / 2));
        if (c.semitones == 0.0f && !c.reverse)
            EXPECT_NEAR(levelDb, 0.0, 1.0);
        else
            EXPECT_NEAR(levelDb, 0.0, 3.0);
        RecordProperty(std::string(c.name) + " cents", std::to_string((outMidi - inMidi) * 100.0));
        RecordProperty(std::string(c.name) + " level dB", std::to_string(levelDb));
    }
}

TEST(PsolaGrain, GrainsAtTheWindowEdgesBorrowTheNeighbouringPeriod)
{
    const int count = 1536;
    std::vector<float> window(count), grain(count);
    for (int i = 0; i < count; ++i)
        window[i] = (float)(i + 1);  // every sample tells its position
    const float period = 100.0f;

    // Inside: the plain two periods around the mark.
    EXPECT_EQ(psolaGrainKind(500, period, count), 0);
    psolaCutGrain(grain.data(), window.data(), count, 0, 500, period);
    EXPECT_EQ(grain[0], 401.0f);
    EXPECT_EQ(grain[199], 600.0f);
    EXPECT_EQ(grain[200], 0.0f);

    // Kind 1: before the window's start the samples one period later stand
    // in, crossfading into the window's own over its first 32 samples.
    EXPECT_EQ(psolaGrainKind(60, period, count), 1);
    EXPECT_EQ(psolaGrainKind(99, period, count), 1);
    psolaCutGrain(grain.data(), window.data(), count, 1, 60, period);
    const struct
    {
        int index;  // position in the window: grain index + 60 - 100
        float expected;
    } early[] = {
        {-40, window[60]},                                    // one period later
        {-1, window[99]},
        {0, window[100]},                                     // weight 0 on the window's own
        {16, 0.5f * window[116] + 0.5f * window[16]},         // half way
        {31, (1.0f / 32.0f) * window[131] + (31.0f / 32.0f) * window[31]},
        {32, window[32]},                                     // the window's own from here
        {159, window[159]},
    };
    for (const auto& e : early)
        EXPECT_FLOAT_EQ(grain[e.index + 40], e.expected) << "window position " << e.index;

    // Kind 2: past the end the samples one period earlier stand in, with
    // the crossfade over the window's last 32 samples.
    EXPECT_EQ(psolaGrainKind(count - 100, period, count), 2);
    EXPECT_EQ(psolaGrainKind(count - 102, period, count), 0);
    const int mark = count - 60;
    psolaCutGrain(grain.data(), window.data(), count, 2, mark, period);
    const int begin = mark - 100;
    const struct
    {
        int position;
        float expected;
    } late[] = {
        {begin, window[begin]},
        {count - 33, window[count - 33]},
        {count - 32, window[count - 32]},                         // the fade's first weight is still 1
        {count - 16, 0.5f * window[count - 116] + 0.5f * window[count - 16]},
        {count - 1, (31.0f / 32.0f) * window[count - 101] + (1.0f / 32.0f) * window[count - 1]},
        {count, window[count - 100]},                             // beyond: one period earlier
        {mark + 99, window[mark - 1]},
    };
    for (const auto& e : late)
        EXPECT_FLOAT_EQ(grain[e.position - begin], e.expected) << "window position " << e.position;
}

TEST_F(PsolaTest, ExtremeRatiosStayInsideTheBuffersAndFinite)
{
    // Large downward shifts lay marks up to a frame plus a target period and
    // grains a period beyond; the buffers must hold (run under ASan too).
    const std::vector<float> in = steadyTone(300.0f, kRate);
    const float ratios[] = {0.5f, 0.25f, 0.1f, 0.01f, 4.0f, 16.0f, 0.0f, -1.0f, NAN, INFINITY, 1e-30f};
    for (float ratio : ratios)
    {
        SCOPED_TRACE(ratio);
        const std::vector<float> out = run(in, 300.0f, ratio, 1, 7);
        float peak = 0.0f;
        for (float v : out)
        {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_LT(peak, 20.0f);
    }
}

TEST_F(PsolaTest, HopsWithoutGrainsSlideTheVoiceBufferByOneHop)
{
    // Grains fill the buffer; then hops with no usable pitch lay nothing,
    // and each must only slide what is there by one hop. The runs before
    // differ in length by single hops, so that the buffer reaches the end of
    // its room (and moves back) at every point of the slide.
    const int length = 3 * config.frameSize, hop = config.hopSize;
    const std::vector<float> tone = steadyTone(200.0f, config.pitchWindowSize + 60 * hop);
    HopAnalysis h;
    std::memset(&h, 0, sizeof(h));
    const std::vector<float> silence(config.pitchWindowSize, 0.0f);
    findPitchMarks(finder, silence.data(), &h);
    const PsolaInputs inputs = {0.0f, 0, finder, silence.data()};
    for (int hops = 20; hops <= 20 + length / hop + 1; ++hops)
    {
        SCOPED_TRACE(hops);
        run(std::vector<float>(tone.begin(), tone.begin() + config.pitchWindowSize + hops * hop), 200.0f, 1.1f);
        const float* y = psolaOutput(stage, 0);
        const std::vector<float> laid(y, y + length);
        for (int call = 1; call * hop < length; ++call)
        {
            psolaSynthesize(stage, &inputs, 0, 1.0f, 0);
            y = psolaOutput(stage, 0);
            for (int k = 0; k < length; ++k)
            {
                const int from = k + call * hop;
                ASSERT_EQ(y[k], from < length ? laid[from] : 0.0f) << "hop " << call << ", sample " << k;
            }
        }
    }
}

TEST_F(PsolaTest, AnOnsetStartsTheVoiceFromSilence)
{
    const std::vector<float> loud = steadyTone(200.0f, kRate / 2);
    run(loud, 200.0f, 0.8f);
    // The same tone, a thousand times softer, starting afresh.
    std::vector<float> soft = steadyTone(200.0f, config.pitchWindowSize, 0.0003f);
    HopAnalysis h;
    std::memset(&h, 0, sizeof(h));
    h.voiced = 1;
    h.f0Hz = 200.0f;
    h.onset = 1;
    findPitchMarks(finder, soft.data(), &h);
    const PsolaInputs inputs = {200.0f, 1, finder, soft.data()};
    psolaSynthesize(stage, &inputs, 0, 0.8f, 0);
    const float* y = psolaOutput(stage, 0);
    float peak = 0.0f;
    for (int i = 0; i < 3 * config.frameSize; ++i)
        peak = std::max(peak, std::fabs(y[i]));
    EXPECT_GT(peak, 0.0f);
    EXPECT_LT(peak, 0.003f) << "nothing of the earlier loud grains is left";
}
