// Spectral analysis of the analysis stage: frame spectrum scale, peaks and
// their cleanup, the noise floor and expander, the harmonic cutoff, the
// invalid-spectrum path and the envelope.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalysisTestSupport.h"
#include "audiokit/dsp/AkRealFft.h"
#include "audiokit/dsp/AudioKitDsp.h"
#include "engine/core/AnalysisMath.h"
#include "engine/core/AnalysisWindows.h"
#include "engine/core/CepstralLifter.h"
#include "engine/core/CosineTable.h"
#include "engine/core/CutoffEstimator.h"
#include "engine/core/EngineMath.h"
#include "engine/core/NoiseFloor.h"
#include "engine/core/RoundMath.h"

namespace
{
std::vector<float> whiteNoise(double amplitude, size_t count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> s(count);
    for (float& v : s)
        v = (float)amplitude * dist(rng);
    return s;
}

// Level, peak and centroid of a hop are sums in double and a largest value
// (the voicing decision compares them to thresholds): they come out as the
// plain loops in sample and bin order make them, with every sample and bin
// counted, the first and last included. A NaN sample is passed over by the
// peak and makes the level and the centroid fall back.
TEST(FrameLevels, MatchThePlainInOrderSumsBitForBit)
{
    struct Case
    {
        const char* name;
        int rate;
        int nanAt;         // sample of the frame set to NaN, or -1
        int loudestAt;     // sample of the frame set to -0.9, or -1
    };
    const Case cases[] = {
        {"noise and tone, 44.1k", 44100, -1, -1},
        {"noise and tone, 48k", 48000, -1, -1},
        {"loudest in the last sample", 44100, -1, -2},
        {"loudest in the first sample", 48000, -1, 0},
        {"NaN in a middle lane", 44100, 517, 3},
    };
    for (const Case& c : cases)
    {
        AnalysisRig rig(c.rate);
        ASSERT_NE(rig.stage, nullptr);
        const int n = rig.config.frameSize;
        std::vector<float> window = whiteNoise(0.2, (size_t)rig.config.pitchWindowSize, 11);
        for (size_t i = 0; i < window.size(); ++i)
            window[i] += 0.3f * (float)std::sin(2.0 * M_PI * 220.0 * (double)i / c.rate);
        float* frame = window.data() + window.size() - (size_t)n;
        if (c.loudestAt != -1)
            frame[c.loudestAt >= 0 ? c.loudestAt : n - 1] = -0.9f;
        if (c.nanAt >= 0)
            frame[c.nanAt] = NAN;
        const HopAnalysis* hop = analysisRun(rig.stage, window.data(), frame);

        const double energy = analysisSumOfSquaresFrom(0.0, frame, n);
        const float peak = analysisLargestMagnitudeFrom(0.0f, frame, n);
        const float db = linearToDb((float)std::sqrt(energy / n));
        const float level = std::isnan(db) || db < -120.0f ? -120.0f : db;
        EXPECT_EQ(hop->levelDb, level) << c.name;
        EXPECT_EQ(hop->peakLevel, peak) << c.name;
        if (c.loudestAt != -1)
        {
            EXPECT_EQ(hop->peakLevel, 0.9f) << c.name;
        }
        if (c.nanAt >= 0)
        {
            EXPECT_EQ(hop->levelDb, -120.0f) << c.name;
        }

        const float* magnitude = analysisGetPitchMagnitude(rig.stage);
        const int bins = std::min((int)(10000.0f / rig.config.binHz), n);
        const float centroid = analysisCentroidFrom(magnitude, 0, bins, rig.config.binHz, 0.0, 0.0);
        EXPECT_EQ(hop->centroidHz, centroid) << c.name;
        if (c.nanAt < 0)
        {
            EXPECT_GT(hop->centroidHz, 200.0f) << c.name;
        }
        else
        {
            EXPECT_EQ(hop->centroidHz, 0.0f) << c.name;
        }
    }
}

// The frame minimum runs in lanes; it must give the plain fold's bits:
// the smallest value that is not NaN, and the first of zeros of both signs.
TEST(FrameMinimum, EqualsThePlainFoldBitForBit)
{
    struct Case
    {
        const char* name;
        int count;
        std::vector<std::pair<int, float>> set;  // (index, value) over random positive values
    };
    const float nan = NAN;
    const Case cases[] = {
        {"random, one frame", 1024, {{300, -0.5f}}},
        {"smallest last", 1024, {{1023, -2.0f}}},
        {"smallest first", 1024, {{0, -2.0f}}},
        {"short, scalar only", 7, {{6, -1.0f}}},
        {"fifteen", 15, {{14, -1.0f}}},
        {"sixteen", 16, {{9, -1.0f}}},
        {"a tail past the lanes", 23, {{22, -1.0f}}},
        {"+0 before -0 in another lane", 1024, {{5, 0.0f}, {700, -0.0f}}},
        {"-0 before +0 in another lane", 1024, {{5, -0.0f}, {700, 0.0f}}},
        {"+0 in a lane after -0 in the same block", 1024, {{9, -0.0f}, {10, 0.0f}, {16, 0.0f}}},
        {"NaN first", 1024, {{0, nan}, {40, -3.0f}}},
        {"NaN in each lane's first block", 1024, {{0, nan}, {1, nan}, {2, nan}, {3, nan}, {4, nan}, {5, nan}, {6, nan}, {7, nan}}},
        {"NaN next to the smallest", 1024, {{511, nan}, {512, -1.5f}}},
        {"only NaN", 16, {{0, nan}, {1, nan}, {2, nan}, {3, nan}, {4, nan}, {5, nan}, {6, nan}, {7, nan},
                          {8, nan}, {9, nan}, {10, nan}, {11, nan}, {12, nan}, {13, nan}, {14, nan}, {15, nan}}},
    };
    std::mt19937 random(3);
    std::uniform_real_distribution<float> positive(0.01f, 1.0f);
    for (const Case& c : cases)
    {
        std::vector<float> x((size_t)c.count);
        for (float& v : x)
            v = positive(random);
        for (const auto& [index, value] : c.set)
            x[(size_t)index] = value;
        const float expected = analysisSmallestFrom(x[0], x.data() + 1, c.count - 1);
        const float got = analysisSmallestOf(x.data(), c.count);
        if (std::isnan(expected))
        {
            EXPECT_TRUE(std::isnan(got)) << c.name;
            continue;
        }
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << c.name << ": " << got << " vs " << expected;
    }
}

TEST(FrameSpectrum, HalfAmplitudeSineReadsMinusSixDbAndGivesOnePeakOnHarmonicOne)
{
    AnalysisRig rig(44100);
    const std::vector<float> s = sineWave(1000.0, 0.5, 44100 / 4, 44100);
    int checked = 0;
    rig.runAll(s, [&](int index, const HopAnalysis& hop) {
        if (index > 3)  // before the noise floor has learned the steady tone
            return;
        const float* top = std::max_element(hop.magnitudeDb, hop.magnitudeDb + rig.config.frameSize);
        EXPECT_NEAR(*top, -6.02f, 0.5f);
        EXPECT_NEAR((top - hop.magnitudeDb) * rig.config.binHz, 1000.0f, rig.config.binHz);
        // The upper half mirrors the lower.
        EXPECT_EQ(hop.magnitudeDb[rig.config.fftSize - 93], hop.magnitudeDb[93]);
        ASSERT_EQ(hop.voiced, 1);
        EXPECT_NEAR(hop.f0Hz, 1000.0f, 5.0f);
        // One peak on harmonic 1; anything else is window leakage far below.
        ASSERT_GE(hop.peakCount, 1) << "hop " << index;
        EXPECT_NEAR(hop.peaks[0].harmonicNumber, 1.0f, 0.01f);
        for (int i = 1; i < hop.peakCount; ++i)
        {
            EXPECT_GT(std::fabs(hop.peaks[i].harmonicNumber - 1.0f), 0.5f);
            EXPECT_LT(hop.peaks[i].levelDb, hop.peaks[0].levelDb - 60.0f);
        }
        EXPECT_NEAR(hop.peaks[0].levelDb, -6.02f, 0.5f);
        EXPECT_GE(hop.peaks[0].phase, 0.0f);
        EXPECT_LT(hop.peaks[0].phase, 2.0f * (float)M_PI);
        EXPECT_EQ(hop.relativeLevelsDb[0], 0.0f);
        ++checked;
    });
    EXPECT_EQ(checked, 4);
}

// The peaks of a harmonic tone sit on its harmonics (phase-vocoder refined)
// at the harmonics' own levels, one per harmonic, ascending.
TEST(PeakPicking, HarmonicTonePeaksSitOnTheHarmonicsAtTheirLevels)
{
    AnalysisRig rig(44100);
    const double f0 = 203.7;
    const std::vector<float> s = vowelTone([f0](double) { return f0; }, 0.3, 44100 / 4, 44100);
    for (int index = 0; index < 4; ++index)
    {
        const HopAnalysis* hop =
            rig.runAt(s, (size_t)rig.config.pitchWindowSize + (size_t)index * (size_t)rig.config.hopSize);
        ASSERT_EQ(hop->voiced, 1);
        ASSERT_GE(hop->peakCount, 15);
        for (int k = 0; k < 15; ++k)
        {
            const SpectralPeak& p = hop->peaks[k];
            EXPECT_NEAR(p.harmonicNumber, k + 1, 0.01f) << "hop " << index << " peak " << k;
            EXPECT_NEAR(p.frequencyHz, f0 * (k + 1), 0.5) << "hop " << index << " peak " << k;
            EXPECT_NEAR(p.levelDb, 20.0 * std::log10(vowelHarmonicAmplitude(k + 1, f0, 0.3)), 0.5)
                << "hop " << index << " peak " << k;
            EXPECT_NEAR(hop->relativeLevelsDb[k], p.levelDb - hop->peaks[0].levelDb, 1e-5f);
        }
    }
}

// A small fixture around the peak picker: a hand-made spectrum on the
// 44.1 kHz grid and a fundamental of 200 Hz.
struct PeakFixture
{
    EngineConfig config = makeConfig(44100);
    PhaseTracker* tracker = phaseTrackerCreate(&config);
    std::vector<float> magnitude = std::vector<float>((size_t)config.fftSize, -120.0f);
    std::vector<float> phase = std::vector<float>((size_t)config.fftSize, 0.0f);
    HopAnalysis hop{};

