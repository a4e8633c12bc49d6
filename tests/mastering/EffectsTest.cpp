#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "audiokit/fx/Compressor.h"
#include "audiokit/fx/Limiter.h"
#include "audiokit/fx/NBandEq.h"
#include "audiokit/fx/Reverb.h"
#include "mastering/MasteringChain.h"
#include "tests/mastering/TestSignals.h"

using namespace testsig;

namespace
{
constexpr int kSecond = static_cast<int>(kRate);
const float kSixBands[] = {100.0f, 400.0f, 850.0f, 1500.0f, 3000.0f, 9000.0f, 0.0f};

// One effect behind a uniform face: a switch and a process call.
struct EffectUnderTest
{
    std::function<void(bool)> setEnabled;
    std::function<void(float*, int)> process;
    std::shared_ptr<void> owner;
};

using EffectFactory = std::function<EffectUnderTest()>;

struct NamedFactory
{
    std::string name;
    EffectFactory make;
};

// Each effect with parameters far from neutral, so that a leak of the
// processed signal while switched off shows.
std::vector<NamedFactory> allEffects()
{
    return {
        {"compressor",
         [] {
             auto c = std::make_shared<audiokit::Compressor>(kRate);
             c->setInputGainDb(12.0f);
             c->setOutputGainDb(-4.0f);
             c->setRatio(10.0f);
             c->setThresholdDb(-30.0f);
             c->setAttackSec(0.001f);
             c->setReleaseSec(0.1f);
             return EffectUnderTest{[c](bool on) { c->setEnabled(on); },
                                    [c](float* b, int n) { c->process(b, n); }, c};
         }},
        {"equaliser",
         [] {
             const float hz[] = {100.0f, 1000.0f, 9000.0f, 0.0f};
             auto eq = std::make_shared<audiokit::NBandEq>(kRate, hz);
             eq->setBandGainDb(0, 12.0f);
             eq->setBandGainDb(1, -12.0f);
             eq->setBandGainDb(2, 6.0f);
             return EffectUnderTest{[eq](bool on) { eq->setEnabled(on); },
                                    [eq](float* b, int n) { eq->process(b, n); }, eq};
         }},
        {"reverb",
         [] {
             auto r = std::make_shared<audiokit::Reverb>(kRate, 96000.0);
             r->setMix(0.5f);
             r->setRoomSize(0.9f);
             r->setDamping(0.2f);
             r->setWidth(1.0f);
             return EffectUnderTest{[r](bool on) { r->setEnabled(on); },
                                    [r](float* b, int n) { r->process(b, n); }, r};
         }},
        {"limiter",
         [] {
             auto l = std::make_shared<audiokit::Limiter>(kRate);
             return EffectUnderTest{[l](bool on) { l->setEnabled(on); },
                                    [l](float* b, int n) { l->process(b, n); }, l};
         }},
    };
}

// Parameter printing by name (the default dumps the object's bytes).
void PrintTo(const NamedFactory& factory, std::ostream* os)
{
    *os << factory.name;
}

class EveryEffect : public ::testing::TestWithParam<NamedFactory>
{
};

std::string effectName(const ::testing::TestParamInfo<NamedFactory>& info)
{
    return info.param.name;
}
} // namespace

// Off is exactly transparent, both when never switched on and once the fade
// after switching off has settled (the reverb tail and the limiter's release
// must not leak through). Input peaks reach +6 dBFS so the limiter would act.
TEST_P(EveryEffect, SwitchedOffIsBitIdentical)
{
    const auto input = noise(2.0f, 4096, 7u);

    EffectUnderTest never = GetParam().make();
    never.setEnabled(false);
    auto out = input;
    inBlocks(out, 512, never.process);
    EXPECT_EQ(out, input) << "never switched on";

    EffectUnderTest cycled = GetParam().make();
    cycled.setEnabled(true);
    auto warm = noise(2.0f, kSecond / 2, 99u);
    inBlocks(warm, 512, cycled.process);
    cycled.setEnabled(false);
    auto settle = noise(2.0f, 2 * kSecond, 3u);
    inBlocks(settle, 512, cycled.process);
    out = input;
    inBlocks(out, 333, cycled.process);
    EXPECT_EQ(out, input) << "switched on, then off";
}

