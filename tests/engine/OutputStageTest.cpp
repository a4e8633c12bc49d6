/*
 * Tests the output-stage effects, each alone and then inside a running engine: the arctangent
 * waveshaper, the guard that zeroes non-finite samples, the step-sequenced gate and the stereo
 * delay. The unit tests build a BusSettings from makeBus or a delay from DelayTest, then call one
 * process or apply function on small hand-made buffers. The engine tests use EnginePairTest, which
 * builds two engines from one configuration. One engine's settings are changed; the other is left
 * as created and serves as the expected output, compared sample by sample. The last tests call
 * outputStage directly on the engine core's group buffers, with hand-set used flags.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "TestConfig.h"
#include "engine/Engine.h"
#include "engine/core/VoiceEngine.h"
#include "engine/effects/FiniteGuard.h"
#include "engine/effects/OutputStage.h"
#include "engine/effects/SequencedGate.h"
#include "engine/effects/StereoDelay.h"
#include "engine/effects/Waveshaper.h"

namespace
{
// Two sines of different frequency and level; the peak stays below 0.7, so the signal never clips
// and is never zero for long stretches.
float testSignal(int t)
{
    return 0.5f * std::sin(0.05f * t) + 0.2f * std::sin(0.21f * t);
}

// Runs an engine over len samples of testSignal in blocks; returns the left
// output (both channels carry the same signal with the pass-through voices).
std::vector<float> runEngine(VoiceEngine* engine, int len, int block)
{
    std::vector<float> in(len), left(len), right(len);
    for (int t = 0; t < len; ++t)
        in[t] = testSignal(t);
    for (int s = 0; s < len; s += block)
    {
        // The last block is shorter when len is not a multiple of block.
        const int n = len - s < block ? len - s : block;
        engineProcess(engine, in.data() + s, left.data() + s, right.data() + s, n);
    }
    return left;
}

BusSettings makeBus()
{
    // Zero-initialises every field not set below, so distortion and chopper start switched off.
    BusSettings bus = {};
    bus.distortionMultiplier = 1.0f;
    // Every gate step is 1, so with the chopper on the gate restarts on every step.
    for (int& step : bus.gateSequencer)
        step = 1;
    bus.gateAttackTime = 1.0f;
    bus.gateHoldTime = 1.0f;
    bus.gateReleaseTime = 1.0f;
    return bus;
}
} // namespace

// The expected values are post * atan(mult * in): 0.636 * atan(0.5) = 0.636 * 0.4636476 =
// 0.2948799. At 1e6 the arctangent is almost pi/2, and pi/2 * 0.15915494 = 0.25.
TEST(Waveshaper, AppliesArctanCurveOnlyWhenSwitchedOn)
{
    const struct
    {
        int on;
        float mult;
        float post;
        float in;
        float expected;
    } cases[] = {
        {1, 0.5f, 0.636f, 1.0f, 0.2948799f},
        {1, 0.5f, 0.636f, -1.0f, -0.2948799f},
        {1, 0.5f, 0.636f, 0.0f, 0.0f},
        {1, 1.0f, 0.15915494f, 1.0e6f, 0.25f},
        {0, 0.5f, 0.636f, 1.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.on) + " " + std::to_string(c.in));
        BusSettings bus = makeBus();
        bus.distortionOn = c.on;
        bus.distortionMultiplier = c.mult;
        bus.distortionPostGain = c.post;
        // The right channel holds a negated second sample, so each channel is shaped on its own.
        float left[2] = {c.in, c.in};
        float right[2] = {c.in, -c.in};
        waveshaperProcess(&bus, left, right, 2);
        EXPECT_NEAR(left[0], c.expected, 1e-6f);
        EXPECT_NEAR(left[1], c.expected, 1e-6f);
        EXPECT_NEAR(right[0], c.expected, 1e-6f);
        // When distortion is off, right[1] must come back unchanged as -in.
        EXPECT_NEAR(right[1], c.on ? -c.expected : -c.in, 1e-6f);
    }
}

TEST(Waveshaper, CurveStaysWithinOneUlpOfTheExactArctangent)
{
    // With multiplier and post gain 1 the output is the curve itself. Inputs
    // spread over the whole float range, both signs and the special values;
    // an odd count so that the vector loops' tails run too.
    std::vector<float> in = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1.0f, 0.41421356f, 0.19891237f};
    // Steps of 0.00137 decades from 1e-40 to about 1e38.5 give tens of thousands of inputs,
    // subnormals included; each negative partner is offset by 0.0005 decades so the two signs do
    // not mirror exactly.
    for (double e = -40.0; e <= 38.5; e += 0.00137)
    {
        in.push_back((float)std::pow(10.0, e));
        in.push_back(-(float)std::pow(10.0, e + 0.0005));
    }
    // The comment above asks for an odd count; one extra sample makes it so.
    if (in.size() % 2 == 0)
        in.push_back(3.0f);
    BusSettings bus = makeBus();
    bus.distortionOn = 1;
    bus.distortionPostGain = 1.0f;
    // The right channel is the input reversed, so each value sits in a different lane and position
    // on the two channels; right[n-1-i] must then equal left[i].
    std::vector<float> left = in, right(in.rbegin(), in.rend());
    waveshaperProcess(&bus, left.data(), right.data(), (int)in.size());
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i)
    {
        // The reference arctangent is taken in long double and rounded once to float; the shaper
        // may land one float step either side of it.
        const float exact = (float)std::atan((long double)in[i]);
        const float below = std::nextafter(exact, -4.0f), above = std::nextafter(exact, 4.0f);
        ASSERT_TRUE(left[i] >= below && left[i] <= above) << in[i] << " gives " << left[i] << ", not " << exact;
        ASSERT_EQ(right[n - 1 - i], left[i]) << in[i];
        // Signs must survive, including -0.0, which gives -0.0.
        ASSERT_EQ(std::signbit(left[i]), std::signbit(in[i])) << in[i];
    }
    // Channels that carry the same samples are both shaped.
    std::vector<float> sameLeft = in, sameRight = in;
    waveshaperProcess(&bus, sameLeft.data(), sameRight.data(), (int)in.size());
    for (size_t i = 0; i < n; ++i)
    {
        ASSERT_EQ(sameLeft[i], left[i]) << in[i];
        ASSERT_EQ(sameRight[i], left[i]) << in[i];
    }
    // A NaN stays NaN and must not spill into its neighbours: the next sample still gives atan(1)
    // = pi/4.
    float nan[3] = {std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f};
    float other[3] = {0.0f, 0.0f, 0.0f};
    waveshaperProcess(&bus, nan, other, 3);
    EXPECT_TRUE(std::isnan(nan[0]));
    EXPECT_NEAR(nan[1], 0.78539816f, 1e-7f);
}

TEST(FiniteGuard, ZeroesOnlyNonFiniteSamplesInEveryLaneAndTheTail)
{
    // Special values at every position of a buffer whose length leaves a
    // tail after the vector loop; the scaling variant also zeroes products
    // that overflow, and leaves finite ones exactly the product.
    const float inf = std::numeric_limits<float>::infinity();
    // Covers NaN, both infinities, negative zero, the smallest subnormal, the largest float and a
    // plain value. The largest float times gain 4 overflows to infinity, so the scaled result must
    // be 0.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, -0.0f,
                              std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max(), 0.75f};
    const int n = 37;
    for (int at = 0; at < n; ++at)
        for (float special : specials)
            for (float gain : {1.0f, 4.0f, -0.5f})
            {
                std::vector<float> plain(n), scaled(n);
                for (int i = 0; i < n; ++i)
                    plain[i] = scaled[i] = i == at ? special : 0.01f * (float)(i - 18);
                zeroNonFinite(plain.data(), n);
                scaleZeroNonFinite(scaled.data(), gain, n);
                for (int i = 0; i < n; ++i)
                {
                    const float x = i == at ? special : 0.01f * (float)(i - 18);
                    const float product = x * gain;
                    const float expectPlain = std::isfinite(x) ? x : 0.0f;
                    const float expectScaled = std::isfinite(product) ? product : 0.0f;
                    // memcmp compares bits, so -0.0 must stay -0.0 rather than become +0.0. Gain
                    // -0.5 on a zero gives -0.0 through the product.
                    ASSERT_EQ(std::memcmp(&plain[i], &expectPlain, sizeof(float)), 0)
                        << "plain, special at " << at << ", sample " << i << ": " << plain[i];
                    ASSERT_EQ(std::memcmp(&scaled[i], &expectScaled, sizeof(float)), 0)
                        << "gain " << gain << ", special at " << at << ", sample " << i << ": " << scaled[i];
                }
            }
}

TEST(SequencedGate, EnvelopeLengthsFollowTimesAndBeatLength)
{
    EngineConfig config = makeConfig(48000, 512);
    SequencedGateState* gate = gateCreate(&config);
    ASSERT_NE(gate, nullptr);
    // Sets 0.5 seconds per beat, which is 24000 samples a beat at 48 kHz.
    gateSetSecondsPerBeat(gate, 0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float attack;
        float hold;
        float release;
        int attackSamples;
        int holdSamples;
        int releaseSamples;
    } cases[] = {
        {1.0f, 1.0f, 1.0f, 6242, 6242, 24000},
        {0.0f, 0.0f, 0.0f, 2, 2, 2},
        {5.0f, 0.5f, 0.49f, 24000, 1622, 6000},
        {nan, -1.0e30f, 1.0e30f, 24000, 1073741823, 24000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.attack) + " " + std::to_string(c.hold) + " " + std::to_string(c.release));
        BusSettings bus = makeBus();
        bus.gateAttackTime = c.attack;
        bus.gateHoldTime = c.hold;
        bus.gateReleaseTime = c.release;
        applyBusSettings(gate, &bus);
        EXPECT_EQ(gate->attackSamples, c.attackSamples);
        EXPECT_EQ(gate->holdSamples, c.holdSamples);
        EXPECT_EQ(gate->releaseSamples, c.releaseSamples);
        EXPECT_TRUE(std::isfinite(gate->attackStep));
        EXPECT_TRUE(std::isfinite(gate->releaseStep));
        EXPECT_GT(gate->attackStep, 0.0f);
        EXPECT_LT(gate->releaseStep, 0.0f);
    }
    gateDestroy(gate);
}

TEST(SequencedGate, RestartsOnlyWhenTheStepChangesToAStepOfOne)
{
    EngineConfig config = makeConfig(48000, 512);
    SequencedGateState* gate = gateCreate(&config);
    ASSERT_NE(gate, nullptr);
    BusSettings bus = makeBus();
    // Only every fourth step is 1, so a gate restart can come only on steps 0, 4, 8 and so on.
    for (int k = 0; k < kGateSteps; ++k)
        bus.gateSequencer[k] = k % 4 == 0 ? 1 : 0;
    applyBusSettings(gate, &bus);
    gate->position = 1000;
    // Step 4 differs from the current step and is 1, so position returns to 0.
    stepGate(gate, 4);
    EXPECT_EQ(gate->position, 0);
    gate->position = 1000;
    stepGate(gate, 4);  // same step again
    EXPECT_EQ(gate->position, 1000);
    stepGate(gate, 5);  // pattern 0
    EXPECT_EQ(gate->position, 1000);
    EXPECT_EQ(gate->currentStep, 5);
    stepGate(gate, 16);  // outside the pattern
    stepGate(gate, -1);
    // Steps out of range leave currentStep as it was.
    EXPECT_EQ(gate->currentStep, 5);
    gateDestroy(gate);
}

// Two engines with the same configuration: one whose settings a test
// changes, and a reference left as created.
class EnginePairTest : public testing::Test
{
protected:
    // Both engines get the same rate and a 512-sample block, so with identical settings their
    // outputs match exactly.
    void build(int rate)
    {
        config = makeConfig(rate, 512);
        engine = engineCreate(&config);
        reference = engineCreate(&config);
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(reference, nullptr);
    }
    void TearDown() override
    {
        engineDestroy(engine);
        engineDestroy(reference);
    }

    EngineConfig config;
    VoiceEngine* engine = nullptr;
    VoiceEngine* reference = nullptr;
};

// Engine-level gate behaviour at 120 bpm and 48 kHz (24000 samples a beat,
// a sixteenth 6000), the clock running free.
class GateEngineTest : public EnginePairTest
{
protected:
    void SetUp() override
    {
        build(48000);
        // With the transport stopped the gate clock runs free, at the tempo noted above.
        engineSetTransportStopped(engine, 1);
        engineSetTransportStopped(reference, 1);
    }
};

TEST_F(GateEngineTest, ShortTimesSoundOnTheFirstSixteenthOfEachBeatOnly)
{
    BusSettings& bus = engineGetSettings(engine)->group1;
    bus.chopperOn = 1;
    for (int k = 0; k < kGateSteps; ++k)
        bus.gateSequencer[k] = k % 4 == 0 ? 1 : 0;
    // Times of 0 give the shortest envelope, which the unit test above puts at two samples each.
    bus.gateAttackTime = 0.0f;
    bus.gateHoldTime = 0.0f;
    bus.gateReleaseTime = 0.0f;
    engineApplyBusSettings(engine);

    const int beat = 24000;
    const std::vector<float> out = runEngine(engine, 5 * beat, 512);
    for (int b = 1; b < 5; ++b)
    {
        SCOPED_TRACE("beat " + std::to_string(b));
        // The restart lands on the sub-block in which the clock reaches the
        // beat; the gate then opens for that sub-block and closes.
        double head = 0.0;
        // The window runs from one 512-sample block before the beat to 600 samples after it, since
        // the restart lands somewhere in the sub-block that reaches the beat.
        for (int t = b * beat - 512; t < b * beat + 600; ++t)
            head += (double)out[t] * out[t];
        EXPECT_GT(head, 1.0);
        float tail = 0.0f;
        // The rest of the beat, up to one block before the next, must be exactly silent; beat 0 is
        // skipped because the clock has not yet reached a beat there.
        for (int t = b * beat + 600; t < (b + 1) * beat - 512; ++t)
            tail = std::max(tail, std::fabs(out[t]));
        EXPECT_EQ(tail, 0.0f);
    }
}

TEST_F(GateEngineTest, RestartsBeforeTheHoldEndsKeepTheGateOpen)
{
    BusSettings& bus = engineGetSettings(engine)->group1;
    bus.chopperOn = 1;
    engineApplyBusSettings(engine);  // all steps 1, longest times
    // Blocks of 300 do not divide a beat, so restarts fall mid-block; the gated output must still
    // match the ungated reference in every sample.
    const std::vector<float> gated = runEngine(engine, 4 * 24000, 300);
    const std::vector<float> plain = runEngine(reference, 4 * 24000, 300);
    for (size_t t = 0; t < gated.size(); ++t)
        ASSERT_EQ(gated[t], plain[t]) << t;
    // The gate gain never drops below 1 when every step restarts it before the hold ends.
    EXPECT_EQ(engine->bus1->gain, 1.0f);
}

namespace
{
class DelayTest : public testing::Test
{
protected:
    // May be called again in a test to change the block size; the previous delay is destroyed
    // first.
    void build(int block)
    {
        delayDestroy(delay);
        config = makeConfig(44100, block);
        delay = delayCreate(&config);
        ASSERT_NE(delay, nullptr);
        // At 44.1 kHz, 0.5 seconds a beat gives 22050 samples a beat, so a sixteenth is 1378.125.
        delaySetTempo(delay, 0.5f);  // 120 bpm
    }
    void SetUp() override
    {
        build(512);
        settings = {};
        // Bus 1 sends fully into the delay, so an impulse on its input returns at full level.
        settings.group1.stereoDelaySend = 1.0f;
    }
    void TearDown() override { delayDestroy(delay); }

    // Runs sub-blocks of 512 samples with an impulse on the given bus-1
    // channels at the first sample; returns left and right outputs.
    void run(int subBlocks, bool impulseLeft, bool impulseRight, std::vector<float>& outL, std::vector<float>& outR)
    {
        std::vector<float> inL(512, 0.0f), inR(512, 0.0f), zero(512, 0.0f);
        inL[0] = impulseLeft ? 1.0f : 0.0f;
        inR[0] = impulseRight ? 1.0f : 0.0f;
        outL.assign((size_t)subBlocks * 512, 0.0f);
        outR.assign((size_t)subBlocks * 512, 0.0f);
        for (int b = 0; b < subBlocks; ++b)
        {
            const float* l = b == 0 ? inL.data() : zero.data();
            const float* r = b == 0 ? inR.data() : zero.data();
            // Only bus 1 is fed; the second bus input is passed as nullptr.
            delayProcess(delay, l, r, nullptr, nullptr, outL.data() + b * 512, outR.data() + b * 512, 512);
        }
    }

    void settle()
    {
        std::vector<float> l, r;
        // 100 silent sub-blocks let a pending length glide finish;
        // NewLengthsGlideOverOneHundredSubBlocks shows that a glide lasts that long.
        run(100, false, false, l, r);
        ASSERT_EQ(delay->rampingLeft, 0);
        ASSERT_EQ(delay->rampingRight, 0);
    }

    EngineConfig config;
    StereoDelayState* delay = nullptr;
    EngineSettings settings;
};

// Returns -1 when every sample is zero.
int firstNonZero(const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return (int)i;
    return -1;
}
} // namespace

TEST_F(DelayTest, EchoLengthFollowsTheNoteTable)
{
    const struct
    {
        float time;
        int samples;
    } cases[] = {
        {0.0f, 1378}, {1.0f, 88200}, {0.5f, 11025}, {0.7f, 22050}, {-3.0f, 1378}, {7.0f, 88200},
        {std::numeric_limits<float>::quiet_NaN(), 1378},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        build(512);
        settings.delayTimeLeft = c.time;
        settings.delayTimeRight = c.time;
        applyDelaySettings(delay, &settings, 0);
        settle();
        std::vector<float> l, r;
        // Enough sub-blocks to reach the echo plus two spare: for 88200, 172 + 2 = 174 sub-blocks.
        run(c.samples / 512 + 2, true, true, l, r);
        EXPECT_EQ(firstNonZero(l), c.samples);
        EXPECT_EQ(firstNonZero(r), c.samples);
        // Input and the first echo are in separate sub-blocks here, so the echo comes back at
        // exactly 1.0.
        EXPECT_FLOAT_EQ(l[c.samples], 1.0f);
    }
}

TEST_F(DelayTest, NewLengthsGlideOverOneHundredSubBlocks)
{
    for (int block : {512, 4096})
    {
        SCOPED_TRACE(block);
        build(block);
        settings.delayTimeLeft = 0.0f;
        applyDelaySettings(delay, &settings, 0);
        settle();
        // The glide target is the unrounded length; echoes land on the integer part, 1378.
        EXPECT_DOUBLE_EQ(delay->currentLeft, 1378.125);
        settings.delayTimeLeft = 1.0f;
        applyDelaySettings(delay, &settings, 0);
        std::vector<float> l, r;
        run(50, false, false, l, r);
        // Sub-blocks never exceed one hop, so even a large configured block
        // glides the whole way instead of jumping at the end.
        EXPECT_NEAR(delay->currentLeft, (1378.125 + 88200.0) / 2.0, 1.0);
        run(49, false, false, l, r);
        EXPECT_NEAR(delay->currentLeft, 88200.0, 1000.0);
        EXPECT_EQ(delay->rampingLeft, 1);
        run(1, false, false, l, r);
        EXPECT_EQ(delay->rampingLeft, 0);
        // The hundredth sub-block lands the glide exactly on the new length.
        EXPECT_EQ(delay->currentLeft, 88200.0);
    }
}

TEST_F(DelayTest, CrossoverBouncesBetweenSidesLosingAboutTenDecibelsEach)
{
    settings.crossoverFB = 0.3f;
    applyDelaySettings(delay, &settings, 0);
    settle();
    const int d = 1378;
    std::vector<float> l, r;
    // 5 * 1378 / 512 + 2 = 15 sub-blocks, 7680 samples, which holds echoes at 1378 through 6890
    // but not a sixth at 8268.
    run(5 * d / 512 + 2, true, false, l, r);
    // Echoes alternate sides every delay length; nothing else comes out, as
    // neither side feeds back on itself.
    std::vector<int> at;
    std::vector<float> level;
    for (size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_FALSE(l[i] != 0.0f && r[i] != 0.0f) << i;
        if (l[i] != 0.0f || r[i] != 0.0f)
        {
            at.push_back((int)i);
            level.push_back(l[i] != 0.0f ? l[i] : r[i]);
            EXPECT_EQ(l[i] != 0.0f, at.size() % 2 == 1) << "echo " << at.size() << " on the wrong side";
        }
    }
    ASSERT_EQ(at.size(), 5u);
    EXPECT_FLOAT_EQ(level[0], 1.0f);
    for (size_t k = 0; k < at.size(); ++k)
        EXPECT_EQ(at[k], (int)(k + 1) * d);
    for (size_t k = 1; k < level.size(); ++k)
        EXPECT_NEAR(20.0 * std::log10(level[k] / level[k - 1]), -10.46, 0.05) << k;
}

// Loop gains of 1 or more (feedback plus crossover) saturate at the line
// bound instead of growing to infinity; a stable loop is untouched by it.
TEST_F(DelayTest, RunawayFeedbackStaysBoundedAndFinite)
{
    settings.delayFBLeft = 1.5f;
    settings.delayFBRight = 1.5f;
    settings.crossoverFB = 1.0f;
    applyDelaySettings(delay, &settings, 0);
    settle();
    std::vector<float> l, r;
    // 1200 * 512 = 614400 samples, which is about 446 trips of 1378.
    run(1200, true, true, l, r);  // about 450 round trips of 1378 samples
    float peak = 0.0f;
    for (size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
        peak = std::max(peak, std::max(std::fabs(l[i]), std::fabs(r[i])));
    }
    // The peak must equal the bound exactly, which shows the saturation was reached and applied.
    EXPECT_EQ(peak, kDelayLineLimit);
}

TEST_F(DelayTest, LengthsLongerThanTheLineWrap)
{
    // At 44.1 kHz and 2.5 s a beat, a beat is 110250 samples.
    delaySetTempo(delay, 2.5f);  // 24 bpm: 4 beats = 441000 samples
    settings.delayTimeLeft = 1.0f;
    settings.delayTimeRight = 1.0f;
    applyDelaySettings(delay, &settings, 0);
    settle();
    std::vector<float> l, r;
    // The echo is expected at the requested length modulo the line length.
    run(441000 % kDelayLineLength / 512 + 2, true, false, l, r);
    EXPECT_EQ(firstNonZero(l), 441000 % kDelayLineLength);
}

// The delay as part of the engine's output stage.
class DelayEngineTest : public EnginePairTest
{
protected:
    void SetUp() override { build(44100); }
};

TEST_F(DelayEngineTest, BypassContributesSilenceAndKeepsTheLines)
{
    // Both engines run the same warm-up so their states still match before the settings change.
    runEngine(engine, 2048, 512);  // the first hops mark group 0 as used
    runEngine(reference, 2048, 512);
    EngineSettings* s = engineGetSettings(engine);
    s->group1.stereoDelaySend = 0.5f;
    engineApplyDelaySettings(engine);
    // A send of 0.5 on a used group turns noDelaySend off.
    ASSERT_EQ(s->noDelaySend, 0);
    std::vector<float> wet = runEngine(engine, 20000, 512);
    std::vector<float> dry = runEngine(reference, 20000, 512);
    bool differs = false;
    for (size_t t = 0; t < wet.size(); ++t)
        differs |= wet[t] != dry[t];
    EXPECT_TRUE(differs);

    s->group1.stereoDelaySend = 0.0f;
    engineApplyDelaySettings(engine);
    ASSERT_EQ(s->noDelaySend, 1);
    // Snapshot of the left line; while bypassed it must not be written at all.
    std::vector<float> lineL(engine->delay->lineLeft, engine->delay->lineLeft + kDelayLineLength);
    wet = runEngine(engine, 20000, 512);
    dry = runEngine(reference, 20000, 512);
    for (size_t t = 0; t < wet.size(); ++t)
        ASSERT_EQ(wet[t], dry[t]) << t;
    EXPECT_EQ(0, std::memcmp(lineL.data(), engine->delay->lineLeft, sizeof(float) * kDelayLineLength));
}

TEST_F(DelayEngineTest, SendBelowTheThresholdOrWithoutVoicesCountsAsNoSend)
{
    runEngine(engine, 2048, 512);
    EngineSettings* s = engineGetSettings(engine);
    // Only group0Used is set by the warm-up, which is the basis for the cases below.
    ASSERT_EQ(s->group0Used, 1);
    ASSERT_EQ(s->group1Used, 0);
    const struct
    {
        float send1;
        float send2;
        int noSend;
    } cases[] = {{0.00005f, 0.0f, 1}, {0.0001f, 0.0f, 0}, {0.0f, 0.9f, 1}, {-1.0f, 0.0f, 1}, {0.3f, 0.9f, 0}};
    for (const auto& c : cases)
    {
        s->group1.stereoDelaySend = c.send1;
        s->group2.stereoDelaySend = c.send2;
        engineApplyDelaySettings(engine);
        EXPECT_EQ(s->noDelaySend, c.noSend) << c.send1 << " " << c.send2;
        EXPECT_EQ(engine->delay->bypassed, c.noSend);
        EXPECT_GE(engine->delay->sendBus1, 0.0f);
    }
}

TEST_F(DelayEngineTest, AGroupWithoutVoicesContributesNothing)
{
    EngineSettings* s = engineGetSettings(engine);
    EngineCore* core = engine->core;
    s->group0Used = 1;
    s->group1Used = 0;
    s->group2.chopperOn = 1;
    s->group2.distortionOn = 1;
    s->group2.distortionPostGain = 0.0f;
    engineApplyBusSettings(engine);
    s->group2.stereoDelaySend = 1.0f;
    engineApplySettings(engine, s);
    // Forced on after engineApplySettings so the delay path runs, even though only one group
    // sends.
    engine->delay->bypassed = 0;  // the delay runs; only group 1 sends
    // A marker value; if the unused group's gate were stepped, it would change.
    engine->bus2->position = 12345;
    std::vector<float> outL(512), outR(512);
    for (int block = 0; block < 10; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            core->group0Left[i] = core->group0Right[i] = 0.0f;
            // Refilled every block with ones that must never reach the output, because group1Used
            // is 0.
            core->group1Left[i] = core->group1Right[i] = 1.0f;  // stale samples
        }
        const OutputBlock groups = {{core->group0Left, core->group1Left},
                                    {core->group0Right, core->group1Right},
                                    {s->group0Used, s->group1Used}};
        // Ten blocks are run, so nothing from the unused group leaks in later through the delay or
        // the gate either.
        outputStage(&core->outputBuses, &groups, outL.data(), outR.data(), 512);
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_EQ(outL[i], 0.0f);
            ASSERT_EQ(outR[i], 0.0f);
        }
    }
    EXPECT_EQ(engine->bus2->position, 12345);
    // The unused group's buffer is not written by outputStage.
    EXPECT_EQ(core->group1Left[0], 1.0f);
}

TEST_F(DelayEngineTest, OverflowingMixesReachTheHostAsSilence)
{
    // Bus gains far beyond any use: a sample the gain takes past the float
    // range, and a zero times an infinite gain, leave the stage as 0; the
    // samples that stay finite pass as they are.
    EngineSettings* s = engineGetSettings(engine);
    EngineCore* core = engine->core;
    s->group0Used = 1;
    s->group1Used = 0;
    // The delay is bypassed so only the bus gain path affects the output.
    engine->delay->bypassed = 1;
    const struct
    {
        float busGainDb;
        float in;
        float expected;
    } cases[] = {
        {760.0f, 0.5f, 0.5f * std::pow(10.0f, 38.0f)},
        {760.0f, 8.0f, 0.0f},
        {760.0f, -8.0f, 0.0f},
        {1.0e4f, 0.5f, 0.0f},
        {1.0e4f, 0.0f, 0.0f},
    };
    std::vector<float> outL(64), outR(64);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.busGainDb) + " dB, " + std::to_string(c.in));
        s->group1.busGain = c.busGainDb;
        for (int i = 0; i < 64; ++i)
            core->group0Left[i] = core->group0Right[i] = c.in;
        const OutputBlock groups = {{core->group0Left, core->group1Left},
                                    {core->group0Right, core->group1Right},
                                    {s->group0Used, s->group1Used}};
        outputStage(&core->outputBuses, &groups, outL.data(), outR.data(), 64);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ(outL[i], c.expected) << i;
            ASSERT_EQ(outR[i], c.expected) << i;
        }
    }
}
