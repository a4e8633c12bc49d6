// Constants and the buffer allocator shared by the engine's records.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;
static_assert(kTwoPi == 2.0f * kPi, "2 pi must be the float nearest to it");

// A zeroed array of count floats, made at creation time; null when the
// allocation fails. The zeros are written, not left to the allocator: a large
// calloc maps pages that are only faulted in on first use, which would
// otherwise happen inside the first hops on the audio thread.
inline float* allocFloats(size_t count)
{
    float* p = (float*)std::calloc(count, sizeof(float));
    if (p != nullptr)
        std::memset(p, 0, count * sizeof(float));
    return p;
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
