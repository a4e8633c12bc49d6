/*
 * Checks the engine's beat clock through its C interface. The fixture builds an engine at 48 kHz
 * with 512-sample blocks and feeds it silent blocks, so only the clock moves. While the transport
 * is stopped, the clock turns counted samples into ticks itself, with 100 ticks to a beat and
 * beats wrapping after 31. While playing, it stays where the host's last position put it.
 * Positions are reduced modulo 32 beats, and tempos from 1 to 1000 bpm set the tick length and the
 * buses' and delay's beat length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "engine/core/VoiceEngine.h"

namespace
{
class ClockTest : public EngineFixture
{
protected:
    void SetUp() override { build(48000, 512); }

    // Zero input and fresh output buffers on each call, so only the clock state is observed; each
    // of blocks calls processes length samples.
    void runSilence(int blocks, int length)
    {
        std::vector<float> in(length, 0.0f), l(length), r(length);
        for (int b = 0; b < blocks; ++b)
            engineProcess(engine, in.data(), l.data(), r.data(), length);
    }
};
} // namespace

TEST_F(ClockTest, StoppedTransportAdvancesTheClockFromTheSampleCount)
{
    engineSetTransportStopped(engine, 1);
    EXPECT_EQ(engineGetTransportStopped(engine), 1);
    runSilence(47, 512);
    // 47 x 512 = 24064 samples at 240 samples per tick (120 bpm, 48 kHz):
    // the loop stops once at most one tick's worth is left, so 24064 mod 240
    // = 64 samples remain and 100 ticks have passed: one beat.
    EXPECT_EQ(engine->core->beat, 1);
    EXPECT_EQ(engine->core->tick, 0);
    EXPECT_EQ(engine->core->tickRemainder, 64);
}

TEST_F(ClockTest, ARemainderOfExactlyOneTickWaitsForTheNextSubBlock)
{
    engineSetTransportStopped(engine, 1);
    // 240 samples is exactly one tick at 120 bpm and 48 kHz. The remainder must exceed a tick
    // before one passes, so one further sample gives tick 1 with 1 sample left.
    runSilence(1, 240);
    EXPECT_EQ(engine->core->tick, 0);
    EXPECT_EQ(engine->core->tickRemainder, 240);
    runSilence(1, 1);
    EXPECT_EQ(engine->core->tick, 1);
    EXPECT_EQ(engine->core->tickRemainder, 1);
}

TEST_F(ClockTest, StoppedClockWrapsTickAndBeat)
{
    // 31.995 beats is beat 31, tick 99 (99.5 ticks rounded down). 241 stopped samples pass one
    // tick, which wraps to beat 0.
    engineSetPosition(engine, 31.995f);
    EXPECT_EQ(engine->core->beat, 31);
    EXPECT_EQ(engine->core->tick, 99);
    engineSetTransportStopped(engine, 1);
    runSilence(1, 241);
    EXPECT_EQ(engine->core->beat, 0);
    EXPECT_EQ(engine->core->tick, 0);
}

TEST_F(ClockTest, PlayingTransportLeavesTheClockToTheHost)
{
    // No transport stop is set here, so 200 blocks leave the host's beat 5, tick 25 untouched and
    // count no remainder.
    engineSetPosition(engine, 5.25f);
    runSilence(200, 512);
    EXPECT_EQ(engine->core->beat, 5);
    EXPECT_EQ(engine->core->tick, 25);
    EXPECT_EQ(engine->core->tickRemainder, 0);
}

TEST_F(ClockTest, PositionSetsBeatAndTick)
{
    const struct
    {
        float position;
        int beat;
        int tick;
        int step;
    } cases[] = {
        {33.5f, 1, 50, 6}, {-0.25f, 31, 75, 15}, {0.0f, 0, 0, 0},   {31.75f, 31, 75, 15},
        {64.0f, 0, 0, 0},  {-32.5f, 31, 50, 14}, {2.24f, 2, 24, 8}, {1.0e9f, 0, 0, 0},
    };
    // 33.5 wraps to beat 1, tick 50, and -0.25 becomes 31.75. In these cases the step is (beat x 4
    // + tick / 25) mod 16; for example 31 x 4 + 3 = 127 gives step 15.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.position);
        engineSetPosition(engine, c.position);
        EXPECT_EQ(engine->core->beat, c.beat);
        EXPECT_EQ(engine->core->tick, c.tick);
        EXPECT_EQ(clockStep(engine->core->beat, engine->core->tick), c.step);
    }
    // A position the host cannot mean leaves the clock where it was.
    engineSetPosition(engine, 33.5f);
    engineSetPosition(engine, std::numeric_limits<float>::quiet_NaN());
    engineSetPosition(engine, std::numeric_limits<float>::infinity());
    EXPECT_EQ(engine->core->beat, 1);
    EXPECT_EQ(engine->core->tick, 50);
}

TEST_F(ClockTest, TempoReadsBackAsSetAtEveryRate)
{
    EXPECT_EQ(engineGetTempo(engine), 120);
    for (int rate : kEngineSampleRates)
    {
        SCOPED_TRACE(rate);
        // The engine is rebuilt at each rate, so every tempo is read back through that rate's tick
        // length.
        build(rate, 256);
        for (int bpm = 1; bpm <= 1000; ++bpm)
        {
            engineSetTempo(engine, bpm);
            ASSERT_EQ(engineGetTempo(engine), bpm);
        }
    }
}

TEST_F(ClockTest, TempoSetsTicksAndBeatLengthsAndIgnoresImpossibleValues)
{
    build(44100, 512);
    engineSetTempo(engine, 90);
    // At 44.1 kHz and 90 bpm a beat is 44100 x 60 / 90 = 29400 samples, so a tick is 294.
    EXPECT_DOUBLE_EQ(engine->core->samplesPerTick, 294.0);
    EXPECT_FLOAT_EQ(engine->bus1->secondsPerBeat, 60.0f / 90.0f);
    EXPECT_FLOAT_EQ(engine->bus2->secondsPerBeat, 60.0f / 90.0f);
    EXPECT_FLOAT_EQ(engine->delay->secondsPerBeat, 60.0f / 90.0f);
    EXPECT_EQ(engine->synthesis->tempo, 90);
    // Values outside 1 to 1000, including zero and negative tempos, are ignored and leave 90 in
    // place.
    for (int bad : {0, -120, 1001, 2000000000})
    {
        engineSetTempo(engine, bad);
        EXPECT_EQ(engineGetTempo(engine), 90) << bad;
    }
}
