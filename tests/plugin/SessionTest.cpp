// What a session keeps: parameters read right after a restored state, the
// bypass in the state, every setting across a new buffer size or rate, and
// held MIDI notes released whenever the host interrupts.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plugin/BuiltinPresets.h"
#include "plugin/QuavelAudioProcessor.h"

namespace
{
// Sample rate for every prepare in these tests; the play head below also derives its quarter-note
// position from it.
constexpr int kRate = 44100;

// Reads the stored 0..1 value and maps it back through the parameter's range, so tests compare
// plain values such as a key of 2 or a strength of 0.4.
float parameterValue(QuavelAudioProcessor& p, HostParameter which)
{
    juce::RangedAudioParameter& parameter = p.hostParameter(which);
    return parameter.convertFrom0to1(parameter.getValue());
}

// Maps a plain value into 0..1 and sets it with notification, so the processor's listeners hear of
// the change, unlike the raw setValue used in the restore test.
void setParameter(QuavelAudioProcessor& p, HostParameter which, float value)
{
    juce::RangedAudioParameter& parameter = p.hostParameter(which);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}

// Runs f on a thread of its own, as a host's worker or audio thread (not the
// message thread).
void onOtherThread(const std::function<void()>& f)
{
    // Joining before returning makes the thread's writes, such as the saved state string, visible
    // to the caller, and its EXPECTs finish before the next step.
    std::thread thread(f);
    thread.join();
}

// Every channel gets the same quiet sine, 0.2 * sin(0.03 * i); with channels at 0 or n at 0 the
// processor gets a block with no channels or no samples. The MIDI buffer is passed by reference,
// so whatever the processor leaves in it stays with the caller.
void processBlock(QuavelAudioProcessor& p, int n, juce::MidiBuffer& midi, int channels = 2)
{
    juce::AudioBuffer<float> buffer(channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            buffer.setSample(c, i, 0.2f * std::sin(0.03f * static_cast<float>(i)));
    p.processBlock(buffer, midi);
}

// One block of n samples with no MIDI events.
void processBlock(QuavelAudioProcessor& p, int n = 512)
{
    juce::MidiBuffer midi;
    processBlock(p, n, midi);
}

// Every host parameter away from its default, twice over.
struct ParameterValues
{
    // Indexed in HostParameter order; the engine checks in the restore test read index 0 as
    // strength, 1 as key, 2 as scale, 3 as mastering, 4 as MIDI mode and 5 as low latency.
    float values[kHostParameterCount];
};
// The two sets differ in every entry, so restoring either one over the other shows that each
// parameter moved.
const ParameterValues kFirst { { 0.35f, 9.0f, 5.0f, 1.0f, 2.0f, 1.0f, 1.0f } };
const ParameterValues kSecond { { 0.6f, 2.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f } };

// Unlike a play head that can stay silent, this one always reports, and it derives its position
// from samples alone, so a test moves both time and ppq by changing samples.
class ManualPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setTimeInSamples(samples);
        // Two quarter notes a second: samples of 44100 give a ppq of 2.0, which matches the 120
        // bpm reported.
        info.setPpqPosition(static_cast<double>(samples) / kRate * 2.0);
        info.setBpm(120.0);
        return info;
    }
    bool playing = true;
    juce::int64 samples = 0;
};
} // namespace

