// Partials rendered into a spectrum and back: waveform, phase continuation
// from hop to hop, dead partials, restarts, and the two partial builders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/synthesis/AdditiveSynth.h"
#include "engine/synthesis/PanLawTables.h"
#include "tests/synthesis/SynthesisTestSupport.h"

namespace
{
class AdditiveSynthTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        config = makeConfig(44100);
        laws = panLawsCreate();
        synth = additiveCreate(&config, laws);
        ASSERT_NE(synth, nullptr);
    }
    void TearDown() override
    {
        additiveDestroy(synth);
        panLawsDestroy(laws);
    }

    // Renders one hop of a single partial (pan hard left) and returns the
    // left frame.
    std::vector<float> renderOne(int voice, float hz, float levelDb, float phase, int onset, float f0Ratio = 1.0f)
    {
        TestSpectrum spectrum(config.frameSize / 2);
        Partial p = {hz, levelDb, 0.0f, phase};
        additiveRender(synth, voice, &p, 1, 0.0f, onset, f0Ratio, &spectrum.view);
        return inverseFrame(spectrum.lr, spectrum.li);
    }

    // Largest deviation of frame from w(n) a cos(2 pi hz n / rate + phase).
    float deviationFrom(const std::vector<float>& frame, float hz, float amplitude, float phase)
    {
        float worst = 0.0f;
        const int n = config.frameSize;
        for (int i = 0; i < n; ++i)
        {
            const double expected = periodicHann(i, n) * amplitude *
                                    std::cos(2.0 * M_PI * hz * i / config.sampleRate + phase);
            worst = std::max(worst, (float)std::fabs(frame[i] - expected));
        }
        return worst;
    }

    EngineConfig config;
    PanLawTables* laws = nullptr;
    AdditiveSynth* synth = nullptr;
};

TEST_F(AdditiveSynthTest, NewPartialIsAWindowedCosineWithTheAnalysisPhase)
{
    // Whole, fractional and half-bin positions, a partial low enough to fold
    // through bin 0, and one near the top of the allowed range.
    const struct
    {
        float frameBin;
        float phase;
    } cases[] = {{10.0f, 0.0f}, {10.24f, 1.0f}, {10.5f, 2.5f}, {10.73f, 4.0f}, {100.49f, 5.9f},
                 {2.3f, 0.7f},  {3.6f, 3.0f},   {506.6f, 1.3f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frameBin);
        const float hz = c.frameBin * config.sampleRate / config.frameSize;
        const std::vector<float> frame = renderOne(0, hz, 20.0f * std::log10(0.5f), c.phase, 1);
        // Pan hard left: the cosine law gives the left channel gain 1.
        EXPECT_LT(deviationFrom(frame, hz, 0.5f, c.phase), 2.5e-3f);
    }
}

TEST_F(AdditiveSynthTest, SteadyPartialOverlapAddsToASteadyCosine)
{
    // 441 Hz at level 20 log10(0.5), hop after hop: after the first hop the
    // overlap-added output is the continuous cosine, at the partial's own
    // amplitude, with no phase jump at any hop boundary.
    const int n = config.frameSize;
    const int hop = config.hopSize;
    const int hops = 24;
    const float hz = 441.0f;
    const float phase0 = 0.8f;
    std::vector<float> out((size_t)(hops + 1) * hop + n, 0.0f);
    for (int h = 0; h < hops; ++h)
    {
        // The analysis phase only matters at the first hop (the partial
        // continues afterwards); give a wrong one later to prove it.
        const float phase = h == 0 ? phase0 : 3.0f;
        const std::vector<float> frame = renderOne(0, hz, 20.0f * std::log10(0.5f), phase, 0);
        additiveEndHop(synth);
        for (int i = 0; i < n; ++i)
            out[(size_t)h * hop + i] += frame[i];
    }
    float worst = 0.0f;
    for (int t = hop; t < hops * hop; ++t)
    {
        const double expected = 0.5 * std::cos(2.0 * M_PI * hz * t / config.sampleRate + phase0);
        worst = std::max(worst, (float)std::fabs(out[t] - expected));
    }
    EXPECT_LT(worst, 2.5e-3f);
}

