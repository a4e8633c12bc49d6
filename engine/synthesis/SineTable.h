// Sine and cosine over one period in 1024 steps, with linear interpolation.
#pragma once

constexpr int kSineTableSize = 1024;

struct SineTable
{
    float cosine[kSineTableSize + 1];  // cos(2 pi i / 1024); entry 1024 closes the period
    float sine[kSineTableSize + 1];    // sin(2 pi i / 1024)
    float cosineRise[kSineTableSize];  // cosine[i + 1] - cosine[i], for the interpolating loops
    float radiansToPosition;           // 1024 / (2 pi)
};

SineTable* sineTableCreate();
void sineTableDestroy(SineTable* table);

// cos and sin of an angle in radians (any finite value).
float sineTableCos(const SineTable* table, float radians);
float sineTableSin(const SineTable* table, float radians);
