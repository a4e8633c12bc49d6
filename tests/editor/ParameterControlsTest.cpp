// The window's controls and the host parameters: a move sends the host a
// gesture and reaches the engine, automation moves the controls, and showing
// any page never changes the sound.
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EditorTestSupport.h"

namespace
{
// What a host learns from one parameter.
struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    // Value changes are ignored; only the begin and end of gestures are recorded.
    void parameterValueChanged(int, float) override {}
    // "B" marks a gesture start and "E" its end, so one complete user move logs "BE".
    void parameterGestureChanged(int, bool starting) override { gestures += starting ? "B" : "E"; }
    std::string gestures;
};

// Returns the slider's first Label child, the box a user types a value into, or nullptr if there
// is none.
juce::Label* valueBox(juce::Slider& slider)
{
    for (juce::Component* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

// getValue() is normalised to 0..1. convertFrom0to1 maps it back to the parameter's own range, so
// the key reads 4 rather than a fraction.
float valueOf(QuavelAudioProcessor& p, HostParameter which)
{
    juce::RangedAudioParameter& parameter = p.hostParameter(which);
    return parameter.convertFrom0to1(parameter.getValue());
}

// Reads the same quantity from the engine host as a float, with switches as 0 or 1 and indices
// cast, so one tolerance compares both sides.
float engineValue(QuavelAudioProcessor& p, HostParameter which)
{
    EngineHost& host = p.engineHost();
    switch (which)
    {
    case HostParameter::strength:
        return host.getCorrectionStrength();
    case HostParameter::key:
        return static_cast<float>(host.getTonic());
    case HostParameter::scale:
        return static_cast<float>(host.getScaleIndex());
    case HostParameter::mastering:
        return host.getMasteringOn() ? 1.0f : 0.0f;
    case HostParameter::midiMode:
        return static_cast<float>(host.getMidiMode());
    case HostParameter::lowLatency:
        return host.getLowLatency() ? 1.0f : 0.0f;
    case HostParameter::bypass:
        // Bypass has no engine reading here and falls through to -1, which no case expects.
        break;
    }
    return -1.0f;
}
} // namespace

TEST(ParameterControls, UserMovesSendGesturesAndReachTheEngine)
{
    struct Case
    {
        const char* name;
        HostParameter parameter;
        float value;
        std::function<void(PluginEditor&)> move;
    };
    // Each case pairs one user move on a control with the parameter it drives and the plain value
    // that parameter should then hold.
    const Case cases[] = {
        { "simple page key", HostParameter::key, 4.0f,
          [](PluginEditor& e) { e.getSimplePage().getKeyCombo().setSelectedItemIndex(4, juce::sendNotificationSync); } },
        { "simple page scale", HostParameter::scale, 2.0f,
          [](PluginEditor& e) {
              e.getSimplePage().getScaleCombo().setSelectedItemIndex(2, juce::sendNotificationSync);
          } },
        { "simple page knob, typed", HostParameter::strength, 0.42f,
          [](PluginEditor& e) {
              // The typed value goes through the slider's text box, the path a user takes when
              // typing instead of dragging.
              juce::Label* box = valueBox(e.getSimplePage().getStrengthKnob());
              ASSERT_NE(box, nullptr);
              box->setText("0.42", juce::sendNotificationSync);
          } },
        { "full editor key", HostParameter::key, 7.0f,
          [](PluginEditor& e) { e.getFullEditor().harmony.key.setSelectedItemIndex(7, juce::sendNotificationSync); } },
        { "full editor scale", HostParameter::scale, 3.0f,
          [](PluginEditor& e) {
              e.getFullEditor().harmony.scale.setSelectedItemIndex(3, juce::sendNotificationSync);
          } },
        { "full editor MIDI mode", HostParameter::midiMode, 2.0f,
          [](PluginEditor& e) {
              e.getFullEditor().harmony.midiMode.setSelectedItemIndex(2, juce::sendNotificationSync);
          } },
        { "mastering switch", HostParameter::mastering, 1.0f,
          [](PluginEditor& e) {
              e.getFullEditor().mastering.masteringOn.setToggleState(true, juce::sendNotificationSync);
          } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh processor and editor for each case, so an earlier move cannot leave its value
        // behind for the next one.
        auto processor = makePreparedProcessor();
        PluginEditor editor(*processor);
        ParameterLog log;
        // The listener is attached only around the move, so only that move's gestures are logged.
        processor->hostParameter(c.parameter).addListener(&log);
        c.move(editor);
        processor->hostParameter(c.parameter).removeListener(&log);
        EXPECT_EQ(log.gestures, "BE");
        EXPECT_NEAR(valueOf(*processor, c.parameter), c.value, 1e-6f);
        // In the engine host's view before any further block.
        EXPECT_NEAR(engineValue(*processor, c.parameter), c.value, 1e-6f);
    }
}

TEST(ParameterControls, AutomationMovesTheControlsWithoutGestures)
{
    auto processor = makePreparedProcessor();
    PluginEditor editor(*processor);
    ParameterLog log;
    // Every parameter is listened to, so a gesture from any of them would show up.
    for (int i = 0; i < kHostParameterCount; ++i)
        processor->hostParameter(static_cast<HostParameter>(i)).addListener(&log);
    // A host's automation arrives on its audio thread.
    std::thread audio([&] {
        const std::pair<HostParameter, float> points[] = { { HostParameter::key, 10.0f },
                                                           { HostParameter::scale, 6.0f },
                                                           { HostParameter::strength, 0.25f },
                                                           { HostParameter::mastering, 1.0f } };
        for (const auto& [which, value] : points)
        {
            juce::RangedAudioParameter& parameter = processor->hostParameter(which);
            // setValueNotifyingHost takes a normalised value, and convertTo0to1 maps a plain value
            // such as key 10 into it.
            parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
        }
        // The block they came with takes them to the engine.
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
    });
    // Joined before pumping, so every change is made before the message thread runs the editor's
    // updates.
    audio.join();
    // The controls follow on the message thread, so the pending messages are handled before the
    // controls are read.
    pumpMessages(100);
    EXPECT_EQ(editor.getSimplePage().getKeyCombo().getSelectedItemIndex(), 10);
    EXPECT_EQ(editor.getSimplePage().getScaleCombo().getSelectedItemIndex(), 6);
    EXPECT_NEAR(editor.getSimplePage().getStrengthKnob().getValue(), 0.25, 1e-6);
    EXPECT_EQ(editor.getFullEditor().harmony.key.getSelectedItemIndex(), 10);
    EXPECT_EQ(editor.getFullEditor().harmony.scale.getSelectedItemIndex(), 6);
    EXPECT_TRUE(editor.getFullEditor().mastering.masteringOn.getToggleState());
    // Automation moved the controls, yet no gesture reached the host.
    EXPECT_EQ(log.gestures, "");
    // The block has handed them to the engine.
    EXPECT_EQ(processor->engineHost().getTonic(), 10);
    EXPECT_TRUE(processor->engineHost().getMasteringOn());
    for (int i = 0; i < kHostParameterCount; ++i)
        processor->hostParameter(static_cast<HostParameter>(i)).removeListener(&log);
}

TEST(ParameterControls, ShowingAPageNeverChangesTheSound)
{
    // A preset with mastering records of its own, with the switch either way;
    // the window opens halfway through, on the simple page or on the full
    // editor's "Mastering" tab, and closes again.
    const BuiltinPreset* preset = builtinPresetByName("Alien Warlord");
    ASSERT_NE(preset, nullptr);
    // One second of samples at 44100 Hz.
    std::vector<float> input(static_cast<size_t>(44100));
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.4f * static_cast<float>(std::sin(2.0 * M_PI * 200.0 * static_cast<double>(i) / 44100.0));

    enum class View
    {
        none,
        simplePage,
        fullEditor
    };
    const auto render = [&](bool mastering, View view) {
        auto processor = makePreparedProcessor();
        EXPECT_EQ(processor->engineHost().loadPresetText(preset->text), EngineHost::kLoadOk);
        juce::RangedAudioParameter& masteringParameter = processor->hostParameter(HostParameter::mastering);
        // The switch is set after the preset has loaded, so each run uses the chosen mastering
        // state.
        masteringParameter.setValueNotifyingHost(mastering ? 1.0f : 0.0f);
        std::unique_ptr<PluginEditor> editor;
        std::vector<float> out;
        juce::MidiBuffer midi;
        // The input is fed in blocks of 512. 44100 = 86 x 512 + 68, so the last block holds 68
        // samples (see n below).
        for (size_t start = 0; start < input.size(); start += 512)
        {
            // The window opens at block 40 (sample 20480) and is closed at block 70 (sample
            // 35840), with audio running on both sides of it.
            if (start == 512 * 40 && view != View::none)
            {
                editor = std::make_unique<PluginEditor>(*processor);
                // Passing false shows the simple page; passing true shows the full editor.
                editor->showFullEditor(view == View::fullEditor);
                if (view == View::fullEditor)
                    editor->getFullEditor().setCurrentTabIndex(QuavelTabbedComponent::masteringTab);
                // Lets the editor finish what it queues on opening before the next block runs.
                pumpMessages();
            }
            // With View::none no editor was made, so reset() has nothing to close.
            if (start == 512 * 70)
                editor.reset();
            const int n = static_cast<int>(std::min<size_t>(512, input.size() - start));
            juce::AudioBuffer<float> buffer(2, n);
            // The same mono input goes to both channels; only channel 0 is collected.
            for (int ch = 0; ch < 2; ++ch)
                std::copy_n(input.begin() + static_cast<long>(start), n, buffer.getWritePointer(ch));
            processor->processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
        }
        // The editor remembers its page in the settings file: back to the
        // simple page for the next case.
        processor->appServices().setFullEditorShown(false);
        return out;
    };
    std::vector<float> unseen[2];
    for (const bool mastering : { false, true })
    {
        SCOPED_TRACE(mastering);
        // The run with no window is the reference for both window runs with the same switch
        // setting.
        unseen[mastering ? 1 : 0] = render(mastering, View::none);
        // Vectors are compared exactly, so every sample must match.
        EXPECT_EQ(render(mastering, View::simplePage), unseen[mastering ? 1 : 0]);
        EXPECT_EQ(render(mastering, View::fullEditor), unseen[mastering ? 1 : 0]);
    }
    // The switch itself is heard.
    EXPECT_NE(unseen[0], unseen[1]);
}