INSTANTIATE_TEST_SUITE_P(Effects, EveryEffect, ::testing::ValuesIn(allEffects()), effectName);

// Switching an effect that changes the level on or off mid-signal must fade,
// not jump. A quiet 100 Hz tone moves by at most ~0.02 per sample at the
// processed level; an unfaded switch jumps by more than 0.2.
TEST(EffectSwitch, OnAndOffDoNotClick)
{
    struct Case
    {
        const char* name;
        EffectUnderTest effect;
    };
    auto compressor = std::make_shared<audiokit::Compressor>(kRate);
    compressor->setOutputGainDb(12.0f);
    const float hz[] = {100.0f, 0.0f};
    auto eq = std::make_shared<audiokit::NBandEq>(kRate, hz);
    eq->setBandGainDb(0, 12.0f);
    auto reverb = std::make_shared<audiokit::Reverb>(kRate, 96000.0);
    reverb->setMix(1.0f);
    const Case cases[] = {
        {"compressor", {[compressor](bool on) { compressor->setEnabled(on); },
                        [compressor](float* b, int n) { compressor->process(b, n); }, compressor}},
        {"equaliser", {[eq](bool on) { eq->setEnabled(on); }, [eq](float* b, int n) { eq->process(b, n); }, eq}},
        {"reverb", {[reverb](bool on) { reverb->setEnabled(on); },
                    [reverb](float* b, int n) { reverb->process(b, n); }, reverb}},
    };
    for (const Case& c : cases)
    {
        // Switch at block starts near the tone's peaks, where a jump is largest.
        auto signal = sine(100.0, 0.2f, 3 * kSecond / 2);
        const int third = kSecond / 2;
        int frame = 0;
        int switches = 0;
        inBlocks(signal, 64, [&](float* b, int n) {
            const bool nearPeak = std::fabs(b[0]) > 0.18f;
            if (nearPeak && frame >= (switches + 1) * third && switches < 2)
            {
                c.effect.setEnabled(switches == 0);
                ++switches;
            }
            c.effect.process(b, n);
            frame += n;
        });
        ASSERT_EQ(switches, 2) << c.name;
        EXPECT_LT(largestStep(signal), 0.05f) << c.name;
    }
}

// A tone at a band centre moves by the band gain; a tone far away barely
// moves. With every gain at 0 dB the equaliser is exact even when on.
TEST(NBandEq, BoostsAndCutsAtBandCentres)
{
    struct Case
    {
        int band;
        float gainDb;
        double toneHz;
        double expectedDb;
        double toleranceDb;
    };
    const Case cases[] = {
        {0, 12.0f, 100.0, 12.0, 0.5},  {0, 12.0f, 9000.0, 0.0, 0.5},  {2, -6.0f, 850.0, -6.0, 0.5},
        {3, 4.0f, 1500.0, 4.0, 0.5},   {5, -12.0f, 9000.0, -12.0, 0.5}, {5, -12.0f, 100.0, 0.0, 0.5},
        {1, -24.0f, 400.0, -24.0, 0.5},
    };
    for (const Case& c : cases)
    {
        audiokit::NBandEq eq(kRate, kSixBands);
        eq.setEnabled(true);
        eq.setBandGainDb(c.band, c.gainDb);
        const auto input = sine(c.toneHz, 0.1f, kSecond);
        auto out = input;
        inBlocks(out, 512, [&](float* b, int n) { eq.process(b, n); });
        const double gain = rmsDb(out, kSecond / 2, kSecond) - rmsDb(input, kSecond / 2, kSecond);
        EXPECT_NEAR(gain, c.expectedDb, c.toleranceDb) << "band " << c.band << " at " << c.gainDb << " dB, tone "
                                                       << c.toneHz << " Hz";
    }
}

