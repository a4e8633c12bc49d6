// Inline math for the per-partial and per-bin loops: the C library's
// remainder and floor, each returning exactly what the library call returns
// over the range the synthesis uses (falling back to the call outside it).
// The rounding is in engine/core/RoundMath.h, the approximations (log10,
// sine and cosine, power of ten) in audiokit/dsp/AkMath.h.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// fmodf(x, y), bit for bit, for y > 0: the remainder of x truncated towards
// zero, with the sign of x. While the quotient stays below 2^20 the product
// q y and the difference x - q y are exact in double. The truncated quotient
// is the exact one's too: a float quotient that is not a whole number lies at
// least 2^-25 from one, far more than the double division's error (2^-33 at
// that size). Larger quotients and non-finite arguments go to the library.
inline float exactFmod(float x, float y)
{
    const double dx = (double)x;
    const double dy = (double)y;
    const double q = std::trunc(dx / dy);
    if (!(std::fabs(q) < 1048576.0) || !(y > 0.0f) || !std::isfinite(y))
        return std::fmod(x, y);
    const double r = dx - q * dy;
    if (r == 0.0)
        return std::copysign(0.0f, x);
    return (float)r;
}

// floorf(x), bit for bit: below 2^23 in magnitude the truncation is exact and
// one less for a negative fraction; the sign copied from x keeps floor(-0) at
// -0. Larger and non-finite arguments are whole already or go to the library.
inline float floorExact(float x)
{
    if (!(std::fabs(x) < 8388608.0f))
        return std::floor(x);
    float t = (float)(int)x;
    if (t > x)
        t -= 1.0f;
    return std::copysign(t, x);
}
