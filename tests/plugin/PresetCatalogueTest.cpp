// The built-in presets carried in the binary, the factory preset files and
// the folder a running binary finds them in, and save/load cycles of every
// shipped preset through the engine host.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/BuiltinPresets.h"
#include "plugin/EngineHost.h"
#include "TestSupport.h"

namespace
{
// The resources folder comes from the build through QUAVEL_RESOURCES_DIR; the tests here read its
// "builtin" and "presets" subfolders.
const juce::File kResources(QUAVEL_RESOURCES_DIR);

struct LookupCase
{
    const char* name;
    int item; // 0: no match
};

TEST(BuiltinPresets, LookupByItemNameAndStem)
{
    // These cases show that lookup ignores case and surrounding spaces, takes the underscore stem
    // with or without ".json", and takes the short names "Hard" and "natural". It rejects the
    // prefix "Har", the stem "hard_tuned", an extra suffix and the empty string, so the short
    // names behave as listed names, not as prefixes.
    const LookupCase cases[] = {
        { "Hard Tune", 1 },      { "natural tune", 2 },  { "SUPER VOCODER", 3 }, { "Big Chorus", 4 },
        { "alien_warlord", 5 },  { "night_chorus.json", 6 }, { "  Night Chorus ", 6 },
        // The simple page's shorter names.
        { "Hard", 1 },           { "natural", 2 },
        { "hard_tuned", 0 },    { "", 0 },              { "Big Chorus 2", 0 },  { "Har", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const BuiltinPreset* preset = builtinPresetByName(c.name);
        if (c.item == 0)
        {
            EXPECT_EQ(preset, nullptr);
        }
        else
        {
            ASSERT_NE(preset, nullptr);
            EXPECT_EQ(preset->item, c.item);
            // Looking up by name and by item must give the same pointer, so each preset has
            // exactly one entry.
            EXPECT_EQ(preset, builtinPresetByItem(c.item));
        }
    }
    // Items are 1-based; 0, a negative number and 7 all give nullptr.
    EXPECT_EQ(builtinPresetByItem(0), nullptr);
    EXPECT_EQ(builtinPresetByItem(7), nullptr);
    EXPECT_EQ(builtinPresetByItem(-1), nullptr);
}

TEST(BuiltinPresets, EmbeddedTextIsTheResourceFile)
{
    for (int item = 1; item <= kBuiltinPresetCount; ++item)
    {
        const BuiltinPreset* preset = builtinPresetByItem(item);
        ASSERT_NE(preset, nullptr);
        const juce::File file = kResources.getChildFile("builtin").getChildFile(juce::String(preset->stem) + ".json");
        ASSERT_TRUE(file.existsAsFile()) << file.getFullPathName();
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        // The embedded text must equal the file byte for byte, so editing either one without the
        // other fails here.
        EXPECT_EQ(preset->text, bytes.toString().toStdString()) << preset->stem;
    }
}

TEST(FactoryPresets, LookupByDisplayNameAndStem)
{
    // Pinning the first and the last display names catches a reordered catalogue.
    EXPECT_EQ(std::string(kFactoryPresets[0].displayName), "Hard Tune");
    EXPECT_EQ(std::string(kFactoryPresets[kFactoryPresetCount - 1].displayName), "Interstellar");
    for (int i = 0; i < kFactoryPresetCount; ++i)
    {
        // Numbers run from 1 in array order.
        EXPECT_EQ(kFactoryPresets[i].number, i + 1);
        // Every catalogue entry names a file the build ships.
        EXPECT_TRUE(kResources.getChildFile("presets").getChildFile(kFactoryPresets[i].fileName).existsAsFile())
            << kFactoryPresets[i].fileName;
    }

    const FactoryPresetEntry* helium = factoryPresetByName("2% helium");
    ASSERT_NE(helium, nullptr);
    EXPECT_EQ(std::string(helium->fileName), "modern_rap_3.json");
    EXPECT_EQ(factoryPresetByName("modern_rap_3"), helium);
    // The file stem matches regardless of case and with or without the extension.
    EXPECT_EQ(factoryPresetByName("Modern_Rap_3.JSON"), helium);
    EXPECT_EQ(factoryPresetByName("modern_rap_5"), nullptr);
    EXPECT_EQ(factoryPresetByName(""), nullptr);
}

TEST(FactoryPresets, FolderIsFoundFromTheBinaryInEachLayout)
{
    ScratchFolder scratch;
    const juce::File root = scratch.folder;
    struct Layout
    {
        const char* binary;
        const char* folder; // expected, relative to root; empty: none
    };
    // Each binary path maps to the presets folder expected for that layout. A VST3 or LV2 bundle
    // uses Contents/Resources/quavel inside the bundle, a standalone binary uses the "quavel"
    // folder beside it, a binary in "bin" uses ../share/quavel/presets, and a plain folder has
    // none.
    const Layout layouts[] = {
        { "Quavel.vst3/Contents/x86_64-linux/Quavel.so", "Quavel.vst3/Contents/Resources/quavel" },
        { "Quavel.lv2/Quavel.so", "Quavel.lv2/Contents/Resources/quavel" },
        { "Standalone/Quavel", "Standalone/quavel" },
        { "Plain/bin/Quavel", "" },
        { "Installed/bin/quavel", "Installed/share/quavel/presets" },
        { "Installed/bin/quavel-render", "Installed/share/quavel/presets" },
        // A "share/quavel/presets" only counts beside a "bin" folder.
        { "Misplaced/lib/quavel", "" },
    };
    for (const auto& layout : layouts)
    {
        // Only the expected folders are created, so the layouts that expect none find nothing.
        if (*layout.folder != '\0')
        {
            ASSERT_TRUE(root.getChildFile(layout.folder).createDirectory());
        }
    }
    // A decoy: share/quavel/presets exists under Misplaced, but the binary sits in "lib", so the
    // lookup must still return an empty File.
    ASSERT_TRUE(root.getChildFile("Misplaced/share/quavel/presets").createDirectory());
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE(layout.binary);
        const juce::File binary = root.getChildFile(layout.binary);
        ASSERT_TRUE(binary.create());
        const juce::File found = factoryPresetFolderFor(binary);
        // The default juce::File() is the empty file that the lookup must return when no layout
        // matches.
        const juce::File expected = *layout.folder == '\0' ? juce::File() : root.getChildFile(layout.folder);
        EXPECT_EQ(found, expected);
    }
}

class ShippedPresetTest : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    // Members are initialised in declaration order, so the scratch folder exists before the host
    // is built with a log path inside it.
    EngineHost host { scratch.folder.getChildFile("QuavelLog.txt") };