TEST(NBandEq, FlatBandsAreExactWhenOn)
{
    audiokit::NBandEq eq(kRate, kSixBands);
    ASSERT_EQ(eq.numberOfBands(), 6);
    eq.setEnabled(true);
    // A band taken back to 0 dB glides there and is then skipped.
    eq.setBandGainDb(3, 6.0f);
    auto warm = noise(0.5f, kSecond / 4);
    inBlocks(warm, 512, [&](float* b, int n) { eq.process(b, n); });
    eq.setBandGainDb(3, 0.0f);
    auto settle = noise(0.5f, kSecond / 4, 5u);
    inBlocks(settle, 512, [&](float* b, int n) { eq.process(b, n); });

    const auto input = noise(0.5f, 4096, 11u);
    auto out = input;
    inBlocks(out, 512, [&](float* b, int n) { eq.process(b, n); });
    EXPECT_EQ(out, input);
}

TEST(NBandEq, ListAndRangeLimits)
{
    // The list ends at its zero; centres above Nyquist are pulled below it.
    const float hz[] = {100.0f, 30000.0f, 0.0f, 500.0f};
    audiokit::NBandEq eq(kRate, hz);
    EXPECT_EQ(eq.numberOfBands(), 2);
    EXPECT_LT(eq.bandFrequencyHz(1), kRate / 2);
    eq.setBandGainDb(7, 6.0f); // no such band: ignored
    eq.setBandGainDb(-1, 6.0f);
    eq.setBandGainDb(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(eq.bandGainDb(0), 0.0f);
    eq.setBandGainDb(1, 6.0f);
    eq.setEnabled(true);
    auto out = noise(0.5f, 2048);
    inBlocks(out, 100, [&](float* b, int n) { eq.process(b, n); });
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));

    audiokit::NBandEq none(kRate, nullptr);
    EXPECT_EQ(none.numberOfBands(), 0);
}

// Steady-state peak of a 1 kHz tone: above the threshold the output follows
// threshold + (level - threshold) / ratio, plus the gains; below it the tone
// passes at unity (wet 1).
TEST(Compressor, StaticCurve)
{
    struct Case
    {
        float levelDb, inputGainDb, outputGainDb, ratio, thresholdDb;
        double expectedDb;
    };
    const Case cases[] = {
        {-6.0f, 0.0f, 0.0f, 4.0f, -30.0f, -24.0},   // 24 dB over, 4:1 -> 6 dB over
        {-6.0f, 0.0f, 0.0f, 2.0f, -20.0f, -13.0},   // 14 dB over, 2:1 -> 7 dB over
        {-10.0f, 0.0f, 3.0f, 10.0f, -30.0f, -25.0}, // 20 dB over, 10:1 -> 2 dB over, +3
        {-18.0f, 12.0f, 0.0f, 3.0f, -24.0f, -18.0}, // input gain counts before the detector
        {-40.0f, 0.0f, 0.0f, 4.0f, -30.0f, -40.0},  // below threshold: untouched
        {-6.0f, 0.0f, 0.0f, 1.0f, -30.0f, -6.0},    // ratio 1: no compression
    };
    for (const Case& c : cases)
    {
        audiokit::Compressor comp(kRate);
        comp.setEnabled(true);
        comp.setInputGainDb(c.inputGainDb);
        comp.setOutputGainDb(c.outputGainDb);
        comp.setWet(1.0f);
        comp.setAttackSec(0.002f);
        comp.setReleaseSec(0.2f);
        comp.setRatio(c.ratio);
        comp.setThresholdDb(c.thresholdDb);
        comp.setHpCutoffHz(1.0f);
        auto s = sine(1000.0, std::pow(10.0f, c.levelDb / 20.0f), kSecond);
        inBlocks(s, 512, [&](float* b, int n) { comp.process(b, n); });
        EXPECT_NEAR(peakDb(s, kSecond / 2, kSecond), c.expectedDb, 1.0)
            << "level " << c.levelDb << " ratio " << c.ratio << " threshold " << c.thresholdDb;
    }
}

