// The window's shell: size and menu strip, the File menu, and the five
// commands (about, factory preset, open, save, save as) with the dialogs and
// boxes they show, the paths they store and the files they write. Dialogs go
// through the recorder, which answers at once.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "plugin/AppServices.h"
#include "tests/online/FakeUpdateSeams.h"
#include "plugin/BuiltinPresets.h"
#include "tests/plugin/TestSupport.h"

namespace
{
// Points at the source tree's resources folder; SetUp copies its presets into the scratch bundle,
// and some tests open preset files from it directly.
const juce::File kResources(QUAVEL_RESOURCES_DIR);

// Each test gets a fresh scratch folder, a prepared processor, a scratch bundle holding the
// factory presets, and an editor whose dialogs go through a recorder. The members are destroyed in
// reverse order, so the editor, which holds a reference to the processor, goes before it, and both
// go before the scratch folder their files live in.
class PluginEditorTest : public ::testing::Test
{
protected:
    // Runs after the member initialisers, so the processor already exists when the editor is
    // opened here.
    void SetUp() override
    {
        // A bundle laid out as the build lays out the VST3 one; the factory
        // folder is found from its binary as the plug-in finds it.
        bundle = scratch.folder.getChildFile("Quavel.vst3");
        // createDirectory also makes the missing parents, so this one call builds the whole
        // Contents/Resources path inside the bundle.
        const juce::File presets = bundle.getChildFile("Contents/Resources/quavel");
        ASSERT_TRUE(presets.createDirectory());
        // Only the binary's folder is made; the .so file itself is never written, because
        // factoryPresetFolderFor is given just its path.
        ASSERT_TRUE(bundle.getChildFile("Contents/x86_64-linux").createDirectory());
        // Copies only the top-level *.json files, under their own names, so catalogue paths such
        // as modern_rap_3.json resolve inside the bundle.
        for (const auto& file : kResources.getChildFile("presets").findChildFiles(juce::File::findFiles, false, "*.json"))
            ASSERT_TRUE(file.copyFileTo(presets.getChildFile(file.getFileName())));
        openEditor(factoryPresetFolderFor(bundle.getChildFile("Contents/x86_64-linux/Quavel.so")));
    }

    // Destroys the old editor before building the new one, so only one window is attached to the
    // processor at a time. The editor owns the recorder; dialogs is a non-owning pointer that
    // stays valid until the next openEditor or editor reset.
    void openEditor(const juce::File& factoryFolder)
    {
        editor.reset();
        auto recorder = std::make_unique<RecordingDialogs>();
        dialogs = recorder.get();
        editor = std::make_unique<PluginEditor>(*processor, std::move(recorder), factoryFolder);
    }

    AppServices& services() { return processor->appServices(); }
    EngineHost& host() { return processor->engineHost(); }

    // Uses EXPECT rather than ASSERT, so a failed write is reported and the test goes on with the
    // returned file.
    juce::File writeFile(const juce::String& name, const juce::String& text)
    {
        const juce::File file = scratch.folder.getChildFile(name);
        EXPECT_TRUE(file.replaceWithText(text));
        return file;
    }

    // The state document of a second host that went through the same loads.
    std::string stateAfterLoading(const juce::File& presetFile)
    {
        // A fresh host with its own log file, started from the default state. Its document shows
        // what a single direct load of the file produces, for comparison with the editor's load.
        EngineHost reference(scratch.folder.getChildFile("reference.log"));
        reference.init(44100, 512);
        EXPECT_EQ(reference.loadPresetFile(presetFile.getFullPathName().toStdString()), EngineHost::kLoadOk);
        return reference.stateDocument();
    }

