// The processor as the host sees it: layouts, prepare, process, transport
// and saved state.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plugin/DataFolder.h"
#include "plugin/QuavelAudioProcessor.h"
#include "TestSupport.h"

namespace
{
// A play head the test moves by hand.
class ManualPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!reports)
            return {};
        PositionInfo info;
        info.setPpqPosition(ppq);
        info.setBpm(bpm);
        info.setIsPlaying(playing);
        if (samples >= 0)
            info.setTimeInSamples(samples);
        return info;
    }
    bool reports = true;
    double ppq = 0.0;
    double bpm = 120.0;
    bool playing = false;
    juce::int64 samples = -1;  // none reported when negative
};

class ProcessorTest : public ::testing::Test
{
protected:
    std::unique_ptr<QuavelAudioProcessor> processor = std::make_unique<QuavelAudioProcessor>();

    juce::AudioBuffer<float> processStereo(const std::vector<float>& left, const std::vector<float>& right)
    {
        juce::AudioBuffer<float> buffer(2, static_cast<int>(left.size()));
        std::copy(left.begin(), left.end(), buffer.getWritePointer(0));
        std::copy(right.begin(), right.end(), buffer.getWritePointer(1));
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
        return buffer;
    }

    int logLines(const juce::String& text)
    {
        const auto log = quavelLogFile(quavelDataFolder()).loadFileAsString();
        int count = 0;
        for (int at = log.indexOf(text); at >= 0; at = log.indexOf(at + 1, text))
            ++count;
        return count;
    }
};

TEST_F(ProcessorTest, AcceptsMonoOrStereoInWithStereoOutOrNoBuses)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in;
        Set out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::mono(), Set::stereo(), true },        { Set::stereo(), Set::stereo(), true },
        { Set::disabled(), Set::disabled(), true },  { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::mono(), false },         { Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::stereo(), false }, { Set::stereo(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor->checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F(ProcessorTest, BuiltInAnswers)
{
    EXPECT_EQ(processor->getName(), "Quavel");
    EXPECT_TRUE(processor->acceptsMidi());
    EXPECT_TRUE(processor->producesMidi());
    EXPECT_DOUBLE_EQ(processor->getTailLengthSeconds(), 1.0);
    EXPECT_EQ(processor->getNumPrograms(), 1);
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    // The host parameters, the host's bypass among them (no second one).
    EXPECT_EQ(processor->getParameters().size(), kHostParameterCount);
    EXPECT_EQ(processor->getBypassParameter(), &processor->hostParameter(HostParameter::bypass));
}

TEST_F(ProcessorTest, SecondPrepareWithSameValuesDoesNothing)
{
    const juce::String line = "SR: 44100.000000 samplesPerBlock:512";
    const int linesBefore = logLines(line);
    const size_t pendingBefore = processor->messageBus().pendingCount();

    processor->prepareToPlay(44100.0, 512);
    EXPECT_EQ(logLines(line), linesBefore + 1);
    EXPECT_EQ(processor->messageBus().pendingCount(), pendingBefore + 1);
    EXPECT_EQ(processor->getLatencySamples(), 1024);

    processor->prepareToPlay(44100.0, 512);
    EXPECT_EQ(logLines(line), linesBefore + 1);
    EXPECT_EQ(processor->messageBus().pendingCount(), pendingBefore + 1);
}

TEST_F(ProcessorTest, PreparePostsRedrawGui)
{
    std::vector<std::string> seen;
    processor->messageBus().addListener([&](const BusMessage& m) {
        seen.push_back(m.name);
        EXPECT_TRUE(m.payload.is_null());
    });
    processor->prepareToPlay(48000.0, 256);
    processor->messageBus().deliver();
    EXPECT_EQ(seen, std::vector<std::string> { "redrawGui" });
}

TEST_F(ProcessorTest, RatesOutsideTheActiveRangePassThroughUntouched)
{
    for (const double rate : { 16000.0, 11025.0, 176400.0 })
    {
        SCOPED_TRACE(rate);
        processor = std::make_unique<QuavelAudioProcessor>();
        processor->prepareToPlay(rate, 512);
        EXPECT_FALSE(processor->engineHost().isActive());
        EXPECT_EQ(processor->getLatencySamples(), 0);
        const auto left = testSignal(512, rate, 0.5f);
        const auto right = testSignal(512, rate, -0.3f);
        const auto out = processStereo(left, right);
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_EQ(out.getSample(0, i), left[static_cast<size_t>(i)]);
            ASSERT_EQ(out.getSample(1, i), right[static_cast<size_t>(i)]);
        }
    }
}

TEST_F(ProcessorTest, ActiveWithoutEngineGivesHalfTheLeftInputOnBothChannels)
{
    processor->prepareToPlay(37800.0, 512);
    EXPECT_TRUE(processor->engineHost().isActive());
    EXPECT_FALSE(processor->engineHost().isReady());
    EXPECT_EQ(processor->getLatencySamples(), 0);
    const auto left = testSignal(512, 37800.0, 0.5f);
    const std::vector<float> right(512, 0.25f);
    const auto out = processStereo(left, right);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ(out.getSample(0, i), 0.5f * left[static_cast<size_t>(i)]);
        ASSERT_EQ(out.getSample(1, i), 0.5f * left[static_cast<size_t>(i)]);
    }
}

