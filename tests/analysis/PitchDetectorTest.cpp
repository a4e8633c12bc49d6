// Pitch detection through the analysis stage, on generated signals.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalysisTestSupport.h"
#include "engine/tables/HarmonicTemplate.h"

namespace
{
struct SineCase
{
    int rate;
    double worstCents;  // bound for every hop
};

class SineAtRate : public ::testing::TestWithParam<SineCase>
{
};

// A steady 220 Hz sine: voiced on every hop, onset only on the first voiced
// hop, the median f0 within 5 cents. The autocorrelation of the short,
// unwindowed window leaves a small bias that follows the sine's phase from
// hop to hop: about 4 cents at 44.1 kHz, 7 cents at 48 and 96 kHz (decimated
// to 12 kHz, where the period falls between whole lags).
TEST_P(SineAtRate, Sine220IsVoicedWithinFiveCentsAndOnsetOnce)
{
    const SineCase c = GetParam();
    AnalysisRig rig(c.rate);
    ASSERT_NE(rig.stage, nullptr);
    const std::vector<float> s = sineWave(220.0, 0.3, (size_t)c.rate / 2, c.rate);
    int onsets = 0, firstVoiced = -1, total = 0;
    std::vector<double> cents;
    rig.runAll(s, [&](int index, const HopAnalysis& hop) {
        ++total;
        if (hop.voiced)
        {
            if (firstVoiced < 0)
                firstVoiced = index;
            cents.push_back(centsBetween(hop.f0Hz, 220.0));
            EXPECT_LT(std::fabs(cents.back()), c.worstCents) << "hop " << index << " f0 " << hop.f0Hz;
        }
        if (hop.onset)
        {
            ++onsets;
            EXPECT_EQ(index, firstVoiced);
        }
        EXPECT_EQ(hop.invalid, 0);
    });
    EXPECT_EQ(firstVoiced, 0);
    ASSERT_EQ((int)cents.size(), total);
    EXPECT_EQ(onsets, 1);
    std::sort(cents.begin(), cents.end());
    EXPECT_LT(std::fabs(cents[cents.size() / 2]), 5.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, SineAtRate,
                         ::testing::Values(SineCase{44100, 5.0}, SineCase{48000, 8.0}, SineCase{96000, 8.0}));

TEST(PitchDetection, SilenceAfterAVoiceIsUnvoicedAndKeepsF0)
{
    AnalysisRig rig(44100);
    std::vector<float> s = sineWave(220.0, 0.3, 22050, 44100);
    s.resize(s.size() + 22050, 0.0f);
    float lastVoicedF0 = 0.0f;
    int voiceOffs = 0;
    bool sawSilence = false;
    rig.runAll(s, [&](int index, const HopAnalysis& hop) {
        const size_t end = (size_t)rig.config.pitchWindowSize + (size_t)index * (size_t)rig.config.hopSize;
        const bool allSilent = end - (size_t)rig.config.pitchWindowSize >= 22050;
        if (hop.voiced)
            lastVoicedF0 = hop.f0Hz;
        voiceOffs += hop.voiceOff;
        if (allSilent)
        {
            sawSilence = true;
            EXPECT_EQ(hop.voiced, 0) << "hop " << index;
            EXPECT_EQ(hop.onset, 0);
            EXPECT_EQ(hop.levelDb, -120.0f);
            EXPECT_EQ(hop.f0Hz, lastVoicedF0);
        }
    });
    EXPECT_TRUE(sawSilence);
    EXPECT_EQ(voiceOffs, 1);
    EXPECT_GT(lastVoicedF0, 0.0f);
}

TEST(PitchDetection, FiftyHertzSineIsUnvoiced)
{
    AnalysisRig rig(44100);
    const std::vector<float> s = sineWave(50.0, 0.3, 22050, 44100);
    rig.runAll(s, [&](int index, const HopAnalysis& hop) { EXPECT_EQ(hop.voiced, 0) << "hop " << index; });
}

// Above the detector's range a sine is never reported at its own frequency;
// only its sub-multiples can be.
TEST(PitchDetection, SineAboveTheRangeIsNeverReportedAtItsOwnFrequency)
{
    AnalysisRig rig(44100);
    const std::vector<float> s = sineWave(2000.0, 0.3, 22050, 44100);
    rig.runAll(s, [&](int index, const HopAnalysis& hop) {
        if (!hop.voiced)
            return;
        EXPECT_LE(hop.f0Hz, 1684.0f) << "hop " << index;
        const double multiple = 2000.0 / hop.f0Hz;
        EXPECT_NEAR(multiple, std::round(multiple), 0.02) << "hop " << index << " f0 " << hop.f0Hz;
        EXPECT_GE(std::round(multiple), 2.0);
    });
}

struct StepCase
{
    double from, to;
    int jump;
};

class PitchStep : public ::testing::TestWithParam<StepCase>
{
};

// A vowel tone that steps between two fundamentals: a jump is flagged only
// for ratios above 1.33 or below 0.75.
TEST_P(PitchStep, JumpFlagFollowsTheRatio)
{
    const StepCase c = GetParam();
    AnalysisRig rig(44100);
    const std::vector<float> s = vowelTone([&c](double t) { return t < 0.5 ? c.from : c.to; }, 0.3, 44100, 44100);
    int jumps = 0, newPitchHops = 0;
    bool allVoiced = true;
    rig.runAll(s, [&](int, const HopAnalysis& hop) {
        allVoiced = allVoiced && hop.voiced;
        jumps += hop.voiced && hop.pitchJump;
        if (hop.voiced && std::fabs(centsBetween(hop.f0Hz, c.to)) < 10.0)
            ++newPitchHops;
    });
    EXPECT_TRUE(allVoiced);
    EXPECT_GT(newPitchHops, 30);
    if (c.jump)
        EXPECT_EQ(jumps, 1);
    else
        EXPECT_EQ(jumps, 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, PitchStep,
                         ::testing::Values(StepCase{220.0, 440.0, 1}, StepCase{440.0, 220.0, 1},
                                           StepCase{220.0, 250.0, 0}, StepCase{250.0, 220.0, 0}));

TEST(PitchDetection, VowelToneTracksItsFundamentalAcrossTheRange)
{
    for (double f0 : {70.0, 110.0, 196.0, 440.0, 880.0, 1300.0})
    {
        AnalysisRig rig(44100);
        const std::vector<float> s = vowelTone([f0](double) { return f0; }, 0.3, 22050, 44100);
        int voiced = 0, total = 0;
        rig.runAll(s, [&](int index, const HopAnalysis& hop) {
            ++total;
            if (!hop.voiced)
                return;
            ++voiced;
            EXPECT_LT(std::fabs(centsBetween(hop.f0Hz, f0)), 20.0) << "f0 " << f0 << " hop " << index << " got "
                                                                   << hop.f0Hz;
        });
        EXPECT_GT(voiced, total * 9 / 10) << "f0 " << f0;
    }
}

// Noise by a seeded generator: white (0), its first difference (1: a hiss,
// bright like an "s"), or integrated with a slow leak (2: brown, the most
// periodic-looking noise), scaled to an RMS level in dB.
std::vector<float> noiseAt(int kind, double db, size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<double> x(count);
    double previous = 0.0, brown = 0.0;
    for (double& v : x)
    {
        const double w = white(random);
        brown = 0.995 * brown + w;
        v = kind == 0 ? w : kind == 1 ? w - previous : brown;
        previous = w;
    }
    double power = 0.0;
    for (double v : x)
        power += v * v;
    const double gain = std::pow(10.0, db / 20.0) / std::sqrt(power / (double)count);
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = (float)(x[i] * gain);
    return out;
}

// The voicing decision on quiet and bright material: a quiet vowel with a
// breath of hiss above its harmonics (as a breathy onset or the tail of a
// consonant leaves it) has a high centroid that keeps its level-and-
// brightness score short, yet its window is plainly periodic: it is voiced,
// at its own fundamental. Noise of the same kind without the vowel, at
// levels around it, stays unvoiced on every hop.
TEST(PitchDetection, AQuietBreathyVowelIsVoicedAndNoiseIsNot)
{
    const size_t count = 22050;
    const struct
    {
        const char* name;
        double vowelAmplitude;  // 0: no vowel
        int noiseKind;          // as noiseAt, or 3: hiss over a rumble
        double noiseDb;
        bool voiced;
    } cases[] = {
        {"quiet vowel with hiss", 0.012, 1, -38.0, true},
        {"hiss alone", 0.0, 1, -38.0, false},
        {"loud hiss", 0.0, 1, -20.0, false},
        {"white noise", 0.0, 0, -30.0, false},
        // Hiss over a rumble of brown noise 6 dB below it: bright, with the
        // slow swings that look most like a period.
        {"hiss over a rumble", 0.0, 3, -32.0, false},
        {"quiet hiss over a rumble", 0.0, 3, -42.0, false},
    };
    const double f0 = 262.0;
    for (const auto& c : cases)
        for (unsigned seed = 0; seed < 8; ++seed)
        {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            AnalysisRig rig(44100);
            std::vector<float> s = noiseAt(c.noiseKind == 3 ? 1 : c.noiseKind, c.noiseDb, count, 99u + seed);
            if (c.noiseKind == 3)
            {
                const std::vector<float> rumble = noiseAt(2, c.noiseDb - 6.0, count, 7u + seed);
                for (size_t i = 0; i < count; ++i)
                    s[i] += rumble[i];
            }
            if (c.vowelAmplitude > 0.0)
            {
                const std::vector<float> v = vowelTone([f0](double) { return f0; }, c.vowelAmplitude, count, 44100);
                for (size_t i = 0; i < count; ++i)
                    s[i] += v[i];
            }
            int voiced = 0, total = 0;
            rig.runAll(s, [&](int index, const HopAnalysis& hop) {
                ++total;
                if (c.vowelAmplitude > 0.0)
                {
                    // The case is what it claims: quiet and bright.
                    EXPECT_LT(hop.levelDb, -30.0f) << "hop " << index;
                    EXPECT_GT(hop.centroidHz, 3000.0f) << "hop " << index;
                }
                if (!hop.voiced)
                    return;
                ++voiced;
                EXPECT_LT(std::fabs(centsBetween(hop.f0Hz, f0)), 20.0) << "hop " << index << " got " << hop.f0Hz;
            });
            if (c.voiced)
                EXPECT_GT(voiced, total * 9 / 10);
            else
                EXPECT_EQ(voiced, 0);
        }
}

TEST(PitchDetector, PeriodicityIsHighForASineAndLowForNoise)
{
    const EngineConfig config = makeConfig(44100);
    PitchDetector* d = pitchDetectorCreate(&config);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->decimationFactor, 4);
    EXPECT_EQ(d->decimatedLength, 384);
    EXPECT_EQ(d->halfLength, 192);

    const std::vector<float> sine = sineWave(220.0, 0.3, (size_t)config.pitchWindowSize, 44100);
    detectorPrepare(d, sine.data());
    EXPECT_FLOAT_EQ(d->autocorr[0], 1.0f);
    EXPECT_GT(detectorPeriodicity(d), 0.9f);

    std::vector<float> noise((size_t)config.pitchWindowSize);
    unsigned seed = 12345;
    for (float& v : noise)
    {
        seed = seed * 1103515245u + 12345u;
        v = (float)((seed >> 8) & 0xffff) / 32768.0f - 1.0f;
    }
    detectorPrepare(d, noise.data());
    EXPECT_LT(detectorPeriodicity(d), 0.5f);

    const std::vector<float> silence((size_t)config.pitchWindowSize, 0.0f);
    detectorPrepare(d, silence.data());
    EXPECT_EQ(detectorPeriodicity(d), 0.0f);
    pitchDetectorDestroy(d);
}

// The decimated pitch window: two one-pole low-pass sections over the whole
// window, and each decimated sample the sum of decimationFactor consecutive
// filtered samples. The reference places every sample by its slot index.
TEST(PitchDetector, DecimationSumsEachSlotOfTheFilteredWindow)
{
    for (const int rate : {22050, 44100, 96000, 192000})
    {
        const EngineConfig config = makeConfig(rate);
        PitchDetector* d = pitchDetectorCreate(&config);
        ASSERT_NE(d, nullptr);
        std::vector<float> window((size_t)config.pitchWindowSize);
        unsigned seed = 99;
        for (size_t i = 0; i < window.size(); ++i)
        {
            seed = seed * 1103515245u + 12345u;
            window[i] = 0.5f * std::sin(0.01f * (float)i) + (float)((seed >> 8) & 0xffff) / 65536.0f - 0.5f;
        }
        detectorPrepare(d, window.data());

        std::vector<float> expected((size_t)d->decimatedLength, 0.0f);
        float y1 = 0.0f, y2 = 0.0f;
        for (int i = 0; i < config.pitchWindowSize; ++i)
        {
            y1 = d->lowpassB * window[(size_t)i] - d->lowpassC * y1;
            y2 = d->lowpassB * y1 - d->lowpassC * y2;
            const int slot = i / d->decimationFactor;
            if (slot < d->decimatedLength)
                expected[(size_t)slot] += y2;
        }
        for (int j = 0; j < d->decimatedLength; ++j)
            ASSERT_EQ(d->decimated[j], expected[(size_t)j]) << "rate " << rate << ", slot " << j;
        pitchDetectorDestroy(d);
    }
}

// Candidates are scored eight at a time; each must get exactly the sum it
// gets alone, whichever lane it sits in and wherever its taps stop.
TEST(PitchDetector, HarmonicEvidenceOfACandidateDoesNotDependOnItsNeighbours)
{
    const int bins = 1024;
    const float limit = (float)(bins - 1);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    std::vector<float> s((size_t)bins);
    for (int i = 0; i < bins; ++i)
        s[(size_t)i] = dist(rng) * (1.0f + 5.0f * (i % 9 == 0)) / (1.0f + 0.01f * (float)i);
    std::vector<float> pairs(2 * (size_t)bins);
    for (int i = 0; i + 1 < bins; ++i)
    {
        pairs[2 * (size_t)i] = s[(size_t)i];
        pairs[2 * (size_t)i + 1] = s[(size_t)i + 1] - s[(size_t)i];
    }

    struct StepSet
    {
        const char* name;
        std::vector<float> steps;  // bins per 1/24 of each candidate
    };
    const std::vector<StepSet> sets = {
        {"one low candidate, all taps", {0.13f}},
        {"one high candidate, stops early", {3.26f}},
        {"lanes stopping at different groups", {0.5f, 2.9f, 1.7f, 3.1f}},
        {"a partial second group", {0.2f, 0.31f, 0.47f, 1.99f, 2.5f}},
        {"last group ends exactly at the limit", {1023.0f / 31.0f, 1.0f, 33.0f}},
        {"the steps of a real hop", {2.37f, 1.18f, 0.79f, 0.59f, 0.47f, 0.39f, 0.34f, 0.3f, 0.26f}},
        {"one full group, every lane stopping elsewhere", {3.3f, 0.1f, 2.2f, 1.1f, 0.6f, 2.95f, 1.6f, 0.4f}},
        {"two full groups and one more",
         {0.21f, 3.1f, 0.33f, 2.4f, 0.45f, 1.9f, 0.57f, 1.3f, 0.69f, 1.01f, 0.81f, 2.8f, 0.93f, 3.2f, 1.05f, 0.12f,
          2.05f}},
        {"a partial group whose candidates all stop early", {3.0f, 3.2f, 2.9f}},
    };
    for (const StepSet& set : sets)
    {
        const int count = (int)set.steps.size();
        std::vector<float> evidence((size_t)count, -1.0f);
        detectorHarmonicEvidence(pairs.data(), set.steps.data(), count, limit, evidence.data());
        for (int c = 0; c < count; ++c)
        {
            const float expected = detectorHarmonicEvidenceOf(pairs.data(), set.steps[(size_t)c], limit);
            ASSERT_EQ(std::memcmp(&evidence[(size_t)c], &expected, sizeof(float)), 0)
                << set.name << ", candidate " << c << ": " << evidence[(size_t)c] << " vs " << expected;
        }
    }
}

// The autocorrelation of a window depends on that window alone: a detector
// that has just analysed a loud, dense window gives exactly what a fresh one
// gives (the transform's zero padding must not keep anything of it).
TEST(PitchDetector, AutocorrelationDoesNotDependOnTheWindowBefore)
{
    for (int rate : {22050, 44100, 96000})
    {
        const EngineConfig config = makeConfig(rate);
        PitchDetector* fresh = pitchDetectorCreate(&config);
        PitchDetector* used = pitchDetectorCreate(&config);
        ASSERT_NE(fresh, nullptr);
        ASSERT_NE(used, nullptr);
        const size_t length = (size_t)config.pitchWindowSize;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> loud(length);
        for (float& v : loud)
            v = dist(rng);
        const std::vector<float> quiet = sineWave(180.0, 0.05, length, rate);
        detectorPrepare(used, loud.data());
        detectorPrepare(used, quiet.data());
        detectorPrepare(fresh, quiet.data());
        ASSERT_EQ(std::memcmp(fresh->autocorr, used->autocorr, sizeof(float) * (size_t)fresh->decimatedLength), 0)
            << "rate " << rate;
        EXPECT_GT(used->autocorr[0], 0.99f);
        pitchDetectorDestroy(fresh);
        pitchDetectorDestroy(used);
    }
}

// The prior gets a triangular bump of height r[bestLag] centred on the
// quarter-semitone bin of the accepted pitch, 32 bins to each side, and
// decays by 0.95.
TEST(PitchDetector, PriorBumpIsTriangularAndDecays)
{
    const EngineConfig config = makeConfig(44100);
    PitchDetector* d = pitchDetectorCreate(&config);
    ASSERT_NE(d, nullptr);
    d->bestLag = 50;
    d->autocorr[50] = 0.8f;
    detectorUpdatePrior(d, 440.0f);  // MIDI 69: bin (69 - 36) x 4 = 132
    const int n = 132;
    EXPECT_NEAR(d->notePrior[n], 0.8f, 1e-5f);
    EXPECT_NEAR(d->notePrior[n - 16], 0.4f, 1e-5f);
    EXPECT_NEAR(d->notePrior[n + 16], 0.4f, 1e-5f);
    EXPECT_NEAR(d->notePrior[n - 32], 0.0f, 1e-6f);
    EXPECT_EQ(d->notePrior[n + 32], 0.0f);
    EXPECT_EQ(d->notePrior[n - 33], 0.0f);
    detectorDecayPrior(d);
    EXPECT_NEAR(d->notePrior[n], 0.76f, 1e-5f);

    // Near the top the bump is cut at the last bin.
    detectorUpdatePrior(d, 1600.0f);
    for (int k = 0; k < kNotePriorBins; ++k)
        ASSERT_TRUE(std::isfinite(d->notePrior[k]));
    pitchDetectorDestroy(d);
}
} // namespace