    void SetUp() override
    {
        host.init(44100, 512);
        ASSERT_TRUE(host.isReady());
    }

    // Saving the state after a load, loading that document and saving again
    // must give the same text: nothing is lost or drifts on the way round.
    void expectStableSaveLoadSave(const std::string& label)
    {
        const std::string first = host.stateDocument();
        ASSERT_FALSE(first.empty()) << label;
        ASSERT_EQ(host.loadPresetText(first), EngineHost::kLoadOk) << label;
        // The comparison is on exact text, so key order and number formatting must also survive
        // the round trip.
        EXPECT_EQ(host.stateDocument(), first) << label;
    }
};

TEST_F(ShippedPresetTest, EveryBuiltinPresetLoadsAndSavesStably)
{
    for (int item = 1; item <= kBuiltinPresetCount; ++item)
    {
        const BuiltinPreset* preset = builtinPresetByItem(item);
        ASSERT_NE(preset, nullptr);
        // The built-in text is loaded first; the round trip then checks the state it produced.
        ASSERT_EQ(host.loadPresetText(preset->text), EngineHost::kLoadOk) << preset->displayName;
        expectStableSaveLoadSave(preset->displayName);
    }
}

TEST_F(ShippedPresetTest, EveryFactoryFileLoadsAndSavesStably)
{
    const auto files = kResources.getChildFile("presets").findChildFiles(juce::File::findFiles, false, "*.json");
    // The number of *.json files, searched without recursion, must equal the catalogue size, so a
    // stray or a missing file fails here.
    ASSERT_EQ(files.size(), kFactoryPresetCount);
    for (const auto& file : files)
    {
        const std::string path = file.getFullPathName().toStdString();
        ASSERT_EQ(host.loadPresetFile(path), EngineHost::kLoadOk) << path;
        expectStableSaveLoadSave(path);
    }
}
} // namespace