TEST_F(ProcessorTest, OnlyTheLeftInputReachesTheEngine)
{
    processor->prepareToPlay(44100.0, 512);
    const int frames = 8192;
    const auto left = testSignal(frames, 44100.0, 0.1f);
    const auto right = testSignal(frames, 44100.0, -0.2f);
    juce::AudioBuffer<float> out(2, frames);
    for (int start = 0; start < frames; start += 512)
    {
        const std::vector<float> l(left.begin() + start, left.begin() + start + 512);
        const std::vector<float> r(right.begin() + start, right.begin() + start + 512);
        const auto block = processStereo(l, r);
        out.copyFrom(0, start, block, 0, 0, 512);
        out.copyFrom(1, start, block, 1, 0, 512);
    }
    std::vector<float> expectedRight;
    const auto expected = referenceOutput(quavelDataFolder().getChildFile("ref.txt"), 44100, 512, left, &expectedRight);
    std::vector<float> gotLeft(out.getReadPointer(0), out.getReadPointer(0) + frames);
    std::vector<float> gotRight(out.getReadPointer(1), out.getReadPointer(1) + frames);
    EXPECT_LT(maxAbsDifference(gotLeft, expected), 1e-4f);
    EXPECT_LT(maxAbsDifference(gotRight, expectedRight), 1e-4f);
}