    ScratchFolder scratch;
    juce::File bundle;
    // Built during construction. Tests that replace it must reset the editor first, since the
    // editor holds a reference to the old processor.
    std::unique_ptr<QuavelAudioProcessor> processor = makePreparedProcessor();
    RecordingDialogs* dialogs = nullptr;
    std::unique_ptr<PluginEditor> editor;
};

TEST_F(PluginEditorTest, OpensAtTheSimpleSizeWithTheMenuStripAbove)
{
    // The window is the simple page with the menu strip stacked above it, so the page starts at y
    // = kMenuBarHeight and the height is the sum of the two.
    EXPECT_EQ(editor->getWidth(), 450);
    EXPECT_EQ(editor->getHeight(), PluginEditor::kSimpleHeight + PluginEditor::kMenuBarHeight);
    EXPECT_EQ(editor->getMenuBar().getBounds(), juce::Rectangle<int>(0, 0, 450, PluginEditor::kMenuBarHeight));
    EXPECT_TRUE(editor->getMenuBar().isVisible());
    EXPECT_EQ(editor->getSimplePage().getBounds(), juce::Rectangle<int>(0, PluginEditor::kMenuBarHeight, 450, PluginEditor::kSimpleHeight));
    EXPECT_TRUE(editor->getSimplePage().isVisible());
    // Given in the page's own coordinates, so the 5 is measured from the top of the page, not from
    // the top of the window.
    EXPECT_EQ(editor->getSimplePage().getLayout().pitchBox, juce::Rectangle<int>(342, 5, 103, 145));
    EXPECT_TRUE(processor->hasEditor());
}

TEST_F(PluginEditorTest, FileMenuOffersEveryCommandAndTheFactoryPresets)
{
    EXPECT_EQ(editor->getMenuBarNames(), (juce::StringArray { "File", "Settings" }));
    const juce::PopupMenu file = editor->getMenuForIndex(0, "File");

    juce::StringArray texts;
    juce::Array<int> ids;
    const juce::PopupMenu* factory = nullptr;
    // Walks only the top-level items. Separators are skipped so that texts and ids line up index
    // for index.
    for (juce::PopupMenu::MenuItemIterator it(file); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        texts.add(item.text);
        ids.add(item.itemID);
        // The item with a submenu is taken as the factory list; if there were several, the last
        // would win.
        if (item.subMenu != nullptr)
            factory = item.subMenu.get();
    }
    EXPECT_EQ(texts, (juce::StringArray { "Open...", "Save", "Save As...", "Factory Presets", "About" }));
    // The submenu's parent item carries 0, because it returns no result of its own. About is 1000
    // and the three file commands are 1002 to 1004.
    EXPECT_EQ(ids, (juce::Array<int> { 1002, 1003, 1004, 0, 1000 }));

    // The submenu: the 37 catalogue entries in order, each enabled and
    // unticked, with the preset number plus one as its result.
    ASSERT_NE(factory, nullptr);
    int number = 0;
    for (juce::PopupMenu::MenuItemIterator it(*factory); it.next();)
    {
        const auto& item = it.getItem();
        ++number;
        ASSERT_LE(number, kFactoryPresetCount);
        EXPECT_EQ(item.text, juce::String::fromUTF8(kFactoryPresets[number - 1].displayName));
        // Each ID is the preset number plus one. For example, item 15 is preset 14, "2% Helium",
        // which later tests select by that ID.
        EXPECT_EQ(item.itemID, number + 1);
        EXPECT_TRUE(item.isEnabled);
        EXPECT_FALSE(item.isTicked);
    }
    EXPECT_EQ(number, 37);
    // The first and last catalogue entries by key; .second.first is the display name.
    EXPECT_EQ(editor->getCatalogue().entries().begin()->second.first, "Hard Tune");
    EXPECT_EQ(editor->getCatalogue().entries().rbegin()->second.first, "Interstellar");
}

TEST_F(PluginEditorTest, AboutBoxNamesTheVersionAndWhereToGetHelp)
{
    // Calls the handler directly with the command ID, as the menu bar would. The recorder captures
    // the box instead of showing it.
    editor->menuItemSelected(PluginEditor::aboutCommand, 0);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    const auto& box = dialogs->messages[0];
    EXPECT_EQ(box.title, "QUAVEL");
    EXPECT_FALSE(box.withIcon);
    const juce::StringArray lines = juce::StringArray::fromLines(box.text);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "Version 1.0.7 ");
    EXPECT_TRUE(lines[1].startsWith("https://"));
    EXPECT_TRUE(lines[2].startsWith("https://"));
    EXPECT_TRUE(lines[3].contains("@"));
}

