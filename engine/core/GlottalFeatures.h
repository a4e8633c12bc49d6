// Glottal-source features of a voiced hop: the Rd of the LF pulse model that
// best explains the measured harmonic levels, and the split of the spectral
// envelope into that source and the vocal tract.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/tables/GlottalTables.h"

struct HopAnalysis;

constexpr int kRdRows = kGlottalRdRows;

// Fits Rd (0.30 .. 2.70) to relativeLevels (128 values, dB relative to the
// first harmonic) over the harmonics below max(harmonicCutoffHz, 4000 Hz).
// rdError (kRdRows floats) is scratch.
float fitRd(float* rdError, const float* relativeLevels, float harmonicCutoffHz, float f0Hz);

// Fit error of each of rowCount table rows: the sum over the first count
// harmonics of |model level - relative level|, the second harmonic counted
// twice, summed in harmonic order.
void glottalRowErrors(const int32_t* rows, int32_t rowCount, const float* relativeLevels, int32_t count,
                      float* errors);
// The same error of one row, summed plainly: the twin every lane of
// glottalRowErrors equals, and what it uses for rows past its last four.
float glottalRowErrorOf(int32_t row, const float* relativeLevels, int32_t count);

// Fills glottalDb, vocalTractDb, vocalTractMeanDb and vocalTractFloorDb from
// envelopeDb, peaks, rd, f0Hz and harmonicCutoffHz of the hop.
void splitSourceFilter(const EngineConfig* config, HopAnalysis* hop);
// The source's level at a bin from the fundamental's on: the model row
// (a row of rdHarmonicTable) read at harmonic bin frameHz / f0, linearly
// between harmonics, plus the first peak's level. The plain twin of the
// split's four-bin source loop, which finishes it.
float glottalSourceDbAt(const float* model, int32_t bin, float frameHz, float f0Hz, float firstPeakDb);

// Compresses vocal-tract values from 17 dB up: slope 0.5 to 22 dB, 0.3 above.
// Inline, so that the per-bin loop calling it can vectorise.
inline float softLimitVocalTract(float v)
{
    if (!(v >= 17.0f))
        return v;
    float out = (v - 17.0f) * 0.5f + 17.0f;
    if (out > 22.0f)
        out = (out - 22.0f) * 0.3f + 22.0f;
    return out;
}

// Level of the first peak above the model's first harmonic at this Rd.
float glottalOffsetDb(float firstPeakDb, float rd);

// Table row of an Rd value, clamped to 0..240.
int32_t rdRowOf(float rd);
