// The audio path must not touch the heap: calls into the allocator are
// counted (tests/support) while blocks run.
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/PluginEditor.h"
#include "plugin/BuiltinPresets.h"
#include "plugin/DataFolder.h"
#include "plugin/QuavelAudioProcessor.h"
#include "AllocationCounter.h"
#include "TestSupport.h"

namespace
{
using quavel::test::AllocationCount;

// Process a signal that makes the engine work (voiced, then silent).
std::vector<float> voiced(int n, double rate)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 196.0 * i / rate));
    return x;
}

TEST(HostAllocation, CounterSeesHeapCalls)
{
    EXPECT_TRUE(quavel::test::allocationCounterSeesCalls());
}

TEST(HostAllocation, EngineHostProcessDoesNotTouchTheHeap)
{
    struct Case
    {
        int rate;
        int block;
    };
    // The second row has no engine (half-gain path); the third slices host
    // blocks longer than the engine accepts.
    const Case cases[] = { { 44100, 512 }, { 37800, 512 }, { 48000, 6000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        EngineHost host(quavelLogFile(quavelDataFolder()));
        host.init(c.rate, c.block);
        host.setMasteringOn(false);
        std::vector<float> mono = voiced(c.block, c.rate);
        std::vector<float> left(static_cast<size_t>(c.block));
        std::vector<float> right(static_cast<size_t>(c.block));
        AllocationCount counting;
        for (int b = 0; b < 200; ++b)
        {
            host.syncTransport(static_cast<float>(b) * 0.25f, 120.0f);
            host.process(mono.data(), left.data(), right.data(), c.block);
        }
        counting.stop();
        EXPECT_EQ(counting.total(), 0);
    }
}

TEST(HostAllocation, ProcessorProcessBlockDoesNotTouchTheHeap)
{
    // Without MIDI, and with notes pressed and released inside the blocks
    // (which splits them) in each MIDI mode, and with host automation of
    // strength, key and the mastering switch before every block; the sung G3
    // goes out as a note in every case, in the buffer the host handed over.
    const struct
    {
        const char* name;
        int midiMode;
        bool events;
        bool automated;
    } cases[] = { { "no MIDI", 0, false, false },
                  { "off", 0, true, false },
                  { "target notes", 1, true, false },
                  { "harmony", 2, true, false },
                  { "automated", 0, false, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QuavelAudioProcessor processor;
        processor.prepareToPlay(44100.0, 512);
        processor.engineHost().setMidiMode(c.midiMode);
        processor.engineHost().setVoiceCount(3);
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer input;
        if (c.events)
        {
            input.addEvent(juce::MidiMessage::noteOn(1, 60, 0.9f), 0);
            input.addEvent(juce::MidiMessage::noteOn(1, 64, 0.5f), 130);
            input.addEvent(juce::MidiMessage::noteOn(2, 67, 0.7f), 130);
            input.addEvent(juce::MidiMessage::noteOff(1, 60), 300);
            input.addEvent(juce::MidiMessage::noteOff(1, 64), 511);
            input.addEvent(juce::MidiMessage::allNotesOff(1), 511);
        }
        // A host's buffer, sized ahead as the framework's wrappers do and
        // refilled with the input's events for every block.
        juce::MidiBuffer midi;
        midi.ensureSize(2048);
        const auto x = voiced(200 * 512, 44100.0);
        int noteOns = 0, otherEvents = 0;
        AllocationCount counting;
        for (int b = 0; b < 200; ++b)
        {
            buffer.copyFrom(0, 0, x.data() + b * 512, 512);
            buffer.copyFrom(1, 0, x.data() + b * 512, 512);
            midi.clear();
            midi.addEvents(input, 0, -1, 0);
            if (c.automated)
            {
                // The values of a key that keeps the sung note a G.
                processor.hostParameter(HostParameter::strength).setValueNotifyingHost(0.5f + 0.002f * static_cast<float>(b));
                processor.hostParameter(HostParameter::key).setValueNotifyingHost(b % 2 == 0 ? 0.0f : 1.0f / 11.0f);
                processor.hostParameter(HostParameter::mastering).setValueNotifyingHost(b % 20 < 10 ? 0.0f : 1.0f);
            }
            processor.processBlock(buffer, midi);
            for (const auto metadata : midi)
            {
                const auto message = metadata.getMessage();
                if (message.isNoteOn() && message.getNoteNumber() == 55 && message.getChannel() == 1)
                    ++noteOns;
                else
                    ++otherEvents;
            }
        }
        counting.stop();
        EXPECT_EQ(counting.total(), 0);
        EXPECT_EQ(noteOns, 1);
        EXPECT_EQ(otherEvents, 0);
    }
}

// The window open on the simple page and then the Harmony tab, its pitch
// views reading the hop records and painting between the blocks: the blocks
// still touch no heap (the records go into a ring made with the host).
TEST(HostAllocation, ProcessingWithThePitchViewOpenDoesNotTouchTheHeap)
{
    QuavelAudioProcessor processor;
    processor.setRateAndBufferSizeDetails(44100.0, 512);
    processor.prepareToPlay(44100.0, 512);
    processor.engineHost().loadPresetText(builtinPresetByItem(4)->text);  // Big Chorus: seven voices' targets
    std::unique_ptr<juce::AudioProcessorEditor> window(processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<PluginEditor*>(window.get());
    ASSERT_NE(editor, nullptr);
    PitchView* views[] = { &editor->getSimplePage().getPitchView(), &editor->getFullEditor().harmony.pitchView };

    juce::AudioBuffer<float> buffer(2, 512);
    // A host's MIDI buffer, sized ahead (the sung notes go out in it).
    juce::MidiBuffer midi;
    midi.ensureSize(2048);
    const auto x = voiced(300 * 512, 44100.0);
    long heapCalls = 0;
    for (int b = 0; b < 300; ++b)
    {
        if (b == 150)
            editor->showFullEditor(true);
        PitchView& view = *views[b < 150 ? 0 : 1];
        buffer.copyFrom(0, 0, x.data() + b * 512, 512);
        buffer.copyFrom(1, 0, x.data() + b * 512, 512);
        midi.clear();
        {
            AllocationCount counting;
            processor.processBlock(buffer, midi);
            counting.stop();
            heapCalls += counting.total();
        }
        view.poll();
        if (b % 5 == 0)
            (void)view.createComponentSnapshot(view.getLocalBounds());
    }
    EXPECT_EQ(heapCalls, 0);
    // The views did read what the blocks wrote.
    for (PitchView* view : views)
    {
        ASSERT_NE(view->latest(), nullptr);
        EXPECT_TRUE(view->latest()->voiced);
        EXPECT_NEAR(view->latest()->sungNote, 55.0f, 0.2f);  // the 196 Hz signal: G3
    }
}

TEST(HostAllocation, TakingOverQueuedChangesDoesNotTouchTheHeap)
{
    // Audio runs on a thread of its own. A preset load (parsed on a loader
    // thread, which then waits) and the editor's changes are queued while it
    // runs; the block that takes all of them over is counted.
    EngineHost host(quavelLogFile(quavelDataFolder()));
    host.init(44100, 512);
    AudioThread audio;
    audio.block(host);

    const std::string preset = [] {
        auto doc = nlohmann::json::parse(builtinPresetByItem(4)->text);
        doc["presetSelectionIndex"] = 3;
        doc["mastering_reverb"]["preset_idx"] = 4;
        return doc.dump();
    }();
    std::atomic<int> result { -1 };
    std::atomic<bool> release { false };
    std::thread loader([&] {
        result = host.loadPresetText(preset);
        // Stays quiet until the counted block is over.
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // The loader has parsed its preset once the commit is queued.
    while (host.queuedChangeCount() == 0 && result.load() == -1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host.setKey(5);
    host.setScale(6);
    host.setCorrectionStrength(0.4f);
    host.setTempo(101);
    host.setLimiterOn(false);
    host.setHarmonySlot(0, 2, 1.0f);
    host.applyBusSettings();
    host.applyDelaySettings();
    host.setMasteringOn(true);
    // The full editor's record edits.
    VoiceSettings voice {};
    BusSettings bus {};
    EngineHost::DelaySettings delay {};
    EngineHost::MasteringRecords mastering {};
    ASSERT_TRUE(host.readVoiceSettings(7, voice) && host.readBusSettings(1, bus) && host.readDelaySettings(delay)
                && host.readMasteringRecords(mastering));
    voice.formantMul = 1.25f;
    bus.distortionOn = 1;
    delay.crossoverFB = 0.45f;
    mastering.eq.band3_gain = -3.0f;
    host.setVoiceSettings(7, voice);
    host.setBusSettings(1, bus);
    host.setDelaySettings(delay);
    host.setMasteringRecords(mastering);

    // Nothing may have been applied before the counted block (a machine
    // stalled for longer than audio counts as running would let the loader
    // apply its preset itself).
    const bool allQueued = host.queuedChangeCount() == 14;
    std::vector<float> mono = voiced(512, 44100.0);
    std::vector<float> left(512), right(512);
    long total = -1;
    audio.run([&] {
        AllocationCount counting;
        host.process(mono.data(), left.data(), right.data(), 512);
        counting.stop();
        total = counting.total();
    });
    release = true;
    loader.join();
    if (!allQueued)
        GTEST_SKIP() << "the machine stalled: changes were applied before the counted block";
    EXPECT_EQ(result.load(), EngineHost::kLoadOk);
    EXPECT_EQ(total, 0);
    const EngineSettings* settings = engineGetSettingsConst(host.engine());
    EXPECT_EQ(settings->presetSelectionIndex, 3);
    EXPECT_EQ(engineGetKey(host.engine()), 5);
    EXPECT_EQ(engineGetScale(host.engine())->index, 6);
    EXPECT_EQ(engineGetTempo(host.engine()), 101);
    EXPECT_EQ(settings->voices[7].formantMul, 1.25f);
    EXPECT_EQ(settings->group2.distortionOn, 1);
    EXPECT_EQ(settings->crossoverFB, 0.45f);
    EXPECT_EQ(settings->eq.band3_gain, -3.0f);
}
} // namespace