TEST_F(PluginEditorTest, HeliumLoadsItsFileFromTheBundleAndSaveThenAsksForAName)
{
    services().hasUserFile = true;
    // The path resolves into the copied bundle folder, not into the resources tree.
    const juce::String path = editor->getCatalogue().presetPath(14);
    EXPECT_TRUE(path.endsWith("/Contents/Resources/quavel/modern_rap_3.json")) << path;
    EXPECT_EQ(editor->getCatalogue().find(14)->first, "2% Helium");

    // Both ways in: the File menu's submenu item, and the factory preset
    // command's popup.
    for (const bool throughPopup : { false, true })
    {
        SCOPED_TRACE(throughPopup ? "popup" : "submenu");
        // Each pass resets the host to the built-in Hard Tune and sets the user-file flag, so the
        // factory load's effect on both can be seen.
        host().loadPresetText(builtinPresetByItem(1)->text);
        services().hasUserFile = true;
        if (throughPopup)
        {
            // The recorder returns 15 as the popup's result, the same ID as the submenu item:
            // preset 14.
            dialogs->menuAnswer = 15;
            editor->menuItemSelected(PluginEditor::factoryPresetCommand, 0);
            ASSERT_EQ(dialogs->menusShown.size(), 1u);
            // The popup listed all 37 factory presets.
            EXPECT_EQ(dialogs->menusShown[0], 37);
        }
        else
            editor->menuItemSelected(15, 0);

        EXPECT_TRUE(dialogs->messages.empty());
        // Loading a factory preset clears the flag, which is why Save afterwards asks for a name
        // instead of writing into the bundle.
        EXPECT_FALSE(services().hasUserFile);
        auto state = nlohmann::json::parse(host().stateDocument());
        // Hard Tune first, then the factory file: the same sequence.
        EngineHost reference(scratch.folder.getChildFile("reference.log"));
        reference.init(44100, 512);
        reference.loadPresetText(builtinPresetByItem(1)->text);
        reference.loadPresetFile(path.toStdString());
        EXPECT_EQ(state, nlohmann::json::parse(reference.stateDocument()));
    }

    // After a factory preset, Save asks for a file name.
    dialogs->fileRequests.clear();
    editor->menuItemSelected(PluginEditor::saveCommand, 0);
    ASSERT_EQ(dialogs->fileRequests.size(), 1u);
    EXPECT_TRUE(dialogs->fileRequests[0].save);
    EXPECT_EQ(dialogs->fileRequests[0].title, "Save As");
}

TEST_F(PluginEditorTest, DismissedFactoryMenuLoadsNothing)
{
    for (const bool userFile : { false, true })
    {
        services().hasUserFile = userFile;
        const std::string before = host().stateDocument();
        // A popup answer of 0 means the menu was dismissed. Both flag values are tried, to show
        // the flag is left as it was.
        dialogs->menuAnswer = 0;
        editor->menuItemSelected(PluginEditor::factoryPresetCommand, 0);
        EXPECT_EQ(host().stateDocument(), before);
        EXPECT_EQ(services().hasUserFile, userFile);
        EXPECT_TRUE(dialogs->messages.empty());
    }
}

TEST_F(PluginEditorTest, FactoryPresetMissingFromTheInstallShowsWhoops)
{
    // A broken install: the bundle lost one file, or has no preset folder.
    bundle.getChildFile("Contents/Resources/quavel/modern_rap_3.json").deleteFile();
    // Two broken installs: the bundle's folder with the file deleted, and an empty File standing
    // for no factory folder at all. Each case reopens the editor with that folder.
    const juce::File folders[] = { editor->getCatalogue().folder(), juce::File() };
    for (const juce::File& folder : folders)
    {
        openEditor(folder);
        services().hasUserFile = true;
        const std::string before = host().stateDocument();
        editor->menuItemSelected(15, 0);
        ASSERT_EQ(dialogs->messages.size(), 1u);
        EXPECT_EQ(dialogs->messages[0].title, "Whoops");
        // The box names the preset by its display name, in quotes.
        EXPECT_TRUE(dialogs->messages[0].text.contains("\"2% Helium\"")) << dialogs->messages[0].text;
        EXPECT_EQ(host().stateDocument(), before);
        EXPECT_TRUE(services().hasUserFile);
    }
}