TEST_F(AdditiveSynthTest, PartialsOutsideTheRenderableRangeAreDead)
{
    const float frameHz = (float)config.sampleRate / config.frameSize;
    const float half = config.frameSize / 2;
    const float cases[] = {1.4f * frameHz, 0.2f * frameHz, (half - 4.4f) * frameHz, (half + 20.0f) * frameHz};
    for (float hz : cases)
    {
        SCOPED_TRACE(hz);
        TestSpectrum spectrum(config.frameSize / 2);
        Partial p[2] = {{hz, 0.0f, 0.5f, 0.0f}, {1000.0f, -120.0f, 0.5f, 0.0f}};
        additiveRender(synth, 3, p, 2, 0.0f, 0, 1.0f, &spectrum.view);
        EXPECT_EQ(synth->current[3][0].frequencyHz, kDeadPartialHz);
        EXPECT_EQ(synth->current[3][1].frequencyHz, 1000.0f);
        for (int k = 0; k < config.frameSize / 2; ++k)
            ASSERT_LT(std::fabs(spectrum.lr[k]) + std::fabs(spectrum.li[k]), 1e-3f) << "bin " << k;
    }
}

TEST_F(AdditiveSynthTest, BinLimitLeavesTheKeptBinsAndTheMemoryAsAFullRender)
{
    // Partials near the bottom (taps folding below bin 0), on both sides of
    // their nearest bin, just below and around each limit, and far above.
    const float frameHz = (float)config.sampleRate / config.frameSize;
    const int half = config.frameSize / 2;
    const int limits[] = {0, 5, 40, 200, half - 1, half};
    // Offsets from the limit that put the last or first tap on either side of it.
    const float nearLimit[] = {-7.7f, -7.4f, -6.6f, -6.4f, -5.5f, -0.3f, 6.4f, 6.6f, 7.4f};
    for (int limit : limits)
    {
        SCOPED_TRACE(limit);
        float bins[std::size(nearLimit) + 6] = {2.0f, 3.3f, 7.6f, 12.5f, 300.2f, 505.0f};
        for (size_t i = 0; i < std::size(nearLimit); ++i)
            bins[6 + i] = std::min(std::max((float)limit + nearLimit[i], 2.0f), (float)half - 5.0f);
        std::sort(std::begin(bins), std::end(bins));
        Partial partials[std::size(bins)];
        for (size_t i = 0; i < std::size(bins); ++i)
            partials[i] = {bins[i] * frameHz, -6.0f - (float)i, 0.1f * (float)i, 0.4f * (float)i};
        AdditiveSynth* limited = additiveCreate(&config, laws);
        AdditiveSynth* full = additiveCreate(&config, laws);
        // Two hops: the second continues the partials from each one's memory.
        for (int hop = 0; hop < 2; ++hop)
        {
            TestSpectrum a(half), b(half);
            additiveRender(limited, 1, partials, (int)std::size(bins), 3.0f, 0, 1.01f, &a.view, limit);
            additiveRender(full, 1, partials, (int)std::size(bins), 3.0f, 0, 1.01f, &b.view);
            for (int k = 0; k < half; ++k)
            {
                const bool kept = k < limit;
                ASSERT_EQ(a.lr[k], kept ? b.lr[k] : 0.0f) << "hop " << hop << " bin " << k;
                ASSERT_EQ(a.li[k], kept ? b.li[k] : 0.0f) << "hop " << hop << " bin " << k;
                ASSERT_EQ(a.rr[k], kept ? b.rr[k] : 0.0f) << "hop " << hop << " bin " << k;
                ASSERT_EQ(a.ri[k], kept ? b.ri[k] : 0.0f) << "hop " << hop << " bin " << k;
            }
            for (size_t p = 0; p < std::size(bins); ++p)
            {
                EXPECT_EQ(limited->current[1][p].phase, full->current[1][p].phase) << p;
                EXPECT_EQ(limited->current[1][p].bin, full->current[1][p].bin) << p;
            }
            additiveEndHop(limited);
            additiveEndHop(full);
            for (Partial& p : partials)
                p.frequencyHz *= 1.01f;
        }
        additiveDestroy(limited);
        additiveDestroy(full);
    }
}

