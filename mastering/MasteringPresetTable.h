// Display names of the built-in mastering rows, as the editor lists them. The
// rows themselves are plain data in engine/tables/MasteringPresetTable.h.
#pragma once

#include "engine/tables/MasteringPresetTable.h"

extern const char* const kCompressionPresetNames[kMasteringPresetRows];
extern const char* const kEqPresetNames[kMasteringPresetRows];
extern const char* const kReverbPresetNames[kMasteringPresetRows];