TEST_F(PluginEditorTest, OpenOfANonPresetShowsWhoopsAndChangesNothing)
{
    const juce::File folder = scratch.folder.getChildFile("presets");
    folder.createDirectory();
    services().setOpenPath(folder.getFullPathName().toStdString());
    services().setSavePath(folder.getChildFile("mine.json").getFullPathName().toStdString());
    services().hasUserFile = false;
    const auto onDisk = settingsOnDisk(*processor);
    const std::string before = host().stateDocument();

    // Four ways to fail: plain text, JSON that is not an object, a file that does not exist, and a
    // directory. Each must leave the paths, the flag, the settings on disk and the host state
    // unchanged.
    const juce::File cases[] = { writeFile("notes.txt", "not a preset at all"), writeFile("array.json", "[1, 2, 3]"),
                                 scratch.folder.getChildFile("missing.json"), folder };
    for (const juce::File& file : cases)
    {
        SCOPED_TRACE(file.getFileName());
        dialogs->messages.clear();
        dialogs->fileAnswer = juce::URL(file);
        editor->menuItemSelected(PluginEditor::openCommand, 0);
        ASSERT_EQ(dialogs->messages.size(), 1u);
        EXPECT_EQ(dialogs->messages[0].title, "Whoops");
        EXPECT_EQ(dialogs->messages[0].text, "Quavel can't open that file.");
        EXPECT_EQ(services().getOpenPath(), folder.getFullPathName().toStdString());
        EXPECT_EQ(services().getSavePath(), folder.getChildFile("mine.json").getFullPathName().toStdString());
        EXPECT_FALSE(services().hasUserFile);
        EXPECT_EQ(settingsOnDisk(*processor), onDisk);
        EXPECT_EQ(host().stateDocument(), before);
    }
    // The dialog started in the stored folder, for preset files.
    ASSERT_FALSE(dialogs->fileRequests.empty());
    // Taken from the first case. The dialog opens on the stored open folder and filters for
    // *.json.
    EXPECT_FALSE(dialogs->fileRequests[0].save);
    EXPECT_EQ(dialogs->fileRequests[0].title, "Choose a file to open...");
    EXPECT_EQ(dialogs->fileRequests[0].initial, folder);
    EXPECT_EQ(dialogs->fileRequests[0].patterns, "*.json");
}

TEST_F(PluginEditorTest, LoadsBeforeTheAudioRunsSayWhy)
{
    // A standalone app without an audio device: no engine to load into.
    editor.reset();
    // Replaces the processor with one that has no running engine, so loads have nothing to load
    // into. The old editor is reset first because it references the old processor.
    processor = makePreparedProcessor(0.0);
    openEditor(factoryPresetFolderFor(bundle.getChildFile("Contents/x86_64-linux/Quavel.so")));
    const juce::File preset = kResources.getChildFile("presets/winter_choir_2.json");

    dialogs->fileAnswer = juce::URL(preset);
    editor->menuItemSelected(PluginEditor::openCommand, 0);
    editor->menuItemSelected(15, 0);
    // Both the open and the factory load fail. Each box keeps its usual first line and adds the
    // reason after a line break.
    ASSERT_EQ(dialogs->messages.size(), 2u);
    EXPECT_TRUE(dialogs->messages[0].text.startsWith("Quavel can't open that file.\n"));
    EXPECT_TRUE(dialogs->messages[1].text.startsWith("Quavel can't open the factory preset \"2% Helium\".\n"));
    for (const auto& box : dialogs->messages)
        EXPECT_TRUE(box.text.contains("audio isn't running")) << box.text;
    EXPECT_FALSE(services().hasUserFile);
    // A failed open stores no open path and sets no user file.
    EXPECT_FALSE(services().getOpenPath().has_value());
}

