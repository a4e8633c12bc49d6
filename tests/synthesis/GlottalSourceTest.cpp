// The glottal sources and the vocal-tract filter: LF pulses at the level
// T(Rd) promises, the seven FM patches at their fundamentals, the LFO, and
// the filter curve's alterations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "SynthesisTestSupport.h"
#include "TestConfig.h"
#include "audiokit/dsp/AkRealFft.h"
#include "engine/core/AnalysisWindows.h"
#include "engine/synthesis/DbToLinearTable.h"
#include "engine/synthesis/FmVoice.h"
#include "engine/synthesis/LfPulseGenerator.h"
#include "engine/synthesis/SineTable.h"
#include "engine/synthesis/SourceFilterStage.h"

namespace
{
constexpr int kRate = 44100;

// Amplitude of the component at f (Hz) in x, from a Hann-windowed
// correlation over a whole number of periods of f.
double amplitudeAt(const std::vector<float>& x, size_t from, double f)
{
    const size_t periods = (size_t)std::floor((double)(x.size() - from) * f / kRate);
    const size_t length = (size_t)std::floor(periods * kRate / f);
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (double)i / (double)length);
        const double a = 2.0 * M_PI * f * (double)i / kRate;
        re += w * x[from + i] * std::cos(a);
        im += w * x[from + i] * std::sin(a);
        windowSum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / windowSum;
}

double db(double x)
{
    return 20.0 * std::log10(x + 1e-30);
}

// Seconds of a source generated hop by hop (first call an onset of a frame).
template <typename Generate>
std::vector<float> hopByHop(Generate generate, int frame, int hop, int length)
{
    std::vector<float> out;
    std::vector<float> block(frame);
    for (int call = 0; (int)out.size() < length; ++call)
    {
        const int n = call == 0 ? frame : hop;
        generate(call == 0, block.data(), n);
        out.insert(out.end(), block.begin(), block.begin() + n);
    }
    return out;
}
} // namespace

TEST(LfPulse, FundamentalFollowsTheLevelTable)
{
    // With the first peak at -20 dB the pulse train's fundamental comes out
    // at -20 dB whatever Rd: the gain lifts it by -T(Rd). The table's
    // measured rows between Rd 0.5 and 1.3 lie up to 0.9 dB above the
    // pulse shape's own fundamental, hence the tolerance.
    const float rds[] = {0.3f, 0.4f, 0.5f, 0.7f, 1.0f, 1.3f, 1.8f, 2.3f, 2.7f};
    for (float rd : rds)
    {
        SCOPED_TRACE(rd);
        LfPulseGenerator g;
        lfPulseInit(&g, (float)kRate);
        GlottalRandom random = {1u};
        const LfPulseInputs in = {200.0f, 0, rd, -20.0f, 0.0f, 0.0f, 0.0f};
        const std::vector<float> x = hopByHop(
            [&](bool onset, float* out, int n) {
                LfPulseInputs call = in;
                call.onset = onset;
                lfPulseGenerate(&g, &call, &random, out, n);
            },
            1024, 512, kRate);
        EXPECT_NEAR(db(amplitudeAt(x, 2048, 200.0)), -20.0, 1.0);
        float lowest = 0.0f;
        for (size_t i = 2048; i < x.size(); ++i)
            lowest = std::min(lowest, x[i]);
        // The pulse's minimum is -1 before the gain.
        EXPECT_NEAR(db(-lowest), -20.0 - lfPulseLevelDb(rd), 0.2);
    }
    // The telling rows of the table, and its clamping.
    EXPECT_NEAR(lfPulseLevelDb(1.0f), -7.8f, 0.05f);
    EXPECT_NEAR(lfPulseLevelDb(0.3f), -22.1f, 0.05f);
    EXPECT_NEAR(lfPulseLevelDb(2.7f), -2.5f, 0.05f);
    EXPECT_EQ(lfPulseLevelDb(-4.0f), lfPulseLevelDb(0.3f));
    EXPECT_EQ(lfPulseLevelDb(9.0f), lfPulseLevelDb(2.7f));
    EXPECT_EQ(lfPulseLevelDb(NAN), lfPulseLevelDb(1.0f));
}

