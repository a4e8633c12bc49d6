/*
 * Zeroes infinite and NaN samples in place, optionally after applying a gain, using a bit test on
 * the exponent that the loops can vectorise.
 */
#include "engine/effects/FiniteGuard.h"

#include <cstdint>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkVector.h"

namespace
{
inline float finiteOrZero(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // An all-ones exponent marks infinity or NaN; every other pattern, subnormals included, passes
    // unchanged.
    return (bits & 0x7f800000u) != 0x7f800000u ? x : 0.0f;
}
} // namespace

AK_WIDER_VECTORS
void zeroNonFinite(float* samples, int n)
{
    for (int i = 0; i < n; ++i)
        samples[i] = finiteOrZero(samples[i]);
}

AK_WIDER_VECTORS
void scaleZeroNonFinite(float* samples, float gain, int n)
{
    for (int i = 0; i < n; ++i)
        samples[i] = finiteOrZero(samples[i] * gain);
}