TEST_F(PluginEditorTest, CancelledOpenChangesNothingAndShowsNothing)
{
    const std::string before = host().stateDocument();
    // An empty URL is the recorder's way of cancelling the dialog.
    dialogs->fileAnswer = juce::URL();
    editor->menuItemSelected(PluginEditor::openCommand, 0);
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_EQ(host().stateDocument(), before);
    EXPECT_FALSE(services().getOpenPath().has_value());
    // With no folder stored, the dialog starts in the user's documents (or
    // home, when there is no documents folder).
    const juce::File documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    // The expected folder is computed the same way: documents when that folder exists, otherwise
    // home.
    EXPECT_EQ(dialogs->fileRequests.at(0).initial,
              documents.isDirectory() ? documents : juce::File::getSpecialLocation(juce::File::userHomeDirectory));
}

TEST_F(PluginEditorTest, OpenLoadsThePresetAndStoresBothPathsAtOnce)
{
    const juce::File folder = scratch.folder.getChildFile("my presets");
    folder.createDirectory();
    const juce::File preset = folder.getChildFile("Winter.json");
    ASSERT_TRUE(kResources.getChildFile("presets/winter_choir_2.json").copyFileTo(preset));

    dialogs->fileAnswer = juce::URL(preset);
    editor->menuItemSelected(PluginEditor::openCommand, 0);
    EXPECT_TRUE(dialogs->messages.empty());
    EXPECT_TRUE(services().hasUserFile);

    const auto settings = settingsOnDisk(*processor);
    // A successful open stores both paths, the folder as the open path and the file itself as the
    // save path, and writes them to the settings on disk immediately.
    EXPECT_EQ(settings.value("openPath", ""), folder.getFullPathName().toStdString());
    EXPECT_EQ(settings.value("savePath", ""), preset.getFullPathName().toStdString());

    EXPECT_EQ(host().stateDocument(), stateAfterLoading(preset));
    // The page shows what the preset chose.
    EXPECT_EQ(editor->getSimplePage().getScaleCombo().getSelectedItemIndex(), host().getScaleIndex());
    EXPECT_EQ(editor->getSimplePage().getKeyCombo().getSelectedItemIndex(), host().getTonic());

    // Save now writes back to that file.
    dialogs->fileRequests.clear();
    // Changes the state after the load, so that matching the file afterwards proves Save wrote the
    // current state and not the loaded file.
    host().setKey(7);
    editor->menuItemSelected(PluginEditor::saveCommand, 0);
    // With a user file, Save writes straight to the stored save path without asking.
    EXPECT_TRUE(dialogs->fileRequests.empty());
    EXPECT_EQ(nlohmann::json::parse(preset.loadFileAsString().toStdString()),
              nlohmann::json::parse(host().stateDocument()));
}

TEST_F(PluginEditorTest, SaveWithoutAUserFileAsksForAName)
{
    services().hasUserFile = false;
    services().setSavePath(scratch.folder.getChildFile("old.json").getFullPathName().toStdString());
    dialogs->fileAnswer = juce::URL();
    editor->menuItemSelected(PluginEditor::saveCommand, 0);
    ASSERT_EQ(dialogs->fileRequests.size(), 1u);
    EXPECT_TRUE(dialogs->fileRequests[0].save);
    EXPECT_EQ(dialogs->fileRequests[0].title, "Save As");
    EXPECT_EQ(dialogs->fileRequests[0].patterns, "*.json");
    // The cancelled dialog leaves the stored save path unwritten: old.json is never created.
    EXPECT_FALSE(scratch.folder.getChildFile("old.json").exists());
}

