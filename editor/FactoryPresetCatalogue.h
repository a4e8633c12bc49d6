// The factory presets the File menu offers: the shipped preset files by
// number (1..37, menu order), with their display names, and the folder of the
// running binary that holds them.
#pragma once

#include <map>
#include <utility>

#include <juce_gui_basics/juce_gui_basics.h>

class FactoryPresetCatalogue
{
public:
    /** Display name and file name of one entry. */
    using Entry = std::pair<juce::String, juce::String>;

    /** A popup result is the preset number plus this (0 means nothing chosen). */
    static constexpr int kMenuResultOffset = 1;

    /** Fills the catalogue; the files are looked up in folder. */
    explicit FactoryPresetCatalogue(const juce::File& folder);

    /** Every entry, in number order. */
    const std::map<int, Entry>& entries() const noexcept { return entries_; }
    /** The entry with this number, or null. */
    const Entry* find(int number) const;
    /** The folder holding the files (a non-existent File when none was found). */
    const juce::File& folder() const noexcept { return folder_; }
    /** The full path of an entry's file; empty for an unknown number or without a folder. */
    juce::String presetPath(int number) const;
    /** One enabled, unticked item per entry, in number order, whose result is the number plus kMenuResultOffset. */
    juce::PopupMenu buildMenu() const;

private:
    juce::File folder_;
    std::map<int, Entry> entries_;
};
