/*
 * Display names for the six rows of each mastering effect, in the same order as
 * kMasteringPresetTable, so index 0 names the all-zero Bypass row.
 */
#include "mastering/MasteringPresetTable.h"

const char* const kCompressionPresetNames[kMasteringPresetRows] = {
    "Bypass", "Gentle envelope", "Thickening", "Slow attack", "Parallel compression", "Blasted"};
const char* const kEqPresetNames[kMasteringPresetRows] = {
    "Bypass", "Mid scoop", "Scoop & brightness", "Low & high boost", "Sibilance cut", "Telephone"};
const char* const kReverbPresetNames[kMasteringPresetRows] = {
    "Bypass", "Stereo width", "Large hall", "Medium room", "Long and narrow", "Cathedral"};