    PeakFixture()
    {
        hop.magnitudeDb = magnitude.data();
        hop.phase = phase.data();
        hop.f0Hz = 200.0f;
        hop.voiced = 1;
    }
    ~PeakFixture() { phaseTrackerDestroy(tracker); }

    // A falling baseline (no local maxima) with a three-bin peak at hz.
    void slopeWithPeakAt(float hz, float levelDb)
    {
        for (int i = 0; i < config.fftSize / 2; ++i)
            magnitude[(size_t)i] = -60.0f - 0.1f * (float)i;
        const int j = (int)std::lround(hz / config.binHz);
        magnitude[(size_t)j] = levelDb;
        magnitude[(size_t)j - 1] = levelDb - 6.0f;
        magnitude[(size_t)j + 1] = levelDb - 6.0f;
    }
};

TEST(PeakPicking, MissingLowHarmonicsAreFilledInBeforeTheFirstPeak)
{
    PeakFixture fx;
    fx.slopeWithPeakAt(600.0f, -20.0f);  // harmonic 3 of 200 Hz
    phaseTrackerPickPeaks(fx.tracker, &fx.hop);
    ASSERT_EQ(fx.hop.peakCount, 3);
    for (int k = 1; k <= 2; ++k)
    {
        const SpectralPeak& p = fx.hop.peaks[k - 1];
        EXPECT_EQ(p.harmonicNumber, (float)k);
        EXPECT_EQ(p.frequencyHz, 200.0f * k);
        const float bin = 200.0f * k / fx.config.binHz;
        EXPECT_NEAR(p.levelDb, -60.0f - 0.1f * bin, 1e-3f) << "harmonic " << k;
    }
    // Symmetric neighbours: the vertex is the top bin itself (bin 28).
    EXPECT_NEAR(fx.hop.peaks[2].frequencyHz, 28.0f * fx.config.binHz, 1e-2f);
    EXPECT_NEAR(fx.hop.peaks[2].levelDb, -20.0f, 1e-4f);
}

TEST(PeakPicking, PeaksBelowThreeQuartersOfTheFundamentalAreSkipped)
{
    PeakFixture fx;
    fx.slopeWithPeakAt(120.0f, -20.0f);
    phaseTrackerPickPeaks(fx.tracker, &fx.hop);
    EXPECT_EQ(fx.hop.peakCount, 0);
}

// Every local maximum of the scanned bins (3 .. bins - 3) becomes a peak, in
// rising bin order, until the list holds 128. With the fundamental on the
// bin spacing each peak's harmonic number rounds to its bin, and no harmonic
// below 20 is reached, so nothing is filled in.
TEST(PeakPicking, EveryLocalMaximumInBinOrderUntilTheListIsFull)
{
    struct MaximaCase
    {
        const char* name;
        std::vector<int> maxima;    // bins raised above the falling baseline
        std::vector<int> expected;  // bins of the peaks, in order
    };
    std::vector<int> dense, first128;
    for (int j = 30; j < 1015; j += 3)
        dense.push_back(j);
    first128.assign(dense.begin(), dense.begin() + 128);
    const std::vector<MaximaCase> cases = {
        {"each lane position and the last bins", {41, 43, 46, 52, 55, 1015, 1018, 1021, 1022},
         {41, 43, 46, 52, 55, 1015, 1018, 1021}},
        {"more maxima than the list holds", dense, first128},
        {"no maximum", {}, {}},
    };
    for (const MaximaCase& c : cases)
    {
        PeakFixture fx;
        const int bins = fx.config.fftSize / 2;
        ASSERT_EQ(bins, 1024);
        fx.hop.f0Hz = fx.config.binHz;
        for (int i = 0; i < bins; ++i)
            fx.magnitude[(size_t)i] = -60.0f - 0.1f * (float)i;
        for (int j : c.maxima)
            fx.magnitude[(size_t)j] += 10.0f;
        phaseTrackerPickPeaks(fx.tracker, &fx.hop);
        ASSERT_EQ(fx.hop.peakCount, (int)c.expected.size()) << c.name;
        for (int k = 0; k < fx.hop.peakCount; ++k)
            EXPECT_EQ(std::lround(fx.hop.peaks[k].harmonicNumber), c.expected[(size_t)k]) << c.name << ", peak " << k;
    }
}

// On noise spectra with random phases and phase advances (every branch of
// the refinement taken, batches of maxima crossed), each picked peak that is
// not a filled-in harmonic carries the scalar refinement's values exactly
// (phaseTrackerRefinePeak, step by step), whether the picker refined it in
// lanes or with the scalar steps at a batch's end.
TEST(PeakPicking, RefinedPeaksAreThePlainStepsBitForBit)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> level(-90.0f, -20.0f), angle(-3.14159f, 3.14159f);
    for (float f0 : {97.0f, 211.5f, 440.0f, 1503.0f})
    {
        PeakFixture fx;
        const int bins = fx.config.fftSize / 2;
        fx.hop.f0Hz = f0;
        std::vector<float> before((size_t)fx.config.fftSize, 0.0f);
        for (int i = 0; i < bins; ++i)
        {
            before[(size_t)i] = angle(rng);
            fx.phase[(size_t)i] = angle(rng);
            fx.magnitude[(size_t)i] = level(rng);
        }
        // A flat top (a zero curvature) and a NaN-free plateau among them.
        fx.magnitude[200] = fx.magnitude[201] = fx.magnitude[202] = -10.0f;
        phaseTrackerAdvance(fx.tracker, before.data());
        phaseTrackerAdvance(fx.tracker, fx.phase.data());
        phaseTrackerPickPeaks(fx.tracker, &fx.hop);
        ASSERT_GT(fx.hop.peakCount, 20) << f0;

        std::vector<SpectralPeak> expected;
        for (int j = 3; j < bins - 2; ++j)
        {
            const float* l = fx.magnitude.data();
            if (l[j] >= l[j - 1] && l[j] >= l[j + 1])
            {
                SpectralPeak r;
                if (phaseTrackerRefinePeak(fx.tracker, l, fx.phase.data(), bins, f0, j, &r) == 0)
                    expected.push_back(r);
            }
        }
        // Filled-in harmonics have whole harmonic numbers and sit between
        // the refined peaks; match the rest in order.
        size_t next = 0;
        int matched = 0;
        for (int k = 0; k < fx.hop.peakCount && next < expected.size(); ++k)
        {
            const SpectralPeak& p = fx.hop.peaks[k];
            const SpectralPeak& e = expected[next];
            if (p.frequencyHz != e.frequencyHz && p.harmonicNumber == std::round(p.harmonicNumber))
                continue;
            EXPECT_EQ(p.frequencyHz, e.frequencyHz) << f0 << ", peak " << k;
            EXPECT_EQ(p.levelDb, e.levelDb) << f0 << ", peak " << k;
            EXPECT_EQ(p.harmonicNumber, e.harmonicNumber) << f0 << ", peak " << k;
            EXPECT_EQ(p.phase, e.phase) << f0 << ", peak " << k;
            ++next;
            ++matched;
        }
        EXPECT_GT(matched, 20) << f0;
    }
}

