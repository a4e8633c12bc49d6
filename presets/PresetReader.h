// Reads a parsed preset document into an EngineSettings record. Free of any
// framework; the engine calls it from engineLoadPresetText/File.
#pragma once

#include <cstddef>

#include "engine/EngineSettings.h"
#include "mastering/MasteringPresetTable.h"

struct cJSON;

// Reads doc into settings, which holds the values the read starts from (the
// live settings, copied). Returns 0 on success, or -3 when the document is
// malformed; error (if not null) then names the first problem. On -3 the
// record may be partly written: callers read into a scratch copy.
int presetReadDocument(const cJSON* doc, EngineSettings* settings, const MasteringPresetTable* table, char* error,
                       size_t errorLen);