TEST(LfPulse, OnsetStartsAtPhaseZeroAtFullGainAndLevelChangesWaitForAQuietSample)
{
    LfPulseGenerator g;
    lfPulseInit(&g, (float)kRate);
    GlottalRandom random = {1u};
    std::vector<float> out(1024);
    LfPulseInputs in = {200.0f, 1, 1.0f, -20.0f, 0.0f, 0.0f, 0.0f};
    lfPulseGenerate(&g, &in, &random, out.data(), 1024);
    EXPECT_EQ(out[0], 0.0f) << "a pulse starts from 0 at phase 0";
    const float gain = std::pow(10.0f, (-20.0f - lfPulseLevelDb(1.0f)) / 20.0f);
    EXPECT_NEAR(g.lastGain, gain, 1e-6f);
    float lowest = 0.0f;
    for (int i = 0; i < 220; ++i)
        lowest = std::min(lowest, out[i]);
    EXPECT_NEAR(lowest, -gain, 0.02f * gain) << "full gain from the first sample";

    // 20 dB louder on the next call: samples before the period's quiet end
    // keep the old gain.
    in.onset = 0;
    in.firstPeakDb = 0.0f;
    std::vector<float> next(512);
    lfPulseGenerate(&g, &in, &random, next.data(), 512);
    float early = 0.0f, late = 0.0f;
    for (int i = 0; i < 512; ++i)
        (i < 40 ? early : late) = std::max(i < 40 ? early : late, std::fabs(next[i]));
    EXPECT_LT(early, 1.1f * gain);
    EXPECT_GT(late, 5.0f * gain);

    // Large Rd: the return phase never falls quiet before the period ends,
    // and the new level still arrives.
    lfPulseInit(&g, (float)kRate);
    in = {200.0f, 1, 2.7f, -20.0f, 0.0f, 0.0f, 0.0f};
    lfPulseGenerate(&g, &in, &random, out.data(), 1024);
    in.onset = 0;
    in.firstPeakDb = -10.0f;
    lfPulseGenerate(&g, &in, &random, next.data(), 512);
    EXPECT_NEAR(db(g.lastGain), -10.0 - lfPulseLevelDb(2.7f), 0.01);
    float peakLate = 0.0f;
    for (int i = 256; i < 512; ++i)
        peakLate = std::max(peakLate, std::fabs(next[i]));
    EXPECT_GT(db(peakLate), -10.0 - lfPulseLevelDb(2.7f) - 1.0);
}

TEST(LfPulse, JitterShimmerAndWiggleStayFiniteAndNearTheirPitch)
{
    LfPulseGenerator g;
    lfPulseInit(&g, (float)kRate);
    GlottalRandom random = {7u};
    const LfPulseInputs in = {150.0f, 0, 1.2f, -20.0f, 0.1f, 0.3f, 1.5f};
    const std::vector<float> x = hopByHop(
        [&](bool onset, float* out, int n) {
            LfPulseInputs call = in;
            call.onset = onset;
            lfPulseGenerate(&g, &call, &random, out, n);
        },
        1024, 512, kRate);
    for (float v : x)
        ASSERT_TRUE(std::isfinite(v));
    // Jitter only shortens periods (up to 10 %): the fundamental moves up a
    // little, never down.
    const double at150 = amplitudeAt(x, 2048, 150.0), at140 = amplitudeAt(x, 2048, 140.0);
    EXPECT_GT(db(amplitudeAt(x, 2048, 157.0)) + 6.0, db(at150));
    EXPECT_GT(at150, at140);
}