TEST_F(ProcessorTest, BuffersWithoutChannelsOrLongerThanTheScratchAreSafe)
{
    processor->prepareToPlay(44100.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> empty(0, 512);
    processor->processBlock(empty, midi);

    // Longer than the mono scratch and the prepared block: processed in
    // slices, every output sample written.
    juce::AudioBuffer<float> longBlock(2, 10000);
    longBlock.clear();
    longBlock.setSample(1, 9999, std::numeric_limits<float>::quiet_NaN());
    processor->processBlock(longBlock, midi);
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(std::isfinite(longBlock.getSample(1, i))) << i;
}

TEST_F(ProcessorTest, TransportDrivesTheEngineClock)
{
    ManualPlayHead playHead;
    processor->setPlayHead(&playHead);
    processor->prepareToPlay(44100.0, 512);
    VoiceEngine* engine = processor->engineHost().engine();
    ASSERT_NE(engine, nullptr);
    const std::vector<float> silence(512, 0.0f);

    playHead.ppq = 4.0;
    playHead.bpm = 119.6;
    processStereo(silence, silence);
    EXPECT_EQ(engineGetTransportStopped(engine), 0);
    EXPECT_EQ(engineGetTempo(engine), 120);

    // Same position: stopped, and the host tempo is not taken.
    playHead.bpm = 90.0;
    processStereo(silence, silence);
    EXPECT_EQ(engineGetTransportStopped(engine), 1);
    EXPECT_EQ(engineGetTempo(engine), 120);

    // Moving again: the rounded tempo is sent.
    playHead.ppq = 4.5;
    playHead.bpm = 90.4;
    processStereo(silence, silence);
    EXPECT_EQ(engineGetTransportStopped(engine), 0);
    EXPECT_EQ(engineGetTempo(engine), 90);

    // A play head that reports nothing leaves the clock alone.
    playHead.reports = false;
    playHead.ppq = 8.0;
    processStereo(silence, silence);
    EXPECT_EQ(engineGetTransportStopped(engine), 0);
    EXPECT_EQ(engineGetTempo(engine), 90);
    processor->setPlayHead(nullptr);
}

// Sung notes with consonant-like noise bursts and short rests.
std::vector<float> phrase(int frames, double rate)
{
    std::vector<float> x = testSignal(frames, rate, 0.3f);
    const std::vector<float> burst = bandNoise(frames, rate, 0.2f);
    const int period = static_cast<int>(0.3 * rate), noisy = static_cast<int>(0.03 * rate);
    for (int i = 0; i < frames; ++i)
    {
        const int at = i % period;
        if (at < noisy)
            x[static_cast<size_t>(i)] = burst[static_cast<size_t>(i)];
        else if (at < noisy + noisy / 2)
            x[static_cast<size_t>(i)] = 0.0f;
    }
    return x;
}

// How playback begins after the pre-roll.
enum class Start
{
    transport, // the transport starts (the pre-roll ran with it stopped)
    reset,     // the host calls reset() (a play head that reports nothing)
    jump,      // the pre-roll rolled on elsewhere, then the host jumps to 0
};

// Plays input through p in blocks of 512, the host reporting the position
// placeOf(sample) (two quarter notes a second); returns the left output.
template <typename PlaceOf>
std::vector<float> playThrough(QuavelAudioProcessor& p, ManualPlayHead& head, juce::MidiBuffer& midi,
                               const std::vector<float>& input, PlaceOf placeOf)
{
    std::vector<float> out(input.size());
    for (size_t at = 0; at < input.size(); at += 512)
    {
        const int n = static_cast<int>(std::min<size_t>(512, input.size() - at));
        const size_t place = placeOf(at);
        head.samples = static_cast<juce::int64>(place);
        head.ppq = static_cast<double>(place) / 44100.0 * 2.0;
        juce::AudioBuffer<float> buffer(2, n);
        buffer.copyFrom(0, 0, input.data() + at, n);
        buffer.copyFrom(1, 0, input.data() + at, n);
        p.processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(0), n, out.begin() + static_cast<long>(at));
    }
    return out;
}

// The processor runs `preroll` samples of silence in blocks of `prerollBlock`,
// then plays input in blocks of 512 from sample 0, begun as `start` says.
// Returns the left output of the playback.
std::vector<float> playAfterPreroll(bool live, int preroll, int prerollBlock, Start start,
                                    const std::vector<float>& input)
{
    QuavelAudioProcessor p;
    ManualPlayHead head;
    head.reports = start != Start::reset;
    head.playing = start == Start::jump;
    head.samples = 0;
    p.setPlayHead(&head);
    p.prepareToPlay(44100.0, 512);
    p.hostParameter(HostParameter::lowLatency).setValueNotifyingHost(live ? 1.0f : 0.0f);
    p.syncParameters();
    juce::MidiBuffer midi;
    for (int done = 0; done < preroll; done += prerollBlock)
    {
        // Rolling, the pre-roll runs on from 10 s, and the host then jumps
        // back to 0; stopped, the position stands.
        if (start == Start::jump)
            head.samples = 10 * 44100 + done;
        juce::AudioBuffer<float> silence(2, std::min(prerollBlock, preroll - done));
        silence.clear();
        p.processBlock(silence, midi);
    }
    if (start == Start::reset)
        p.reset();
    head.playing = true;
    std::vector<float> out = playThrough(p, head, midi, input, [](size_t at) { return at; });
    p.setPlayHead(nullptr);
    return out;
}

