// Renders the window into PNG files under the build tree (for a person to
// look at) and checks what is painted: the page's five boxes in the page
// colour, and the gaps between them not.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"

namespace
{
const juce::File kScreenshots(QUAVEL_SCREENSHOT_DIR);

juce::Image snapshot(PluginEditor& editor, const juce::String& name)
{
    const juce::Image image = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
    kScreenshots.createDirectory();
    const juce::File file = kScreenshots.getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    EXPECT_TRUE(out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    EXPECT_TRUE(png.writeImageToStream(image, out));
    std::printf("screenshot: %s\n", file.getFullPathName().toRawUTF8());
    return image;
}

TEST(EditorScreenshot, TheFiveBoxesArePaintedInThePageColour)
{
    auto processor = makePreparedProcessor();
    PluginEditor editor(*processor, std::make_unique<RecordingDialogs>(), juce::File());
    const juce::Image shot = snapshot(editor, "editor-simple-page.png");
    ASSERT_EQ(shot.getWidth(), 450);
    ASSERT_EQ(shot.getHeight(), PluginEditor::kSimpleHeight + PluginEditor::kMenuBarHeight);

    const int top = PluginEditor::kMenuBarHeight;
    struct Probe
    {
        const char* where;
        int x, y;
        bool pageColour;
    };
    // Points inside each box clear of its controls and rounded corners, and
    // points in the gaps between boxes and on the menu strip.
    const Probe probes[] = {
        { "logo area above the logo", 3, top + 3, true },
        { "version area below its text", 3, top + 242, true },
        { "preset box", 145, top + 40, true },
        { "key box", 145, top + 150, true },
        { "pitch box", 390, top + 8, true },
        { "gap between logo column and boxes", 137, top + 100, false },
        { "gap between preset and key box", 200, top + 81, false },
        { "below the pitch box", 400, top + 200, false },
        { "menu strip", 200, 10, false },
    };
    const juce::Colour page(LiteUI::kBoxColour);
    for (const auto& p : probes)
    {
        const juce::Colour c = shot.getPixelAt(p.x, p.y);
        if (p.pageColour)
            EXPECT_EQ(c.getARGB(), page.getARGB()) << p.where << ": " << c.toDisplayString(true);
        else
            EXPECT_NE(c.getARGB(), page.getARGB()) << p.where;
    }

    // The logo is drawn in the middle of its area: not the bare page colour.
    EXPECT_NE(shot.getPixelAt(67, top + 110 - 40).getARGB(), page.getARGB());
}

TEST(EditorScreenshot, AfterChoosingAPresetKeyAndScale)
{
    auto processor = makePreparedProcessor();
    PluginEditor editor(*processor, std::make_unique<RecordingDialogs>(), juce::File());
    LiteUI& page = editor.getSimplePage();
    page.getPresetCombo().setSelectedId(6, juce::sendNotificationSync);
    page.getKeyCombo().setSelectedItemIndex(9, juce::sendNotificationSync);
    page.getScaleCombo().setSelectedItemIndex(1, juce::sendNotificationSync);
    page.getStrengthKnob().setValue(0.45, juce::sendNotificationSync);
    const juce::Image shot = snapshot(editor, "editor-night-chorus-a-minor.png");
    EXPECT_EQ(page.getPresetCombo().getText(), "Night Chorus");
    EXPECT_EQ(page.getKeyCombo().getText(), "A");
    EXPECT_EQ(page.getScaleCombo().getText(), "Minor");
    // The knob's value as a producer reads it, not to seven places.
    EXPECT_EQ(page.getStrengthKnob().getTextFromValue(page.getStrengthKnob().getValue()), "0.45");
    EXPECT_EQ(shot.getPixelAt(145, PluginEditor::kMenuBarHeight + 40).getARGB(), LiteUI::kBoxColour);
}

// Processes one block of silence carrying these MIDI events at sample 0.
void processWithMidi(QuavelAudioProcessor& processor, const std::vector<juce::MidiMessage>& events)
{
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    for (const auto& event : events)
        midi.addEvent(event, 0);
    processor.processBlock(buffer, midi);
}

TEST(EditorScreenshot, HeldMidiNotesShowWhileMidiModeIsOn)
{
    auto processor = makePreparedProcessor();
    PluginEditor editor(*processor, std::make_unique<RecordingDialogs>(), juce::File());
    HeldNotesStrip& strip = editor.getSimplePage().getHeldNotesStrip();
    HeldNotesStrip& tabStrip = editor.getFullEditor().harmony.heldNotes;

    // Off: notes arriving show nothing, and the page looks as it always did.
    processWithMidi(*processor, { juce::MidiMessage::noteOn(1, 60, 0.8f) });
    strip.poll();
    EXPECT_FALSE(strip.isVisible());

    // MIDI Mode set as a user or the host sets it: through its parameter.
    const auto setMidiMode = [&processor](int mode) {
        juce::RangedAudioParameter& parameter = processor->hostParameter(HostParameter::midiMode);
        parameter.setValueNotifyingHost(parameter.convertTo0to1(static_cast<float>(mode)));
    };
    setMidiMode(2);
    processWithMidi(*processor, { juce::MidiMessage::noteOn(1, 64, 0.8f), juce::MidiMessage::noteOn(2, 67, 0.8f) });
    for (HeldNotesStrip* s : { &strip, &tabStrip })
    {
        s->poll();
        EXPECT_TRUE(s->isVisible());
        EXPECT_EQ(HeldNotesStrip::describe(s->shown().notes), "C4 E4 G4");
    }
    const juce::Image shot = snapshot(editor, "editor-held-notes.png");
    // The lit keys of C, E and G, and an unlit D, in the strip's key row.
    const juce::Rectangle<int> keys = strip.getBoundsInParent().translated(0, PluginEditor::kMenuBarHeight);
    const int keyWidth = (keys.getWidth() - 8) / 7;
    // Just above the names line: the white keys' lower part, clear of the black keys.
    const int y = keys.getBottom() - 4 - 16 - 2 - 3;
    struct Key
    {
        int whiteIndex;
        bool lit;
    };
    for (const Key k : { Key { 0, true }, Key { 1, false }, Key { 2, true }, Key { 4, true }, Key { 6, false } })
    {
        const int x = keys.getX() + 4 + keyWidth * k.whiteIndex + keyWidth / 2;
        EXPECT_EQ(shot.getPixelAt(x, y).getARGB() == 0xff3ca2da, k.lit) << "white key " << k.whiteIndex;
    }

    // The Harmony tab shows them beside the MIDI chooser.
    editor.showFullEditor(true);
    editor.getFullEditor().setCurrentTabIndex(QuavelTabbedComponent::harmonyTab);
    snapshot(editor, "full-editor-harmony-held-notes.png");
    EXPECT_TRUE(tabStrip.isVisible() && editor.getFullEditor().isVisible());
    EXPECT_EQ(editor.getFullEditor().harmony.midiMode.getText(), "Harmony");
    editor.showFullEditor(false);

    processWithMidi(*processor, { juce::MidiMessage::allNotesOff(1) });
    strip.poll();
    EXPECT_EQ(HeldNotesStrip::describe(strip.shown().notes), "none");
    EXPECT_TRUE(strip.isVisible());

    setMidiMode(0);
    processWithMidi(*processor, {});
    strip.poll();
    EXPECT_FALSE(strip.isVisible());
}

TEST(EditorScreenshot, HeldNotesAreNamedLowestFirstWithMiddleCAsC4)
{
    const struct
    {
        std::vector<int> notes;
        const char* names;
    } cases[] = { { {}, "none" }, { { 60 }, "C4" }, { { 69, 61 }, "C#4 A4" }, { { 127, 0, 64 }, "C-1 E4 G9" } };
    for (const auto& c : cases)
    {
        std::bitset<128> notes;
        for (int n : c.notes)
            notes.set(static_cast<size_t>(n));
        EXPECT_EQ(HeldNotesStrip::describe(notes), c.names);
    }
}
} // namespace
