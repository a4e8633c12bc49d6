// Cosine and sine over one period in 1024 steps (1025 entries each, the last
// closing the period), read with linear interpolation.
#pragma once

constexpr int kCosineTableSteps = 1024;

struct CosineTable
{
    float cosine[kCosineTableSteps + 1];
    float sine[kCosineTableSteps + 1];
    float scale;  // 1024 steps per period
};

CosineTable* cosineTableCreate();
void cosineTableDestroy(CosineTable* table);
// cos(2 pi x) for x in [0, 1), linearly interpolated.
float cosineTableCos(const CosineTable* table, float x);
