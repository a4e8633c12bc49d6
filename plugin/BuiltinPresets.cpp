/*
 * Resolves presets from two catalogues. One holds six built-in presets whose text is compiled into
 * the binary, looked up by simple-page item or by name. The other is a table of 37 factory preset
 * files, looked up by name and found on disk by walking up from the running binary. Name lookups
 * trim their input and compare ignoring case, with a stem matched with or without ".json". The
 * built-in table is built once on first use and held in a static, so pointers returned from it
 * stay valid.
 */
#include "plugin/BuiltinPresets.h"

#include <array>

#include "QuavelBuiltinData.h"

namespace
{
// One row of the built-in list; the text is taken by its size, not up to a terminator.
struct BuiltinSource
{
    int item;
    const char* shortName;
    const char* displayName;
    const char* stem;
    const char* data;
    int size;
};

const std::array<BuiltinPreset, kBuiltinPresetCount>& builtinTable()
{
    // Built once on first use; the text is copied out of the binary data so
    // callers get an ordinary string.
    static const std::array<BuiltinPreset, kBuiltinPresetCount> table = [] {
        // Items run 1..6 in array order, which builtinPresetByItem relies on when it indexes item
        // - 1.
        const BuiltinSource sources[kBuiltinPresetCount] = {
            { 1, "Hard", "Hard Tune", "hard_tune", QuavelBuiltinData::hard_tune_json, QuavelBuiltinData::hard_tune_jsonSize },
            { 2, "Natural", "Natural Tune", "natural_tune", QuavelBuiltinData::natural_tune_json,
              QuavelBuiltinData::natural_tune_jsonSize },
            { 3, "Super Vocoder", "Super Vocoder", "super_vocoder", QuavelBuiltinData::super_vocoder_json,
              QuavelBuiltinData::super_vocoder_jsonSize },
            { 4, "Big Chorus", "Big Chorus", "big_chorus", QuavelBuiltinData::big_chorus_json,
              QuavelBuiltinData::big_chorus_jsonSize },
            { 5, "Alien Warlord", "Alien Warlord", "alien_warlord", QuavelBuiltinData::alien_warlord_json,
              QuavelBuiltinData::alien_warlord_jsonSize },
            { 6, "Night Chorus", "Night Chorus", "night_chorus", QuavelBuiltinData::night_chorus_json,
              QuavelBuiltinData::night_chorus_jsonSize },
        };
        std::array<BuiltinPreset, kBuiltinPresetCount> out;
        for (int i = 0; i < kBuiltinPresetCount; ++i)
            out[static_cast<size_t>(i)] = BuiltinPreset { sources[i].item, sources[i].displayName, sources[i].stem,
                                                          std::string(sources[i].data, static_cast<size_t>(sources[i].size)),
                                                          sources[i].shortName };
        return out;
    }();
    return table;
}

// Trims, then removes a final ".json" of any case: " Hard_Tune.JSON " gives "Hard_Tune"; a name
// without the suffix is only trimmed.
juce::String withoutJsonSuffix(const std::string& name)
{
    const juce::String text = juce::String::fromUTF8(name.c_str()).trim();
    return text.endsWithIgnoreCase(".json") ? text.dropLastCharacters(5) : text;
}
} // namespace

const BuiltinPreset* builtinPresetByItem(int item)
{
    // Item 3 maps to index 2, Super Vocoder; anything outside 1..kBuiltinPresetCount gives null.
    if (item < 1 || item > kBuiltinPresetCount)
        return nullptr;
    return &builtinTable()[static_cast<size_t>(item - 1)];
}

const BuiltinPreset* builtinPresetByName(const std::string& name)
{
    // The whole trimmed name is compared with display and short names, and the suffix-free form
    // with the stem. So "hard_tune.json" finds Hard Tune but "Hard Tune.json" does not. The first
    // match in table order wins.
    const juce::String wanted = juce::String::fromUTF8(name.c_str()).trim();
    const juce::String stem = withoutJsonSuffix(name);
    for (const auto& preset : builtinTable())
        if (wanted.equalsIgnoreCase(preset.displayName) || wanted.equalsIgnoreCase(preset.shortName) ||
            stem.equalsIgnoreCase(preset.stem))
            return &preset;
    return nullptr;
}

