// The audiokit effects against the framework processors they compute the same
// samples as, sample for sample, over a table of settings, signals, rates and
// block sizes, including parameter changes while audio runs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "audiokit/fx/Compressor.h"
#include "audiokit/fx/JuceDsp.h"
#include "audiokit/fx/NBandEq.h"
#include "audiokit/fx/Reverb.h"
#include "audiokit/fx/SwitchRamp.h"
#include "tests/mastering/TestSignals.h"

using namespace testsig;

namespace
{
// A short burst, then silence: the tail runs on through the delay lines
// long after the input stops (and through several index wraps).
std::vector<float> burstThenSilence(int frames)
{
    auto s = noise(0.8f, frames, 77u);
    for (size_t i = 2 * static_cast<size_t>(frames / 8); i < s.size(); ++i)
        s[i] = 0.0f;
    return s;
}

// Impulses on alternate channels, then a loud sine on both.
std::vector<float> impulsesThenSine(int frames)
{
    auto s = sine(440.0, 0.9f, frames);
    for (int i = 0; i < frames / 2; ++i)
        s[2 * i] = s[2 * i + 1] = 0.0f;
    for (int i = 100; i < frames / 2; i += 997)
        s[2 * i + (i / 997) % 2] = 1.0f;
    return s;
}

// Compares two interleaved buffers bit for bit; reports the first mismatch.
void expectSameSamples(const std::vector<float>& expected, const std::vector<float>& actual, const std::string& what)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::memcmp(&expected[i], &actual[i], sizeof(float)) != 0)
            FAIL() << what << ": frame " << i / 2 << " channel " << i % 2 << ": " << expected[i] << " vs " << actual[i];
}

struct ReverbSetting
{
    float mix, room, damping, width;
};

// juce::Reverb with the same parameter mapping, starting values and
// switch-on fade as audiokit::Reverb: it is built at its defaults, so the
// first settings glide in from them.
class ReverbReference
{
public:
    ReverbReference(double rate, const ReverbSetting& s) : fade_(rate)
    {
        set({0.0f, 0.5f, 0.5f, 1.0f});
        reverb_.setSampleRate(rate);
        set(s);
        fade_.set(true);
    }
    void set(const ReverbSetting& s)
    {
        juce::Reverb::Parameters p;
        p.roomSize = s.room;
        p.damping = s.damping;
        p.wetLevel = s.mix * (1.0f / 3.0f);
        p.dryLevel = (1.0f - s.mix) * 0.5f;
        p.width = s.width;
        reverb_.setParameters(p);
    }
    void process(float* interleaved, int n)
    {
        std::vector<float> l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            l[i] = interleaved[2 * i];
            r[i] = interleaved[2 * i + 1];
        }
        reverb_.processStereo(l.data(), r.data(), n);
        for (int i = 0; i < n; ++i)
        {
            const float w = fade_.settledOn() ? 1.0f : fade_.next();
            interleaved[2 * i] = audiokit::crossfade(interleaved[2 * i], l[i], w);
            interleaved[2 * i + 1] = audiokit::crossfade(interleaved[2 * i + 1], r[i], w);
        }
    }

private:
    juce::Reverb reverb_;
    audiokit::SwitchRamp fade_;
};

void setReverb(audiokit::Reverb& r, const ReverbSetting& s)
{
    r.setMix(s.mix);
    r.setRoomSize(s.room);
    r.setDamping(s.damping);
    r.setWidth(s.width);
}
} // namespace