TEST(FmPatches, EveryPatchSingsAtItsFundamental)
{
    SineTable* table = sineTableCreate();
    const struct
    {
        int patch;
        float fundamentalShare;  // of f0
    } cases[] = {
        {1, 1.0f}, {2, 1.0f}, {3, 0.5f}, {4, 0.5f}, {5, 1.0f}, {6, 1.0f}, {7, 1.0f},
    };
    const float f0 = 220.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.patch);
        FmVoice voice;
        ASSERT_EQ(fmVoiceCreate(&voice, table, (float)kRate, 1024), 0);
        voice.lfo.value = 0.5f;
        const std::vector<float> x = hopByHop(
            [&](bool onset, float* out, int n) {
                const FmInputs in = {c.patch, f0, onset ? 1 : 0, 0.5f, -20.0f, 0.0f};
                fmVoiceGenerate(&voice, &in, out, n);
            },
            1024, 512, kRate);
        double power = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(x[i])) << "sample " << i;
            power += (double)x[i] * x[i];
        }
        const double rmsDb = 10.0 * std::log10(power / (double)x.size());
        EXPECT_GT(rmsDb, -45.0) << "not silent";
        EXPECT_LT(rmsDb, 0.0);
        // The fundamental is there, and nothing much sounds below it.
        const double fundamental = c.fundamentalShare * f0;
        const double level = db(amplitudeAt(x, 4096, fundamental));
        EXPECT_GT(level, rmsDb - 25.0);
        for (double below : {0.5 * fundamental, 0.75 * fundamental})
            EXPECT_LT(db(amplitudeAt(x, 4096, below)), level - 20.0) << below << " Hz";
        fmVoiceDestroy(&voice);
    }
    sineTableDestroy(table);
}

TEST(FmPatches, FeedbackOperatorFollowsItsRecurrenceSampleForSample)
{
    // The operator's loop against the recurrence written out plainly (phase
    // wrapped by floor, the cosine's argument too, then the table's linear
    // interpolation), over enough calls that a feedback loop would make any
    // difference grow. The steady-state loop must give the same samples;
    // settings outside its range (a step of a cycle or more, a negative
    // step, feedback beyond its bound) take the plain loop.
    SineTable* table = sineTableCreate();
    const struct
    {
        float hz;
        float feedback;
        bool modulator;
    } cases[] = {
        {220.0f, 0.115f, false}, {97.3f, 0.2f, true},     {660.0f, 1.7f, false},  {130.0f, 25.0f, false},
        {180.0f, 3.0f, true},    {150.0f, 5000.0f, false}, {-80.0f, 0.3f, false}, {50000.0f, 0.1f, false},
    };
    const float toCycles = 1.0f / (float)kRate;
    auto cosTable = [&](float cycles) {
        const float position = (cycles - std::floor(cycles)) * (float)kSineTableSize;
        const int i = std::min((int)position, kSineTableSize - 1);
        const float frac = position - (float)i;
        return table->cosine[i] + frac * (table->cosine[i + 1] - table->cosine[i]);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.hz) + " Hz, feedback " + std::to_string(c.feedback));
        FeedbackOperator op;
        feedbackOperatorInit(&op, table, (float)kRate);
        op.targetHz = c.hz;
        op.targetFeedback = c.feedback;
        op.targetAmp = 2.0f;
        op.modulatorMode = c.modulator ? 1 : 0;
        feedbackOperatorReset(&op);
        float phase = op.phase, y1 = 0.0f, y2 = 0.0f, lastRaw = 0.0f, dc = 0.0f;
        std::vector<float> out(512);
        for (int call = 0; call < 200; ++call)
        {
            feedbackOperatorRun(&op, out.data(), (int)out.size());
            for (size_t i = 0; i < out.size(); ++i)
            {
                const float p = phase + c.hz * toCycles;
                phase = p - std::floor(p);
                const float raw = cosTable(phase + c.feedback * (y1 + y2));
                float fed = raw, expected = raw;
                if (c.modulator)
                {
                    dc = raw - lastRaw + 0.997f * dc;
                    lastRaw = raw;
                    fed = dc;
                    expected = dc * 2.0f * c.hz;
                }
                y2 = y1;
                y1 = fed;
                ASSERT_EQ(out[i], expected) << "call " << call << ", sample " << i;
            }
        }
    }
    sineTableDestroy(table);
}