TEST_F(AdditiveSynthTest, PartialsRestartWithTheAnalysisPhaseOnAJumpOrAnOnset)
{
    const float binHz = (float)config.sampleRate / config.frameSize;
    const struct
    {
        const char* name;
        float secondHz;
        int onset;
        bool restarts;
    } cases[] = {
        {"steady", 1000.0f, 0, false},
        {"drift within half a bin", 1000.0f + 0.4f * binHz, 0, false},
        {"jump beyond half a bin", 1000.0f + 0.6f * binHz, 0, true},
        {"onset", 1000.0f, 1, true},
    };
    const int hop = config.hopSize;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AdditiveSynth* s = additiveCreate(&config, laws);
        std::swap(s, synth);
        renderOne(5, 1000.0f, 0.0f, 0.3f, 0);
        additiveEndHop(synth);
        const float secondPhase = 2.2f;
        const std::vector<float> frame = renderOne(5, c.secondHz, 0.0f, secondPhase, c.onset);
        std::swap(s, synth);
        additiveDestroy(s);
        // A restart starts at the analysis phase; a continuation picks up the
        // first frame's cosine one hop later.
        const float continued = (float)std::fmod(0.3 + 2.0 * M_PI * 1000.0 * hop / config.sampleRate, 2.0 * M_PI);
        const float expectedPhase = c.restarts ? secondPhase : continued;
        // A drifting continuation changes frequency, so compare only the
        // start of the frame, where the phase decides.
        float worst = 0.0f;
        for (int i = 0; i < 64; ++i)
        {
            const double expected = periodicHann(i, config.frameSize) *
                                    std::cos(2.0 * M_PI * c.secondHz * i / config.sampleRate + expectedPhase);
            worst = std::max(worst, (float)std::fabs(frame[i] - expected));
        }
        EXPECT_LT(worst, 5e-3f);
    }
}

TEST_F(AdditiveSynthTest, EveryPartialOfAHeldVoiceContinuesItsPhase)
{
    // Sixty harmonics, then the same voice a hop later with some harmonics
    // missing: each partial still present must find its own entry of the
    // previous hop (a wrong match would restart it from the analysis phase, a
    // click) and carry on its phase. The gaps move where the match's walk
    // stops: every lane of a group of comparisons, long walks across groups,
    // and walks that end at the last entries.
    const struct
    {
        const char* name;
        bool (*kept)(int k);
    } cases[] = {
        {"every seventh missing", [](int k) { return k % 7 != 3; }},
        {"none missing", [](int) { return true; }},
        {"runs of nine missing", [](int k) { return !(k >= 5 && k <= 13) && !(k >= 20 && k <= 28); }},
        {"gaps of one to eight", [](int k) { return k != 2 && k != 5 && !(k >= 9 && k <= 11) && !(k >= 16 && k <= 19) &&
                                                    !(k >= 25 && k <= 29) && !(k >= 34 && k <= 39) &&
                                                    !(k >= 44 && k <= 50) && !(k >= 52 && k <= 59); }},
        {"only the last few", [](int k) { return k >= 55; }},
    };
    const float f0 = 150.0f;
    const float phasePerHop = 2.0f * (float)M_PI * config.hopSize / config.sampleRate;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AdditiveSynth* s = additiveCreate(&config, laws);
        ASSERT_NE(s, nullptr);
        std::vector<Partial> first, second;
        for (int k = 1; k <= 60; ++k)
            first.push_back({f0 * k, -20.0f, 0.0f, 0.1f * k});
        TestSpectrum spectrum(config.frameSize / 2);
        additiveRender(s, 4, first.data(), (int)first.size(), 0.0f, 0, 1.0f, &spectrum.view);
        std::vector<float> thetaFirst(first.size());
        for (size_t p = 0; p < first.size(); ++p)
            thetaFirst[p] = s->current[4][p].phase;
        additiveEndHop(s);
        std::vector<int> harmonic;
        for (int k = 1; k <= 60; ++k)
            if (c.kept(k))
            {
                // Analysis phases that a restart would take instead.
                second.push_back({f0 * k, -20.0f, 0.0f, 3.0f});
                harmonic.push_back(k);
            }
        spectrum.clear();
        additiveRender(s, 4, second.data(), (int)second.size(), 0.0f, 0, 1.0f, &spectrum.view);
        for (size_t p = 0; p < second.size(); ++p)
        {
            const int k = harmonic[p];
            const float continued = std::fmod(thetaFirst[k - 1] + f0 * k * phasePerHop, 2.0f * (float)M_PI);
            float difference = std::fabs(s->current[4][p].phase - continued);
            difference = std::min(difference, 2.0f * (float)M_PI - difference);
            EXPECT_LT(difference, 1e-3f) << "harmonic " << k;
        }
        additiveDestroy(s);
    }
}