TEST(Compressor, QuietSignalPassesExactly)
{
    audiokit::Compressor comp(kRate);
    comp.setEnabled(true);
    comp.setRatio(8.0f);
    comp.setThresholdDb(-20.0f);
    const auto input = noise(0.05f, kSecond / 2); // peaks at -26 dBFS
    auto out = input;
    inBlocks(out, 512, [&](float* b, int n) { comp.process(b, n); });
    EXPECT_EQ(out, input);
    EXPECT_EQ(comp.gainReductionDb(), 0.0f);
}

// Wet 0 is the dry path: input x input gain x output gain, whatever the
// detector does.
TEST(Compressor, WetZeroIsDryTimesGains)
{
    audiokit::Compressor comp(kRate);
    comp.setEnabled(true);
    comp.setInputGainDb(6.0f);
    comp.setOutputGainDb(-3.0f);
    comp.setWet(0.0f);
    comp.setRatio(10.0f);
    comp.setThresholdDb(-40.0f);
    const auto input = sine(440.0, 0.5f, kSecond / 2);
    auto out = input;
    inBlocks(out, 512, [&](float* b, int n) { comp.process(b, n); });
    const float gain = std::pow(10.0f, 6.0f / 20.0f) * std::pow(10.0f, -3.0f / 20.0f);
    for (int i = kSecond / 10; i < kSecond / 2; ++i) // past the switch-on fade
        ASSERT_NEAR(out[2 * i], input[2 * i] * gain, 1e-5f) << "frame " << i;

    // Wet 0.5 lies between the dry path and the fully compressed one.
    comp.setWet(0.5f);
    auto half = input;
    inBlocks(half, 512, [&](float* b, int n) { comp.process(b, n); });
    const double dryPeak = peakDb(out, kSecond / 4, kSecond / 2);
    const double halfPeak = peakDb(half, kSecond / 4, kSecond / 2);
    EXPECT_LT(halfPeak, dryPeak - 2.0);
}

// The detector is high-passed: with the cut-off at 1 kHz a 60 Hz tone is
// hardly compressed while a 3 kHz tone of the same level is.
TEST(Compressor, DetectorHighPassSparesLowTones)
{
    auto reductionFor = [](double toneHz) {
        audiokit::Compressor comp(kRate);
        comp.setEnabled(true);
        comp.setRatio(4.0f);
        comp.setThresholdDb(-30.0f);
        comp.setAttackSec(0.002f);
        comp.setReleaseSec(0.2f);
        comp.setHpCutoffHz(1000.0f);
        const auto input = sine(toneHz, 0.5f, kSecond);
        auto out = input;
        inBlocks(out, 512, [&](float* b, int n) { comp.process(b, n); });
        return peakDb(input, kSecond / 2, kSecond) - peakDb(out, kSecond / 2, kSecond);
    };
    const double low = reductionFor(60.0);
    const double mid = reductionFor(3000.0);
    EXPECT_LT(low, 1.0);
    EXPECT_GT(mid, 15.0);
}

TEST(Compressor, NonFiniteInputDoesNotStickInDetector)
{
    audiokit::Compressor comp(kRate);
    comp.setEnabled(true);
    comp.setRatio(4.0f);
    comp.setThresholdDb(-30.0f);
    auto warm = sine(1000.0, 0.5f, kSecond / 4);
    inBlocks(warm, 512, [&](float* b, int n) { comp.process(b, n); });
    float bad[4] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.1f, 0.1f};
    comp.process(bad, 2);
    auto after = sine(1000.0, 0.5f, kSecond / 4);
    inBlocks(after, 512, [&](float* b, int n) { comp.process(b, n); });
    for (float v : after)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_LT(peakDb(after, kSecond / 8, kSecond / 4), -10.0); // still compressing
}