TEST_F(PluginEditorTest, SaveAsProposesNewPresetBesideTheCurrentFile)
{
    const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const juce::File openFolder = scratch.folder.getChildFile("opened");
    const juce::File saveFile = scratch.folder.getChildFile("saved/Lead Vocal.json");
    struct Case
    {
        const char* name;
        std::optional<juce::File> openPath;
        std::optional<juce::File> savePath;
        juce::File expected;
    };
    // The proposal is always NewPreset.json, placed in the save path's folder if there is one,
    // else in the open folder, else in home. For example, with both paths set, "saved/Lead
    // Vocal.json" gives "saved/NewPreset.json".
    const Case cases[] = {
        { "neither", std::nullopt, std::nullopt, home.getChildFile("NewPreset.json") },
        { "open folder only", openFolder, std::nullopt, openFolder.getChildFile("NewPreset.json") },
        { "save path", openFolder, saveFile, saveFile.getSiblingFile("NewPreset.json") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh processor, so paths stored in the previous case do not carry
        // over.
        editor.reset();
        processor = makePreparedProcessor();
        if (c.openPath)
            services().setOpenPath(c.openPath->getFullPathName().toStdString());
        if (c.savePath)
            services().setSavePath(c.savePath->getFullPathName().toStdString());
        // An empty factory folder, since Save As does not use the factory presets.
        openEditor(juce::File());
        dialogs->fileAnswer = juce::URL();
        editor->menuItemSelected(PluginEditor::saveAsCommand, 0);
        ASSERT_EQ(dialogs->fileRequests.size(), 1u);
        EXPECT_EQ(dialogs->fileRequests[0].initial, c.expected);
        EXPECT_EQ(editor->saveAsProposal(), c.expected);
        // A cancelled dialog changes nothing.
        EXPECT_FALSE(services().hasUserFile);
    }
}

TEST_F(PluginEditorTest, SaveAsWritesTheStateDocumentAndStoresTheSavePath)
{
    const juce::File openFolder = scratch.folder.getChildFile("opened");
    services().setOpenPath(openFolder.getFullPathName().toStdString());
    // Loads the built-in Night Chorus so the saved document differs from the default state.
    host().loadPresetText(builtinPresetByItem(6)->text);

    struct Case
    {
        const char* typed;
        const char* written;
    };
    // A name typed without an extension gets ".json", so Open lists it.
    const Case cases[] = { { "Night.json", "Night.json" }, { "Night Two", "Night Two.json" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        services().hasUserFile = false;
        dialogs->fileAnswer = juce::URL(scratch.folder.getChildFile(c.typed));
        editor->menuItemSelected(PluginEditor::saveAsCommand, 0);
        const juce::File written = scratch.folder.getChildFile(c.written);
        ASSERT_TRUE(written.existsAsFile());
        EXPECT_TRUE(dialogs->messages.empty());

        // 8-bit text, no byte-order mark, "\r\n" line endings, and the state
        // document itself.
        juce::MemoryBlock bytes;
        ASSERT_TRUE(written.loadFileAsData(bytes));
        const std::string text = bytes.toString().toStdString();
        ASSERT_FALSE(text.empty());
        // 0xEF would be the first byte of a UTF-8 byte-order mark.
        EXPECT_NE(static_cast<unsigned char>(text[0]), 0xEF);
        // Every line feed must follow a carriage return.
        for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
            ASSERT_EQ(text[i - 1], '\r') << "bare line feed at " << i;
        // With the carriage returns removed, the bytes must equal the host's state document
        // exactly.
        std::string unix = text;
        unix.erase(std::remove(unix.begin(), unix.end(), '\r'), unix.end());
        EXPECT_EQ(unix, host().stateDocument());

        EXPECT_TRUE(services().hasUserFile);
        EXPECT_EQ(settingsOnDisk(*processor).value("savePath", ""), written.getFullPathName().toStdString());
        // Save As stores the save path but leaves the open path as it was.
        EXPECT_EQ(services().getOpenPath(), openFolder.getFullPathName().toStdString());
    }
}

TEST_F(PluginEditorTest, FailedSavesSayTheyFailedAndKeepTheUsersFile)
{
    const juce::File previous = writeFile("previous.json", "{\"numVoices\": 1}");
    services().setSavePath(previous.getFullPathName().toStdString());

    // Save As to a place no file can be written (below a file): the box,
    // and nothing stored.
    services().hasUserFile = false;
    // A path below an existing file can't be created, so the write fails.
    dialogs->fileAnswer = juce::URL(previous.getChildFile("x.json"));
    editor->menuItemSelected(PluginEditor::saveAsCommand, 0);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].title, "Whoops");
    EXPECT_EQ(dialogs->messages[0].text,
              "Quavel can't save the preset to " + previous.getChildFile("x.json").getFullPathName() + ".");
    EXPECT_FALSE(services().hasUserFile);
    // The failed write stores nothing: the flag stays clear and the old save path is kept.
    EXPECT_EQ(services().getSavePath(), previous.getFullPathName().toStdString());

    // Save without an engine (a plug-in not yet prepared) must not replace
    // the user's file with an empty one.
    editor.reset();
    // A processor with no running engine. The paths are set again because they belong to the new
    // processor's services.
    processor = makePreparedProcessor(0.0);
    services().setSavePath(previous.getFullPathName().toStdString());
    services().hasUserFile = true;
    openEditor(juce::File());
    editor->menuItemSelected(PluginEditor::saveCommand, 0);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].title, "Whoops");
    EXPECT_TRUE(dialogs->messages[0].text.contains("audio isn't running")) << dialogs->messages[0].text;
    // The user's file keeps its exact previous contents.
    EXPECT_EQ(previous.loadFileAsString(), "{\"numVoices\": 1}");
}

