// The simple page: its layout at any size, its construction values, and each
// control acting on the engine (with the usage events a choice sends), and
// refresh() reading the engine back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "editor/LiteUI.h"
#include "engine/tables/Scales.h"
#include "plugin/BuiltinPresets.h"
#include "plugin/EngineHost.h"
#include "tests/plugin/TestSupport.h"

namespace
{
using Rect = juce::Rectangle<int>;

// Fixture for the page tests. Members are built in declaration order, so the scratch folder exists
// before the host opens its log there, and the host and the event recorder both exist before the
// page is handed them.
class LiteUITest : public ::testing::Test
{
protected:
    // Gives the page the same 450 x 245 size that the first layout test checks with constant
    // rectangles.
    void SetUp() override { page.setBounds(0, 0, 450, 245); }

    ScratchFolder scratch;
    // The host stays uninitialised until a test calls init(), which is how the "before the engine
    // is ready" tests get an engine-less page.
    EngineHost host { scratch.folder.getChildFile("host.log") };
    RecordingUsageEvents events;
    LiteUI page { host, events };
};

TEST(LiteUILayout, RectanglesAtTheShippedSize)
{
    // computeLayout is static, so the rectangles are checked with no page and no engine.
    const LiteUI::Layout l = LiteUI::computeLayout(450, 245);
    struct Case
    {
        const char* name;
        Rect actual;
        Rect expected;
    };
    // At 450 x 245 the left column is 135 wide: the version strip takes the bottom 24 rows and the
    // logo the 221 above (221 + 24 = 245). The preset box starts at x 140, 5 to the right of that
    // column. Its labels and combos sit 10 inside the box, so x 150 and width 192 - 20 = 172.
    const Case cases[] = {
        { "logo area", l.logoArea, { 0, 0, 135, 221 } },
        { "version area", l.versionArea, { 0, 221, 135, 24 } },
        { "preset box", l.presetBox, { 140, 5, 192, 71 } },
        { "key box", l.keyBox, { 140, 86, 192, 124 } },
        { "pitch box", l.pitchBox, { 342, 5, 103, 145 } },
        { "preset label", l.presetLabel, { 150, 15, 172, 15 } },
        { "preset combo", l.presetCombo, { 150, 30, 172, 30 } },
        { "key label", l.keyLabel, { 150, 96, 172, 15 } },
        { "key combo", l.keyCombo, { 150, 111, 172, 30 } },
        { "scale label", l.scaleLabel, { 150, 151, 172, 15 } },
        { "scale combo", l.scaleCombo, { 150, 166, 172, 30 } },
        { "pitch label", l.pitchLabel, { 342, 15, 103, 45 } },
        { "strength knob", l.strengthKnob, { 342, 60, 103, 80 } },
    };
    // The message prints the actual rectangle, so a failure shows which coordinate moved.
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name << ": " << c.actual.toString();
}

TEST(LiteUILayout, NoNegativeRectangleAtAnySize)
{
    // The sizes sit around the small values 0, 1, 10 and 24, around the shipped 450 x 245, and
    // well above it, so any subtraction that goes negative at a small size is reached.
    for (int w : { 0, 1, 3, 9, 10, 11, 20, 33, 100, 449, 450, 451, 1200, 4000 })
        for (int h : { 0, 1, 2, 9, 10, 11, 24, 45, 100, 244, 245, 800, 3000 })
        {
            const LiteUI::Layout l = LiteUI::computeLayout(w, h);
            for (const Rect& r : { l.logoArea, l.versionArea, l.presetBox, l.keyBox, l.pitchBox, l.presetLabel,
                                   l.presetCombo, l.keyLabel, l.keyCombo, l.scaleLabel, l.scaleCombo, l.pitchLabel,
                                   l.strengthKnob })
            {
                // ASSERT leaves the test at the first negative rectangle, so only the first bad
                // size is reported.
                ASSERT_GE(r.getWidth(), 0) << w << " x " << h << ": " << r.toString();
                ASSERT_GE(r.getHeight(), 0) << w << " x " << h << ": " << r.toString();
            }
        }
}

TEST_F(LiteUITest, ControlsLandOnTheirRectangles)
{
    // The children are compared with the page's own layout rather than constant numbers, so this
    // checks which control goes where, not the sizes.
    const LiteUI::Layout& l = page.getLayout();
    const std::pair<const char*, Rect> expected[] = {
        { "logo", l.logoArea },           { "VERSION", l.versionArea },       { "PRESET", l.presetLabel },
        { "presetCombo", l.presetCombo }, { "KEY", l.keyLabel },              { "KeyCombo", l.keyCombo },
        { "SCALE", l.scaleLabel },        { "ScaleCombo", l.scaleCombo },     { "PITCH \nCORRECTION", l.pitchLabel },
    };
    for (const auto& [name, rect] : expected)
    {
        // Children are found by component name. If two shared a name, the last one found would be
        // checked.
        juce::Component* child = nullptr;
        for (auto* c : page.getChildren())
            if (c->getName() == name)
                child = c;
        ASSERT_NE(child, nullptr) << name;
        EXPECT_EQ(child->getBounds(), rect) << name;
        EXPECT_TRUE(child->isVisible()) << name;
    }
    // The knob is reached through its getter rather than by name.
    EXPECT_EQ(page.getStrengthKnob().getBounds(), l.strengthKnob);
}

TEST_F(LiteUITest, ConstructionValuesBeforeTheEngineIsReady)
{
    // No host.init() has run, so these are the values the page sets up by itself.
    EXPECT_EQ(page.getPresetCombo().getText(), "Hard");
    EXPECT_EQ(page.getKeyCombo().getText(), "C");
    EXPECT_EQ(page.getScaleCombo().getText(), "Major");
    EXPECT_DOUBLE_EQ(page.getStrengthKnob().getValue(), 0.8);
    EXPECT_EQ(page.getVersionLabel().getText(), "v1.0.7, Build 10");

    const juce::StringArray presetTexts { "Hard", "Natural", "Super Vocoder", "Big Chorus", "Alien Warlord",
                                          "Night Chorus" };
    const juce::StringArray keys { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const juce::StringArray scales { "Major",          "Minor",      "Major pentatonic",
                                     "Minor pentatonic", "Blues",    "Harmonic minor",
                                     "Whole tone",     "Chromatic", "Just intonation" };
    const std::pair<juce::ComboBox*, const juce::StringArray*> combos[] = {
        { &page.getPresetCombo(), &presetTexts }, { &page.getKeyCombo(), &keys }, { &page.getScaleCombo(), &scales }
    };
    for (const auto& [combo, texts] : combos)
    {
        // The counts are asserted first, so the loop below never asks for an item past the end.
        ASSERT_EQ(combo->getNumItems(), texts->size()) << combo->getName();
        for (int i = 0; i < texts->size(); ++i)
            EXPECT_EQ(combo->getItemText(i), (*texts)[i]);
    }

    // The logo is our 519 x 676 picture, decoded from the binary.
    const juce::Image logo = page.getLogo().getImage();
    EXPECT_EQ(logo.getWidth(), 519);
    EXPECT_EQ(logo.getHeight(), 676);

    // Every label takes the page's text colour.
    juce::Label anyLabel;
    EXPECT_EQ(anyLabel.findColour(juce::Label::textColourId), juce::Colour(LiteUI::kLabelColour));
}

TEST_F(LiteUITest, ControlsChangeNothingBeforeTheEngineIsReady)
{
    // Synchronous notification runs each control's callback before the next line. Preset item id 2
    // is the second entry, "Natural".
    page.getStrengthKnob().setValue(0.2, juce::sendNotificationSync);
    page.getKeyCombo().setSelectedItemIndex(5, juce::sendNotificationSync);
    page.getScaleCombo().setSelectedItemIndex(1, juce::sendNotificationSync);
    page.getPresetCombo().setSelectedId(2, juce::sendNotificationSync);
    // No engine yet, so neither a preset choice nor a scale choice sends a usage event.
    EXPECT_TRUE(events.presets.empty());
    EXPECT_TRUE(events.scales.empty());

    // refresh() without an engine keeps what the controls show.
    page.refresh();
    EXPECT_DOUBLE_EQ(page.getStrengthKnob().getValue(), 0.2);

    // The engine built afterwards starts from its own defaults: nothing was
    // written ahead of it.
    host.init(44100, 512);
    // A second host that the page never touched gives the baseline. Equal state documents show
    // nothing reached the first host.
    EngineHost fresh(scratch.folder.getChildFile("fresh.log"));
    fresh.init(44100, 512);
    EXPECT_EQ(host.stateDocument(), fresh.stateDocument());
}

TEST_F(LiteUITest, EveryPresetChoiceLoadsItsDocument)
{
    host.init(44100, 512);
    // A second host that is handed the same documents directly: a document
    // leaves what it lacks as it was, so both go through the same sequence.
    EngineHost reference(scratch.folder.getChildFile("reference.log"));
    reference.init(44100, 512);
    // From the last item back, so every choice is a change.
    for (int item = kBuiltinPresetCount; item >= 1; --item)
    {
        // Items are the combo's 1-based ids. The stored selection index is the id minus one, so
        // item 2 stores 1.
        const BuiltinPreset* preset = builtinPresetByItem(item);
        ASSERT_NE(preset, nullptr);
        SCOPED_TRACE(preset->displayName);
        page.getPresetCombo().setSelectedId(item, juce::sendNotificationSync);

        EXPECT_EQ(host.getPresetSelectionIndex(), item - 1);
        ASSERT_FALSE(events.presets.empty());
        // The event carries the preset's display name, which need not match the combo text:
        // "Natural" sends "Natural Tune".
        EXPECT_EQ(events.presets.back(), preset->displayName);

        // Apart from the stored choice, the engine holds what the document
        // gives.
        auto state = nlohmann::json::parse(host.stateDocument());
        // The reference loads the text directly. It has loaded the same earlier documents in the
        // same order, so anything a document leaves alone matches too.
        ASSERT_EQ(reference.loadPresetText(preset->text), EngineHost::kLoadOk);
        auto expected = nlohmann::json::parse(reference.stateDocument());
        // The stored choice is erased from both sides, so only what the documents set is compared.
        state.erase("presetSelectionIndex");
        expected.erase("presetSelectionIndex");
        EXPECT_EQ(state, expected);
    }
    // Exactly one event per choice, so no choice sends a second one.
    EXPECT_EQ(events.presets.size(), static_cast<size_t>(kBuiltinPresetCount));
}

TEST_F(LiteUITest, NaturalLoadsNaturalTuneAndStoresIndexOne)
{
    host.init(44100, 512);
    // Id 2 is the second item, so the stored index is 1.
    page.getPresetCombo().setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(host.getPresetSelectionIndex(), 1);
    EXPECT_EQ(events.presets, std::vector<std::string> { "Natural Tune" });
    // The choice is also part of the saved state, under presetSelectionIndex.
    EXPECT_EQ(nlohmann::json::parse(host.stateDocument()).at("presetSelectionIndex"), 1);
    EXPECT_EQ(page.getPresetCombo().getText(), "Natural");
}

TEST_F(LiteUITest, KeyScaleAndKnobActOnTheEngine)
{
    host.init(44100, 512);
    page.getKeyCombo().setSelectedItemIndex(9, juce::sendNotificationSync); // "A"
    EXPECT_EQ(host.getTonic(), 9);

    page.getScaleCombo().setSelectedItemIndex(4, juce::sendNotificationSync); // "Blues"
    EXPECT_EQ(host.getScaleIndex(), 4);
    // The scale event sends an identifier such as "scale_blues", not the combo's text "Blues".
    EXPECT_EQ(events.scales, std::vector<std::string> { "scale_blues" });

    page.getStrengthKnob().setValue(0.35, juce::sendNotificationSync);
    // The engine holds strength as a float, hence the float comparison.
    EXPECT_FLOAT_EQ(host.getCorrectionStrength(), 0.35f);

    // Neither key nor knob send an event; no preset event either.
    EXPECT_EQ(events.scales.size(), 1u);
    EXPECT_TRUE(events.presets.empty());
}

TEST_F(LiteUITest, RefreshReadsTheEngineBack)
{
    host.init(44100, 512);
    for (int scale = 0; scale < kScaleCount; ++scale)
    {
        // The key moves by five each pass, modulo the key count, so key, scale and preset all
        // change together; scale 2 gives key 10.
        const int key = (scale * 5) % kKeyCount;
        // The strength rises by 0.1 per scale, starting from 0.
        const float strength = 0.1f * static_cast<float>(scale);
        host.setKey(key);
        host.setScale(scale);
        host.setCorrectionStrength(strength);
        host.setPresetSelectionIndex(scale % kBuiltinPresetCount);
        page.refresh();
        EXPECT_EQ(page.getKeyCombo().getSelectedItemIndex(), key);
        EXPECT_EQ(page.getScaleCombo().getSelectedItemIndex(), scale);
        // The tolerance allows for the knob's double not matching the engine's float exactly.
        EXPECT_NEAR(page.getStrengthKnob().getValue(), strength, 0.005);
        EXPECT_EQ(page.getPresetCombo().getSelectedItemIndex(), scale % kBuiltinPresetCount);
    }
    // Reading back sends nothing.
    EXPECT_TRUE(events.presets.empty());
    EXPECT_TRUE(events.scales.empty());
}

TEST_F(LiteUITest, StoredChoiceOutsideTheComboKeepsTheCurrentOne)
{
    host.init(44100, 512);
    // These cover one below the first index, one past the last, and far beyond.
    for (int stored : { -1, kBuiltinPresetCount, 1000 })
    {
        SCOPED_TRACE(stored);
        // Resets the combo to "Hard" without notification, so no preset loads and no event is sent
        // before refresh().
        page.getPresetCombo().setSelectedId(1, juce::dontSendNotification);
        host.setPresetSelectionIndex(stored);
        page.refresh();
        EXPECT_EQ(page.getPresetCombo().getText(), "Hard");
    }
}
} // namespace
