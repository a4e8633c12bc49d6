// The shipped preset files: the six built-in documents and the 37 factory
// presets all read without rejection, survive save and reload, and the
// factory copies of built-in sounds hold the same settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "PresetTestSupport.h"
#include "engine/core/Harmony.h"
#include "presets/StateDocument.h"

using namespace presettest;
namespace fs = std::filesystem;

namespace
{

// Root of the shipped resources: the tests read the factory presets from its presets folder and
// the built-in documents from its builtin folder.
const fs::path kResources = QUAVEL_RESOURCES_DIR;

// Reads the whole file in binary mode, so the reader gets the bytes as stored. A file that cannot
// be opened yields an empty string rather than an exception.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Lists only the .json files directly inside dir, not those in subfolders. They are sorted by path
// so test order and traces do not depend on how the file system lists them. A missing folder gives
// an empty list.
std::vector<fs::path> jsonFiles(const fs::path& dir)
{
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == ".json")
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Reads into a record that starts from initialSettings. A rejected read is a non-fatal expectation
// that names the file and the reader's error, and the partly read record is still returned, so the
// caller's checks still run.
EngineSettings readFile(const fs::path& path)
{
    EngineSettings s = initialSettings();
    std::string error;
    EXPECT_EQ(readText(slurp(path), &s, &error), 0) << path << ": " << error;
    return s;
}

} // namespace

TEST(PresetFiles, EveryCatalogueFileIsShipped)
{
    const char* const catalogue[] = {
        "hard_tune.json", "natural_pitch_correction.json", "super_vocoder.json", "quavel_major_chorus.json",
        "no_effect.json",     "modern_rap_1.json",             "modern_rap_2.json",  "modern_rap_4.json",
        "modern_rap_11.json", "modern_rap_12.json",            "modern_rap_8.json",  "modern_rap_10.json",
        "modern_rap_6.json",  "modern_rap_3.json",             "modern_rap_13.json", "modern_rap_7.json",
        "tune_king_1.json",   "tune_king_2.json",              "tune_king_3.json",   "tune_king_4.json",
        "winter_choir_1.json", "winter_choir_2.json",          "winter_choir_3.json", "winter_choir_4.json",
        "robo_duo_1.json",    "robo_duo_2.json",               "robo_duo_3.json",    "robo_duo_4.json",
        "eight_bit_chip_1.json", "eight_bit_chip_2.json",      "eight_bit_chip_3.json", "eight_bit_chip_4.json",
        "eight_bit_chip_5.json", "sitar_hero_1.json",          "sitar_hero_2.json",  "sitar_hero_3.json",
        "sitar_hero_4.json",
    };
    // Each listed name must exist as a regular file.
    for (const char* name : catalogue)
        EXPECT_TRUE(fs::is_regular_file(kResources / "presets" / name)) << name;
    // The count check catches an unlisted extra file in the folder, not only a missing one.
    EXPECT_EQ(jsonFiles(kResources / "presets").size(), std::size(catalogue));
    EXPECT_EQ(jsonFiles(kResources / "builtin").size(), 6u);
}

TEST(PresetFiles, EveryFileReadsAndSurvivesSaveAndReload)
{
    std::vector<fs::path> files = jsonFiles(kResources / "presets");
    const std::vector<fs::path> builtin = jsonFiles(kResources / "builtin");
    files.insert(files.end(), builtin.begin(), builtin.end());
    // Guards against a wrong resource path, which would leave the loop below nothing to check and
    // let the test pass.
    ASSERT_FALSE(files.empty());
    for (const fs::path& path : files)
    {
        SCOPED_TRACE(path.filename().string());
        EngineSettings s = initialSettings();
        std::string error;
        ASSERT_EQ(readText(slurp(path), &s, &error), 0) << error;
        std::vector<std::string> written;
        // The first cycle writes what the file read to. The second reads that text back and writes
        // it again, and the two texts must be identical, so one save and reload changes nothing
        // further.
        for (int cycle = 0; cycle < 2; ++cycle)
        {
            // The saved scale is selected on reload, so the voice maps equal
            // the document's harmony.
            rescaleVoiceMaps(&s, s.presetScaleLength);
            // The tonic, suggested scale and scale length come from the record itself, so the
            // written document keeps the harmony it was read with.
            written.push_back(stateDocumentWrite(s, s.tonicPitchClass, s.suggestedScaleIdx, s.presetScaleLength));
            ASSERT_EQ(readText(written.back(), &s, &error), 0) << error;
        }
        EXPECT_EQ(written[0], written[1]);
    }
}

