// The eighteen built-in mastering rows: six each for the compressor, the
// equaliser and the reverb. Row 0 of each effect is "Bypass" (all zero). Plain
// data, free of any framework, so the engine and the preset reader share it.
#pragma once

#include "engine/EngineSettings.h"

constexpr int kMasteringPresetRows = 6;

struct MasteringPresetTable
{
    CompressionSettings compression[kMasteringPresetRows];
    EqSettings eq[kMasteringPresetRows];
    ReverbSettings reverb[kMasteringPresetRows];
};

// The table every engine copies at creation.
extern const MasteringPresetTable kMasteringPresetTable;

// Display names of the rows, as the editor lists them.
extern const char* const kCompressionPresetNames[kMasteringPresetRows];
extern const char* const kEqPresetNames[kMasteringPresetRows];
extern const char* const kReverbPresetNames[kMasteringPresetRows];

// Row the reader copies when a document has no section for that effect.
constexpr int kDefaultCompressionRow = 1;
constexpr int kDefaultEqRow = 1;
constexpr int kDefaultReverbRow = 3;

// Builds a table (the engine keeps its own copy).
void masteringPresetTableBuild(MasteringPresetTable* table);