TEST(FmPatches, PatchSixMixesItsUpperCosinesByPitch)
{
    // At 110 Hz (note 45, below 48) the 16 f0 cosine enters at 0.05 and the
    // 8 f0 one at 0.125, both halved with the rest; at 440 Hz (note 69)
    // they are pulled down by another (69 - 48) / 2 dB.
    SineTable* table = sineTableCreate();
    const struct
    {
        float f0;
        double sixteenth, eighth;  // expected amplitudes at a = 1
    } cases[] = {
        {110.0f, 0.5 * 0.05, 0.5 * 0.125},
        {440.0f, 0.5 * std::pow(10.0, (-26.0 - 10.5) / 20.0), 0.5 * std::pow(10.0, (-18.0 - 10.5) / 20.0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.f0);
        FmVoice voice;
        ASSERT_EQ(fmVoiceCreate(&voice, table, (float)kRate, 1024), 0);
        const std::vector<float> x = hopByHop(
            [&](bool onset, float* out, int n) {
                const FmInputs in = {6, c.f0, onset ? 1 : 0, 0.5f, 0.0f, 0.0f};
                fmVoiceGenerate(&voice, &in, out, n);
            },
            1024, 512, 3 * kRate);
        EXPECT_NEAR(db(amplitudeAt(x, 4096, 16.0 * c.f0)), db(c.sixteenth), 1.0);
        EXPECT_NEAR(db(amplitudeAt(x, 4096, 8.0 * c.f0)), db(c.eighth), 1.0);
        fmVoiceDestroy(&voice);
    }
    sineTableDestroy(table);
}

TEST(FmPatches, PatchChangesAndOnsetsResetTheOperatorsAndOddValuesStaySilent)
{
    SineTable* table = sineTableCreate();
    FmVoice voice;
    ASSERT_EQ(fmVoiceCreate(&voice, table, (float)kRate, 1024), 0);
    std::vector<float> out(1024);
    FmInputs in = {1, 220.0f, 1, 0.5f, -20.0f, 0.0f};
    fmVoiceGenerate(&voice, &in, out.data(), 1024);
    EXPECT_EQ(voice.patch, 1);
    EXPECT_EQ(voice.opB.modulatorMode, 1);
    EXPECT_EQ(voice.opA.currentHz, 220.0f) << "an onset jumps to the targets";
    in = {2, 330.0f, 0, 0.5f, -20.0f, 0.0f};
    fmVoiceGenerate(&voice, &in, out.data(), 1);
    EXPECT_EQ(voice.patch, 2);
    EXPECT_EQ(voice.opD.currentHz, 330.0f) << "a patch change jumps too";
    EXPECT_EQ(voice.opD.currentFeedback, 0.115f);

    // Patch 5 above 2 kHz: the bright operator stops.
    in = {5, 2500.0f, 1, 0.5f, -20.0f, 0.0f};
    fmVoiceGenerate(&voice, &in, out.data(), 1024);
    EXPECT_EQ(voice.opA.targetHz, 0.0f);

    // Patch numbers outside 1..7 and unusable pitches give silence.
    for (const FmInputs& odd : {FmInputs{0, 220.0f, 0, 0.5f, -20.0f, 0.0f}, FmInputs{8, 220.0f, 0, 0.5f, -20.0f, 0.0f},
                                FmInputs{3, 0.0f, 0, 0.5f, -20.0f, 0.0f}, FmInputs{3, NAN, 0, 0.5f, -20.0f, 0.0f}})
    {
        std::fill(out.begin(), out.end(), 1.0f);
        fmVoiceGenerate(&voice, &odd, out.data(), 512);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(out[i], 0.0f);
    }
    // A level so high that the louder samples overflow: those are dropped,
    // the rest pass.
    in = {6, 220.0f, 1, 0.5f, 770.5f, 0.0f};
    fmVoiceGenerate(&voice, &in, out.data(), 1024);
    int dropped = 0, passed = 0;
    for (int i = 0; i < 1024; ++i)
    {
        ASSERT_TRUE(std::isfinite(out[i])) << "sample " << i;
        dropped += out[i] == 0.0f;
        passed += std::fabs(out[i]) > 1e37f;
    }
    EXPECT_GT(dropped, 0);
    EXPECT_GT(passed, 0);
    // A gain change ramps over 16 samples instead of jumping.
    in = {2, 220.0f, 1, 0.5f, -40.0f, 0.0f};
    fmVoiceGenerate(&voice, &in, out.data(), 1024);
    in = {2, 220.0f, 0, 0.5f, 0.0f, 0.0f};
    fmVoiceGenerate(&voice, &in, out.data(), 512);
    EXPECT_LT(std::fabs(out[0]), 0.0101f);
    fmVoiceDestroy(&voice);
    sineTableDestroy(table);
}

TEST(GlottalLfo, TypesFollowTheSongPositionAndFadeIn)
{
    SineTable* table = sineTableCreate();
    GlottalLfo lfo;
    glottalLfoInit(&lfo, table, (float)kRate);
    glottalLfoConfigure(&lfo, 0, 1.0f, 2.0f, 0.0f);
    const struct
    {
        int type;
        int beat;
        int tick;
        float expected;
    } cases[] = {
        {0, 0, 0, 2.0f}, {0, 3, 50, -2.0f}, {0, 7, 25, 0.0f},   // cosine
        {1, 0, 0, 2.0f}, {1, 1, 50, -2.0f}, {1, 0, 25, 0.0f},   // triangle
        {2, 0, 0, -2.0f}, {2, 0, 75, 1.0f},                      // rising saw
        {3, 0, 10, 2.0f}, {3, 0, 60, -2.0f},                     // square
        {9, 0, 10, 0.0f},                                        // unknown: off
    };
    for (const auto& c : cases)
    {
        glottalLfoConfigure(&lfo, c.type, 1.0f, 2.0f, 0.0f);
        glottalLfoAdvance(&lfo, c.beat, c.tick, 512);
        EXPECT_NEAR(lfo.value, c.expected, 1e-3f) << "type " << c.type << " at " << c.beat << "." << c.tick;
    }
    // The fade-in runs once from creation.
    glottalLfoInit(&lfo, table, (float)kRate);
    glottalLfoConfigure(&lfo, 0, 1.0f, 1.0f, 1.0f);
    glottalLfoAdvance(&lfo, 0, 0, kRate / 4);
    EXPECT_NEAR(lfo.value, 0.25f, 1e-4f);
    for (int i = 0; i < 8; ++i)
        glottalLfoAdvance(&lfo, 0, 0, kRate / 4);
    EXPECT_NEAR(lfo.value, 1.0f, 1e-6f);
    sineTableDestroy(table);
}

namespace
{
class VocalTractFilterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        config = makeConfig(kRate, 512);
        table = sineTableCreate();
        stage = sourceFilterCreate(&config, table);
        ASSERT_NE(stage, nullptr);
        hop = std::make_unique<TestHop>(config);
        hop->hop.voiced = 1;
        hop->hop.onset = 1;
    }
    void TearDown() override
    {
        sourceFilterDestroy(stage);
        sineTableDestroy(table);
    }
    // Puts source into the sum as voice 0 at unity gain.
    void addSource(const float* source)
    {
        std::memcpy(stage->voiceFrame[0], source, config.frameSize * sizeof(float));
        sourceFilterAddVoice(stage, 0, 1.0f);
    }
    const float* curve(int algo, float multiplier = 1.0f)
    {
        sourceFilterApplySettings(stage, 0.0f, algo, multiplier);
        sourceFilterClearSum(stage);
        sourceFilterRun(stage, &hop->hop, nullptr);
        return sourceFilterCurve(stage);
    }

    EngineConfig config;
    SineTable* table = nullptr;
    SourceFilterStage* stage = nullptr;
    std::unique_ptr<TestHop> hop;
};
} // namespace