TEST_F(AdditiveSynthTest, EachPartialPansByItsOwnPosition)
{
    // Partials far enough apart that their taps do not meet, with pan
    // positions that repeat, change and come back (and a NaN, which pans
    // left): each partial's bins in both channels must be those it gives
    // rendered on its own.
    const float binHz = (float)config.sampleRate / config.frameSize;
    const float slots[] = {0.5f, 0.5f, 1.0f, 0.0f, 0.0f, NAN, 0.25f, 0.25f, 0.5f};
    const int count = (int)(sizeof(slots) / sizeof(slots[0]));
    std::vector<Partial> partials;
    for (int p = 0; p < count; ++p)
        partials.push_back({(20.0f + 30.0f * p + 0.3f) * binHz, -12.0f - p, slots[p], 0.4f * p});
    const int bins = config.frameSize / 2;
    TestSpectrum all(bins);
    additiveRender(synth, 2, partials.data(), count, 0.0f, 1, 1.0f, &all.view);
    for (int p = 0; p < count; ++p)
    {
        SCOPED_TRACE(p);
        AdditiveSynth* alone = additiveCreate(&config, laws);
        ASSERT_NE(alone, nullptr);
        TestSpectrum one(bins);
        additiveRender(alone, 2, &partials[p], 1, 0.0f, 1, 1.0f, &one.view);
        additiveDestroy(alone);
        for (int k = 20 + 30 * p - 8; k <= 20 + 30 * p + 8; ++k)
        {
            ASSERT_EQ(all.lr[k], one.lr[k]) << "bin " << k;
            ASSERT_EQ(all.li[k], one.li[k]) << "bin " << k;
            ASSERT_EQ(all.rr[k], one.rr[k]) << "bin " << k;
            ASSERT_EQ(all.ri[k], one.ri[k]) << "bin " << k;
        }
    }
    // The positions really differ: the share of the left channel changes
    // from partial to partial where the position does.
    auto leftShare = [&](int p) {
        const int k = 20 + 30 * p;
        return std::hypot(all.lr[k], all.li[k]) /
               (std::hypot(all.lr[k], all.li[k]) + std::hypot(all.rr[k], all.ri[k]));
    };
    EXPECT_GT(leftShare(3), leftShare(0) + 0.1f);
    EXPECT_GT(leftShare(0), leftShare(2) + 0.1f);
    EXPECT_FLOAT_EQ(leftShare(0), leftShare(1));
}

TEST_F(AdditiveSynthTest, PartialLevelsFollowTheirDecibelsOverTheWholeRange)
{
    // The same partial at gain plus level G dB must sound 10^(G / 20) times
    // as loud as at 0 dB, also far beyond the levels music uses; a gain of
    // minus infinity is silence, not NaN.
    const auto peakOf = [&](float gainDb, float levelDb) {
        TestSpectrum spectrum(config.frameSize / 2);
        Partial p = {1000.0f, levelDb, 0.0f, 0.4f};
        additiveRender(synth, 6, &p, 1, gainDb, 1, 1.0f, &spectrum.view);
        float peak = 0.0f;
        for (size_t k = 0; k < spectrum.lr.size(); ++k)
        {
            EXPECT_TRUE(std::isfinite(spectrum.lr[k]) && std::isfinite(spectrum.li[k])) << k;
            peak = std::max(peak, std::hypot(spectrum.lr[k], spectrum.li[k]));
        }
        return peak;
    };
    const float unit = peakOf(0.0f, 0.0f);
    ASSERT_GT(unit, 0.0f);
    const struct
    {
        float gainDb, levelDb;
    } cases[] = {{0.0f, -60.0f}, {12.0f, -3.5f}, {-400.0f, -340.0f}, {-700.0f, -50.0f}, {300.0f, 360.0f}, {-30.0f, 0.0f}};
    for (const auto& c : cases)
    {
        const double expected = (double)unit * std::pow(10.0, ((double)c.gainDb + c.levelDb) / 20.0);
        EXPECT_NEAR(peakOf(c.gainDb, c.levelDb) / expected, 1.0, 1e-5) << c.gainDb << " + " << c.levelDb;
    }
    EXPECT_EQ(peakOf(-INFINITY, 0.0f), 0.0f);
}

TEST_F(AdditiveSynthTest, RenderingNoPartialsClearsTheVoicesMemory)
{
    renderOne(2, 1000.0f, 0.0f, 0.3f, 0);
    additiveEndHop(synth);
    TestSpectrum spectrum(config.frameSize / 2);
    additiveRender(synth, 2, nullptr, -1, 0.0f, 0, 1.0f, &spectrum.view);
    additiveEndHop(synth);
    EXPECT_EQ(synth->previousCount[2], 0);
    // So the next partial starts afresh from its analysis phase.
    const std::vector<float> frame = renderOne(2, 1000.0f, 0.0f, 2.0f, 0);
    EXPECT_LT(deviationFrom(frame, 1000.0f, 1.0f, 2.0f), 2.5e-3f);
}

