// The six presets of the simple page, compiled into the binary, and the
// factory preset files shipped in the plug-in's resource folder.
#pragma once

#include <string>

#include <juce_core/juce_core.h>

struct BuiltinPreset
{
    int item;                // simple-page item number, 1..6
    const char* displayName; // "Hard Tune", ...
    const char* stem;        // resource file name without ".json"
    std::string text;        // the complete preset document
    const char* shortName;   // as the simple page's preset list shows it: "Hard", ...
};

// Number of built-in presets (items 1..kBuiltinPresetCount).
constexpr int kBuiltinPresetCount = 6;

// By simple-page item number; null outside 1..6.
const BuiltinPreset* builtinPresetByItem(int item);

// By display name, the simple page's short name or file stem, ignoring case
// (with or without ".json" for a stem); null when nothing matches.
const BuiltinPreset* builtinPresetByName(const std::string& name);

struct FactoryPresetEntry
{
    int number;              // 1..37, the factory menu's order
    const char* displayName;
    const char* fileName;
};

constexpr int kFactoryPresetCount = 37;
extern const FactoryPresetEntry kFactoryPresets[kFactoryPresetCount];

// Factory entry by display name or file stem (case-insensitive); null when
// nothing matches.
const FactoryPresetEntry* factoryPresetByName(const std::string& name);

// The folder holding the factory preset files of the running binary: the
// bundle's "Contents/Resources/quavel" for a VST3 or LV2 bundle, a "quavel"
// folder beside a standalone executable, or "share/quavel/presets" for an
// executable installed in a "bin" folder. Found by walking up from the file
// the code runs from; a non-existent File when there is none.
juce::File factoryPresetFolder();

// The same search starting from a given binary (tests, tools).
juce::File factoryPresetFolderFor(const juce::File& binary);