TEST_F(ProcessorTest, PlaybackSoundsTheSameHoweverLongThePluginRanBefore)
{
    // However much silence ran before, and in whatever blocks, playback from
    // the transport's start, after a reset, or after a jump from a rolling
    // silent pre-roll (as a host exports) gives the samples a fresh plug-in
    // gives, in both modes. Pre-rolls that are not a whole number of hops
    // (512 samples in the full mode, 256 live) once put the engine's hop
    // grid elsewhere against the input, and the modulators, vibrato, noise
    // floor and pitch prior ran on through the silence: the full mode's
    // output then hardly correlated with a fresh render.
    const std::vector<float> input = phrase(44100 * 3 / 2, 44100.0);
    const struct
    {
        int preroll;
        int prerollBlock;
        Start start;
    } cases[] = {
        { 44100, 1000, Start::transport }, { 3 * 512 + 100, 300, Start::transport }, { 7 * 300, 300, Start::transport },
        { 20000, 64, Start::reset },       { 44100, 1024, Start::jump },             { 700, 100, Start::jump },
    };
    const char* names[] = { "transport start", "reset", "jump" };
    for (const bool live : { true, false })
    {
        const std::vector<float> fresh = playAfterPreroll(live, 0, 1, Start::transport, input);
        ASSERT_GT(*std::max_element(fresh.begin(), fresh.end()), 0.05f);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(live ? "live" : "full") + " after " + std::to_string(c.preroll) + " in blocks of " +
                         std::to_string(c.prerollBlock) + ", " + names[static_cast<int>(c.start)]);
            EXPECT_EQ(maxAbsDifference(fresh, playAfterPreroll(live, c.preroll, c.prerollBlock, c.start, input)), 0.0f);
        }
    }
}

TEST_F(ProcessorTest, AJumpWhileSoundIsInFlightCutsNothing)
{
    // A loop or a locate while the voice sounds keeps the engine running:
    // the output is the one of a host that reports no jump at all.
    const std::vector<float> input = phrase(44100, 44100.0);
    std::vector<float> outputs[2];
    for (const bool jump : { false, true })
    {
        QuavelAudioProcessor p;
        ManualPlayHead head;
        head.playing = true;
        p.setPlayHead(&head);
        p.prepareToPlay(44100.0, 512);
        juce::MidiBuffer midi;
        // Half-way, the host jumps back to where the input began.
        outputs[jump ? 1 : 0] = playThrough(p, head, midi, input, [&](size_t at) {
            return jump && at >= input.size() / 2 ? at - input.size() / 2 : at;
        });
        p.setPlayHead(nullptr);
    }
    ASSERT_GT(*std::max_element(outputs[0].begin(), outputs[0].end()), 0.05f);
    EXPECT_EQ(maxAbsDifference(outputs[0], outputs[1]), 0.0f);
}

TEST_F(ProcessorTest, StateBeforePrepareIsEmptyAndAppliedAfterPrepare)
{
    juce::MemoryBlock block;
    processor->getStateInformation(block);
    EXPECT_EQ(block.getSize(), 0u);

    std::string saved;
    {
        QuavelAudioProcessor other;
        other.prepareToPlay(44100.0, 512);
        other.engineHost().setPresetSelectionIndex(5);
        other.engineHost().setScale(4);
        juce::MemoryBlock state;
        other.getStateInformation(state);
        saved = state.toString().toStdString();
        ASSERT_EQ(saved, other.engineHost().stateDocument(0));
    }
    ASSERT_FALSE(saved.empty());
    processor->setStateInformation(saved.data(), static_cast<int>(saved.size()));
    processor->prepareToPlay(44100.0, 512);
    EXPECT_EQ(processor->engineHost().getPresetSelectionIndex(), 5);
    EXPECT_EQ(processor->engineHost().getScaleIndex(), 4);

    processor->getStateInformation(block);
    EXPECT_EQ(block.toString().toStdString(), saved);
}
TEST_F(ProcessorTest, StateThatDoesNotParseChangesNothing)
{
    processor->prepareToPlay(44100.0, 512);
    processor->engineHost().setPresetSelectionIndex(3);
    juce::MemoryBlock block;
    processor->getStateInformation(block);
    const std::string before = block.toString().toStdString();
    ASSERT_FALSE(before.empty());

    const std::string truncated = before.substr(0, before.size() / 2);
    for (const std::string& bad : { std::string("not json"), std::string("{"), truncated, std::string("\0\0\0", 3) })
    {
        SCOPED_TRACE(bad);
        processor->setStateInformation(bad.data(), static_cast<int>(bad.size()));
        processor->getStateInformation(block);
        EXPECT_EQ(block.toString().toStdString(), before);
    }
    // A zero-length or null state is ignored too.
    processor->setStateInformation(nullptr, 0);
    processor->setStateInformation(before.data(), 0);
    processor->getStateInformation(block);
    EXPECT_EQ(block.toString().toStdString(), before);
}