// Each missing harmonic below a peak (up to the 20th) is filled in once,
// just before the first peak above it; harmonics 20 and up are never filled.
TEST(PeakPicking, FillsEachMissingLowHarmonicOnce)
{
    PeakFixture fx;
    fx.slopeWithPeakAt(600.0f, -20.0f);
    for (float hz : {1200.0f, 5000.0f})
    {
        const int j = (int)std::lround(hz / fx.config.binHz);
        fx.magnitude[(size_t)j] = -25.0f;
        fx.magnitude[(size_t)j - 1] = -31.0f;
        fx.magnitude[(size_t)j + 1] = -31.0f;
    }
    phaseTrackerPickPeaks(fx.tracker, &fx.hop);
    const int expected[] = {1, 2, 3, 4, 5, 6, 25};
    const bool filled[] = {true, true, false, true, true, false, false};
    ASSERT_EQ(fx.hop.peakCount, 7);
    for (int k = 0; k < 7; ++k)
    {
        const float h = fx.hop.peaks[k].harmonicNumber;
        EXPECT_EQ(std::lround(h), expected[k]) << "peak " << k;
        if (filled[k])
        {
            EXPECT_EQ(h, (float)expected[k]) << "peak " << k;
        }
    }
}

struct CleanupCase
{
    const char* name;
    std::vector<std::pair<float, float>> peaks;  // harmonic number, level
    std::vector<float> kept;                     // harmonic numbers that survive, in order
};

class PeakCleanup : public ::testing::TestWithParam<CleanupCase>
{
};

TEST_P(PeakCleanup, KeepsTheBestPeakPerHarmonic)
{
    const CleanupCase& c = GetParam();
    HopAnalysis hop{};
    for (const auto& [h, level] : c.peaks)
        hop.peaks[hop.peakCount++] = SpectralPeak{h * 100.0f, level, h, 0.0f};
    peaksCleanup(&hop);
    ASSERT_EQ(hop.peakCount, (int)c.kept.size()) << c.name;
    for (size_t i = 0; i < c.kept.size(); ++i)
        EXPECT_EQ(hop.peaks[i].harmonicNumber, c.kept[i]) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeakCleanup,
    ::testing::Values(
        // 4.6 scores -10 - 8 = -18, 5.1 scores -15 - 2 = -17.
        CleanupCase{"mistuned loud peak loses", {{1.0f, -5}, {4.6f, -10}, {5.1f, -15}}, {1.0f, 5.1f}},
        // 4.6 scores -2 - 8 = -10, 5.1 scores -15 - 2 = -17.
        CleanupCase{"much louder peak wins", {{4.6f, -2}, {5.1f, -15}}, {4.6f}},
        CleanupCase{"equal scores keep both", {{2.0f, -10}, {2.0f, -10}}, {2.0f, 2.0f}},
        CleanupCase{"below 0.75 removed", {{0.6f, -50}, {1.0f, -30}, {2.0f, -30}}, {1.0f, 2.0f}}),
    [](const ::testing::TestParamInfo<CleanupCase>& info) {
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), ' ', '_');
        std::replace(n.begin(), n.end(), '.', '_');
        return n;
    });