TEST(Compressor, ParametersAreClampedToSafeRanges)
{
    audiokit::Compressor comp(kRate);
    comp.setRatio(0.0f); // the all-zero bypass row
    EXPECT_EQ(comp.ratio(), 1.0f);
    comp.setWet(3.0f);
    EXPECT_EQ(comp.wet(), 1.0f);
    comp.setAttackSec(-1.0f);
    EXPECT_EQ(comp.attackSec(), 0.0f);
    comp.setHpCutoffHz(0.0f);
    EXPECT_GE(comp.hpCutoffHz(), 1.0f);
    comp.setHpCutoffHz(1.0e6f);
    EXPECT_LT(comp.hpCutoffHz(), kRate / 2);
    comp.setThresholdDb(-12.0f);
    comp.setThresholdDb(std::numeric_limits<float>::infinity());
    EXPECT_EQ(comp.thresholdDb(), -12.0f);
}

// An impulse leaves a tail; a bigger room leaves a longer one; width 0 makes
// the wet signal identical on both channels.
TEST(Reverb, ImpulseTailRoomAndWidth)
{
    auto impulseResponse = [](float room, float width) {
        audiokit::Reverb r(kRate, 96000.0);
        r.setEnabled(true);
        r.setMix(0.5f);
        r.setRoomSize(room);
        r.setDamping(0.3f);
        r.setWidth(width);
        std::vector<float> s(2 * static_cast<size_t>(2 * kSecond), 0.0f);
        s[2 * 1000] = 1.0f; // left only, after the switch-on fade
        inBlocks(s, 512, [&](float* b, int n) { r.process(b, n); });
        return s;
    };

    const auto small = impulseResponse(0.2f, 1.0f);
    const auto large = impulseResponse(0.9f, 1.0f);
    EXPECT_GT(rmsDb(small, 1100, 1100 + kSecond / 4), -80.0) << "no tail";
    EXPECT_GT(rmsDb(large, kSecond, 2 * kSecond), rmsDb(small, kSecond, 2 * kSecond) + 10.0);

    const auto mono = impulseResponse(0.6f, 0.0f);
    bool tail = false;
    for (int i = 1001; i < 2 * kSecond; ++i)
    {
        ASSERT_EQ(mono[2 * i], mono[2 * i + 1]) << "frame " << i;
        tail = tail || mono[2 * i] != 0.0f;
    }
    EXPECT_TRUE(tail);
    const auto wide = impulseResponse(0.6f, 1.0f);
    int differing = 0;
    for (int i = 1001; i < 2 * kSecond; ++i)
        differing += wide[2 * i] != wide[2 * i + 1];
    EXPECT_GT(differing, kSecond / 2);
}

TEST(Reverb, MixBalancesDryAgainstWet)
{
    struct Case
    {
        float mix;
        double dryGainDb; // level of the impulse itself
    };
    const Case cases[] = {{0.0f, 0.0}, {0.25f, 20.0 * std::log10(0.75)}, {0.5f, 20.0 * std::log10(0.5)}};
    for (const Case& c : cases)
    {
        audiokit::Reverb r(kRate, 96000.0);
        r.setEnabled(true);
        r.setMix(c.mix);
        r.setRoomSize(0.5f);
        std::vector<float> s(2 * 4096, 0.0f);
        s[2 * 2000] = 1.0f;
        s[2 * 2000 + 1] = 1.0f;
        inBlocks(s, 512, [&](float* b, int n) { r.process(b, n); });
        // The reverb's first echo comes well after the impulse frame.
        EXPECT_NEAR(20.0 * std::log10(s[2 * 2000]), c.dryGainDb, 0.01) << "mix " << c.mix;
        if (c.mix == 0.0f)
        {
            EXPECT_EQ(rmsDb(s, 2001, 4096), -600.0) << "mix 0 has no wet signal";
        }
    }
}