TEST_F(VocalTractFilterTest, AlterationsReshapeTheTractCurve)
{
    const int bins = config.frameSize / 2;
    const int k6000 = (int)(6000.0f / config.frameHz);
    const int peakAbove = k6000 % 2 ? k6000 : k6000 + 1;  // odd bins hold the peaks
    const int valleyAbove = peakAbove + 1;
    std::vector<float>& tract = hop->vocalTract;
    for (int k = 0; k < bins; ++k)
        tract[k] = k % 2 ? 20.0f : -30.0f;
    const struct
    {
        int algo;
        int bin;
        float expected;
    } cases[] = {
        {0, 3, 20.0f},           {0, 4, -30.0f},
        {1, 3, 20.0f},           {1, peakAbove, 10.0f},   {1, valleyAbove, -30.0f},
        {2, 3, 25.0f},           {2, peakAbove, 20.0f},
        {3, 4, -22.5f},          {3, valleyAbove, -30.0f},
        {4, 3, -20.0f},          {4, 4, 18.0f},           // a peak becomes a notch, a valley sqrt(16) + 14
    };
    for (const auto& c : cases)
        EXPECT_NEAR(curve(c.algo)[c.bin], c.expected, 1e-4f) << "algo " << c.algo << " bin " << c.bin;

    // An unknown algorithm keeps the last curve.
    const float kept = curve(4)[4];
    EXPECT_EQ(curve(17)[4], kept);
}