// The rule written pair by pair: a peak at or above harmonic 0.75 stays
// unless a peak within the open interval of its nearest harmonic scores
// higher.
void cleanupPairwise(HopAnalysis* hop)
{
    const int count = hop->peakCount;
    std::vector<float> score((size_t)count);
    for (int i = 0; i < count; ++i)
    {
        const float h = hop->peaks[i].harmonicNumber;
        score[i] = hop->peaks[i].levelDb - 20.0f * std::fabs(std::trunc(h + 0.5f) - h);
    }
    std::vector<SpectralPeak> kept;
    for (int i = 0; i < count; ++i)
    {
        const float h = hop->peaks[i].harmonicNumber;
        bool keep = h >= 0.75f;
        const float n = std::round(h);
        for (int j = 0; j < count && keep; ++j)
        {
            const float hj = hop->peaks[j].harmonicNumber;
            if (hj > n - 0.5f && hj < n + 0.5f && score[j] > score[i])
                keep = false;
        }
        if (keep)
            kept.push_back(hop->peaks[i]);
    }
    std::copy(kept.begin(), kept.end(), hop->peaks);
    hop->peakCount = (int)kept.size();
}

// Random full sets of peaks, dense enough that many share a harmonic, with
// halves, repeated scores, harmonics far beyond the usual range and values
// that are not numbers: the cleanup keeps exactly what the pairwise rule
// keeps, in the same order.
TEST(PeakCleanupRule, MatchesThePairwiseRuleOnRandomSets)
{
    std::mt19937 random(7);
    const float odd[] = {NAN, INFINITY, -INFINITY, 2.5f, 3.5f, 511.4f, 511.5f, 511.6f, 700.2f, 700.3f, -0.4f, 0.74f};
    for (int round = 0; round < 2000; ++round)
    {
        const float range = round % 3 == 0 ? 8.0f : round % 3 == 1 ? 60.0f : 900.0f;
        std::uniform_real_distribution<float> harmonic(0.0f, range);
        std::uniform_int_distribution<int> level(-60, -20);
        std::uniform_int_distribution<int> pick(0, 9);
        HopAnalysis a{};
        a.peakCount = round % 10 == 0 ? kMaxPeaks : 1 + round % kMaxPeaks;
        for (int i = 0; i < a.peakCount; ++i)
        {
            float h = harmonic(random);
            if (pick(random) == 0)
                h = odd[(size_t)(i + round) % (sizeof odd / sizeof odd[0])];
            else if (pick(random) < 3)
                h = std::round(h);
            const float db = pick(random) == 0 ? NAN : (float)level(random);
            a.peaks[i] = SpectralPeak{h * 100.0f, db, h, (float)i};
        }
        HopAnalysis b = a;
        peaksCleanup(&a);
        cleanupPairwise(&b);
        ASSERT_EQ(a.peakCount, b.peakCount) << "round " << round;
        for (int i = 0; i < a.peakCount; ++i)
            ASSERT_EQ(a.peaks[i].phase, b.peaks[i].phase) << "round " << round << " peak " << i;
    }
}

// The peak loops round inline; results must match the library bit for bit,
// signed zeros, halves, the 2^23 edge, infinities and NaN included.
TEST(PeakRounding, InlineRoundingMatchesTheLibrary)
{
    auto check = [](float x) {
        const float mine = roundHalfAway(x), library = std::round(x);
        if (std::isnan(library))
        {
            ASSERT_TRUE(std::isnan(mine)) << x;
        }
        else
        {
            ASSERT_EQ(std::memcmp(&mine, &library, sizeof(float)), 0) << x << ": " << mine << " vs " << library;
        }
        if (std::isfinite(x) && std::fabs(x) < 1e9f)
        {
            ASSERT_EQ(lroundHalfAway(x), std::lround(x)) << x;
        }
    };
    const float edges[] = {0.0f, -0.0f, 0.5f, -0.5f, 0.49999997f, -0.49999997f, 1.5f, 2.5f, -2.5f, 0.3f, -0.3f,
                           8388607.5f, -8388607.5f, 8388608.0f, 8388609.0f, 4194303.5f, 1e-40f, -1e-40f,
                           INFINITY, -INFINITY, NAN, 127.75f, -127.25f};
    for (const float x : edges)
        check(x);
    // Every 4099th bit pattern: all exponents, both signs.
    for (uint64_t bits = 0; bits <= 0xffffffffull; bits += 4099)
    {
        const uint32_t b = (uint32_t)bits;
        float x;
        std::memcpy(&x, &b, sizeof x);
        check(x);
    }
}

// Phase advance per bin: the difference to the previous call wrapped into
// -pi..pi (exactly pi stays), a difference that is not a number reads 0,
// and the upper half of the advance stays 0.
TEST(PhaseAdvance, WrapsEachBinAndZeroesWhatIsNotANumber)
{
    const EngineConfig config = makeConfig(44100);
    PhaseTracker* t = phaseTrackerCreate(&config);
    ASSERT_NE(t, nullptr);
    const float pi = (float)M_PI;
    struct BinCase
    {
        float previous, current, advance;
    };
    const BinCase cases[] = {
        {0.0f, 1.0f, 1.0f},
        {1.0f, -1.0f, -2.0f},
        {-3.0f, 3.0f, 6.0f - 2.0f * pi},
        {3.0f, -3.0f, -6.0f + 2.0f * pi},
        {0.0f, pi, pi},
        {0.0f, -pi, -pi},
        {NAN, 1.0f, 0.0f},
        {1.0f, NAN, 0.0f},
        {INFINITY, INFINITY, 0.0f},
        {0.0f, INFINITY, INFINITY},
        {0.0f, -INFINITY, -INFINITY},
    };
    const int half = config.fftSize / 2;
    const int count = (int)(sizeof cases / sizeof cases[0]);
    std::vector<float> first((size_t)config.fftSize, 0.0f), second((size_t)config.fftSize, 0.0f);
    // Each case sits at several bins so that it meets every lane position,
    // and at the last bin of the half.
    for (int j = 0; j < half; ++j)
    {
        const BinCase& c = cases[j % count];
        first[(size_t)j] = c.previous;
        second[(size_t)j] = c.current;
    }
    phaseTrackerAdvance(t, first.data());
    phaseTrackerAdvance(t, second.data());
    for (int j = 0; j < half; ++j)
    {
        const BinCase& c = cases[j % count];
        // Computed the way the tracker computes it, in float.
        ASSERT_FLOAT_EQ(t->phaseAdvance[j], c.advance) << "bin " << j << ": " << c.previous << " -> " << c.current;
        ASSERT_EQ(std::memcmp(&t->prevPhase[j], &second[(size_t)j], sizeof(float)), 0) << "bin " << j;
    }
    for (int j = half; j < config.fftSize; ++j)
        ASSERT_EQ(t->phaseAdvance[j], 0.0f) << "bin " << j;
    phaseTrackerDestroy(t);
}

