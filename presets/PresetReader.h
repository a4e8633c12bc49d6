// Reads a parsed preset document into an EngineSettings record. Free of any
// framework; presets/PresetLoading.h reads text and files through it.
#pragma once

#include <cstddef>

#include "engine/EngineSettings.h"
#include "engine/tables/MasteringPresetTable.h"

struct cJSON;

// Reads doc into settings, which holds the values the read starts from (the
// live settings, copied). Returns 0 on success, or -3 when the document is
// malformed (not an object, a required key or voice object missing, a
// required array too short or not an array, "numVoices" outside 1..8); error
// (if not null) then names the first problem, with voices counted from 1 as
// they are listed, and settings is left exactly as it was.
int presetReadDocument(const cJSON* doc, EngineSettings* settings, const MasteringPresetTable* table, char* error,
                       size_t errorLen);