// A NaN or infinity reaching the reverb must not circulate in its delay
// lines: once the input is clean again the output is finite again, at every
// position of the bad sample within the reverb's internal stretches.
TEST(Reverb, NonFiniteInputDoesNotStickInTail)
{
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        for (int at : {0, 3, 255, 256, 1000})
        {
            audiokit::Reverb r(kRate, 96000.0);
            r.setMix(0.5f);
            r.setRoomSize(0.9f);
            r.setEnabled(true);
            auto s = noise(0.5f, 2 * kSecond);
            s[2 * (kSecond / 2 + at) + 1] = bad;
            inBlocks(s, 512, [&](float* b, int n) { r.process(b, n); });
            for (int i = kSecond; i < 2 * kSecond; ++i)
                ASSERT_TRUE(std::isfinite(s[2 * i]) && std::isfinite(s[2 * i + 1])) << "frame " << i << ", at " << at;
        }
}

TEST(Reverb, ParametersClampAndHighRatesWork)
{
    audiokit::Reverb r(192000.0, 96000.0);
    r.setMix(-1.0f);
    EXPECT_EQ(r.mix(), 0.0f);
    r.setRoomSize(2.0f);
    EXPECT_EQ(r.roomSize(), 1.0f);
    r.setWidth(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(r.width(), 1.0f);
    r.setMix(0.5f);
    r.setEnabled(true);
    auto s = noise(0.5f, 8192);
    inBlocks(s, 1000, [&](float* b, int n) { r.process(b, n); });
    for (float v : s)
        ASSERT_TRUE(std::isfinite(v));
}

// Below 0 dBFS the limiter is exact, also once it has recovered from a peak.
// A +12 dB burst stays at or below 0 dBFS on every sample, with the gain
// released smoothly afterwards.
TEST(Limiter, ExactBelowCeilingAndHoldsBurst)
{
    audiokit::Limiter lim(kRate);
    ASSERT_TRUE(lim.isEnabled()); // created switched on

    auto quiet = noise(1.0f, kSecond / 4); // peaks up to, never above, 0 dBFS
    quiet[100] = 1.0f;
    quiet[101] = -1.0f;
    auto out = quiet;
    inBlocks(out, 512, [&](float* b, int n) { lim.process(b, n); });
    EXPECT_EQ(out, quiet);

    const float burstAmplitude = std::pow(10.0f, 12.0f / 20.0f);
    auto burst = sine(997.0, burstAmplitude, kSecond / 5);
    inBlocks(burst, 512, [&](float* b, int n) { lim.process(b, n); });
    for (size_t i = 0; i < burst.size(); ++i)
        ASSERT_LE(std::fabs(burst[i]), 1.0f) << "sample " << i;
    EXPECT_GT(peakDb(burst, kSecond / 10, kSecond / 5), -0.5) << "limited far below the ceiling";

    // Release: still reducing right after the burst, then back to exact.
    auto tail = sine(997.0, 0.5f, kSecond / 100);
    inBlocks(tail, 512, [&](float* b, int n) { lim.process(b, n); });
    EXPECT_LT(lim.currentGain(), 0.95f);
    EXPECT_GT(lim.currentGain(), 0.25f);
    EXPECT_LT(largestStep(tail), 0.1f);
    auto recover = sine(997.0, 0.5f, 2 * kSecond);
    inBlocks(recover, 512, [&](float* b, int n) { lim.process(b, n); });
    EXPECT_EQ(lim.currentGain(), 1.0f);
    out = quiet;
    inBlocks(out, 512, [&](float* b, int n) { lim.process(b, n); });
    EXPECT_EQ(out, quiet);
}

// The host skips the limiter on blocks it would leave as they are; that
// judgement must refuse every sample the limiter would change, wherever it
// sits (the scan runs four samples at a time, then the rest).
TEST(Limiter, LeavesUntouchedOnlyWhatProcessLeaves)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float bad;
        bool untouched;
    };
    const Case cases[] = {{1.0f, true}, {-1.0f, true}, {1.0000001f, false}, {-1.0000001f, false},
                          {nan, false}, {inf, false},   {-inf, false}};
    for (int count : {1, 4, 7, 64})
        for (int at : {0, count / 2, count - 1})
            for (const Case& c : cases)
            {
                audiokit::Limiter lim(kRate);
                std::vector<float> samples(static_cast<size_t>(count) + 1, 0.25f);
                samples[static_cast<size_t>(at)] = c.bad;
                EXPECT_EQ(lim.leavesUntouched(samples.data(), count), c.untouched)
                    << c.bad << " at " << at << " of " << count;
                // What process does with the same samples as a stereo block.
                if (count % 2 == 0)
                {
                    auto block = samples;
                    lim.process(block.data(), count / 2);
                    const bool same = std::equal(block.begin(), block.begin() + count, samples.begin(), [](float a, float b) {
                        return a == b || (std::isnan(a) && std::isnan(b));
                    });
                    EXPECT_EQ(same && lim.currentGain() == 1.0f, c.untouched) << c.bad << " at " << at;
                }
            }

    // Releasing after a peak: nothing is untouched; switched off at rest: all is.
    audiokit::Limiter lim(kRate);
    float peak[2] = {4.0f, 0.0f};
    lim.process(peak, 1);
    const float quiet[4] = {0.1f, 0.1f, 0.1f, 0.1f};
    EXPECT_FALSE(lim.leavesUntouched(quiet, 4));
    audiokit::Limiter off(kRate);
    off.setEnabled(false);
    const float loud[3] = {5.0f, nan, -inf};
    EXPECT_TRUE(off.leavesUntouched(loud, 3));
}