// A host that restores a session reads the parameters at once, on whatever
// thread restored it, with no block in between (the validators do): every
// parameter reads the restored value, the engine holds it, and values set on
// another thread just before saving are in the state.
TEST(SessionTest, EveryParameterReadsTheRestoredValueWhenSetStateReturns)
{
    // Each pass saves one set and restores it over a processor holding the other set, so both
    // directions are covered.
    for (const auto& [saved, other] : { std::pair { kFirst, kSecond }, std::pair { kSecond, kFirst } })
    {
        std::string state;
        {
            // The source lives only in this scope; only its state string outlives it.
            QuavelAudioProcessor source;
            source.prepareToPlay(kRate, 512);
            // Setting the values and saving on the same non-message thread checks that values set
            // there just before saving end up in the state.
            onOtherThread([&] {
                for (int i = 0; i < kHostParameterCount; ++i)
                    setParameter(source, static_cast<HostParameter>(i), saved.values[i]);
                juce::MemoryBlock block;
                source.getStateInformation(block);
                state = block.toString().toStdString();
            });
        }
        QuavelAudioProcessor restored;
        restored.prepareToPlay(kRate, 512);
        for (int i = 0; i < kHostParameterCount; ++i)
            setParameter(restored, static_cast<HostParameter>(i), other.values[i]);
        // A block lets the other values reach the engine first, so a restore that changed nothing
        // would fail the engine checks.
        processBlock(restored);
        // A host may also write values without telling the listeners.
        for (const HostParameterInfo& row : kHostParameters)
        {
            juce::RangedAudioParameter& parameter = restored.hostParameter(row.parameter);
            // setValue skips the listeners, so the restore must take effect even when the
            // processor was never told of these writes.
            parameter.setValue(parameter.convertTo0to1(row.defaultValue));
        }
        // The values are read on the restoring thread right after setStateInformation returns,
        // with no block in between.
        onOtherThread([&] {
            restored.setStateInformation(state.data(), static_cast<int>(state.size()));
            for (int i = 0; i < kHostParameterCount; ++i)
                EXPECT_FLOAT_EQ(parameterValue(restored, static_cast<HostParameter>(i)), saved.values[i])
                    << kHostParameters[i].id;
        });
        EngineHost& host = restored.engineHost();
        // The engine host already holds the restored values before any block runs.
        EXPECT_FLOAT_EQ(host.getCorrectionStrength(), saved.values[0]);
        EXPECT_EQ(host.getTonic(), static_cast<int>(saved.values[1]));
        EXPECT_EQ(host.getScaleIndex(), static_cast<int>(saved.values[2]));
        EXPECT_EQ(host.getMasteringOn(), saved.values[3] == 1.0f);
        EXPECT_EQ(host.getMidiMode(), static_cast<int>(saved.values[4]));
        EXPECT_EQ(host.getLowLatency(), saved.values[5] == 1.0f);
        // These are the full and live latencies at 44100 Hz.
        EXPECT_EQ(restored.getLatencySamples(), saved.values[5] == 1.0f ? 256 : 1024);
        // The first block after it runs with the restored key in the engine.
        processBlock(restored);
        // The engine is read under its lock; the guard holds it until the end of this loop pass.
        std::lock_guard<std::mutex> engine(host.engineLock());
        EXPECT_EQ(engineGetKey(host.engine()), static_cast<int>(saved.values[1]));
        EXPECT_EQ(engineGetLiveMode(host.engine()), saved.values[5] == 1.0f ? 1 : 0);
    }
}

