// The processor as a host drives it: a play head whose position the test
// controls, and the engine clock it moves (or leaves to run free).
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/Engine.h"
#include "engine/core/VoiceEngine.h"
#include "plugin/QuavelAudioProcessor.h"

namespace
{
class ManualPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setPpqPosition(ppq);
        info.setBpm(bpm);
        info.setIsPlaying(true);
        return info;
    }
    double ppq = 0.0;
    double bpm = 120.0;
};

class Transport : public ::testing::Test
{
protected:
    void prepare(double rate, int block = 512)
    {
        blockSize = block;
        processor->setPlayHead(&playHead);
        processor->prepareToPlay(rate, block);
        engine = processor->engineHost().engine();
        ASSERT_NE(engine, nullptr);
    }

    // One host block of silence at the play head's current position.
    void block(int samples = 0)
    {
        juce::AudioBuffer<float> buffer(2, samples > 0 ? samples : blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
    }

    void playAt(double ppq, double bpm = 120.0)
    {
        playHead.ppq = ppq;
        playHead.bpm = bpm;
        block();
    }

    void TearDown() override { processor->setPlayHead(nullptr); }

    std::unique_ptr<QuavelAudioProcessor> processor = std::make_unique<QuavelAudioProcessor>();
    ManualPlayHead playHead;
    VoiceEngine* engine = nullptr;
    int blockSize = 512;
};
} // namespace

TEST_F(Transport, PlayingPositionSetsBeatAndTick)
{
    prepare(48000.0);
    const struct
    {
        double ppq;
        int beat;
        int tick;
    } cases[] = {
        {4.0, 4, 0},       {33.5, 1, 50},   {-0.25, 31, 75}, {63.99, 31, 99},
        {100.26, 4, 26},   {-32.5, 31, 50}, {0.5, 0, 50},    {1024.0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.ppq);
        playAt(c.ppq);
        EXPECT_EQ(engineGetTransportStopped(engine), 0);
        EXPECT_EQ(engineGetBeat(engine), c.beat);
        EXPECT_EQ(engineGetTick(engine), c.tick);
    }
}

// Host tempi whose whole-number value the engine already runs at are not
// sent again: every send re-derives the clock, delay and gate timing.
TEST_F(Transport, RoundedTempoIsSentOnlyWhenItChanges)
{
    const struct
    {
        double rate;
        double bpm;
        int tempo;
    } cases[] = {
        {48000.0, 119.6, 120}, {44100.0, 90.4, 90}, {44100.0, 89.5, 90},  {96000.0, 61.2, 61},
        {88200.0, 133.0, 133}, {22050.0, 174.7, 175}, {32000.0, 72.49, 72},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.bpm) + " bpm");
        processor = std::make_unique<QuavelAudioProcessor>();
        prepare(c.rate);
        processor->engineHost().setTempo(c.tempo == 100 ? 101 : 100);

        playAt(1.0, c.bpm);
        ASSERT_EQ(engineGetTempo(engine), c.tempo);

        // A bus pattern edited without being applied: a tempo send would
        // apply it along with the bus timing.
        engineGetSettings(engine)->group1.gateSequencer[5] = 0;
        for (int i = 0; i < 8; ++i)
            playAt(1.0 + 0.01 * (i + 1), c.bpm);
        EXPECT_EQ(engineGetTempo(engine), c.tempo);
        EXPECT_EQ(engine->bus1->pattern[5], 1) << "tempo was sent again";

        playAt(2.0, c.bpm + 10.0);
        EXPECT_EQ(engineGetTempo(engine), c.tempo + 10);
        EXPECT_EQ(engine->bus1->pattern[5], 0);
        processor->setPlayHead(nullptr);
    }
}

// A host reporting no usable tempo leaves the engine's tempo as it is; the
// clock keeps following the position.
TEST_F(Transport, UnusableHostTempoKeepsTheCurrentTempo)
{
    prepare(48000.0);
    playAt(1.0, 120.0);
    ASSERT_EQ(engineGetTempo(engine), 120);
    const double unusable[] = {0.0, 0.49, -90.0, 1000.5, 1.0e12, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()};
    double ppq = 1.0;
    for (const double bpm : unusable)
    {
        SCOPED_TRACE(bpm);
        ppq += 0.5;
        playAt(ppq, bpm);
        EXPECT_EQ(engineGetTempo(engine), 120);
        EXPECT_EQ(engineGetTransportStopped(engine), 0);
    }
}

// Stopped at 33.5 (beat 1, tick 50), 120 bpm at 48 kHz: 47 blocks of 512
// samples are 24064 samples, 100 ticks of 240 samples with 64 left over.
TEST_F(Transport, StoppedTransportLetsTheClockRunFree)
{
    prepare(48000.0);
    playAt(33.5);
    EXPECT_EQ(engineGetBeat(engine), 1);
    EXPECT_EQ(engineGetTick(engine), 50);
    for (int i = 0; i < 47; ++i)
        playAt(33.5, 60.0);  // a tempo change while stopped is not taken
    EXPECT_EQ(engineGetTransportStopped(engine), 1);
    EXPECT_EQ(engineGetTempo(engine), 120);
    EXPECT_EQ(engineGetBeat(engine), 2);
    EXPECT_EQ(engineGetTick(engine), 50);
    EXPECT_EQ(engine->core->tickRemainder, 64);

    // Playing again: the host position takes over at once.
    playAt(8.25);
    EXPECT_EQ(engineGetTransportStopped(engine), 0);
    EXPECT_EQ(engineGetBeat(engine), 8);
    EXPECT_EQ(engineGetTick(engine), 25);
}

TEST_F(Transport, FreeRunningClockWrapsFromTheLastTickOfBeat31)
{
    prepare(48000.0);
    playAt(31.995);
    ASSERT_EQ(engineGetBeat(engine), 31);
    ASSERT_EQ(engineGetTick(engine), 99);
    // 512 stopped samples are two ticks of 240: through the wrap to tick 1.
    block();
    EXPECT_EQ(engineGetTransportStopped(engine), 1);
    EXPECT_EQ(engineGetBeat(engine), 0);
    EXPECT_EQ(engineGetTick(engine), 1);
}