TEST_F(PluginEditorTest, RedrawGuiRefreshesThePageAndOtherMessagesAreIgnored)
{
    // (Key, scale and strength follow their host parameters instead.)
    host().setPresetSelectionIndex(2);
    processor->messageBus().post("somethingElse", nlohmann::json::object());
    pumpMessages();
    EXPECT_EQ(editor->getSimplePage().getPresetCombo().getText(), "Hard");
    processor->messageBus().post("redrawGui", nullptr);
    pumpMessages();
    EXPECT_EQ(editor->getSimplePage().getPresetCombo().getText(), "Super Vocoder");
}
} // namespace

namespace
{
// "updateCheck" reaches every open window; each decides on its own.
TEST_F(PluginEditorTest, EveryOpenWindowHandlesTheUpdateCheck)
{
    struct Case
    {
        nlohmann::json buildNum;
        const char* url;
        bool boxShown;
        bool browserOpened;
    };
    // The box appears for the integer 11, but not for 10, the non-integer 10.9 or a boolean. Its
    // download button opens the browser only for the https address, not for http or a script URL.
    const Case cases[] = {
        { 11, "https://kestrane.audio/quavel/download", true, true },
        { 11, "http://kestrane.audio/quavel/download", true, false },
        { 11, "javascript:alert(1)", true, false },
        { 10, "https://kestrane.audio/quavel/download", false, false },
        { 10.9, "https://kestrane.audio/quavel/download", false, false },
        { true, "https://kestrane.audio/quavel/download", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.buildNum.dump() + " " + c.url);
        // A second window on the same processor, built anew each case, so one post reaches both
        // windows.
        PluginEditor second(*processor, std::make_unique<RecordingDialogs>(), juce::File());
        // Raw pointers are kept after ownership passes to the windows. They stay valid while their
        // windows hold them: the second window dies at the end of the pass, and the first window's
        // fakes are replaced by the next pass's setUpdateSeams.
        FakeDialog* boxes[2] = { new FakeDialog, new FakeDialog };
        FakeBrowser* browsers[2] = { new FakeBrowser, new FakeBrowser };
        editor->setUpdateSeams(std::unique_ptr<UpdateDialog>(boxes[0]), std::unique_ptr<BrowserOpener>(browsers[0]));
        second.setUpdateSeams(std::unique_ptr<UpdateDialog>(boxes[1]), std::unique_ptr<BrowserOpener>(browsers[1]));

        processor->messageBus().post("updateCheck", { { "buildNum", c.buildNum },
                                                      { "version", "1.1.0" },
                                                      { "updateNotes", "Smoother glides." },
                                                      { "updateUrl", c.url } });
        pumpMessages();
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(i);
            ASSERT_EQ(boxes[i]->shown.size(), c.boxShown ? 1u : 0u);
            if (!c.boxShown)
                continue;
            // The box text puts version and notes on two lines joined by "\r\n".
            EXPECT_EQ(boxes[i]->shown[0], "Version: 1.1.0\r\nNotes: Smoother glides.");
            // Presses the box's download button, which is what decides whether the browser opens.
            boxes[i]->download();
            EXPECT_EQ(browsers[i]->opened.size(), c.browserOpened ? 1u : 0u);
        }
    }
}
} // namespace