TEST_F(VocalTractFilterTest, PostEqOnlyShapesAlgorithmFive)
{
    const int bins = config.frameSize / 2;
    std::vector<float>& tract = hop->vocalTract;
    std::fill(tract.begin(), tract.end(), 10.0f);
    const std::vector<float> flat5(curve(5, 0.5f), curve(5, 0.5f) + bins);
    const std::vector<float> flat0(curve(0), curve(0) + bins);
    const float gains[kPostVtfEqPoints] = {0.0f, -2.0f, 0.0f, 2.0f, 4.0f, 3.0f, 0.0f};
    for (int band = 0; band < kPostVtfEqPoints; ++band)
        sourceFilterSetPostEq(stage, band, gains[band]);
    const float* withEq5 = curve(5, 0.5f);
    const int k500 = (int)(500.0f / config.frameHz);  // the last bin below 500 Hz
    const int k4000 = (int)std::lround(4000.0f / config.frameHz);
    EXPECT_NEAR(withEq5[k500] - flat5[k500], -2.0f * (k500 * config.frameHz / 500.0f), 0.05f);
    EXPECT_NEAR(withEq5[k4000] - flat5[k4000], 4.0f, 0.05f);
    // Below 200 Hz the curve fades in from 0; in the formant region the
    // multiplier scales it.
    EXPECT_NEAR(flat5[0], 0.0f, 1e-6f);
    EXPECT_NEAR(flat5[k500], 5.0f, 1e-4f);
    const float* withEq0 = curve(0);
    for (int k = 0; k < bins; ++k)
        ASSERT_EQ(withEq0[k], flat0[k]);
}

TEST_F(VocalTractFilterTest, FlatTractKeepsTheSourceAndSilenceStaysSilent)
{
    // A flat 0 dB tract and no jitter: the output is the Hann-windowed
    // source (with the frame's end offset removed and its ends faded).
    const int n = config.frameSize;
    std::fill(hop->vocalTract.begin(), hop->vocalTract.end(), 0.0f);
    sourceFilterApplySettings(stage, 0.0f, 0, 1.0f);
    sourceFilterClearSum(stage);
    std::vector<float> source(n);
    for (int i = 0; i < n; ++i)
        source[i] = 0.3f * (float)std::sin(2.0 * M_PI * 440.0 * i / kRate);
    addSource(source.data());
    sourceFilterRun(stage, &hop->hop, nullptr);
    const std::vector<float> single(sourceFilterOutput(stage), sourceFilterOutput(stage) + n);
    for (int i = 40; i < n - 40; i += 7)
        EXPECT_NEAR(single[i], periodicHann(i, n) * source[i], 2e-3f) << "sample " << i;

    // Two voices at half gain sum to the same source.
    sourceFilterClearSum(stage);
    std::memcpy(stage->voiceFrame[0], source.data(), n * sizeof(float));
    std::memcpy(stage->voiceFrame[1], source.data(), n * sizeof(float));
    sourceFilterAddVoice(stage, 0, 0.5f);
    sourceFilterAddVoice(stage, 1, 0.5f);
    sourceFilterRun(stage, &hop->hop, nullptr);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(sourceFilterOutput(stage)[i], single[i]) << "sample " << i;

    // Digital silence in, digital silence out (no floor-level click).
    sourceFilterClearSum(stage);
    sourceFilterRun(stage, &hop->hop, nullptr);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(sourceFilterOutput(stage)[i], 0.0f) << "sample " << i;
}