// Numbers run 1..37 in array order. A display name often differs from its file name, as Big Chorus
// is quavel_major_chorus.json.
const FactoryPresetEntry kFactoryPresets[kFactoryPresetCount] = {
    { 1, "Hard Tune", "hard_tune.json" },
    { 2, "Natural Tune", "natural_pitch_correction.json" },
    { 3, "Super Vocoder", "super_vocoder.json" },
    { 4, "Big Chorus", "quavel_major_chorus.json" },
    { 5, "Noise Reduction", "no_effect.json" },
    { 6, "Body Guards", "modern_rap_1.json" },
    { 7, "Big Fella", "modern_rap_2.json" },
    { 8, "World Wide", "modern_rap_4.json" },
    { 9, "Shadow Bass", "modern_rap_11.json" },
    { 10, "Light Distortion", "modern_rap_12.json" },
    { 11, "Triple Double", "modern_rap_8.json" },
    { 12, "Congrats", "modern_rap_10.json" },
    { 13, "Angry Bells", "modern_rap_6.json" },
    { 14, "2% Helium", "modern_rap_3.json" },
    { 15, "Force Field", "modern_rap_13.json" },
    { 16, "Medium Demon", "modern_rap_7.json" },
    { 17, "Looking Sharp", "tune_king_1.json" },
    { 18, "Get Low", "tune_king_2.json" },
    { 19, "So Smooth", "tune_king_3.json" },
    { 20, "Star Duet", "tune_king_4.json" },
    { 21, "Night Chorus", "winter_choir_1.json" },
    { 22, "Crystal City", "winter_choir_2.json" },
    { 23, "Grand Organ", "winter_choir_3.json" },
    { 24, "Glass Circles", "winter_choir_4.json" },
    { 25, "Danger Bot", "robo_duo_1.json" },
    { 26, "Dirty Transmission", "robo_duo_2.json" },
    { 27, "Another Dimension", "robo_duo_3.json" },
    { 28, "Echo Beams", "robo_duo_4.json" },
    { 29, "Super Bloop", "eight_bit_chip_1.json" },
    { 30, "Mega Maze", "eight_bit_chip_2.json" },
    { 31, "Phasers on Stun", "eight_bit_chip_3.json" },
    { 32, "Space Invasion", "eight_bit_chip_4.json" },
    { 33, "Beat the Boss", "eight_bit_chip_5.json" },
    { 34, "A Drone Supreme", "sitar_hero_1.json" },
    { 35, "Ascension", "sitar_hero_2.json" },
    { 36, "Om", "sitar_hero_3.json" },
    { 37, "Interstellar", "sitar_hero_4.json" },
};

const FactoryPresetEntry* factoryPresetByName(const std::string& name)
{
    const juce::String wanted = juce::String::fromUTF8(name.c_str()).trim();
    const juce::String stem = withoutJsonSuffix(name);
    // dropLastCharacters(5) removes the ".json" that each file name in the table ends with, so
    // "modern_rap_1" and "Body Guards" both find entry 6.
    for (const auto& entry : kFactoryPresets)
        if (wanted.equalsIgnoreCase(entry.displayName) ||
            stem.equalsIgnoreCase(juce::String(entry.fileName).dropLastCharacters(5)))
            return &entry;
    return nullptr;
}

juce::File factoryPresetFolderFor(const juce::File& binary)
{
    // A VST3 binary sits in <bundle>/Contents/<arch>/, an LV2 binary directly
    // in its bundle, a standalone executable in any folder: a few levels up
    // is enough, and stopping there keeps unrelated folders out of reach.
    juce::File dir = binary.getParentDirectory();
    // An installed executable: <prefix>/bin beside <prefix>/share/quavel/presets.
    if (dir.getFileName() == "bin" && dir.getSiblingFile("share/quavel/presets").isDirectory())
        return dir.getSiblingFile("share/quavel/presets");
    // At most three levels are checked, and the loop also stops on an empty File. E.g. for
    // .../X.vst3/Contents/x86_64-linux/lib.so the search starts at x86_64-linux, and the next
    // level, Contents, holds Resources/quavel.
    for (int level = 0; level < 3 && dir != juce::File(); ++level)
    {
        if (dir.getFileName() == "Contents" && dir.getChildFile("Resources/quavel").isDirectory())
            return dir.getChildFile("Resources/quavel");
        if (dir.getChildFile("Contents/Resources/quavel").isDirectory())
            return dir.getChildFile("Contents/Resources/quavel");
        if (dir.getChildFile("quavel").isDirectory())
            return dir.getChildFile("quavel");
        const juce::File up = dir.getParentDirectory();
        // At the root the parent is the root itself; stopping avoids checking it again.
        if (up == dir)
            break;
        dir = up;
    }
    // A default File when nothing was found within reach.
    return {};
}

juce::File factoryPresetFolder()
{
    // Inside a plug-in this is the shared object, not the host's executable.
    return factoryPresetFolderFor(juce::File::getSpecialLocation(juce::File::currentExecutableFile));
}
