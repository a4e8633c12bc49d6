// The window's size setting ("Settings > Size"): every page at every size
// keeps each control inside the window and its panel and clear of its
// neighbours, and paints where its layout says (screenshots under the build
// tree, window-PAGE-SIZE.png); each page's size is remembered in the settings
// file, a stored size that is no size opens at the default, and the full
// editor's default fits a 1366 x 768 laptop screen.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FullEditorSupport.h"
#include "plugin/AppServices.h"

namespace
{
const juce::File kScreenshots(QUAVEL_SCREENSHOT_DIR);

// The sizes every page is laid out at: the smallest, the full editor's
// default, the design size and two larger ones.
constexpr int kCheckedSizes[] = { 75, 85, 100, 150, 200 };

// The window's length at a size: rounded up, as the editor sizes itself.
int scaled(int length, int percent)
{
    return (length * percent + 99) / 100;
}

void saveShot(const juce::Image& image, const juce::String& name)
{
    kScreenshots.createDirectory();
    const juce::File file = kScreenshots.getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    EXPECT_TRUE(png.writeImageToStream(image, out));
    std::printf("screenshot: %s\n", file.getFullPathName().toRawUTF8());
}

// Widgets whose own parts the framework places: checked as one control.
bool placesItsOwnParts(juce::Component& c)
{
    return dynamic_cast<juce::Slider*>(&c) != nullptr || dynamic_cast<juce::ComboBox*>(&c) != nullptr
        || dynamic_cast<juce::TextEditor*>(&c) != nullptr || dynamic_cast<juce::Viewport*>(&c) != nullptr
        || dynamic_cast<juce::TabbedButtonBar*>(&c) != nullptr;
}

// Every visible component below parent lies inside parent and over no visible
// sibling, measured where the window draws it (through the scale, in
// fractions of a pixel).
void checkPlacedInWindow(juce::Component& window, juce::Component& parent, const juce::String& where)
{
    if (placesItsOwnParts(parent))
        return;
    const auto drawnArea = [&window](juce::Component& c) {
        return window.getLocalArea(&c, c.getLocalBounds().toFloat());
    };
    constexpr float kTolerance = 0.01f;
    const juce::Rectangle<float> area = drawnArea(parent).expanded(kTolerance);
    std::vector<juce::Component*> shown;
    for (int i = 0; i < parent.getNumChildComponents(); ++i)
        if (juce::Component* child = parent.getChildComponent(i); child->isVisible() && !child->getBounds().isEmpty())
            shown.push_back(child);
    for (size_t i = 0; i < shown.size(); ++i)
    {
        const juce::String name = where + "/" + shown[i]->getName();
        const juce::Rectangle<float> drawn = drawnArea(*shown[i]);
        EXPECT_TRUE(area.contains(drawn)) << name << " drawn at " << drawn.toString() << " outside "
                                          << area.toString();
        for (size_t j = i + 1; j < shown.size(); ++j)
        {
            const juce::Rectangle<float> common = drawn.getIntersection(drawnArea(*shown[j]));
            EXPECT_FALSE(common.getWidth() > kTolerance && common.getHeight() > kTolerance)
                << name << " " << drawn.toString() << " overlaps " << shown[j]->getName() << " "
                << drawnArea(*shown[j]).toString();
        }
        checkPlacedInWindow(window, *shown[i], name);
    }
}

// The simple page's boxes and the gaps between them, at design coordinates
// below the menu strip (the probes of the simple page's screenshot test).
struct Probe
{
    const char* where;
    int x, y;
    bool pageColour;
};
constexpr Probe kSimplePageProbes[] = {
    { "preset box", 145, 40, true },        { "key box", 145, 150, true },
    { "pitch box", 390, 8, true },          { "gap between logo column and boxes", 137, 100, false },
    { "gap between preset and key box", 200, 81, false }, { "below the pitch box", 400, 200, false },
};

TEST(WindowSize, EveryPageAtEverySizeKeepsItsControlsInsideAndApart)
{
    FullEditorWindow window;
    window.loadBuiltin(4); // "Big Chorus": seven voices, every harmony and sequencer row shown
    PluginEditor& editor = *window.editor;
    QuavelTabbedComponent& full = window.full();
    const char* const tabFiles[] = { "harmony", "sequencer", "voices", "post-fx", "mastering" };

    for (const int percent : kCheckedSizes)
    {
        SCOPED_TRACE(juce::String(percent) + " %");
        editor.showFullEditor(false);
        editor.setWindowSize(percent);
        ASSERT_EQ(editor.windowSize(), percent);
        EXPECT_EQ(editor.getWidth(), scaled(PluginEditor::kSimpleWidth, percent));
        EXPECT_EQ(editor.getHeight(), scaled(PluginEditor::kMenuBarHeight + PluginEditor::kSimpleHeight, percent));
        checkPlacedInWindow(editor, editor, "simple page");
        const juce::Image simpleShot = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
        saveShot(simpleShot, "window-simple-" + juce::String(percent) + ".png");
        // The page paints through the same scale as its controls are placed.
        const float scale = static_cast<float>(percent) / 100.0f;
        for (const Probe& p : kSimplePageProbes)
        {
            const juce::Point<int> at((juce::Point<float>(static_cast<float>(p.x),
                                                          static_cast<float>(PluginEditor::kMenuBarHeight + p.y))
                                       * scale)
                                          .roundToInt());
            EXPECT_EQ(simpleShot.getPixelAt(at.x, at.y).getARGB() == LiteUI::kBoxColour, p.pageColour)
                << p.where << " at " << at.toString();
        }

        editor.showFullEditor(true);
        editor.setWindowSize(percent);
        EXPECT_EQ(editor.getWidth(), scaled(PluginEditor::kFullWidth, percent));
        EXPECT_EQ(editor.getHeight(), scaled(PluginEditor::kMenuBarHeight + PluginEditor::kFullHeight, percent));
        for (int tab = 0; tab < full.getNumTabs(); ++tab)
        {
            full.setCurrentTabIndex(tab);
            pumpMessages(2);
            // The pages keep their design size: only the drawing scales.
            const juce::Component* page = fullEditorPages(full)[static_cast<size_t>(tab)];
            EXPECT_GE(page->getWidth(), 1190) << tabFiles[tab];
            EXPECT_GE(page->getHeight(), 760) << tabFiles[tab];
            checkPlacedInWindow(editor, editor, full.getTabNames()[tab]);
            saveShot(editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f),
                     "window-" + juce::String(tabFiles[tab]) + "-" + juce::String(percent) + ".png");
        }
    }
}