TEST_F(VocalTractFilterTest, PhaseJitterOnlyTouchesTheBinsItShould)
{
    // Tonal bins between the harmonic cutoff and 10 kHz keep their phase;
    // everything above 10 kHz is randomized.
    const int n = config.frameSize;
    std::fill(hop->vocalTract.begin(), hop->vocalTract.end(), 0.0f);
    std::fill(hop->tonality.begin(), hop->tonality.end(), 20.0f);
    hop->hop.harmonicCutoffHz = 3000.0f;
    std::vector<float> source(n);
    for (int i = 0; i < n; ++i)
        source[i] = 0.2f * (float)(std::sin(2.0 * M_PI * 5000.0 * i / kRate) + std::sin(2.0 * M_PI * 15000.0 * i / kRate));
    auto filtered = [&](float jitter) {
        sourceFilterApplySettings(stage, jitter, 0, 1.0f);
        sourceFilterClearSum(stage);
        addSource(source.data());
        sourceFilterRun(stage, &hop->hop, nullptr);
        return std::vector<float>(sourceFilterOutput(stage), sourceFilterOutput(stage) + n);
    };
    const std::vector<float> kept = filtered(0.0f);
    const std::vector<float> jittered = filtered(1.0f);
    std::vector<float> difference(n);
    for (int i = 0; i < n; ++i)
        difference[i] = jittered[i] - kept[i];
    EXPECT_LT(db(amplitudeAt(difference, 0, 5000.0)), db(amplitudeAt(kept, 0, 5000.0)) - 30.0);
    EXPECT_GT(db(amplitudeAt(difference, 0, 15000.0)), db(amplitudeAt(kept, 0, 15000.0)) - 10.0);
}

namespace
{
// The filter in its plain polar form: magnitude and phase per bin, the level
// in dB moved by the curve, the noise mask and the jitter, then rebuilt from
// cos and sin of the phase. random is the stage's generator as it was before
// the run.
std::vector<float> polarFilter(const EngineConfig& c, const AnalysisWindows* window, const float* curve,
                               const std::vector<float>& source, const HopAnalysis& hop, const float* noiseMask,
                               float jitter, GlottalRandom random)
{
    const int n = c.frameSize, size = c.fftSize, half = size / 2;
    std::vector<float> x(size, 0.0f), magnitude(half), phase(half), re(half), im(half);
    for (int i = 0; i < n; ++i)
        x[i] = source[i] * window->hann[i];
    const float gw = window->hannGainDb;
    AkRealFft* fft = akRealFftCreate(size);
    akRealFftPolar(fft, x.data(), magnitude.data(), phase.data());
    akRealFftDestroy(fft);
    int from = half, top = half;
    if (jitter > 0.0f)
    {
        const float cutoffBin = hop.harmonicCutoffHz / c.binHz;
        from = cutoffBin > 0.0f ? std::min((int)cutoffBin, half) : 0;
        top = std::max(std::min((int)(10000.0f / c.binHz), half), from);
    }
    for (int i = 0; i < half; ++i)
    {
        float m = 20.0f * std::log10(magnitude[i]) - gw;
        const bool silent = !(std::isfinite(m) && m > -120.0f);
        if (i < half - 4)
        {
            m += curve[i / 2] + ((i & 1) ? 0.5f : 0.0f) * (curve[i / 2 + 1] - curve[i / 2]);
            if (noiseMask != nullptr && noiseMask[i] < 0.0f)
                m += 1.5f * noiseMask[i];
        }
        float phi = phase[i];
        if (i >= from)
        {
            const float t = hop.tonality[i];
            const float w = i >= top || t < 6.0f ? 1.0f : (t > 10.0f ? 0.0f : 1.0f - (t - 6.0f) / 4.0f);
            phi += w * jitter * 3.14159265f * (2.0f * glottalRandomUnit(&random) - 1.0f);
            if (i < top)
                m += 6.0f * w;
        }
        const float level = silent ? 0.0f : dbToLinear(gw + m);
        re[i] = level * std::cos(phi);
        im[i] = level * std::sin(phi);
    }
    im[0] = 0.0f;
    std::vector<float> out = inverseFrame(re, im);
    out.resize(n);
    const float offset = 0.5f * (out[0] + out[n - 1]);
    for (int i = 0; i < n; ++i)
        out[i] -= offset;
    for (int i = 0; i < 20; ++i)
    {
        out[i] *= 0.05f * (float)i;
        out[n - 20 + i] *= 1.0f - 0.05f * (float)i;
    }
    return out;
}
} // namespace

