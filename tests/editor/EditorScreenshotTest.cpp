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
    ASSERT_EQ(shot.getHeight(), 245 + PluginEditor::kMenuBarHeight);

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
    EXPECT_EQ(shot.getPixelAt(145, PluginEditor::kMenuBarHeight + 40).getARGB(), LiteUI::kBoxColour);
}
} // namespace