// The lifter weights the first K = min(count, trunc(rate / x)) - 1
// coefficients by its window stretched over K and clears the rest; checked
// bit for bit against the weights read one at a time, for periods shorter
// than, equal to and longer than the coefficient count, none at all, and
// counts that are not whole vectors.
// The smoothing is the transform, the lifter on the packed cepstrum (the
// imaginary part of the last bin cleared) and the inverse, bit for bit: the
// envelope it gives is read by every voice. Smoothing frequencies that
// weight no, some and all coefficients, and curve and out as one array.
TEST(CepstralSmoothing, IsTheTransformTheLifterAndTheInverseBitForBit)
{
    CepstralLifter* lifter = cepstralLifterCreate();
    ASSERT_NE(lifter, nullptr);
    const int size = 2048, half = size / 2;
    AkRealFft* fft = akRealFftCreate(size);
    ASSERT_NE(fft, nullptr);
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> dist(-90.0f, -10.0f);
    std::vector<float> curve((size_t)size);
    for (float& v : curve)
        v = dist(rng);
    for (float x : {500.0f, 137.3f, 44.0f, 30000.0f, 22050.0f, 0.0f, NAN})
    {
        std::vector<float> expected((size_t)size), re((size_t)half), im((size_t)half);
        for (int i = 0; i < size; ++i)
            expected[(size_t)i] = curve[(size_t)i] * 0.001f;
        akRealFftForward(fft, expected.data(), re.data(), im.data());
        cepstralLifterApply(lifter, re.data(), im.data(), half, 44100, x);
        im[(size_t)half - 1] = 0.0f;
        akRealFftInverse(fft, re.data(), im.data(), expected.data());
        const float scale = 1000.0f / (2.0f * (float)size);
        for (int i = 0; i <= half; ++i)
            expected[(size_t)i] *= scale;

        std::vector<float> out((size_t)size), inPlace = curve, workRe((size_t)half), workIm((size_t)half);
        cepstralSmooth(lifter, fft, curve.data(), out.data(), workRe.data(), workIm.data(), 44100, x);
        cepstralSmooth(lifter, fft, inPlace.data(), inPlace.data(), workRe.data(), workIm.data(), 44100, x);
        ASSERT_EQ(std::memcmp(out.data(), expected.data(), sizeof(float) * (size_t)(half + 1)), 0) << "x " << x;
        ASSERT_EQ(std::memcmp(inPlace.data(), expected.data(), sizeof(float) * (size_t)(half + 1)), 0) << "x " << x;
    }
    akRealFftDestroy(fft);
    cepstralLifterDestroy(lifter);
}

TEST(CepstralLifterWeights, MatchTheStretchedWindowAndClearTheRest)
{
    CepstralLifter* lifter = cepstralLifterCreate();
    ASSERT_NE(lifter, nullptr);
    EXPECT_EQ(lifter->lifterWindow[0], 1.0f);
    struct LifterCase
    {
        int count;
        float x;  // smoothing frequency
    };
    const LifterCase cases[] = {{1024, 400.0f}, {1024, 137.3f}, {512, 98.0f}, {512, 86.0f}, {512, 50.0f},
                                {512, 44100.0f}, {512, 22050.0f}, {512, 14700.0f}, {13, 3000.0f}, {7, 100.0f},
                                {512, 0.0f}, {512, -5.0f}, {512, NAN}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-2.0f, 2.0f);
    for (const LifterCase& c : cases)
    {
        std::vector<float> re((size_t)c.count), im((size_t)c.count);
        for (int i = 0; i < c.count; ++i)
        {
            re[(size_t)i] = dist(rng);
            im[(size_t)i] = dist(rng);
        }
        std::vector<float> expectedRe = re, expectedIm = im;
        const float periodF = 44100.0f / c.x;
        int period = periodF < (float)c.count ? (int)periodF : c.count;
        if (!(periodF >= 0.0f))
            period = 0;
        const int k = period - 1;
        const float stretch = k > 0 ? 1024.0f / (float)k : 0.0f;
        for (int i = 0; i < c.count; ++i)
        {
            const float w = i < k ? cepstralLifterWeight(lifter, i, stretch, 1.0f) : 0.0f;
            expectedRe[(size_t)i] = i < k ? expectedRe[(size_t)i] * w : 0.0f;
            expectedIm[(size_t)i] = i < k ? expectedIm[(size_t)i] * w : 0.0f;
        }
        cepstralLifterApply(lifter, re.data(), im.data(), c.count, 44100, c.x);
        for (int i = 0; i < c.count; ++i)
        {
            ASSERT_EQ(std::memcmp(&re[(size_t)i], &expectedRe[(size_t)i], sizeof(float)), 0)
                << "count " << c.count << ", x " << c.x << ", coefficient " << i;
            ASSERT_EQ(std::memcmp(&im[(size_t)i], &expectedIm[(size_t)i], sizeof(float)), 0)
                << "count " << c.count << ", x " << c.x << ", coefficient " << i;
        }
    }
    cepstralLifterDestroy(lifter);
}

// Reference frame spectrum computed outside the stage.
std::vector<float> referenceMagnitudeDb(const EngineConfig& config, const float* frame)
{
    AnalysisWindows* windows = windowsCreate(&config);
    AkRealFft* fft = akRealFftCreate(config.fftSize);
    std::vector<float> buffer((size_t)config.fftSize, 0.0f), mag((size_t)config.frameSize),
        phase((size_t)config.frameSize);
    std::copy(frame, frame + config.frameSize, buffer.begin());
    const float gain = applyHann(windows, buffer.data());
    akRealFftPolar(fft, buffer.data(), mag.data(), phase.data());
    for (float& m : mag)
        m = std::max(-120.0f, linearToDb(m) - gain);
    akRealFftDestroy(fft);
    windowsDestroy(windows);
    return mag;
}

