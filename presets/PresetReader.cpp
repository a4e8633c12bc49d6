#include "presets/PresetReader.h"

#include <cstdio>

// Placeholder so the tree links while the reader is written; every document
// is refused.
int presetReadDocument(const cJSON* doc, EngineSettings* settings, const MasteringPresetTable* table, char* error,
                       size_t errorLen)
{
    (void)doc;
    (void)settings;
    (void)table;
    if (error != nullptr && errorLen > 0)
        std::snprintf(error, errorLen, "Preset rejected: reader not built yet");
    return -3;
}