TEST(WindowSize, DefaultsFitALaptopScreenAndTheMenuOffersEverySize)
{
    auto processor = makePreparedProcessor();
    PluginEditor editor(*processor, std::make_unique<RecordingDialogs>(), juce::File());
    const auto sizeMenu = [&editor] {
        std::vector<std::pair<juce::String, bool>> items;
        const juce::PopupMenu settings = editor.getMenuForIndex(1, "Settings");
        juce::PopupMenu::MenuItemIterator it(settings);
        while (it.next())
            if (it.getItem().text == "Size" && it.getItem().subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator size(*it.getItem().subMenu); size.next();)
                    items.emplace_back(size.getItem().text, size.getItem().isTicked);
        return items;
    };
    const auto ticked = [&sizeMenu] {
        juce::String shown;
        for (const auto& [text, tick] : sizeMenu())
            if (tick)
                shown << text << ";";
        return shown;
    };

    EXPECT_EQ(editor.windowSize(), 100);
    EXPECT_EQ(editor.getWidth(), PluginEditor::kSimpleWidth);
    EXPECT_EQ(ticked(), "100 %;");
    juce::StringArray offered;
    for (const auto& item : sizeMenu())
        offered.add(item.first);
    EXPECT_EQ(offered.joinIntoString(" "), "75 % 85 % 100 % 125 % 150 % 175 % 200 %");

    editor.showFullEditor(true);
    // A 1366 x 768 screen less a host's title bar and the desktop's panel.
    EXPECT_LE(editor.getWidth(), 1366);
    EXPECT_LE(editor.getHeight(), 701);
    EXPECT_EQ(ticked(), "85 %;");
    // Defaults are not written: a later change of default reaches every user
    // who never chose a size.
    EXPECT_FALSE(settingsOnDisk(*processor).contains("fullEditorSize"));
    EXPECT_FALSE(settingsOnDisk(*processor).contains("simplePageSize"));
}

