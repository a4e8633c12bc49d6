// Small numeric helpers shared by the analysis records.
#pragma once

#include <cstdint>

// Moving average of odd width w = 2 h + 1 from in to out (no overlap):
// positions 0..h-1 and length-h-1..length-1 are copied, the others are the
// mean of in[p-h .. p+h].
inline void analysisMovingAverage(const float* in, float* out, int32_t length, int32_t width)
{
    const int32_t half = width / 2;
    for (int32_t p = 0; p < length; ++p)
        out[p] = in[p];
    if (length < width + 1)
        return;
    double sum = 0.0;
    for (int32_t i = 0; i < width; ++i)
        sum += in[i];
    for (int32_t p = half; p <= length - half - 2; ++p)
    {
        if (p > half)
            sum += (double)in[p + half] - (double)in[p - half - 1];
        out[p] = (float)(sum / width);
    }
}

// 20 log10 of a magnitude with the analysis floor: exactly 0 and anything
// below -120 dB (including minus infinity) read -120. NaN passes through.
inline float analysisDbFloor(float db)
{
    return db < -120.0f ? -120.0f : db;
}