// Every row of settings the presets use plus extremes, at several rates and
// host block sizes; half-way through the settings move to the next row, so
// the parameters glide while audio runs.
TEST(ReverbMatchesFramework, BitIdenticalOverSettingsRatesAndBlocks)
{
    const ReverbSetting settings[] = {
        {0.27f, 0.05f, 1.0f, 1.0f}, {0.03f, 0.72f, 0.9f, 1.0f}, {0.05f, 0.62f, 0.8f, 0.4f},
        {0.2f, 0.65f, 0.8f, 0.2f},  {0.4f, 0.8f, 0.8f, 0.8f},   {1.0f, 1.0f, 0.0f, 0.0f},
        {0.5f, 0.0f, 0.5f, 0.5f},
    };
    struct Run
    {
        double rate;
        int block;
    };
    const Run runs[] = {{44100.0, 512}, {48000.0, 480}, {44100.0, 1}, {44100.0, 7}, {22050.0, 1000},
                        {96000.0, 64},  {8000.0, 333},  {32000.0, 4096}};
    const int frames = 30000;
    const std::vector<float> signals[] = {burstThenSilence(frames), impulsesThenSine(frames)};

    for (const Run& run : runs)
        for (size_t row = 0; row < std::size(settings); ++row)
            for (size_t sig = 0; sig < std::size(signals); ++sig)
            {
                const ReverbSetting& first = settings[row];
                const ReverbSetting& second = settings[(row + 1) % std::size(settings)];
                audiokit::Reverb ours(run.rate, 96000.0);
                setReverb(ours, first);
                ours.setEnabled(true);
                ReverbReference reference(run.rate, first);

                auto expected = signals[sig];
                auto actual = signals[sig];
                int done = 0;
                inBlocks(actual, run.block, [&](float* b, int n) {
                    if (done <= frames / 2 && done + n > frames / 2)
                        setReverb(ours, second);
                    ours.process(b, n);
                    done += n;
                });
                done = 0;
                inBlocks(expected, run.block, [&](float* b, int n) {
                    if (done <= frames / 2 && done + n > frames / 2)
                        reference.set(second);
                    reference.process(b, n);
                    done += n;
                });
                expectSameSamples(expected, actual,
                                  "rate " + std::to_string(run.rate) + ", block " + std::to_string(run.block) +
                                      ", row " + std::to_string(row) + ", signal " + std::to_string(sig));
            }
}

// The equaliser against the framework's peaking biquads, one per band and
// channel, run over the same 32-frame stretches (the filters flush tiny
// state at the end of each run) and faded in the same way. Gains are set
// before the switch-on, so they apply from the first frame.
// The framework's peaking filters in series, per channel, over stretches of
// kStretch frames of every host block (the equaliser's coefficient step),
// behind the switch-on fade; flat bands are left out.
std::vector<float> frameworkEqualiser(std::vector<float> signal, double rate, int block, const audiokit::NBandEq& eq,
                                      const std::vector<float>& db)
{
    constexpr int kStretch = 32;
    const int bands = eq.numberOfBands();
    std::vector<std::array<juce::dsp::IIR::Filter<float>, 2>> filters(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b)
    {
        auto coefficients = juce::dsp::IIR::Coefficients<float>::makePeakFilter(
            rate, eq.bandFrequencyHz(b), audiokit::NBandEq::kQ, juce::Decibels::decibelsToGain(db[b], -1000.0f));
        for (auto& filter : filters[b])
            filter.coefficients = coefficients;
    }
    audiokit::SwitchRamp fade(rate);
    fade.set(true);
    inBlocks(signal, block, [&](float* frames, int n) {
        for (int start = 0; start < n; start += kStretch)
        {
            const int m = std::min(kStretch, n - start);
            float* part = frames + 2 * start;
            std::vector<float> channel[2];
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < m; ++i)
                    channel[c].push_back(part[2 * i + c]);
                for (int b = 0; b < bands; ++b)
                {
                    if (db[b] == 0.0f)
                        continue;
                    float* data = channel[c].data();
                    juce::dsp::AudioBlock<float> mono(&data, 1, static_cast<size_t>(m));
                    filters[b][c].process(juce::dsp::ProcessContextReplacing<float>(mono));
                }
            }
            for (int i = 0; i < m; ++i)
            {
                const float w = fade.settledOn() ? 1.0f : fade.next();
                for (int c = 0; c < 2; ++c)
                    part[2 * i + c] = audiokit::crossfade(part[2 * i + c], channel[c][i], w);
            }
        }
    });
    return signal;
}