TEST(WindowSize, EachPageRemembersItsSizeInTheSettingsFile)
{
    auto processor = makePreparedProcessor();
    {
        PluginEditor editor(*processor, std::make_unique<RecordingDialogs>(), juce::File());
        editor.menuItemSelected(PluginEditor::sizeCommandOffset + 150, 1);
        EXPECT_EQ(editor.getWidth(), 675);
        EXPECT_EQ(editor.getHeight(), scaled(PluginEditor::kMenuBarHeight + PluginEditor::kSimpleHeight, 150));
        EXPECT_EQ(settingsOnDisk(*processor)["simplePageSize"], 150);
        EXPECT_FALSE(settingsOnDisk(*processor).contains("fullEditorSize"));

        editor.showFullEditor(true);
        EXPECT_EQ(editor.windowSize(), PluginEditor::kDefaultFullSize);
        editor.menuItemSelected(PluginEditor::sizeCommandOffset + 200, 1);
        EXPECT_EQ(editor.getWidth(), 2400);
        EXPECT_EQ(editor.getHeight(), 2 * (PluginEditor::kMenuBarHeight + PluginEditor::kFullHeight));
        const nlohmann::json stored = settingsOnDisk(*processor);
        EXPECT_EQ(stored["fullEditorSize"], 200);
        EXPECT_EQ(stored["simplePageSize"], 150);
        EXPECT_TRUE(stored.contains("randomMachineId"));
    }
    {
        // The next window opens as the last one was left, each page at its size.
        PluginEditor editor(*processor, std::make_unique<RecordingDialogs>(), juce::File());
        EXPECT_TRUE(editor.isFullEditorShown());
        EXPECT_EQ(editor.getWidth(), 2400);
        editor.showFullEditor(false);
        EXPECT_EQ(editor.getWidth(), 675);
        // Sizes beyond the range are held at its ends.
        editor.setWindowSize(500);
        EXPECT_EQ(editor.windowSize(), 200);
        editor.setWindowSize(10);
        EXPECT_EQ(editor.windowSize(), 75);
        EXPECT_EQ(settingsOnDisk(*processor)["simplePageSize"], 75);
    }
    quavelSettingsFile(quavelDataFolder()).deleteFile();
}

TEST(WindowSize, AStoredSizeThatIsNoSizeOpensAtTheDefault)
{
    const struct
    {
        const char* stored; // the value of "fullEditorSize" as JSON text, nullptr: no key
        int opensAt;
    } cases[] = {
        { nullptr, 85 }, { "150", 150 }, { "75", 75 },     { "200", 200 },     { "150.4", 150 },   { "74", 85 },
        { "201", 85 },   { "-100", 85 }, { "1e308", 85 },  { "\"150\"", 85 },  { "true", 85 },     { "null", 85 },
        { "[150]", 85 }, { "{}", 85 },
    };
    const juce::File file = quavelSettingsFile(quavelDataFolder());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored != nullptr ? c.stored : "no key");
        // A settings file of an older version, with a key of its own.
        nlohmann::json document = { { "fullEditor", true }, { "randomMachineId", "17" }, { "someOtherKey", "kept" } };
        if (c.stored != nullptr)
            document["fullEditorSize"] = nlohmann::json::parse(c.stored);
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText(document.dump()));
        {
            QuavelAudioProcessor processor;
            PluginEditor editor(processor, std::make_unique<RecordingDialogs>(), juce::File());
            EXPECT_TRUE(editor.isFullEditorShown());
            EXPECT_EQ(editor.windowSize(), c.opensAt);
            EXPECT_EQ(editor.getWidth(), scaled(PluginEditor::kFullWidth, c.opensAt));
            // Opening wrote nothing; choosing a size replaces the bad value
            // and keeps the rest.
            EXPECT_EQ(nlohmann::json::parse(file.loadFileAsString().toStdString()), document);
            editor.setWindowSize(125);
            const nlohmann::json stored = nlohmann::json::parse(file.loadFileAsString().toStdString());
            EXPECT_EQ(stored["fullEditorSize"], 125);
            EXPECT_EQ(stored["someOtherKey"], "kept");
            EXPECT_EQ(stored["randomMachineId"], "17");
        }
    }
    file.deleteFile();
}
} // namespace
