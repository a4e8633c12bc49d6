// Replaces infinite and NaN samples by 0. The test is on the exponent bits
// and chooses without a branch, so the loop vectorises.
#pragma once

#include <cstdint>
#include <cstring>

inline void zeroNonFinite(float* samples, int n)
{
    for (int i = 0; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, &samples[i], sizeof bits);
        samples[i] = (bits & 0x7f800000u) != 0x7f800000u ? samples[i] : 0.0f;
    }
}