TEST(EqualiserMatchesFramework, BitIdenticalOverGainsRatesAndBlocks)
{
    const float hz[] = {100.0f, 400.0f, 850.0f, 1500.0f, 3000.0f, 9000.0f, 0.0f};
    const std::vector<float> rows[] = {
        {0.0f, -2.0f, -4.0f, -2.0f, 0.0f, 0.0f},    {0.0f, -2.0f, -5.0f, 2.0f, 3.0f, 3.0f},
        {4.0f, -2.0f, -4.0f, -1.0f, 4.0f, 2.0f},    {-24.0f, -9.0f, -2.0f, 0.0f, -6.0f, -24.0f},
        {24.0f, 24.0f, -48.0f, 12.5f, -0.1f, 0.3f}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    struct Run
    {
        double rate;
        int block;
    };
    const Run runs[] = {{44100.0, 512}, {48000.0, 480}, {44100.0, 1}, {44100.0, 45}, {96000.0, 4096}, {22050.0, 64}};
    const int frames = 20000;
    const std::vector<float> signals[] = {noise(0.7f, frames, 5u), impulsesThenSine(frames)};

    for (const Run& run : runs)
        for (size_t row = 0; row < std::size(rows); ++row)
            for (size_t sig = 0; sig < std::size(signals); ++sig)
            {
                audiokit::NBandEq ours(run.rate, hz);
                ASSERT_EQ(ours.numberOfBands(), 6);
                for (int b = 0; b < ours.numberOfBands(); ++b)
                    ours.setBandGainDb(b, rows[row][b]);
                ours.setEnabled(true);

                auto actual = signals[sig];
                inBlocks(actual, run.block, [&](float* b, int n) { ours.process(b, n); });
                expectSameSamples(frameworkEqualiser(signals[sig], run.rate, run.block, ours, rows[row]), actual,
                                  "rate " + std::to_string(run.rate) + ", block " + std::to_string(run.block) +
                                      ", row " + std::to_string(row) + ", signal " + std::to_string(sig));
            }
}

// More bands than one pass of the equaliser takes, flat ones in between and
// at the ends: the passes must hand each other the signal in band order.
TEST(EqualiserMatchesFramework, BitIdenticalWithManyBands)
{
    struct Case
    {
        std::vector<float> hz;
        std::vector<float> db;
    };
    const Case cases[] = {
        {{60.0f, 120.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 12000.0f},
         {3.0f, -2.0f, 4.0f, -6.0f, 1.0f, -1.0f, 2.0f, -3.0f, 5.0f}},
        {{50.0f, 80.0f, 130.0f, 200.0f, 320.0f, 500.0f, 800.0f, 1300.0f, 2000.0f, 3200.0f, 5000.0f, 8000.0f,
          11000.0f, 14000.0f, 16000.0f, 18000.0f},
         {0.0f, 6.0f, -3.0f, 0.0f, 2.0f, 4.0f, -12.0f, 1.0f, 0.0f, -2.0f, 3.0f, 5.0f, -1.0f, 0.5f, 0.0f, -4.0f}},
        {{100.0f, 200.0f, 300.0f, 400.0f, 500.0f, 600.0f, 700.0f},
         {-3.0f, -3.0f, -3.0f, -3.0f, -3.0f, -3.0f, -3.0f}},
    };
    const int blocks[] = {512, 33, 1};
    const int frames = 12000;
    const auto input = noise(0.5f, frames, 9u);
    for (size_t c = 0; c < std::size(cases); ++c)
        for (const int block : blocks)
        {
            std::vector<float> hz = cases[c].hz;
            hz.push_back(0.0f);
            audiokit::NBandEq ours(44100.0, hz.data());
            ASSERT_EQ(ours.numberOfBands(), static_cast<int>(cases[c].db.size()));
            for (int b = 0; b < ours.numberOfBands(); ++b)
                ours.setBandGainDb(b, cases[c].db[b]);
            ours.setEnabled(true);

            auto actual = input;
            inBlocks(actual, block, [&](float* b, int n) { ours.process(b, n); });
            expectSameSamples(frameworkEqualiser(input, 44100.0, block, ours, cases[c].db), actual,
                              "case " + std::to_string(c) + ", block " + std::to_string(block));
        }
}

// The compressor's detector (high-pass, then a peak follower) against the
// framework's state-variable filter and ballistics filter, through the
// whole gain path: every compression row the presets use and extremes, at
// several rates and block sizes, with a loud burst, silence and a non-finite
// sample in the input.
TEST(CompressorMatchesFramework, BitIdenticalOverSettingsRatesAndBlocks)
{
    struct Setting
    {
        float inDb, outDb, wet, attack, release, ratio, thresholdDb, hpHz;
    };
    const Setting settings[] = {
        {0.0f, 2.0f, 1.0f, 0.141f, 0.345f, 1.5f, -19.0f, 1.0f},  {0.0f, 4.0f, 1.0f, 0.01f, 167.0f, 1.2f, -27.0f, 1.0f},
        {8.0f, -3.0f, 1.0f, 0.24f, 0.257f, 3.0f, -23.0f, 1.0f},  {3.0f, -1.0f, 0.5f, 0.042f, 0.257f, 3.0f, -17.0f, 1.0f},
        {12.0f, -4.0f, 1.0f, 0.024f, 0.257f, 10.0f, -19.0f, 1.0f}, {6.0f, 0.0f, 0.8f, 0.0f, 0.0f, 4.0f, -40.0f, 2000.0f},
    };
    struct Run
    {
        double rate;
        int block;
    };
    const Run runs[] = {{44100.0, 512}, {48000.0, 480}, {44100.0, 1}, {96000.0, 1000}};
    const int frames = 20000;
    std::vector<float> input = impulsesThenSine(frames);
    const auto loud = noise(1.0f, frames / 4, 9u);
    std::copy(loud.begin(), loud.end(), input.begin() + frames / 4);
    input[2 * 3000] = std::numeric_limits<float>::infinity();

    for (const Run& run : runs)
        for (const Setting& c : settings)
        {
            audiokit::Compressor ours(run.rate);
            ours.setInputGainDb(c.inDb);
            ours.setOutputGainDb(c.outDb);
            ours.setWet(c.wet);
            ours.setAttackSec(c.attack);
            ours.setReleaseSec(c.release);
            ours.setRatio(c.ratio);
            ours.setThresholdDb(c.thresholdDb);
            ours.setHpCutoffHz(c.hpHz);
            ours.setEnabled(true);
            auto actual = input;
            inBlocks(actual, run.block, [&](float* b, int n) { ours.process(b, n); });

            juce::dsp::StateVariableTPTFilter<float> highPass;
            highPass.setType(juce::dsp::StateVariableTPTFilterType::highpass);
            highPass.prepare({run.rate, 512, 2});
            highPass.setCutoffFrequency(c.hpHz);
            juce::dsp::BallisticsFilter<float> follower;
            follower.setLevelCalculationType(juce::dsp::BallisticsFilterLevelCalculationType::peak);
            follower.prepare({run.rate, 512, 1});
            follower.setAttackTime(c.attack * 1000.0f);
            follower.setReleaseTime(c.release * 1000.0f);
            const auto gain = [](float db) { return std::pow(10.0f, db * 0.05f); };
            const float inGain = gain(c.inDb), outGain = gain(c.outDb), threshold = gain(c.thresholdDb);
            const float exponent = 1.0f / c.ratio - 1.0f;
            audiokit::SwitchRamp fade(run.rate);
            fade.set(true);
            auto expected = input;
            inBlocks(expected, run.block, [&](float* frame, int n) {
                for (int i = 0; i < n; ++i, frame += 2)
                {
                    const float xL = frame[0] * inGain, xR = frame[1] * inGain;
                    const float dL = highPass.processSample(0, std::isfinite(xL) ? xL : 0.0f);
                    const float dR = highPass.processSample(1, std::isfinite(xR) ? xR : 0.0f);
                    const float env = follower.processSample(0, std::max(std::fabs(dL), std::fabs(dR)));
                    float g = env > threshold && exponent != 0.0f ? std::pow(env / threshold, exponent) : 1.0f;
                    g = std::isfinite(g) ? g : 1.0f;
                    const float scale = outGain * (1.0f + c.wet * (g - 1.0f));
                    const float w = fade.settledOn() ? 1.0f : fade.next();
                    frame[0] = audiokit::crossfade(frame[0], xL * scale, w);
                    frame[1] = audiokit::crossfade(frame[1], xR * scale, w);
                }
                highPass.snapToZero();
                follower.snapToZero();
            });
            expectSameSamples(expected, actual,
                              "rate " + std::to_string(run.rate) + ", block " + std::to_string(run.block) +
                                  ", ratio " + std::to_string(c.ratio));
        }
}
