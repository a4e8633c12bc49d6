// Glottal-source features and the generated tables they (and the pitch
// detector) rely on.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "AnalysisTestSupport.h"
#include "engine/core/GlottalFeatures.h"
#include "engine/tables/GlottalTables.h"
#include "engine/tables/HarmonicTemplate.h"

namespace
{
TEST(HarmonicTemplate, HoldsItsTellingValuesAndShape)
{
    const std::pair<int, float> telling[] = {
        {0, 0.08909f},   {12, -0.26309f}, {24, 1.15912f},  {36, -0.35592f}, {48, 0.58107f},  {60, -0.34365f},
        {72, 0.64108f},  {84, -0.26932f}, {96, 0.4251f},   {108, -0.2835f}, {120, 0.4153f},  {132, -0.2204f},
        {144, 0.0834f},  {168, 0.2316f},  {21, 0.00371f},  {22, 0.29627f},  {23, 0.71971f},  {25, 0.69913f},
        {26, 0.34501f},  {27, 0.07134f},  {511, -0.076347f}};
    for (const auto& [j, v] : telling)
        EXPECT_EQ(kHarmonicTemplate[j], v) << "weight " << j;
    double sum = 0.0;
    for (int j = 0; j < kHarmonicTemplateSize; ++j)
    {
        sum += kHarmonicTemplate[j];
        if (j > 168)
        {
            EXPECT_GE(kHarmonicTemplate[j], -0.15f) << j;
            EXPECT_LE(kHarmonicTemplate[j], 0.15f) << j;
        }
    }
    EXPECT_NEAR(sum, 0.3345, 1e-3);
    // Lobes on the first harmonics, troughs between them.
    for (int h = 1; h <= 7; ++h)
        EXPECT_GT(kHarmonicTemplate[24 * h], 0.0f) << h;
    for (int h = 0; h <= 5; ++h)
        EXPECT_LT(kHarmonicTemplate[24 * h + 12], -0.2f) << h;
    for (int j = 496; j < kHarmonicTemplateSize; ++j)
        EXPECT_NEAR(kHarmonicTemplate[j], -0.07f, 0.02f) << j;
}

TEST(GlottalTables, HoldTheirTellingValuesAndFallWithHarmonicNumber)
{
    struct Row
    {
        int row;
        float cols[8];
        float last;
    };
    const Row rows[] = {
        {0, {0, 3.64f, 3.48f, 1.23f, -1.06f, -2.41f, -3.97f, -5.32f}, -35.39f},
        {70, {0, -4.06f, -9.96f, -14.56f, -16.87f, -19.72f, -22.63f, -24.0f}, -78.1f},
        {170, {0, -12.56f, -17.82f, -22.13f, -26.6f, -30.9f, -33.44f, -34.56f}, -76.53f},
        {240, {0, -15.86f, -21.25f, -25.61f, -30.37f, -35.51f, -38.6f, -39.07f}, -94.96f},
    };
    for (const Row& r : rows)
    {
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(rdHarmonicTable[r.row][j], r.cols[j]) << "row " << r.row << " col " << j;
        EXPECT_EQ(rdHarmonicTable[r.row][126], r.last) << "row " << r.row;
    }
    for (int r = 0; r < kGlottalRdRows; ++r)
    {
        EXPECT_EQ(rdHarmonicTable[r][0], 0.0f);
        for (int j = 0; j < kGlottalHarmonics; ++j)
        {
            ASSERT_GE(rdHarmonicTable[r][j], -111.575f);
            ASSERT_LE(rdHarmonicTable[r][j], 3.644f);
        }
        // Falling with harmonic number over the upper harmonics.
        EXPECT_LT(rdHarmonicTable[r][100], rdHarmonicTable[r][20]) << "row " << r;
        if (r > 0)
        {
            // Larger Rd: steeper fall, louder first harmonic.
            EXPECT_LE(rdHarmonicTable[r][10], rdHarmonicTable[r - 1][10] + 0.05f) << "row " << r;
            EXPECT_GT(rdLevelTable[r], rdLevelTable[r - 1]) << "row " << r;
            EXPECT_GT(lfPulseLevelTable[r], lfPulseLevelTable[r - 1]) << "row " << r;
        }
    }
    EXPECT_EQ(rdLevelTable[0], -22.122f);
    EXPECT_EQ(rdLevelTable[70], -7.769f);
    EXPECT_EQ(rdLevelTable[170], -3.905f);
    EXPECT_EQ(rdLevelTable[240], -2.541f);
    const std::pair<int, float> generator[] = {{0, -22.1f}, {10, -18.5f}, {20, -15.5f}, {40, -11.1f}, {70, -7.8f},
                                               {100, -6.1f}, {150, -4.4f}, {200, -3.3f}, {240, -2.5f}};
    for (const auto& [row, db] : generator)
        EXPECT_NEAR(lfPulseLevelTable[row], db, 0.05f) << "row " << row;
}

struct FitCase
{
    int row;           // table row the levels come from
    float cutoffHz;
    float f0Hz;
};

class RdFit : public ::testing::TestWithParam<FitCase>
{
};

// Levels taken exactly from a table row fit that row's Rd, including the
// rows whose coarse minimum sits at either end of the table (there the edge
// rows of the range are not smoothed).
TEST_P(RdFit, LevelsOfATableRowFitItsRd)
{
    const FitCase c = GetParam();
    std::vector<float> levels(kMaxPeaks, 0.0f);
    for (int j = 0; j < kGlottalHarmonics; ++j)
        levels[(size_t)j] = rdHarmonicTable[c.row][j];
    std::vector<float> error(kRdRows, 0.0f);
    EXPECT_NEAR(fitRd(error.data(), levels.data(), c.cutoffHz, c.f0Hz), 0.30f + 0.01f * c.row, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Rows, RdFit,
                         ::testing::Values(FitCase{70, 5000.0f, 200.0f}, FitCase{70, 3000.0f, 120.0f},
                                           FitCase{0, 5000.0f, 200.0f}, FitCase{240, 5000.0f, 200.0f},
                                           FitCase{123, 8000.0f, 90.0f}));

// A fit over more harmonics than the table has (cutoff / f0 above 127) stays
// inside the table and lands next to the source's row.
TEST(RdFit, ManyHarmonicsStayWithinTheTable)
{
    std::vector<float> levels(kMaxPeaks, -200.0f);
    for (int j = 0; j < kGlottalHarmonics; ++j)
        levels[(size_t)j] = rdHarmonicTable[70][j];
    std::vector<float> error(kRdRows, 0.0f);
    EXPECT_NEAR(fitRd(error.data(), levels.data(), 10000.0f, 65.0f), 1.0f, 0.0101f);
}

// A cutoff below 4 kHz still compares the harmonics up to 4 kHz: with the
// first five harmonics from row 70 and the next fifteen from row 170, a fit
// over only the first five would give exactly 1.00.
TEST(RdFit, LowCutoffStillComparesUpToFourKilohertz)
{
    std::vector<float> levels(kMaxPeaks, 0.0f);
    for (int j = 0; j < 20; ++j)
        levels[(size_t)j] = rdHarmonicTable[j < 5 ? 70 : 170][j];
    std::vector<float> error(kRdRows, 0.0f);
    EXPECT_GT(fitRd(error.data(), levels.data(), 1000.0f, 200.0f), 1.1f);
}

TEST(SoftLimit, CompressesHighVocalTractValues)
{
    const std::pair<float, float> cases[] = {{-30.0f, -30.0f}, {10.0f, 10.0f}, {17.0f, 17.0f},
                                             {21.0f, 19.0f},   {27.0f, 22.0f}, {37.0f, 23.5f}};
    for (const auto& [in, out] : cases)
        EXPECT_FLOAT_EQ(softLimitVocalTract(in), out) << in;
}

// An envelope that lies a constant 5 dB above the model source of Rd 1.00
// gives a vocal tract of 5 dB below the cutoff and a mean of 5 dB; above the
// cutoff the source is flat at its level there.
TEST(SourceFilterSplit, ConstantOffsetFromTheModelIsTheVocalTract)
{
    const EngineConfig config = makeConfig(44100);
    const int n = config.frameSize;
    std::vector<float> envelope((size_t)n), tract((size_t)n), glottal((size_t)n);
    HopAnalysis hop{};
    hop.envelopeDb = envelope.data();
    hop.vocalTractDb = tract.data();
    hop.glottalDb = glottal.data();
    hop.f0Hz = 200.0f;
    hop.rd = 1.0f;
    hop.harmonicCutoffHz = 7000.0f;
    hop.peakCount = 1;
    hop.peaks[0] = SpectralPeak{200.0f, -20.0f, 1.0f, 0.0f};
    const float frameHz = config.frameHz;
    for (int k = 0; k < n / 2; ++k)
    {
        // Flat at the first peak's level below the fundamental's bin (5).
        const float source = k < 5 ? -20.0f : glottalSourceDbAt(rdHarmonicTable[70], k, frameHz, 200.0f, -20.0f);
        envelope[(size_t)k] = source + 5.0f;
    }
    splitSourceFilter(&config, &hop);
    const int cutoffBin = (int)((float)n / 44100.0f * 7000.0f);
    for (int k = 0; k < cutoffBin; ++k)
        EXPECT_NEAR(tract[(size_t)k], 5.0f, 1e-3f) << "bin " << k;
    EXPECT_NEAR(hop.vocalTractMeanDb, 5.0f, 1e-3f);
    EXPECT_FLOAT_EQ(hop.vocalTractFloorDb, glottal[(size_t)cutoffBin]);
    for (int k = cutoffBin; k < n / 2; ++k)
        EXPECT_FLOAT_EQ(tract[(size_t)k], envelope[(size_t)k] - hop.vocalTractFloorDb) << "bin " << k;
    EXPECT_NEAR(glottalOffsetDb(-20.0f, 1.0f), -20.0f + 7.769f, 1e-4f);
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// Rows are scored several at a time (runs of consecutive rows and the
// coarse search's every fifth row from the table read by harmonic, other
// sets four at a time and their last few alone); each must get exactly the
// error it gets summed alone, harmonic by harmonic, the second counted twice.
TEST(RdFit, RowErrorsMatchOneRowAtATime)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-60.0f, 5.0f);
    std::vector<float> levels(128);
    for (float& v : levels)
        v = dist(rng);
    levels[0] = 0.0f;
    std::vector<int32_t> everyFifth, firstTwenty, lastTwenty;
    for (int32_t r = 0; r < kRdRows; r += 5)
        everyFifth.push_back(r);
    for (int32_t i = 0; i < 20; ++i)
    {
        firstTwenty.push_back(i);
        lastTwenty.push_back(kRdRows - 20 + i);
    }
    const std::vector<std::vector<int32_t>> rowSets = {{0},
                                                       {0, 5, 10, 15, 20},
                                                       {240, 239, 238},
                                                       {70, 71, 72, 73, 74, 75, 76, 77},
                                                       {3, 3, 200, 100, 1, 2},
                                                       {240, 3, 77, 1, 150, 9, 9, 31, 200},
                                                       everyFifth,
                                                       firstTwenty,
                                                       lastTwenty,
                                                       {5, 10, 15},
                                                       {238, 239, 240}};
    for (const int count : {0, 1, 2, 3, 26, 127})
    {
        for (const std::vector<int32_t>& rows : rowSets)
        {
            std::vector<float> errors(rows.size(), -1.0f);
            glottalRowErrors(rows.data(), (int32_t)rows.size(), levels.data(), count, errors.data());
            for (size_t r = 0; r < rows.size(); ++r)
            {
                const float e = glottalRowErrorOf(rows[r], levels.data(), count);
                ASSERT_TRUE(sameBits(errors[r], e))
                    << "row " << rows[r] << ", " << count << " harmonics: " << errors[r] << " vs " << e;
            }
        }
    }
}

// The split bin by bin, as the source model and the envelope define it: the
// source interpolated in the model row, the tract the envelope minus the
// source, the floor at the last sign change of the tract (or at the
// cutoff), the mean over the bins below 6 kHz.
struct SplitResult
{
    std::vector<float> glottal, tract;
    float mean, floor;
};

SplitResult splitOneBinAtATime(const EngineConfig& cfg, const HopAnalysis& hop)
{
    const int n = cfg.frameSize, half = n / 2;
    const float f = hop.f0Hz, l0 = hop.peaks[0].levelDb;
    const float* model = rdHarmonicTable[rdRowOf(hop.rd)];
    SplitResult r{std::vector<float>((size_t)n, 0.0f), std::vector<float>((size_t)n, 0.0f), 0.0f, -1.0f};
    const int h0 = std::max(0, std::min(half - 1, (int)std::lround(f / cfg.frameHz)));
    for (int k = 0; k <= h0; ++k)
        r.glottal[(size_t)k] = l0;
    const float harmonicLimit = f * 126.0f * (float)n / (float)cfg.sampleRate;
    const int nyquistBin = (int)(((float)cfg.sampleRate / 2.0f) / cfg.frameHz);
    const int limit = std::min(half, harmonicLimit < (float)nyquistBin ? (int)harmonicLimit : nyquistBin);
    for (int k = h0; k < limit; ++k)
        r.glottal[(size_t)k] = glottalSourceDbAt(model, k, cfg.frameHz, f, l0);
    const int meanBins = (int)(6000.0f / cfg.frameHz);
    int crossing = 0;
    float sum = 0.0f;
    for (int i = 0; i < limit; ++i)
    {
        r.tract[(size_t)i] = hop.envelopeDb[i] - r.glottal[(size_t)i];
        if (i > 0 && r.tract[(size_t)i] * r.tract[(size_t)i - 1] < 0.0f)
        {
            crossing = i;
            r.floor = r.glottal[(size_t)i];
        }
        if (i < meanBins)
            sum += r.tract[(size_t)i];
    }
    const int cutoffBin = (int)((float)n / (float)cfg.sampleRate * hop.harmonicCutoffHz);
    if (crossing < cutoffBin && limit > 0)
    {
        crossing = cutoffBin < limit ? cutoffBin : limit - 1;
        r.floor = r.glottal[(size_t)crossing];
    }
    r.mean = meanBins > 0 ? sum / (float)meanBins : 0.0f;
    for (int m = crossing; m < half; ++m)
        r.tract[(size_t)m] = hop.envelopeDb[m] - r.floor;
    return r;
}

TEST(SourceFilterSplit, MatchesTheSplitBinByBin)
{
    struct SplitCase
    {
        int rate;
        float f0, rd, cutoffHz;
        bool crossings;  // the envelope crosses the source, or lies far above it
    };
    const SplitCase cases[] = {
        {44100, 200.0f, 1.0f, 7000.0f, true},  {44100, 67.3f, 0.31f, 3000.0f, true},
        {44100, 911.0f, 2.7f, 9000.0f, true},  {48000, 151.7f, 1.53f, 5000.0f, true},
        {44100, 200.0f, 1.0f, 7000.0f, false}, {96000, 88.0f, 0.8f, 20000.0f, true},
    };
    for (const SplitCase& c : cases)
    {
        const EngineConfig config = makeConfig(c.rate);
        const int n = config.frameSize;
        std::vector<float> envelope((size_t)n), tract((size_t)n, 0.0f), glottal((size_t)n, 0.0f);
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> dist(-90.0f, 0.0f);
        for (float& v : envelope)
            v = c.crossings ? dist(rng) : 50.0f + 0.01f * dist(rng);
        HopAnalysis hop{};
        hop.envelopeDb = envelope.data();
        hop.vocalTractDb = tract.data();
        hop.glottalDb = glottal.data();
        hop.f0Hz = c.f0;
        hop.rd = c.rd;
        hop.harmonicCutoffHz = c.cutoffHz;
        hop.peakCount = 1;
        hop.peaks[0] = SpectralPeak{c.f0, -20.0f, 1.0f, 0.0f};
        const SplitResult expected = splitOneBinAtATime(config, hop);
        splitSourceFilter(&config, &hop);
        for (int k = 0; k < n / 2; ++k)
        {
            ASSERT_TRUE(sameBits(glottal[(size_t)k], expected.glottal[(size_t)k])) << c.f0 << " Hz, bin " << k;
            ASSERT_TRUE(sameBits(tract[(size_t)k], expected.tract[(size_t)k])) << c.f0 << " Hz, bin " << k;
        }
        EXPECT_TRUE(sameBits(hop.vocalTractMeanDb, expected.mean)) << c.f0 << " Hz";
        EXPECT_TRUE(sameBits(hop.vocalTractFloorDb, expected.floor)) << c.f0 << " Hz";
    }
}

// One period of the LF pulse (minimum -1 at te) at phase p in [0, 1).
double lfPulse(double rd, double p)
{
    const double ra = (4.8 * rd - 1) / 100, rk = (11.8 * rd + 22.4) / 100, d = 1.2 * rk + 0.5;
    const double rg = rk * d / (4 * (0.11 * rd - ra * d));
    const double tp = 1 / (2 * rg), te = tp * (1 + rk);
    const double c2 = std::exp(-(1 - te) / ra), wg = M_PI / tp, s = std::sin(te * wg);
    const double x = (((c2 - 1) * ra + (1 - te) * c2) / (1 - c2) - (te - tp) / 2) * M_PI * s / (2 * tp);
    const double alpha = std::log(x) / (tp / 2 - te), e0 = -1 / (std::exp(alpha * te) * s);
    return p <= te ? e0 * std::exp(alpha * p) * std::sin(wg * p) : -(std::exp(-(p - te) / ra) - c2) / (1 - c2);
}

class GlottalEndToEnd : public ::testing::TestWithParam<double>
{
};

// An LF pulse train analysed with the vocal-tract model on fits its own Rd
// and fills the model fields.
TEST_P(GlottalEndToEnd, PulseTrainFitsItsRd)
{
    const double rd = GetParam();
    AnalysisRig rig(44100);
    analysisApplySettings(rig.stage, 1, 12.0f, 2.0f, 1);
    const double f0 = 150.0;
    std::vector<float> s(44100 / 4);
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double p = std::fmod(f0 * (double)i / 44100.0, 1.0);
        s[i] = (float)(0.3 * lfPulse(rd, p));
    }
    const HopAnalysis* hop = rig.runAt(s, (size_t)rig.config.pitchWindowSize + 2 * (size_t)rig.config.hopSize);
    ASSERT_EQ(hop->voiced, 1);
    ASSERT_NEAR(hop->f0Hz, 150.0f, 1.0f);
    EXPECT_NEAR(hop->rd, rd, 0.1);
    float lowest = 0.0f;
    for (int i = 0; i < rig.config.frameSize; ++i)
        lowest = std::min(lowest, hop->frame[i]);
    EXPECT_EQ(hop->frameMinimum, lowest);
    EXPECT_FLOAT_EQ(hop->glottalOffsetDb, hop->peaks[0].levelDb - rdLevelTable[rdRowOf(hop->rd)]);
    for (int k = 0; k < rig.config.frameSize / 2; ++k)
        ASSERT_LE(hop->vocalTractDb[k], 22.0f + 0.3f * 1000.0f) << k;
}

INSTANTIATE_TEST_SUITE_P(Shapes, GlottalEndToEnd, ::testing::Values(0.6, 1.0, 1.8));
} // namespace
