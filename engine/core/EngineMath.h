// Constants and the buffer allocator shared by the engine's records.
#pragma once

#include <cstddef>
#include <cstdlib>

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;
static_assert(kTwoPi == 2.0f * kPi, "2 pi must be the float nearest to it");

// A zeroed array of count floats, made at creation time; null when the
// allocation fails.
inline float* allocFloats(size_t count)
{
    return (float*)std::calloc(count, sizeof(float));
}

// std::fmax and std::fmin as the C library computes them (a NaN argument
// yields the other one; of two equal values, zeros of either sign included,
// the first), written out so that the per-bin loops inline them.
inline float floatMax(float a, float b)
{
    return (a < b || a != a) ? b : a;
}

inline float floatMin(float a, float b)
{
    return (b < a || a != a) ? b : a;
}
