// The window's life beside a running plug-in: opened and closed while audio
// runs and "redrawGui" arrives from other threads, messages arriving after it
// closed, and opening it never changing the plug-in's state.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "plugin/BuiltinPresets.h"

namespace
{
// The presets folder under this path feeds the editor built for the factory load below.
const juce::File kResources(QUAVEL_RESOURCES_DIR);

// The caller owns the window, and resetting the pointer closes it.
std::unique_ptr<juce::AudioProcessorEditor> openWindow(QuavelAudioProcessor& processor)
{
    return std::unique_ptr<juce::AudioProcessorEditor>(processor.createEditorIfNeeded());
}

TEST(EditorLifecycle, OpenAndCloseFiftyTimesWhileAudioRunsAndRedrawsArrive)
{
    auto processor = makePreparedProcessor();
    MessageBus& bus = processor->messageBus();
    // No window has been opened yet, so nothing is listening on the bus.
    ASSERT_EQ(bus.listenerCount(), 0u);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::atomic<bool> finite { true };
    // A 220 Hz sine goes in on the left. The right channel is cleared each block because
    // processBlock writes both channels. Every output sample is checked to be finite.
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (!stop.load())
        {
            for (int i = 0; i < 512; ++i, phase += 2.0 * M_PI * 220.0 / 44100.0)
                buffer.setSample(0, i, static_cast<float>(0.3 * std::sin(phase)));
            buffer.clear(1, 0, 512);
            processor->processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    if (!std::isfinite(buffer.getSample(c, i)))
                        finite = false;
            ++blocks;
        }
    });
    // Posts a redraw about every millisecond, from outside the message thread, for the whole test.
    std::thread poster([&] {
        while (!stop.load())
        {
            bus.post("redrawGui", nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    for (int round = 0; round < 50; ++round)
    {
        auto window = openWindow(*processor);
        ASSERT_NE(window, nullptr);
        // Each open window adds exactly one bus listener, and closing it at reset must remove that
        // listener again.
        EXPECT_EQ(bus.listenerCount(), 1u);
        auto* editor = dynamic_cast<PluginEditor*>(window.get());
        ASSERT_NE(editor, nullptr);
        // A person at work while it is open.
        editor->getSimplePage().getStrengthKnob().setValue(0.3 + 0.01 * round, juce::sendNotificationSync);
        // The key index cycles through 0 to 11.
        editor->getSimplePage().getKeyCombo().setSelectedItemIndex(round % 12, juce::sendNotificationSync);
        // The preset changes on rounds 0, 10, 20, 30 and 40, giving ids 1 to 5.
        if (round % 10 == 0)
            editor->getSimplePage().getPresetCombo().setSelectedId(1 + round / 10, juce::sendNotificationSync);
        // Pumping lets the redraws queued by the poster reach the open window before it closes.
        pumpMessages(10);
        window.reset();
        EXPECT_EQ(bus.listenerCount(), 0u) << "round " << round;
        // Redraws queued for the closed window reach no one.
        pumpMessages(2);
    }

    // Both threads are stopped and joined before the final counts are checked. Otherwise a late
    // post could still be in flight.
    stop = true;
    audio.join();
    poster.join();
    // Drains the redraws queued after the last window closed.
    pumpMessages();
    EXPECT_EQ(bus.listenerCount(), 0u);
    EXPECT_EQ(processor->getActiveEditor(), nullptr);
    // Checks that audio actually ran while the windows came and went.
    EXPECT_GT(blocks.load(), 0);
    EXPECT_TRUE(finite.load());
}

TEST(EditorLifecycle, RedrawAfterTheWindowClosedReachesNoOne)
{
    auto processor = makePreparedProcessor();
    // The window is opened and closed at once, so nothing should remain registered.
    openWindow(*processor).reset();
    EXPECT_EQ(processor->messageBus().listenerCount(), 0u);

    // A new sample rate posts "redrawGui" from the host's thread.
    std::thread host([&] {
        // These rate-change calls run on a thread other than the message thread.
        processor->setRateAndBufferSizeDetails(48000.0, 256);
        processor->prepareToPlay(48000.0, 256);
    });
    host.join();
    // Exactly one redraw is queued while no window exists, and pumping must deliver it without
    // error.
    EXPECT_EQ(processor->messageBus().pendingCount(), 1u);
    pumpMessages();
    EXPECT_EQ(processor->messageBus().pendingCount(), 0u);

    // The next window registers again and is refreshed by the next one.
    auto window = openWindow(*processor);
    auto* editor = dynamic_cast<PluginEditor*>(window.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(processor->messageBus().listenerCount(), 1u);
    // The index is changed without notifying any window, so only the redraw posted next can make
    // the combo show the new preset.
    processor->engineHost().setPresetSelectionIndex(4);
    // The redraw is posted from another thread, as a host would do.
    std::thread poster([&] { processor->messageBus().post("redrawGui", nullptr); });
    poster.join();
    pumpMessages();
    EXPECT_EQ(editor->getSimplePage().getPresetCombo().getText(), "Alien Warlord");
}

TEST(EditorLifecycle, ReopeningTheWindowAfterAFactoryLoadLeavesTheSoundAlone)
{
    // Two plug-ins in the same state ("2% Helium", whose mastering sections
    // are not the bypass presets); one has its window closed and opened
    // again before both play the same input.
    auto a = makePreparedProcessor();
    auto b = makePreparedProcessor();
    // Each processor gets its own short-lived editor, destroyed at the end of each pass, to load
    // the same factory item.
    for (QuavelAudioProcessor* p : { a.get(), b.get() })
    {
        PluginEditor editor(*p, std::make_unique<RecordingDialogs>(), kResources.getChildFile("presets"));
        // The menu result is factory item 14 plus the catalogue's result offset, in the form the
        // menu passes it.
        editor.menuItemSelected(14 + FactoryPresetCatalogue::kMenuResultOffset, 0);
    }
    // Only b's window is closed and opened again after the load.
    openWindow(*b).reset();

    juce::MidiBuffer midi;
    float worst = 0.0f;
    double phase = 0.0;
    for (int block = 0; block < 200; ++block)
    {
        // Both processors get fresh buffers holding the same input in every block.
        juce::AudioBuffer<float> left(2, 512), right(2, 512);
        for (int i = 0; i < 512; ++i, phase += 2.0 * M_PI * 196.0 / 44100.0)
        {
            // A 196 Hz tone plus a weaker partial at 3.1 times its phase.
            const float x = static_cast<float>(0.3 * std::sin(phase) + 0.1 * std::sin(3.1 * phase));
            left.setSample(0, i, x);
            right.setSample(0, i, x);
        }
        left.clear(1, 0, 512);
        right.clear(1, 0, 512);
        a->processBlock(left, midi);
        b->processBlock(right, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                worst = std::max(worst, std::abs(left.getSample(c, i) - right.getSample(c, i)));
    }
    // Sample-exact equality is required, with no tolerance.
    EXPECT_EQ(worst, 0.0f);
}

TEST(EditorLifecycle, OpeningTheWindowLeavesTheStateDocumentAlone)
{
    auto processor = makePreparedProcessor();
    EngineHost& host = processor->engineHost();

    // The shipped preset count is fixed at 43.
    const std::vector<ShippedPreset> presets = shippedPresets(host);
    ASSERT_EQ(presets.size(), 43u);

    for (const auto& preset : presets)
    {
        SCOPED_TRACE(preset.name);
        ASSERT_EQ(preset.load(), EngineHost::kLoadOk);
        // The state is captured after the load, before the window opens.
        const std::string before = host.stateDocument();
        ASSERT_FALSE(before.empty());
        auto window = openWindow(*processor);
        ASSERT_NE(window, nullptr);
        // A redraw is posted and pumped so that the window refreshes from the state while it is
        // open.
        processor->messageBus().post("redrawGui", nullptr);
        pumpMessages(5);
        // The state document is checked twice: once after the refresh and once after the window
        // closes.
        EXPECT_EQ(host.stateDocument(), before);
        window.reset();
        EXPECT_EQ(host.stateDocument(), before);
    }
}
} // namespace
