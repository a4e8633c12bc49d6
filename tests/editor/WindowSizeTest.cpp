// The window's size setting ("Settings > Size"): every page at every size
// keeps each control inside the window and its panel, clear of its
// neighbours and reachable by a click, and looks as it does at the design
// size (screenshots under the build tree, window-PAGE-SIZE.png); each page's
// size is remembered in the settings file, a stored size that is no size
// opens at the default, and the full editor's default fits the screen (a
// 1366 x 768 laptop's too).
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FullEditorSupport.h"
#include "plugin/AppServices.h"

namespace
{
const juce::File kScreenshots(QUAVEL_SCREENSHOT_DIR);

// The sizes every page is laid out at: the design size, the smallest, the
// full editor's default on a small screen and two larger ones.
constexpr int kCheckedSizes[] = { 100, 75, 85, 150, 200 };
// The largest mean colour difference of a page at a size from the page at
// the design size (see differenceFromDesign); smoothing alone gives up to 4.
constexpr double kMostDifference = 10.0;

// The window's length at a size: rounded up, as the editor sizes itself.
int scaled(int length, int percent)
{
    return (length * percent + 99) / 100;
}

// The full editor's default on the screen the tests run on.
int defaultFullSizeHere()
{
    const juce::Displays::Display* screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return PluginEditor::defaultFullSize(screen != nullptr ? screen->userArea : juce::Rectangle<int>());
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

// A component's name for a message, its class where it has none.
juce::String nameOf(juce::Component& c)
{
    return c.getName().isNotEmpty() ? c.getName() : juce::String(typeid(c).name());
}

// Every visible component below parent lies inside parent and over no visible
// sibling, measured where the window draws it (through the scale, in
// fractions of a pixel), and a click on its middle reaches it.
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
        const juce::String name = where + "/" + nameOf(*shown[i]);
        const juce::Rectangle<float> drawn = drawnArea(*shown[i]);
        EXPECT_TRUE(area.contains(drawn)) << name << " drawn at " << drawn.toString() << " outside "
                                          << area.toString();
        // A click where it is drawn reaches it (or one of its own parts).
        bool clicks = false, childClicks = false;
        shown[i]->getInterceptsMouseClicks(clicks, childClicks);
        if (clicks)
        {
            const juce::Point<int> centre = drawn.getCentre().roundToInt();
            juce::Component* hit = window.getComponentAt(centre);
            EXPECT_TRUE(hit == shown[i] || shown[i]->isParentOf(hit))
                << name << ": a click at " << centre.toString() << " reaches "
                << (hit != nullptr ? nameOf(*hit) : juce::String("nothing"));
        }
        for (size_t j = i + 1; j < shown.size(); ++j)
        {
            const juce::Rectangle<float> common = drawn.getIntersection(drawnArea(*shown[j]));
            EXPECT_FALSE(common.getWidth() > kTolerance && common.getHeight() > kTolerance)
                << name << " " << drawn.toString() << " overlaps " << nameOf(*shown[j]) << " "
                << drawnArea(*shown[j]).toString();
        }
        checkPlacedInWindow(window, *shown[i], name);
    }
}

// How far a window's picture at another size, brought back to the design
// size, is from its picture at the design size: the mean difference of the
// colour channels, 0 to 255. A page that paints somewhere else than where its
// controls sit, or leaves part unscaled, differs by far more than smoothing.
double differenceFromDesign(const juce::Image& shot, const juce::Image& design)
{
    const juce::Image back = shot.rescaled(design.getWidth(), design.getHeight(), juce::Graphics::highResamplingQuality);
    double sum = 0.0;
    for (int y = 0; y < design.getHeight(); ++y)
        for (int x = 0; x < design.getWidth(); ++x)
        {
            const juce::Colour a = back.getPixelAt(x, y), b = design.getPixelAt(x, y);
            sum += std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen())
                 + std::abs(a.getBlue() - b.getBlue());
        }
    return sum / (3.0 * design.getWidth() * design.getHeight());
}