// The spectra's dB conversion against the scalar linearToDb with the floor:
// zeros, subnormals, non-finite and negative magnitudes give exactly its
// value, whatever the offset's sign, and normal ones stay within 1e-4 dB.
TEST(SpectrumDb, MatchesTheScalarConversionWithItsFloor)
{
    const float table[] = {0.0f,  -0.0f, 1e-45f,    1e-40f, 1.17549435e-38f, 1e-7f, 1e-3f, 0.5f,
                           1.0f,  512.0f, 3.4e38f,  INFINITY, -INFINITY,      NAN,   -2.0f, 0.25f};
    const int count = (int)(sizeof table / sizeof table[0]);
    for (float offset : {54.2f, 0.0f, -10.0f})
    {
        SCOPED_TRACE(offset);
        std::vector<float> db((size_t)count);
        linearToDbSpectrum(table, db.data(), count, offset);
        for (int i = 0; i < count; ++i)
        {
            const float x = table[i];
            const float expect = analysisDbFloor(linearToDb(x) - offset);
            const bool normal = std::isnormal(x) && x > 0.0f;
            if (normal)
                EXPECT_NEAR(db[(size_t)i], expect, 1e-4f) << x;
            else if (std::isnan(expect))
                EXPECT_TRUE(std::isnan(db[(size_t)i])) << x;
            else
                EXPECT_EQ(db[(size_t)i], expect) << x;
        }
    }

    // A spectrum of normal magnitudes over the whole range: near the
    // library, and bit for bit the array log's value in dB (the analysis
    // decides on these levels, so every spectrum must round alike).
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> exponent(-12.0f, 4.0f);
    std::vector<float> magnitude(1024), db(1024), logs(1024);
    for (float& m : magnitude)
        m = std::pow(10.0f, exponent(rng));
    linearToDbSpectrum(magnitude.data(), db.data(), 1024, 54.2f);
    akLog10Array(magnitude.data(), logs.data(), 1024);
    for (size_t i = 0; i < magnitude.size(); ++i)
    {
        ASSERT_NEAR(db[i], analysisDbFloor(linearToDb(magnitude[i]) - 54.2f), 1e-4f) << magnitude[i];
        const float expected = analysisDbFloor(20.0f * logs[i] - 54.2f);
        ASSERT_EQ(std::memcmp(&db[i], &expected, sizeof(float)), 0) << magnitude[i];
    }
}

TEST(NoiseReduction, RatioZeroLeavesTheSpectrumUntouched)
{
    AnalysisRig rig(44100);
    analysisApplySettings(rig.stage, 1, 12.0f, 0.0f, 0);
    const std::vector<float> s = whiteNoise(0.01, 44100 / 2, 3);
    rig.runAll(s, [&](int index, const HopAnalysis& hop) {
        const size_t end = (size_t)rig.config.pitchWindowSize + (size_t)index * (size_t)rig.config.hopSize;
        const std::vector<float> ref = referenceMagnitudeDb(rig.config, s.data() + end - rig.config.frameSize);
        for (int i = 0; i < rig.config.frameSize; ++i)
            ASSERT_NEAR(hop.magnitudeDb[i], ref[(size_t)i], 1e-3f) << "hop " << index << " bin " << i;
    });
}

TEST(NoiseReduction, SteadyNoiseAtTheLearnedFloorIsPulledDownByUpToTwelveTimesTheRatio)
{
    AnalysisRig rig(44100);
    analysisApplySettings(rig.stage, 1, 12.0f, 2.0f, 0);
    const std::vector<float> s = whiteNoise(0.01, 44100 * 2, 5);
    double lastMeanDrop = 0.0;
    rig.runAll(s, [&](int index, const HopAnalysis& hop) {
        const size_t end = (size_t)rig.config.pitchWindowSize + (size_t)index * (size_t)rig.config.hopSize;
        const std::vector<float> ref = referenceMagnitudeDb(rig.config, s.data() + end - rig.config.frameSize);
        double drop = 0.0;
        for (int i = 1; i < rig.config.frameSize; ++i)
        {
            const float d = ref[(size_t)i] - hop.magnitudeDb[i];
            ASSERT_GE(d, -1e-3f);
            ASSERT_LE(d, 24.0f + 1e-3f);
            drop += d;
        }
        lastMeanDrop = drop / (rig.config.frameSize - 1);
    });
    // Once learned, the noise sits well within the threshold: close to the
    // full 24 dB of reduction.
    EXPECT_GT(lastMeanDrop, 18.0);
    const NoiseFloor* floor = analysisGetNoiseFloor(rig.stage);
    ASSERT_NE(floor, nullptr);
    EXPECT_GT(floor->updateCount, 5);
    EXPECT_LT(floor->gateDb[100], 0.0f);
}

struct StrategyCase
{
    int strategy;
    int rate;
    double (*expected)(double f0, int rate);
};

class CutoffStrategy : public ::testing::TestWithParam<StrategyCase>
{
};