// The bypass travels in the state ("bypass"); a state saved before it
// existed restores it off.
TEST(SessionTest, BypassSurvivesAStateRoundTrip)
{
    const struct
    {
        const char* name;
        bool savedOn;
        bool keyRemoved;
        bool restoredOn;
    } cases[] = {
        { "saved on", true, false, true },
        { "saved off", false, false, false },
        { "older state without it", true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QuavelAudioProcessor source;
        source.prepareToPlay(kRate, 512);
        *dynamic_cast<juce::AudioParameterBool*>(source.getBypassParameter()) = c.savedOn;
        juce::MemoryBlock block;
        source.getStateInformation(block);
        auto document = nlohmann::json::parse(block.toString().toStdString());
        EXPECT_EQ(document.at("bypass"), c.savedOn ? 1 : 0);
        // Dropping the key imitates an older state; the saved-on source must still restore as off.
        if (c.keyRemoved)
            document.erase("bypass");
        const std::string text = document.dump();

        QuavelAudioProcessor restored;
        restored.prepareToPlay(kRate, 512);
        *dynamic_cast<juce::AudioParameterBool*>(restored.getBypassParameter()) = !c.restoredOn;
        restored.setStateInformation(text.data(), static_cast<int>(text.size()));
        EXPECT_EQ(restored.getBypassParameter()->getValue() >= 0.5f, c.restoredOn);
    }
}

// A new buffer size or sample rate keeps the preset, its edits, the key,
// scale, strength, modes and switches; a new block size alone keeps the
// engine itself.
TEST(SessionTest, BufferSizeAndRateChangesKeepEverySetting)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<double, int>> prepares;
    } cases[] = {
        { "block sizes", { { 44100.0, 512 }, { 44100.0, 256 }, { 44100.0, 2048 } } },
        { "sample rates", { { 44100.0, 512 }, { 48000.0, 512 }, { 96000.0, 512 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QuavelAudioProcessor p;
        p.prepareToPlay(c.prepares[0].first, c.prepares[0].second);
        EngineHost& host = p.engineHost();
        // A built-in preset puts a preset name and its settings into the state, which every later
        // prepare must keep.
        const BuiltinPreset* preset = builtinPresetByName("Big Chorus");
        ASSERT_NE(preset, nullptr);
        ASSERT_EQ(host.loadPresetText(preset->text), EngineHost::kLoadOk);
        setParameter(p, HostParameter::key, 2.0f);
        setParameter(p, HostParameter::scale, 1.0f);
        setParameter(p, HostParameter::strength, 0.4f);
        setParameter(p, HostParameter::midiMode, 2.0f);
        setParameter(p, HostParameter::lowLatency, 1.0f);
        setParameter(p, HostParameter::mastering, 1.0f);
        p.syncParameters();
        // Editing voice 0 after the load checks that edits made on top of the preset survive as
        // well.
        VoiceSettings voice {};
        ASSERT_TRUE(host.readVoiceSettings(0, voice));
        voice.vibratoAmplitude = 0.37f;
        voice.formantMul = 1.21f;
        host.setVoiceSettings(0, voice);
        // A block so the synced parameters and edits are in force before the state is taken.
        processBlock(p, c.prepares[0].second);

        juce::MemoryBlock before;
        p.getStateInformation(before);
        const std::string name = host.currentPresetName();
        // Each later prepare is compared with the state taken before the first change, not with
        // the previous step.
        for (size_t k = 1; k < c.prepares.size(); ++k)
        {
            const auto [rate, block] = c.prepares[k];
            SCOPED_TRACE(rate);
            SCOPED_TRACE(block);
            // Kept to check that a prepare at an unchanged rate reuses the same engine object.
            const VoiceEngine* engineBefore = host.engine();
            p.releaseResources();
            p.prepareToPlay(rate, block);
            // Only a same-rate step is checked for reuse; a rate change may build a new engine.
            if (rate == c.prepares[k - 1].first)
            {
                EXPECT_EQ(host.engine(), engineBefore) << "a new block size alone rebuilds nothing";
            }
            processBlock(p, block);

            juce::MemoryBlock after;
            p.getStateInformation(after);
            // Parsed JSON is compared, so key order and formatting in the text do not matter.
            EXPECT_EQ(nlohmann::json::parse(after.toString().toStdString()),
                      nlohmann::json::parse(before.toString().toStdString()));
            EXPECT_EQ(host.currentPresetName(), name);
            EXPECT_EQ(parameterValue(p, HostParameter::key), 2.0f);
            EXPECT_EQ(parameterValue(p, HostParameter::scale), 1.0f);
            EXPECT_FLOAT_EQ(parameterValue(p, HostParameter::strength), 0.4f);
            EXPECT_EQ(parameterValue(p, HostParameter::midiMode), 2.0f);
            EXPECT_EQ(parameterValue(p, HostParameter::lowLatency), 1.0f);
            EXPECT_EQ(parameterValue(p, HostParameter::mastering), 1.0f);
            VoiceSettings now {};
            ASSERT_TRUE(host.readVoiceSettings(0, now));
            EXPECT_FLOAT_EQ(now.vibratoAmplitude, 0.37f);
            EXPECT_FLOAT_EQ(now.formantMul, 1.21f);
            std::lock_guard<std::mutex> engine(host.engineLock());
            EXPECT_EQ(engineGetKey(host.engine()), 2);
            EXPECT_EQ(engineGetLiveMode(host.engine()), 1);
            EXPECT_EQ(engineGetMidiMode(host.engine()), 2);
            // The reported latency must equal the engine's figure for the current config in live
            // mode (1).
            EXPECT_EQ(p.getLatencySamples(), engineLatencyFor(host.config(), 1));
        }
    }
}

// A note held on the MIDI input is released by whatever interrupts the
// host's playing; the window's strip shows what the engine holds. Events in
// a block without samples or channels still count.
TEST(SessionTest, HeldNotesNeverStick)
{
    constexpr int kNote = 60;
    enum class Then
    {
        reset,
        releaseAndPrepare,
        prepareAgain,
        transportStop,
        transportJump,
        allNotesOff,
        allSoundOff,
        noteOffInEmptyBlock,
        noteOffWithoutChannels,
    };
    const struct
    {
        const char* name;
        Then then;
    } cases[] = {
        { "reset", Then::reset },
        { "release and prepare", Then::releaseAndPrepare },
        { "prepare with the same settings", Then::prepareAgain },
        { "transport stop", Then::transportStop },
        { "transport jump", Then::transportJump },
        { "All Notes Off", Then::allNotesOff },
        { "All Sound Off", Then::allSoundOff },
        { "note-off in a block of no samples", Then::noteOffInEmptyBlock },
        { "note-off in a block of no channels", Then::noteOffWithoutChannels },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QuavelAudioProcessor p;
        ManualPlayHead playHead;
        p.setPlayHead(&playHead);
        p.prepareToPlay(kRate, 512);
        // Set directly on the engine host rather than through the host parameter.
        p.engineHost().setMidiMode(2);
        // Each block advances the play head by its length, so steady playback is never read as a
        // jump; the MIDI buffer is taken by value, so each block gets its own copy.
        const auto block = [&](juce::MidiBuffer midi, int n = 512, int channels = 2) {
            processBlock(p, n, midi, channels);
            playHead.samples += n;
        };
        {
            juce::MidiBuffer on;
            on.addEvent(juce::MidiMessage::noteOn(1, kNote, 0.8f), 100);
            block(on);
        }
        // The note-on at sample 100 is already held when that block returns.
        ASSERT_TRUE(p.engineHost().heldNoteSet().test(kNote)) << "the strip shows the held note";
        // An empty block keeps the note held, so its later release can only come from the case
        // under test.
        block({});
        ASSERT_TRUE(p.engineHost().heldNoteSet().test(kNote));

        juce::MidiBuffer midi;
        switch (c.then)
        {
        case Then::reset:
            p.reset();
            break;
        case Then::releaseAndPrepare:
            p.releaseResources();
            p.prepareToPlay(kRate, 512);
            break;
        case Then::prepareAgain:
            p.prepareToPlay(kRate, 512);
            break;
        case Then::transportStop:
            playHead.playing = false;
            break;
        case Then::transportJump:
            // The play head moves a second beyond where the blocks left it, which the processor
            // sees as a jump.
            playHead.samples += 44100;
            break;
        case Then::allNotesOff:
            midi.addEvent(juce::MidiMessage::allNotesOff(1), 10);
            break;
        case Then::allSoundOff:
            midi.addEvent(juce::MidiMessage::allSoundOff(1), 10);
            break;
        // The note-off is sent in a block of zero samples or zero channels; the ordinary block
        // that follows must then show nothing held.
        case Then::noteOffInEmptyBlock:
        case Then::noteOffWithoutChannels:
        {
            juce::MidiBuffer off;
            off.addEvent(juce::MidiMessage::noteOff(1, kNote), 0);
            if (c.then == Then::noteOffInEmptyBlock)
                block(off, 0);
            else
                block(off, 512, 0);
            break;
        }
        }
        // For the All Notes Off and All Sound Off cases this block carries the message at sample
        // 10; for the others it is empty.
        block(midi);
        EXPECT_FALSE(p.engineHost().heldNoteSet().test(kNote));
        // any() also rules out another note left held after the release.
        EXPECT_FALSE(p.engineHost().heldNoteSet().any());
    }

    // A note pressed in a block of no samples is held from the next block on.
    QuavelAudioProcessor p;
    p.prepareToPlay(kRate, 512);
    juce::MidiBuffer on;
    on.addEvent(juce::MidiMessage::noteOn(1, kNote, 0.8f), 0);
    // A note-on in a zero-sample block is checked only after the following full block.
    processBlock(p, 0, on);
    processBlock(p);
    EXPECT_TRUE(p.engineHost().heldNoteSet().test(kNote));
}