TEST_F(AdditiveSynthTest, VoicesKeepSeparateMemories)
{
    renderOne(0, 1000.0f, 0.0f, 0.3f, 0);
    additiveEndHop(synth);
    // Voice 1 has never rendered: its partial is new, whatever voice 0 did.
    const std::vector<float> frame = renderOne(1, 1000.0f, 0.0f, 1.7f, 0);
    EXPECT_LT(deviationFrom(frame, 1000.0f, 1.0f, 1.7f), 2.5e-3f);
}

TEST_F(AdditiveSynthTest, PeakPartialsHoldTheirDepthBelowTheEnvelope)
{
    TestHop hop(config);
    for (int i = 0; i < config.frameSize; ++i)
        hop.envelope[i] = -10.0f - 0.1f * (float)i;
    hop.hop.peakCount = 2;
    hop.hop.peaks[0] = {430.0f, -25.0f, 1.0f, 0.5f};
    hop.hop.peaks[1] = {862.0f, -50.0f, 2.0f, 1.5f};
    Partial p[kMaxPartials];
    ASSERT_EQ(peakPartials(synth, &hop.hop, p), 2);
    const float hzToBin = (float)config.frameSize / config.sampleRate;
    EXPECT_FLOAT_EQ(p[0].levelDb, hop.envelope[(int)std::lround(430.0f * hzToBin)] + 25.0f);
    EXPECT_FLOAT_EQ(p[1].levelDb, hop.envelope[(int)std::lround(862.0f * hzToBin)] + 50.0f);
    EXPECT_EQ(p[1].slot, 2.0f);
    EXPECT_EQ(p[1].phase, 1.5f);
    EXPECT_EQ(p[1].frequencyHz, 862.0f);
}

TEST_F(AdditiveSynthTest, VocoderLaysHarmonicsUpToTheFirstAtOrAboveTheLimit)
{
    const struct
    {
        float f0;
        int budget;
        int count;
    } cases[] = {
        {220.0f, 127, 78},   // harmonic 78 (17160 Hz) is the first not below 17000 Hz, and is kept
        {1000.0f, 127, 17},  // 17000 Hz itself is not below the limit
        {220.0f, 64, 63},    // the budget stops before harmonic number budget
        {220.0f, 1, 0},
        {220.0f, -3, 0},
        {0.0f, 127, 0},
        {NAN, 127, 0},
    };
    TestHop hop(config);
    for (int i = 0; i < config.frameSize; ++i)
        hop.envelope[i] = -(float)i;
    const float hzToBin = (float)config.frameSize / config.sampleRate;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.f0);
        SCOPED_TRACE(c.budget);
        hop.hop.f0Hz = c.f0;
        Partial p[kMaxPartials];
        const int count = vocoderPartials(synth, &hop.hop, c.budget, p);
        ASSERT_EQ(count, c.count);
        for (int k = 1; k <= count; ++k)
        {
            EXPECT_FLOAT_EQ(p[k - 1].frequencyHz, k * c.f0);
            EXPECT_EQ(p[k - 1].slot, (float)k);
            EXPECT_EQ(p[k - 1].levelDb, hop.envelope[(int)(k * c.f0 * hzToBin + 0.5f)]);
        }
    }
}

TEST(VocoderGain, RisesWithTheInputNote)
{
    const struct
    {
        float note;
        float stepGainDb;
        float expectedDb;
    } cases[] = {
        {52.0f, 0.0f, 12.0f - 8.0f / 3.0f},                    // 1/3 dB per semitone below 52
        {60.0f, 0.0f, 12.0f + 8.0f / 3.0f + 0.0f},             // 2/3 dB per semitone above
        {40.0f, 0.0f, 12.0f - 20.0f / 3.0f},
        {72.0f, -16.0f, -16.0f + 12.0f + 4.0f + 20.0f / 3.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.note);
        const float f0 = 440.0f * std::pow(2.0f, (c.note - 69.0f) / 12.0f);
        EXPECT_NEAR(vocoderGainDb(f0, c.stepGainDb), c.expectedDb, 1e-3f);
    }
}
} // namespace
