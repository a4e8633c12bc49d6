// The eighteen built-in mastering rows: six each for the compressor, the
// equaliser and the reverb. Row 0 of each effect is "Bypass" (all zero). Plain
// data, free of any framework: the engine's initial settings and the preset
// reader take their rows from it. The rows' display names are in
// mastering/MasteringPresetTable.h.
#pragma once

#include "engine/EngineSettings.h"

constexpr int kMasteringPresetRows = 6;

struct MasteringPresetTable
{
    CompressionSettings compression[kMasteringPresetRows];
    EqSettings eq[kMasteringPresetRows];
    ReverbSettings reverb[kMasteringPresetRows];
};

extern const MasteringPresetTable kMasteringPresetTable;

// Row the reader copies when a document has no section for that effect.
constexpr int kDefaultCompressionRow = 1;
constexpr int kDefaultEqRow = 1;
constexpr int kDefaultReverbRow = 3;