TEST(WindowSize, EveryPageAtEverySizeKeepsItsControlsInsideAndApart)
{
    FullEditorWindow window;
    window.loadBuiltin(4); // "Big Chorus": seven voices, every harmony and sequencer row shown
    PluginEditor& editor = *window.editor;
    // Shown, as a host shows it: only a visible window takes clicks.
    editor.setVisible(true);
    QuavelTabbedComponent& full = window.full();
    const char* const tabFiles[] = { "harmony", "sequencer", "voices", "post-fx", "mastering" };

    // The design size first: its pictures are what the others are compared with.
    std::map<juce::String, juce::Image> atDesignSize;
    const auto lookAt = [&](const juce::String& page, int percent) {
        const juce::Image shot = editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f);
        saveShot(shot, "window-" + page + "-" + juce::String(percent) + ".png");
        if (percent == 100)
            atDesignSize[page] = shot;
        else
        {
            const double difference = differenceFromDesign(shot, atDesignSize[page]);
            std::printf("%s at %d %%: %.2f from the design size\n", page.toRawUTF8(), percent, difference);
            EXPECT_LT(difference, kMostDifference) << page;
        }
    };
    for (const int percent : kCheckedSizes)
    {
        SCOPED_TRACE(juce::String(percent) + " %");
        editor.showFullEditor(false);
        editor.setWindowSize(percent);
        ASSERT_EQ(editor.windowSize(), percent);
        EXPECT_EQ(editor.getWidth(), scaled(PluginEditor::kSimpleWidth, percent));
        EXPECT_EQ(editor.getHeight(), scaled(PluginEditor::kMenuBarHeight + PluginEditor::kSimpleHeight, percent));
        checkPlacedInWindow(editor, editor, "simple page");
        lookAt("simple", percent);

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
            lookAt(tabFiles[tab], percent);
        }
    }
}

TEST(WindowSize, TheFullEditorOpensAtASizeThatFitsTheScreen)
{
    const struct
    {
        const char* screen;
        juce::Rectangle<int> area; // the desktop less its panels
        int percent;
    } cases[] = {
        { "1366 x 768 laptop with a top panel", { 0, 32, 1366, 736 }, 75 },
        { "1366 x 768 without a panel", { 0, 0, 1366, 768 }, 75 },
        { "1280 x 800 with a panel", { 0, 27, 1280, 773 }, 75 },
        { "1440 x 900 with a panel", { 0, 32, 1440, 868 }, 85 },
        { "1600 x 900 without a panel", { 0, 0, 1600, 900 }, 85 },
        { "1920 x 1080 with a panel", { 0, 32, 1920, 1048 }, 100 },
        { "2560 x 1440", { 0, 0, 2560, 1440 }, 100 },
        // Nothing fits: the smallest size, not a smaller one.
        { "1024 x 600 netbook", { 0, 0, 1024, 600 }, 75 },
        // Tall but narrow: the width decides.
        { "1080 x 1920 portrait", { 0, 0, 1080, 1920 }, 85 },
        { "no screen known", {}, PluginEditor::kFallbackFullSize },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PluginEditor::defaultFullSize(c.area), c.percent) << c.screen;

    // On a 1366 x 768 screen the window and a host's frame (a title bar, a
    // DAW's plug-in bar) fit beside a desktop panel.
    const int percent = PluginEditor::defaultFullSize({ 0, 32, 1366, 736 });
    EXPECT_LE(scaled(PluginEditor::kFullWidth, percent), 1366);
    EXPECT_LE(scaled(PluginEditor::kMenuBarHeight + PluginEditor::kFullHeight, percent) + 32 + 30 + 45, 768);
}

TEST(WindowSize, DefaultsAreNotStoredAndTheMenuOffersEverySize)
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
    const int percent = defaultFullSizeHere();
    EXPECT_EQ(editor.windowSize(), percent);
    EXPECT_EQ(editor.getWidth(), scaled(PluginEditor::kFullWidth, percent));
    EXPECT_EQ(ticked(), juce::String(percent) + " %;");
    // Defaults are not written: a user who never chose a size gets the size
    // that fits the screen the window opens on next time.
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
        EXPECT_EQ(editor.windowSize(), defaultFullSizeHere());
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
        int opensAt;        // 0: the default
    } cases[] = {
        { nullptr, 0 }, { "150", 150 }, { "75", 75 },    { "200", 200 },   { "150.4", 150 }, { "74", 0 },
        { "201", 0 },   { "-100", 0 },  { "1e308", 0 },  { "\"150\"", 0 }, { "true", 0 },    { "null", 0 },
        { "[150]", 0 }, { "{}", 0 },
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
            const int opensAt = c.opensAt != 0 ? c.opensAt : defaultFullSizeHere();
            EXPECT_EQ(editor.windowSize(), opensAt);
            EXPECT_EQ(editor.getWidth(), scaled(PluginEditor::kFullWidth, opensAt));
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