TEST(Limiter, PeakOfEitherChannelSetsBothGains)
{
    audiokit::Limiter lim(kRate);
    float frame[2] = {4.0f, 0.5f};
    lim.process(frame, 1);
    EXPECT_LE(frame[0], 1.0f);
    EXPECT_NEAR(frame[0], 1.0f, 1e-6f);
    EXPECT_NEAR(frame[1], 0.125f, 1e-6f); // same gain: stereo image kept
}

TEST(Limiter, NonFiniteInputDoesNotPoisonState)
{
    audiokit::Limiter lim(kRate);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float bad[8] = {nan, 0.5f, inf, -inf, 0.25f, nan, 0.1f, 0.1f};
    lim.process(bad, 4);
    for (float v : bad)
        EXPECT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f);
    EXPECT_EQ(bad[1], 0.5f);
    EXPECT_EQ(lim.currentGain(), 1.0f);

    const auto quiet = noise(0.9f, 1024);
    auto out = quiet;
    lim.process(out.data(), 1024);
    EXPECT_EQ(out, quiet);
}

// Switched off it stops limiting but lets a running reduction release first.
TEST(Limiter, SwitchOffReleasesThenPassesThrough)
{
    audiokit::Limiter lim(kRate);
    auto burst = sine(500.0, 4.0f, 4410);
    lim.process(burst.data(), 4410);
    lim.setEnabled(false);
    auto release = sine(500.0, 2.0f, 2 * kSecond);
    inBlocks(release, 512, [&](float* b, int n) { lim.process(b, n); });
    EXPECT_LT(largestStep(release), 0.2f);
    const auto loud = sine(500.0, 2.0f, 2048);
    auto out = loud;
    lim.process(out.data(), 2048);
    EXPECT_EQ(out, loud);
}