TEST_P(CutoffStrategy, FixedStrategiesGiveTheirCutoffOnEveryVoicedHop)
{
    const StrategyCase c = GetParam();
    AnalysisRig rig(c.rate);
    analysisApplySettings(rig.stage, c.strategy, 12.0f, 2.0f, 0);
    const std::vector<float> s = vowelTone([](double) { return 200.0; }, 0.3, (size_t)c.rate / 4, c.rate);
    int voiced = 0;
    rig.runAll(s, [&](int, const HopAnalysis& hop) {
        if (!hop.voiced)
            return;
        ++voiced;
        EXPECT_FLOAT_EQ(hop.harmonicCutoffHz, (float)c.expected(hop.f0Hz, c.rate));
    });
    EXPECT_GT(voiced, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Strategies, CutoffStrategy,
    ::testing::Values(StrategyCase{0, 44100, [](double f0, int) { return (double)(40.0f * (float)f0); }},
                      StrategyCase{2, 44100, [](double, int) { return 0.0; }},
                      StrategyCase{3, 44100, [](double, int) { return 10000.0; }},
                      StrategyCase{3, 16000, [](double, int) { return 8000.0; }}));

struct EdgeCase
{
    double topHz;  // highest harmonic of the tone
    int strategy;
};

class CutoffEstimation : public ::testing::TestWithParam<EdgeCase>
{
};

// A 200 Hz tone whose harmonics stop at topHz, over weak noise: the cutoff
// settles near topHz, and the tonality curve is high below it and low above
// (strategy 4 fills the whole curve; strategy 1 stops at the edge).
TEST_P(CutoffEstimation, SettlesAtTheUpperEdgeOfTheHarmonics)
{
    const EdgeCase c = GetParam();
    const int rate = 44100;
    AnalysisRig rig(rate);
    analysisApplySettings(rig.stage, c.strategy, 12.0f, 2.0f, 0);
    std::vector<float> s((size_t)rate * 2);
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.003f);
    double phase = 0.0;
    for (float& v : s)
    {
        phase += 200.0 / rate;
        double x = 0.0;
        for (int h = 1; h * 200.0 <= c.topHz; ++h)
            x += 0.1 / h * std::sin(2.0 * M_PI * h * phase);
        v = (float)x + noise(rng);
    }
    const HopAnalysis* last = nullptr;
    rig.runAll(s, [&](int, const HopAnalysis& hop) {
        if (hop.voiced)
            last = &hop;
    });
    ASSERT_NE(last, nullptr);
    EXPECT_NEAR(last->harmonicCutoffHz, c.topHz, 0.12 * c.topHz);
    if (c.strategy == 4)
    {
        double below = 0.0, above = 0.0;
        int nb = 0, na = 0;
        for (int i = 1; i < rig.config.frameSize; ++i)
        {
            const double f = i * rig.config.binHz;
            if (f > 0.3 * c.topHz && f < 0.8 * c.topHz)
            {
                below += last->tonality[i];
                ++nb;
            }
            else if (f > 1.3 * c.topHz && f < 8000.0)
            {
                above += last->tonality[i];
                ++na;
            }
        }
        EXPECT_GT(below / nb, 3.0 * (above / na));
    }
}

