// Shared by the full editor's tests: a prepared processor with its window on
// the full editor, and the moves a person makes on its controls (each
// control's own change callback runs, as for a mouse or keyboard edit).
#pragma once

#include <functional>
#include <memory>

#include "EditorTestSupport.h"
#include "plugin/BuiltinPresets.h"

inline void pickItem(juce::ComboBox& box, int index)
{
    box.setSelectedItemIndex(index, juce::sendNotificationSync);
}

inline void move(juce::Slider& slider, double value)
{
    slider.setValue(value, juce::sendNotificationSync);
}

// A text editor tells its listeners asynchronously: the message loop runs.
inline void typeInto(juce::TextEditor& editor, const juce::String& text)
{
    editor.setText(text, true);
    pumpMessages(5);
}

inline void click(juce::Button& button)
{
    button.triggerClick();
    pumpMessages(5);
}

// Every component below root (root excluded), depth first.
inline void forEachComponent(juce::Component& root, const std::function<void(juce::Component&)>& visit)
{
    for (int i = 0; i < root.getNumChildComponents(); ++i)
    {
        juce::Component& child = *root.getChildComponent(i);
        visit(child);
        forEachComponent(child, visit);
    }
}

// The five pages of the full editor, in tab order.
inline std::vector<juce::Component*> fullEditorPages(QuavelTabbedComponent& full)
{
    return { &full.harmony, &full.sequencer, &full.voices, &full.postFx, &full.mastering };
}

struct FullEditorWindow
{
    explicit FullEditorWindow(double rate = 44100.0) : processor(makePreparedProcessor(rate))
    {
        auto recorder = std::make_unique<RecordingDialogs>();
        dialogs = recorder.get();
        editor = std::make_unique<PluginEditor>(*processor, std::move(recorder), juce::File());
        editor->showFullEditor(true);
    }
    ~FullEditorWindow()
    {
        editor.reset();
        quavelSettingsFile(quavelDataFolder()).deleteFile();
    }

    EngineHost& host() { return processor->engineHost(); }
    QuavelTabbedComponent& full() { return editor->getFullEditor(); }
    VoiceSettings voice(int index)
    {
        VoiceSettings v {};
        EXPECT_TRUE(host().readVoiceSettings(index, v));
        return v;
    }
    BusSettings bus(int index)
    {
        BusSettings b {};
        EXPECT_TRUE(host().readBusSettings(index, b));
        return b;
    }
    EngineHost::MasteringRecords mastering()
    {
        EngineHost::MasteringRecords m {};
        EXPECT_TRUE(host().readMasteringRecords(m));
        return m;
    }
    // Loads a built-in preset and shows it, as the simple page's chooser does.
    void loadBuiltin(int item)
    {
        ASSERT_EQ(host().loadPresetText(builtinPresetByItem(item)->text), EngineHost::kLoadOk);
        processor->messageBus().post("redrawGui", nullptr);
        pumpMessages(5);
    }

    std::unique_ptr<QuavelAudioProcessor> processor;
    RecordingDialogs* dialogs = nullptr;
    std::unique_ptr<PluginEditor> editor;
};