TEST(PresetFiles, FactoryCopiesOfBuiltInSoundsMatch)
{
    // Factory file names are on the left and built-in names on the right; three of the pairs are
    // spelt differently.
    const std::map<std::string, std::string> pairs = {
        {"hard_tune.json", "hard_tune.json"},
        {"natural_pitch_correction.json", "natural_tune.json"},
        {"super_vocoder.json", "super_vocoder.json"},
        {"quavel_major_chorus.json", "big_chorus.json"},
        {"winter_choir_1.json", "night_chorus.json"},
    };
    for (const auto& [factory, builtin] : pairs)
    {
        SCOPED_TRACE(factory);
        const EngineSettings a = readFile(kResources / "presets" / factory);
        const EngineSettings b = readFile(kResources / "builtin" / builtin);
        // Comparing the read records rather than the file texts lets the two files differ in
        // layout or key case, as long as they read to the same settings.
        EXPECT_TRUE(sameBytes(a, b));
    }
}

TEST(PresetFiles, BuiltInDocumentsCarryTheirSound)
{
    struct Case
    {
        const char* file;
        int numVoices, tempo;
        float levelAdjustment;
        int scaleLength, suggestedScale, synthesisType;
        float clampFactor, delayTimeLeft, wetDry;
        int noDelaySend;
    } cases[] = {
        {"hard_tune.json", 1, 120, 7.0f, 7, -1, 0, 1.0f, 0.591904f, 0.079256f, 1},
        {"natural_tune.json", 1, 120, 7.0f, 7, -1, 2, 0.8f, 0.591904f, 0.029256f, 1},
        {"super_vocoder.json", 1, 120, -6.0f, 6, -1, 1, 1.0f, 0.551904f, 0.099256f, 1},
        {"big_chorus.json", 7, 120, 6.0f, 7, 0, 0, 0.850109f, 0.591904f, 0.119256f, 1},
        {"alien_warlord.json", 2, 120, 0.0f, 5, -1, 0, 0.0f, 0.59f, 0.079256f, 0},
        {"night_chorus.json", 4, 85, 5.0f, 7, 0, 0, 0.9f, 0.589716f, 0.105821f, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const EngineSettings s = readFile(kResources / "builtin" / c.file);
        EXPECT_EQ(s.numVoices, c.numVoices);
        EXPECT_EQ(s.tempo, c.tempo);
        EXPECT_EQ(s.levelAdjustment, c.levelAdjustment);
        EXPECT_EQ(s.presetScaleLength, c.scaleLength);
        EXPECT_EQ(s.suggestedScaleIdx, c.suggestedScale);
        EXPECT_EQ(s.delayTimeLeft, c.delayTimeLeft);
        EXPECT_EQ(s.wetDry, c.wetDry);
        EXPECT_EQ(s.noDelaySend, c.noDelaySend);
        // Only voices below numVoices are checked, and each must carry the same synthesis type and
        // clamp factor.
        for (int v = 0; v < c.numVoices; ++v)
        {
            EXPECT_EQ(s.voices[v].synthesisType, c.synthesisType) << v;
            EXPECT_EQ(s.voices[v].clampFactor, c.clampFactor) << v;
        }
    }

    // An engineVersion of 1 differs from the reader's default of 10 for an absent key, so this
    // file must state it. The checks below probe voice arrays and the bus section directly.
    const EngineSettings alien = readFile(kResources / "builtin" / "alien_warlord.json");
    EXPECT_EQ(alien.engineVersion, 1);
    EXPECT_EQ(alien.group1.busGain, 14.0f);
    EXPECT_EQ(alien.voices[0].harmRatios[1], 2.2f);
    EXPECT_EQ(alien.voices[0].numHarmRatios, 32);
    EXPECT_EQ(alien.voices[1].formantMul, 1.27f);
    EXPECT_EQ(alien.voices[0].panData[0], 0.79f);
    EXPECT_EQ(alien.reverb.preset_idx, 0);

    // The bus gain as read already includes levelAdjustment (see the reader's bus tests), so 6
    // here, with a levelAdjustment of 6, means the file's own bus gain adds nothing.
    const EngineSettings chorus = readFile(kResources / "builtin" / "big_chorus.json");
    EXPECT_EQ(chorus.voices[1].harmony[8], 8.0f);
    EXPECT_EQ(chorus.voices[5].panData[0], 1.0f);
    EXPECT_EQ(chorus.voices[0].maxSinusoids, 103);
    EXPECT_EQ(chorus.group1.distortionPostGain, 0.636f);
    EXPECT_EQ(chorus.group1.busGain, 6.0f);
}