// The block correlation must round exactly as one dot product per lag: the
// cutoff walk branches on the sign and size of each value.
TEST(CutoffCorrelation, BlockEqualsOneDotProductPerLagBitForBit)
{
    struct SignalCase
    {
        const char* name;
        int span;
        float scale;     // residual amplitude
        bool alternate;  // residual alternates sign sample by sample
    };
    const SignalCase cases[] = {
        {"one tap", 1, 1.0f, false},
        {"short comb", 4, 30.0f, false},
        {"typical comb", 36, 20.0f, false},
        {"alternating, cancelling sums", 37, 1.0f, true},
        {"long comb", 400, 60.0f, false},
        {"tiny values", 64, 1e-30f, false},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (const SignalCase& c : cases)
    {
        std::vector<float> comb((size_t)c.span);
        for (int i = 0; i < c.span; ++i)
            comb[(size_t)i] = std::cos(2.0f * (float)M_PI * (float)i / (float)std::max(1, c.span / 4));
        std::vector<float> residual((size_t)(c.span + 40));
        for (size_t i = 0; i < residual.size(); ++i)
            residual[i] = c.scale * (c.alternate ? (i % 2 ? -1.0f : 1.0f) * (1.0f + 0.01f * dist(rng)) : dist(rng));
        for (int start = 0; start + c.span + kCutoffBlockLags - 1 <= (int)residual.size(); start += 5)
        {
            float block[kCutoffBlockLags];
            cutoffCorrelateBlock(comb.data(), residual.data() + start, c.span, block);
            for (int l = 0; l < kCutoffBlockLags; ++l)
            {
                const float direct = akDotProduct(comb.data(), residual.data() + start + l, c.span);
                ASSERT_EQ(std::memcmp(&block[l], &direct, sizeof(float)), 0)
                    << c.name << ", lag " << start + l << ": " << block[l] << " vs " << direct;
            }
        }
    }
}

// The estimate reads the pitch spectrum's bins 0..N only (the analysis makes
// no mirrored half for it): NaN above bin N changes neither the cutoff nor
// the harmonicity curve.
TEST(CutoffEstimation, ReadsNoBinAboveTheNyquistBin)
{
    const EngineConfig config = makeConfig(44100);
    const int n = config.frameSize;
    CosineTable* cosine = cosineTableCreate();
    CepstralLifter* lifter = cepstralLifterCreate();
    ASSERT_NE(cosine, nullptr);
    ASSERT_NE(lifter, nullptr);
    CutoffEstimator* mirrored = cutoffCreate(&config, cosine, nullptr, lifter);
    CutoffEstimator* head = cutoffCreate(&config, cosine, nullptr, lifter);
    ASSERT_NE(mirrored, nullptr);
    ASSERT_NE(head, nullptr);
    mirrored->strategy = 4;
    head->strategy = 4;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> dist(-3.0f, 3.0f);
    for (float f0 : {180.0f, 260.0f, 410.0f})
    {
        std::vector<float> full((size_t)config.fftSize), upperNaN((size_t)config.fftSize, NAN);
        for (int i = 0; i <= n; ++i)
        {
            const float hz = (float)i * config.binHz;
            const float harmonic = hz < 3000.0f ? 25.0f * std::pow(std::cos((float)M_PI * hz / f0), 8.0f) : 0.0f;
            full[(size_t)i] = -70.0f + harmonic + dist(rng);
            upperNaN[(size_t)i] = full[(size_t)i];
        }
        for (int i = 1; i < n; ++i)
            full[(size_t)(2 * n - i)] = full[(size_t)i];
        const float a = cutoffEstimate(mirrored, full.data(), f0);
        const float b = cutoffEstimate(head, upperNaN.data(), f0);
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "f0 " << f0 << ": " << a << " vs " << b;
        EXPECT_TRUE(std::isfinite(a));
        ASSERT_EQ(std::memcmp(mirrored->tonalityWork, head->tonalityWork, sizeof(float) * (size_t)n), 0) << "f0 " << f0;
    }
    cutoffDestroy(mirrored);
    cutoffDestroy(head);
    cepstralLifterDestroy(lifter);
    cosineTableDestroy(cosine);
}

INSTANTIATE_TEST_SUITE_P(Edges, CutoffEstimation,
                         ::testing::Values(EdgeCase{2000.0, 1}, EdgeCase{3000.0, 1}, EdgeCase{5000.0, 1},
                                           EdgeCase{3000.0, 4}, EdgeCase{5000.0, 4}));

TEST(InvalidSpectrum, NanFrameMarksTheHopInvalidReportsAndLeavesStateAlone)
{
    AnalysisRig rig(44100);
    const std::vector<float> s = vowelTone([](double) { return 200.0; }, 0.3, 44100 / 4, 44100);
    size_t end = (size_t)rig.config.pitchWindowSize;
    for (; end + (size_t)rig.config.hopSize <= s.size(); end += (size_t)rig.config.hopSize)
        rig.runAt(s, end);
    const HopAnalysis* hop = rig.runAt(s, end);
    ASSERT_EQ(hop->voiced, 1);
    ASSERT_GT(hop->peakCount, 0);

    const NoiseFloor* floor = analysisGetNoiseFloor(rig.stage);
    const std::vector<float> noiseBefore(floor->noiseDb, floor->noiseDb + rig.config.frameSize);
    const std::vector<float> gateBefore(floor->gateDb, floor->gateDb + rig.config.frameSize);
    const float levelBefore = floor->noiseLevelDb;
    const int updatesBefore = floor->updateCount;
    const std::vector<float> priorBefore(rig.detector->notePrior, rig.detector->notePrior + kNotePriorBins);
    const std::vector<float> phaseBefore(rig.tracker->prevPhase, rig.tracker->prevPhase + rig.config.fftSize);

    std::vector<float> frame(s.end() - rig.config.frameSize, s.end());
    frame[(size_t)rig.config.frameSize / 2] = NAN;
    std::vector<float> window(s.end() - rig.config.pitchWindowSize, s.end());
    // The report waits in the queue: nothing is written while the hop runs.
    testing::internal::CaptureStdout();
    hop = analysisRun(rig.stage, window.data(), frame.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string out = rig.drainReports();

    EXPECT_EQ(hop->invalid, 1);
    EXPECT_EQ(hop->peakCount, 0);
    EXPECT_EQ(out.rfind("*******************\n", 0), 0u) << out.substr(0, 80);
    EXPECT_NE(out.find("nan,"), std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + rig.config.frameSize / 20 + 1);
    EXPECT_EQ(floor->noiseLevelDb, levelBefore);
    EXPECT_EQ(floor->updateCount, updatesBefore);
    EXPECT_EQ(std::vector<float>(floor->noiseDb, floor->noiseDb + rig.config.frameSize), noiseBefore);
    EXPECT_EQ(std::vector<float>(floor->gateDb, floor->gateDb + rig.config.frameSize), gateBefore);
    EXPECT_EQ(std::vector<float>(rig.detector->notePrior, rig.detector->notePrior + kNotePriorBins), priorBefore);
    EXPECT_EQ(std::vector<float>(rig.tracker->prevPhase, rig.tracker->prevPhase + rig.config.fftSize), phaseBefore);

    // The next clean hop is valid again.
    hop = rig.runAt(s, end);
    EXPECT_EQ(hop->invalid, 0);
}

// The smooth envelope of a voiced hop runs through the harmonic peaks.
TEST(Envelope, VoicedEnvelopeFollowsThePeakLevels)
{
    AnalysisRig rig(44100);
    const std::vector<float> s = vowelTone([](double) { return 150.0; }, 0.3, 44100 / 4, 44100);
    const HopAnalysis* hop = rig.runAt(s, (size_t)rig.config.pitchWindowSize + 4 * (size_t)rig.config.hopSize);
    ASSERT_EQ(hop->voiced, 1);
    ASSERT_GT(hop->peakCount, 10);
    const float frameHz = rig.config.frameHz;
    for (int i = 1; i < 10; ++i)
    {
        const SpectralPeak& p = hop->peaks[i];
        const int bin = (int)std::lround(p.frequencyHz / frameHz);
        EXPECT_NEAR(hop->envelopeDb[bin], p.levelDb, 3.0f) << "peak " << i << " at " << p.frequencyHz;
    }
}

// An unvoiced hop of white noise: the envelope is flat near the mean level of
// the noise spectrum.
TEST(Envelope, NoiseEnvelopeIsNearTheMeanSpectrumLevel)
{
    AnalysisRig rig(44100);
    analysisApplySettings(rig.stage, 1, 12.0f, 0.0f, 0);
    const std::vector<float> s = whiteNoise(0.1, 44100 / 4, 11);
    const HopAnalysis* hop = rig.runAt(s, (size_t)rig.config.pitchWindowSize);
    ASSERT_EQ(hop->voiced, 0);
    double meanDb = 0.0;
    for (int i = 50; i < 450; ++i)
        meanDb += hop->magnitudeDb[i];
    meanDb /= 400.0;
    for (int m = 30; m < 220; m += 10)
        EXPECT_NEAR(hop->envelopeDb[m], meanDb, 6.0) << "bin " << m;
}
// Every supported rate, fed hostile input (huge values, full-scale square
// waves, DC, infinities, NaN), keeps its buffers intact: every hop is either
// flagged invalid or carries finite levels, peaks within the band and at most
// 128 of them.
TEST(HostileInput, EveryRateSurvivesAndFlagsWhatItCannotAnalyse)
{
    for (int rate : {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000})
    {
        AnalysisRig rig(rate);
        ASSERT_NE(rig.stage, nullptr) << rate;
        analysisApplySettings(rig.stage, 4, 12.0f, 2.0f, 1);
        const size_t hop = (size_t)rig.config.hopSize;
        std::vector<float> s = vowelTone([](double t) { return 80.0 + 3000.0 * t; }, 0.5, (size_t)rate / 2, rate);
        for (size_t i = 0; i < s.size(); ++i)
        {
            const size_t block = i / hop;
            if (block % 7 == 1)
                s[i] = (i / 20) % 2 ? 1.0f : -1.0f;
            else if (block % 7 == 3)
                s[i] = 1e30f * ((i % 3) ? 1.0f : -1.0f);
            else if (block % 7 == 4)
                s[i] = 0.25f;
            else if (block % 7 == 5 && i % 97 == 0)
                s[i] = (i % 2) ? INFINITY : NAN;
        }
        testing::internal::CaptureStdout();
        int invalid = 0, voiced = 0;
        std::string reports;
        rig.runAll(s, [&](int index, const HopAnalysis& h) {
            reports += rig.drainReports();
            ASSERT_LE(h.peakCount, kMaxPeaks);
            ASSERT_GE(h.peakCount, 0);
            if (h.invalid)
            {
                ++invalid;
                EXPECT_EQ(h.peakCount, 0);
                return;
            }
            voiced += h.voiced;
            EXPECT_TRUE(std::isfinite(h.levelDb)) << rate << " hop " << index;
            for (int i = 0; i < h.peakCount; ++i)
            {
                EXPECT_TRUE(std::isfinite(h.peaks[i].levelDb)) << rate << " hop " << index;
                EXPECT_GE(h.peaks[i].frequencyHz, 0.0f);
                EXPECT_LE(h.peaks[i].frequencyHz, rate / 2.0f);
            }
        });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << rate;
        const std::string& out = reports;
        EXPECT_GT(invalid, 0) << rate;
        EXPECT_GT(voiced, 0) << rate;
        EXPECT_EQ(std::count(out.begin(), out.end(), '*'), 19 * invalid) << rate;
    }
}
} // namespace
