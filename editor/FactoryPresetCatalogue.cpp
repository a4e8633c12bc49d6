#include "editor/FactoryPresetCatalogue.h"

#include "plugin/BuiltinPresets.h"

FactoryPresetCatalogue::FactoryPresetCatalogue(const juce::File& folder) : folder_(folder)
{
    for (const auto& entry : kFactoryPresets)
        entries_.emplace(entry.number, Entry { juce::String::fromUTF8(entry.displayName), entry.fileName });
}

const FactoryPresetCatalogue::Entry* FactoryPresetCatalogue::find(int number) const
{
    const auto it = entries_.find(number);
    return it != entries_.end() ? &it->second : nullptr;
}

juce::String FactoryPresetCatalogue::presetPath(int number) const
{
    const Entry* entry = find(number);
    // Without a folder there is no path: a bare file name would be looked up
    // in whatever the working directory happens to be.
    if (entry == nullptr || folder_ == juce::File())
        return {};
    return folder_.getChildFile(entry->second).getFullPathName();
}

juce::PopupMenu FactoryPresetCatalogue::buildMenu() const
{
    juce::PopupMenu menu;
    for (const auto& [number, entry] : entries_)
        menu.addItem(number + kMenuResultOffset, entry.first, true, false);
    return menu;
}
