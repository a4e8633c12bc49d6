// Inline math for the per-partial and per-bin loops: the C library's
// rounding and remainder, each returning exactly what the library call
// returns over the range the synthesis uses (falling back to the call outside
// it), and a log10, a sine and cosine and a power of ten within one ulp.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// (int)lroundf(x) (halves away from zero). Below 2^30 in magnitude x - trunc(x)
// is exact, so the comparison with one half decides as the library does;
// larger and non-finite arguments go to the library.
inline int roundHalfAway(float x)
{
    if (!(std::fabs(x) < 1073741824.0f))
        return (int)std::lround(x);
    const float whole = std::trunc(x);
    const int i = (int)whole;
    if (std::fabs(x - whole) >= 0.5f)
        return x < 0.0f ? i - 1 : i + 1;
    return i;
}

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

// log10 of a positive normal float, evaluated in double and rounded to
// float: within one ulp of the exact value (the library's log10f is too), and
// inline with no branch, so that a loop of it can vectorise. x = 2^k z with z
// in [0.7, 1.4); log z = 2 atanh s, s = (z - 1) / (z + 1), |s| < 0.18, by its
// series to s^17 (the first omitted term is below 1e-13 s). Other arguments
// give finite garbage instead of the library's special values: zero and
// subnormals about -38.5, infinity and NaN about +38.5; callers that can
// see them check the argument.
inline float log10Near(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint32_t offset = bits - 0x3f330000u;
    const int32_t k = (int32_t)offset >> 23;
    const uint32_t zBits = bits - (offset & 0xff800000u);
    float zf;
    std::memcpy(&zf, &zBits, sizeof zf);
    const double z = (double)zf;
    const double s = (z - 1.0) / (z + 1.0);
    const double s2 = s * s;
    double p = 1.0 / 17;
    p = 1.0 / 15 + s2 * p;
    p = 1.0 / 13 + s2 * p;
    p = 1.0 / 11 + s2 * p;
    p = 1.0 / 9 + s2 * p;
    p = 1.0 / 7 + s2 * p;
    p = 1.0 / 5 + s2 * p;
    p = 1.0 / 3 + s2 * p;
    const double logZ = 2.0 * (s + s * s2 * p);
    return (float)((double)k * 0.30102999566398120 + logZ * 0.43429448190325183);
}

// sin and cos of x evaluated in double precision and rounded to float: within
// one ulp of the exact values (0.5000 ulp at worst over every float with
// |x| < 2^20, where the library's sinf and cosf reach 0.56 ulp), inline with no branch and no call,
// so that a loop of it vectorises. x is reduced by the nearest multiple q of
// pi/2 (pi/2 in two parts, the first with 33 significant bits, so that q times
// it is exact for |q| < 2^20), then |r| <= pi/4 takes the Taylor series of sin
// to r^13 and of cos to r^14 (first omitted terms below 2e-14 relative).
// Arguments of magnitude 2^20 or more, infinite or NaN are read as 0 (sine 0,
// cosine 1); callers that can see them check the argument. A zero argument
// gives a sine of +0 whatever its sign.
inline void sinCosNear(float x, float* sine, float* cosine)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= 0u - (uint32_t)((bits & 0x7fffffffu) < 0x49800000u);
    float xr;
    std::memcpy(&xr, &bits, sizeof xr);
    const double d = (double)xr;
    // Adding and taking away 1.5 2^52 rounds to the nearest whole number.
    const double q = (d * 0.63661977236758134308 + 6755399441055744.0) - 6755399441055744.0;
    const int32_t quadrant = (int32_t)q;
    const double r = (d - q * 1.57079632673412561417e+00) - q * 6.07710050650619224932e-11;
    const double r2 = r * r;
    double ps = 1.0 / 6227020800.0;  // 1 / 13!
    ps = -1.0 / 39916800.0 + r2 * ps;
    ps = 1.0 / 362880.0 + r2 * ps;
    ps = -1.0 / 5040.0 + r2 * ps;
    ps = 1.0 / 120.0 + r2 * ps;
    ps = -1.0 / 6.0 + r2 * ps;
    const double s = r + r * r2 * ps;
    double pc = -1.0 / 87178291200.0;  // -1 / 14!
    pc = 1.0 / 479001600.0 + r2 * pc;
    pc = -1.0 / 3628800.0 + r2 * pc;
    pc = 1.0 / 40320.0 + r2 * pc;
    pc = -1.0 / 720.0 + r2 * pc;
    pc = 1.0 / 24.0 + r2 * pc;
    pc = -0.5 + r2 * pc;
    const double c = 1.0 + r2 * pc;
    // Quadrant q mod 4: sin x is sin r, cos r, -sin r, -cos r; cos x is
    // cos r, -sin r, -cos r, sin r. Chosen on the bits, without a branch.
    const float sf = (float)s;
    const float cf = (float)c;
    uint32_t sBits, cBits;
    std::memcpy(&sBits, &sf, sizeof sBits);
    std::memcpy(&cBits, &cf, sizeof cBits);
    const uint32_t swap = 0u - ((uint32_t)quadrant & 1u);
    uint32_t outSin = (sBits & ~swap) | (cBits & swap);
    uint32_t outCos = (cBits & ~swap) | (sBits & swap);
    outSin ^= ((uint32_t)quadrant & 2u) << 30;
    outCos ^= (((uint32_t)quadrant + 1u) & 2u) << 30;
    std::memcpy(sine, &outSin, sizeof outSin);
    std::memcpy(cosine, &outCos, sizeof outCos);
}

// 10^x evaluated in double precision and rounded to float, for a level in
// dB over 20: 10^x = 2^k 2^f with k the nearest whole number to x log2(10)
// and |f| <= 1/2, 2^f by the series of e^(f ln 2) to the 11th power (first
// omitted term below 1e-14 relative). Inline with no branch and no call, so
// that a loop of it vectorises; 0.5000 ulp at worst from the exact value
// over every float with |x log2(10)| <= 120 (results from about 1e-36 to
// 1e36; the library's powf reaches 0.5022 ulp there). Other arguments,
// NaN included, give meaningless values: callers check with pow10NearRange.
inline float pow10Near(float x)
{
    const double t = (double)x * 3.32192809488736234787;
    // Adding 1.5 2^52 rounds to the nearest whole number k and leaves it in
    // the low bits of the sum.
    const double shifted = t + 6755399441055744.0;
    const double k = shifted - 6755399441055744.0;
    const double f = (t - k) * 0.69314718055994530942;
    double p = 1.0 / 39916800.0;
    p = 1.0 / 3628800.0 + f * p;
    p = 1.0 / 362880.0 + f * p;
    p = 1.0 / 40320.0 + f * p;
    p = 1.0 / 5040.0 + f * p;
    p = 1.0 / 720.0 + f * p;
    p = 1.0 / 120.0 + f * p;
    p = 1.0 / 24.0 + f * p;
    p = 1.0 / 6.0 + f * p;
    p = 0.5 + f * p;
    p = 1.0 + f * p;
    p = 1.0 + f * p;
    // 2^k from its exponent bits.
    uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    bits = (bits - 0x4338000000000000ull + 1023u) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return (float)(p * scale);
}

// Whether pow10Near(x) holds its bound: |x log2(10)| <= 120.
inline bool pow10NearRange(float x)
{
    return std::fabs(x) <= 36.12f;
}
