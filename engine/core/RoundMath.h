// Rounding to the nearest integer with halves away from zero, exactly as
// std::round and std::lround do it, but inline: on the baseline x86-64
// target those are library calls, and the peak loops make several per peak.
#pragma once

#include <cmath>
#include <cstdint>

inline float roundHalfAway(float x)
{
    // From 2^23 up every float is an integer; infinities and NaN go to the
    // library as well.
    if (!(std::fabs(x) < 8388608.0f))
        return std::round(x);
    float whole = (float)(int32_t)x;  // toward zero, exact here
    const float rest = x - whole;     // exact: the fraction of x
    if (rest >= 0.5f)
        whole += 1.0f;
    else if (rest <= -0.5f)
        whole -= 1.0f;
    return std::copysign(whole, x);   // -0.3 rounds to -0, as std::round does
}

inline long lroundHalfAway(float x)
{
    if (!(std::fabs(x) < 8388608.0f))
        return std::lround(x);
    return (long)roundHalfAway(x);
}

// (int)lroundf(x): the nearest whole number as an int, for table and slot
// indices.
inline int roundHalfAwayToInt(float x)
{
    return (int)lroundHalfAway(x);
}