TEST_F(VocalTractFilterTest, MatchesThePolarFormOfTheFilter)
{
    // Bins whose phase stays are only scaled (level / |X| times the bin);
    // jittered bins go through their phase. Either way the frame is the one
    // the polar form gives, to within float rounding, and the jitter's
    // random sequence runs over the same bins (bin 0 and silent bins too).
    const int n = config.frameSize;
    const int half = config.fftSize / 2;
    for (int k = 0; k < n / 2 + 1; ++k)
        hop->vocalTract[k] = -8.0f + 14.0f * std::sin(0.13f * (float)k);
    for (int i = 0; i < half; ++i)
        hop->tonality[i] = (float)(i % 13);  // below 6, between and above 10
    std::vector<float> noiseMask(half);
    for (int i = 0; i < half; ++i)
        noiseMask[i] = 4.0f * std::cos(0.05f * (float)i);
    std::vector<float> loud(n), quiet(n);
    uint32_t seed = 7u;
    for (int i = 0; i < n; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double t = (double)i / kRate;
        loud[i] = (float)(0.3 * std::sin(2.0 * M_PI * 220.0 * t) + 0.2 * std::sin(2.0 * M_PI * 1870.0 * t) +
                          0.05 * std::sin(2.0 * M_PI * 12500.0 * t)) +
                  0.01f * ((float)(seed >> 8) / 16777216.0f - 0.5f);
        // The bins between its two tones fall below the -120 dB floor.
        quiet[i] = (float)(1e-3 * (std::sin(2.0 * M_PI * 700.0 * t) + std::sin(2.0 * M_PI * 15000.0 * t)));
    }
    const struct
    {
        const char* name;
        const std::vector<float>* source;
        bool mask;
        float jitter;
        float cutoffHz;
    } cases[] = {
        {"plain", &loud, false, 0.0f, 3000.0f},
        {"noise mask", &loud, true, 0.0f, 3000.0f},
        {"jitter above the cutoff", &loud, true, 0.4f, 3000.0f},
        {"jitter from bin 0", &loud, false, 0.4f, 0.0f},
        {"jitter over silent bins", &quiet, false, 0.4f, 2000.0f},
    };
    for (const auto& c : cases)
    {
        hop->hop.harmonicCutoffHz = c.cutoffHz;
        sourceFilterApplySettings(stage, c.jitter, 0, 1.0f);
        stage->random.state = 12345u;
        sourceFilterClearSum(stage);
        addSource(c.source->data());
        sourceFilterRun(stage, &hop->hop, c.mask ? noiseMask.data() : nullptr);
        const std::vector<float> expected = polarFilter(config, stage->window, sourceFilterCurve(stage), *c.source,
                                                        hop->hop, c.mask ? noiseMask.data() : nullptr, c.jitter,
                                                        GlottalRandom{12345u});
        const float* out = sourceFilterOutput(stage);
        float peak = 0.0f, worst = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            peak = std::max(peak, std::fabs(expected[i]));
            worst = std::max(worst, std::fabs(out[i] - expected[i]));
        }
        ASSERT_GT(peak, 0.0f) << c.name;
        // Rounding of the phase and of the magnitude alone: far below -100 dB.
        EXPECT_LT(worst, 1e-6f * peak) << c.name << ": " << 20.0 * std::log10(worst / peak) << " dB";
    }
}