TEST_F(ProcessorTest, TheOneProgramIsNamedAfterTheCurrentPreset)
{
    EXPECT_EQ(processor->getNumPrograms(), 1);
    EXPECT_EQ(processor->getProgramName(0), "Default");
    processor->prepareToPlay(44100.0, 512);
    EXPECT_EQ(processor->getProgramName(0), "Default");
    processor->engineHost().setPresetSelectionIndex(1);
    EXPECT_EQ(processor->getProgramName(0), "Natural Tune");
    EXPECT_EQ(processor->getProgramName(1), "");
}
} // namespace

namespace
{
// Gives processor the saved document with key set to stored, or without the
// key for a stored value of -1.
void restoreWithKey(QuavelAudioProcessor& processor, nlohmann::json document, const char* key, int stored)
{
    if (stored < 0)
        document.erase(key);
    else
        document[key] = stored;
    const std::string text = document.dump();
    processor.setStateInformation(text.data(), static_cast<int>(text.size()));
}
} // namespace

// The MIDI mode is a host parameter and travels in the saved state; a state
// without one keeps the current mode.
TEST_F(ProcessorTest, MidiModeIsAParameterSavedInTheState)
{
    processor->prepareToPlay(44100.0, 512);
    auto& parameter = processor->hostParameter(HostParameter::midiMode);
    EXPECT_EQ(parameter.getParameterID(), "midiMode");
    EXPECT_EQ(parameter.getName(64), "MIDI Mode");
    EXPECT_EQ(parameter.getNumSteps(), 3);
    EXPECT_EQ(processor->engineHost().getMidiMode(), 0);

    parameter.setValueNotifyingHost(parameter.convertTo0to1(2.0f));
    processor->syncParameters();
    EXPECT_EQ(processor->engineHost().getMidiMode(), 2);
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    const auto document = nlohmann::json::parse(state.toString().toStdString());
    EXPECT_EQ(document.at("midiMode"), 2);

    const struct
    {
        const char* name;
        int before;
        int stored;  // -1: the key left out
        int after;
    } cases[] = {
        { "restored", 0, 2, 2 },
        { "restored off", 1, 0, 0 },
        { "absent keeps the mode", 1, -1, 1 },
        { "out of range keeps the mode", 2, 7, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QuavelAudioProcessor other;
        other.prepareToPlay(44100.0, 512);
        other.engineHost().setMidiMode(c.before);
        restoreWithKey(other, document, "midiMode", c.stored);
        EXPECT_EQ(other.engineHost().getMidiMode(), c.after);
    }
}

TEST_F(ProcessorTest, LowLatencyIsAParameterThatReportsItsLatencyAndIsSavedInTheState)
{
    auto& parameter = processor->hostParameter(HostParameter::lowLatency);
    EXPECT_EQ(parameter.getParameterID(), "lowLatency");
    EXPECT_EQ(parameter.getName(64), "Low Latency");

    // The host is told each latency once, per rate and mode.
    const struct
    {
        double rate;
        int full;
        int live;
    } rates[] = { { 44100.0, 1024, 256 }, { 48000.0, 1024, 256 }, { 96000.0, 2048, 512 }, { 22050.0, 512, 128 } };
    for (const auto& r : rates)
    {
        SCOPED_TRACE(r.rate);
        QuavelAudioProcessor p;
        p.prepareToPlay(r.rate, 512);
        auto& live = p.hostParameter(HostParameter::lowLatency);
        EXPECT_EQ(p.getLatencySamples(), r.full);
        const int before = p.latencyReportCount();
        live.setValueNotifyingHost(1.0f);
        p.syncParameters();
        p.syncParameters();
        EXPECT_EQ(p.getLatencySamples(), r.live);
        EXPECT_EQ(p.latencyReportCount(), before + 1);
        live.setValueNotifyingHost(0.0f);
        p.syncParameters();
        EXPECT_EQ(p.getLatencySamples(), r.full);
        EXPECT_EQ(p.latencyReportCount(), before + 2);
    }

    processor->prepareToPlay(44100.0, 512);
    parameter.setValueNotifyingHost(1.0f);
    processor->syncParameters();
    EXPECT_TRUE(processor->engineHost().getLowLatency());
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    const auto document = nlohmann::json::parse(state.toString().toStdString());
    EXPECT_EQ(document.at("lowLatency"), 1);

    const struct
    {
        const char* name;
        bool before;
        int stored;  // -1: the key left out
        bool after;
    } cases[] = {
        { "restored on", false, 1, true },
        { "restored off", true, 0, false },
        { "absent turns it off", true, -1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QuavelAudioProcessor other;
        other.prepareToPlay(44100.0, 512);
        other.engineHost().setLowLatency(c.before);
        restoreWithKey(other, document, "lowLatency", c.stored);
        other.syncParameters();
        EXPECT_EQ(other.engineHost().getLowLatency(), c.after);
        EXPECT_EQ(other.getLatencySamples(), c.after ? 256 : 1024);
        EXPECT_EQ(other.hostParameter(HostParameter::lowLatency).getValue() >= 0.5f, c.after);
    }
}

// A note played inside a block takes effect at its sample: the output is the
// one an engine host gives when the block is cut there and the note set
// between the two parts, for events anywhere in the block.
TEST_F(ProcessorTest, MidiEventsTakeEffectAtTheirSample)
{
    constexpr int kBlock = 512;
    processor->prepareToPlay(44100.0, kBlock);
    processor->engineHost().setMidiMode(2);
    processor->engineHost().setVoiceCount(2);
    EngineHost reference(quavelLogFile(quavelDataFolder()));
    reference.init(44100, kBlock);
    reference.setActive(true);
    reference.setMasteringOn(false);
    reference.setMidiMode(2);
    reference.setVoiceCount(2);

    const int positions[] = { 0, 1, 200, 300, 511 };
    std::vector<float> mono(kBlock), left(kBlock), right(kBlock);
    juce::AudioBuffer<float> buffer(2, kBlock);
    int sample = 0;
    bool on = false;
    for (int b = 0; b < 60; ++b)
    {
        for (int i = 0; i < kBlock; ++i, ++sample)
            mono[static_cast<size_t>(i)] = 0.3f * std::sin(2.0f * 3.14159265f * 196.0f * sample / 44100.0f);
        const int at = positions[b % 5];
        on = !on;
        juce::MidiBuffer midi;
        midi.addEvent(on ? juce::MidiMessage::noteOn(1, 64, 0.8f) : juce::MidiMessage::noteOff(1, 64), at);
        buffer.copyFrom(0, 0, mono.data(), kBlock);
        buffer.copyFrom(1, 0, mono.data(), kBlock);
        processor->processBlock(buffer, midi);

        std::vector<float> input = mono;
        reference.process(input.data(), left.data(), right.data(), at, false);
        const int32_t note = 64;
        const int32_t velocity = juce::MidiMessage::floatValueToMidiByte(0.8f);
        reference.setHeldNotes(&note, &velocity, on ? 1 : 0);
        reference.process(input.data() + at, left.data() + at, right.data() + at, kBlock - at, false);
        for (int i = 0; i < kBlock; ++i)
            ASSERT_EQ(buffer.getSample(0, i), left[static_cast<size_t>(i)]) << "block " << b << " sample " << i;
    }
}

// The sung G3 goes out as a note on channel 1, and the note that sounds is
// ended at the block where the plug-in is bypassed, reset, re-prepared or
// the transport jumps; a voice that goes on sounds a new note once it has
// held again. When the singing stops, the note-off lines up with the output
// audio (the latency after the input's end).
TEST_F(ProcessorTest, SungNotesGoOutAndEndWhereTheHostInterrupts)
{
    constexpr int kBlock = 512;
    constexpr int kRate = 44100;
    constexpr int kG3 = 55;
    enum class Interruption
    {
        none,
        bypass,
        jump,
        reset,
        prepare,
    };
    const struct
    {
        const char* name;
        Interruption interruption;
    } cases[] = { { "singing stops", Interruption::none },
                  { "bypass", Interruption::bypass },
                  { "transport jump", Interruption::jump },
                  { "reset", Interruption::reset },
                  { "release and prepare", Interruption::prepare } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        processor = std::make_unique<QuavelAudioProcessor>();
        ManualPlayHead playHead;
        playHead.playing = true;
        playHead.samples = 0;
        processor->setPlayHead(&playHead);
        processor->prepareToPlay(kRate, kBlock);
        juce::AudioBuffer<float> buffer(2, kBlock);
        long long sample = 0;
        const long long singingEnds = 60 * kBlock + 100;
        // One block; the events it sent, as (position in the whole output, status, note).
        const auto block = [&]() {
            for (int i = 0; i < kBlock; ++i)
            {
                const long long t = sample + i;
                const float x = t < singingEnds ? 0.3f * std::sin(2.0f * 3.14159265f * 196.0f * static_cast<float>(t) / kRate)
                                                : 0.0f;
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            juce::MidiBuffer midi;
            midi.addEvent(juce::MidiMessage::noteOn(1, 72, 0.5f), 10);
            processor->processBlock(buffer, midi);
            std::vector<std::tuple<long long, bool, int>> events;
            for (const auto metadata : midi)
            {
                const auto message = metadata.getMessage();
                EXPECT_EQ(message.getChannel(), 1);
                EXPECT_TRUE(message.isNoteOnOrOff());
                events.emplace_back(sample + metadata.samplePosition, message.isNoteOn(), message.getNoteNumber());
            }
            sample += kBlock;
            playHead.samples += kBlock;
            return events;
        };
        // The note starts in the first blocks of singing.
        long long onAt = -1;
        for (int b = 0; b < 20 && onAt < 0; ++b)
            for (const auto& [at, on, note] : block())
            {
                EXPECT_TRUE(on);
                EXPECT_EQ(note, kG3);
                onAt = at;
            }
        ASSERT_GE(onAt, 0) << "no note-on";
        for (int b = 0; b < 10; ++b)
            EXPECT_TRUE(block().empty());

        switch (c.interruption)
        {
            case Interruption::none:
                break;
            case Interruption::bypass:
                processor->getBypassParameter()->setValueNotifyingHost(1.0f);
                break;
            case Interruption::jump:
                playHead.samples += 10 * kBlock;
                break;
            case Interruption::reset:
                processor->reset();
                break;
            case Interruption::prepare:
                processor->releaseResources();
                processor->prepareToPlay(kRate, kBlock);
                break;
        }
        if (c.interruption == Interruption::none)
        {
            // The input's end comes out latency samples later.
            std::vector<std::tuple<long long, bool, int>> events;
            while (sample < singingEnds + 20 * kBlock && events.empty())
                events = block();
            ASSERT_EQ(events.size(), 1u);
            EXPECT_FALSE(std::get<1>(events[0]));
            EXPECT_NEAR(static_cast<double>(std::get<0>(events[0]) - (singingEnds + processor->getLatencySamples())) / kRate,
                        0.0, 0.03);
            continue;
        }
        const long long interruptedAt = sample;
        const auto interrupted = block();
        ASSERT_EQ(interrupted.size(), 1u);
        EXPECT_EQ(interrupted[0], std::make_tuple(interruptedAt, false, kG3));
        if (c.interruption == Interruption::bypass)
        {
            for (int b = 0; b < 20; ++b)
                EXPECT_TRUE(block().empty());
            processor->getBypassParameter()->setValueNotifyingHost(0.0f);
        }
        // Singing on: a new note once it has held.
        std::vector<std::tuple<long long, bool, int>> again;
        for (int b = 0; b < 20 && again.empty(); ++b)
            again = block();
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(std::get<1>(again[0]), true);
        EXPECT_EQ(std::get<2>(again[0]), kG3);
    }
    processor->setPlayHead(nullptr);
}
