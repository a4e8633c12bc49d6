// Level in dB to a linear factor: table interpolation between -120 and -1 dB,
// the exact power elsewhere.
#pragma once

#include <cmath>

constexpr int kDbTableSize = 2049;

// Builds the process-wide table (idempotent and thread-safe; the contents
// never change, so engines created on different threads can share it).
void dbToLinearTableBuild();
// The table: entry i = 10^((-120 + i 120 / 2048) / 20).
const float* dbToLinearTable();

// The table as pairs: entry 2 i is table[i], 2 i + 1 its rise to table[i + 1]
// (the float difference dbToLinearFrom takes), for i = 0 .. kDbTableSize - 2,
// so that a vector loop fetches both with one load per lane.
const float* dbToLinearPairs();

float dbToLinear(float db);

// dbToLinear with the table passed in (from dbToLinearTable), inline for the
// per-bin loops.
inline float dbToLinearFrom(const float* table, float db)
{
    if (db > -120.0f && db < -1.0f)
    {
        const float position = (db + 120.0f) * (2048.0f / 120.0f);
        int i = (int)position;
        if (i > kDbTableSize - 2)
            i = kDbTableSize - 2;
        const float frac = position - (float)i;
        return table[i] + frac * (table[i + 1] - table[i]);
    }
    return std::pow(10.0f, db / 20.0f);
}
