// Math for the per-bin loops, inline.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Marks a function whose loops run with wider vectors on processors that
// have them: the compiler makes an AVX2 copy and a baseline copy, and the
// loader picks one. Element-wise IEEE operations give the same results in
// both (no FMA, so nothing is contracted differently). GCC only: clang wants
// the attribute on every declaration too, and builds (the fuzzers) that use
// clang take the baseline copy alone. Sanitizer builds take it alone as
// well: the loader runs the copy-picking function before a sanitizer's
// runtime is set up, and an instrumented one crashes there.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define AK_WIDER_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define AK_WIDER_VECTORS
#endif

// log10 of a float, bit for bit the C library's log10f: the same steps and
// constants around the library's logf, without the call and the error
// checks of the library's own entry. Zero, negative, subnormal, infinite
// and NaN arguments go to the library.
inline float akLog10(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    if (bits < 0x00800000u || bits >= 0x7f800000u)
        return std::log10(x);
    // x = 2^(k + i) m with m in [1, 2) for k >= 0 and in [0.5, 1) below.
    const int32_t k = (int32_t)(bits >> 23) - 127;
    const int32_t i = k < 0 ? 1 : 0;
    const uint32_t mBits = (bits & 0x007fffffu) | ((uint32_t)(0x7f - i) << 23);
    float m;
    std::memcpy(&m, &mBits, sizeof m);
    const float y = (float)(k + i);
    const float log10Of2High = 3.0102920532e-01f;
    const float log10Of2Low = 7.9034151668e-07f;
    const float inverseLn10 = 4.3429449201e-01f;
    const float z = y * log10Of2Low + inverseLn10 * std::log(m);
    return z + y * log10Of2High;
}

// akLog10 for a positive normal float (2^-126 <= x < infinity), branch-free
// so that a loop of it vectorises (see akLog10Array); other arguments give meaningless values
// and belong to akLog10. The natural log of the mantissa is evaluated in
// double precision (relative error below 1e-15) and rounded to float, where
// akLog10 calls the C library's logf (within 0.82 float steps of the exact
// value). Checked over every positive normal float: the result is akLog10's
// bit for bit except for 0.02 % of the arguments, and differs there by at
// most two float steps of the result (20 log10 moves by less than 2e-4 dB,
// and by less than 2e-5 dB for arguments from 1e-6 to 1e6).
inline float akLog10Normal(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // The same split as akLog10: x = 2^(k + i) m.
    const int32_t k = (int32_t)(bits >> 23) - 127;
    const int32_t i = k < 0 ? 1 : 0;
    const uint32_t mBits = (bits & 0x007fffffu) | ((uint32_t)(0x7f - i) << 23);  // the bits of m
    const float y = (float)(k + i);
    // log m = j ln 2 + log r with r = m 2^-j in [sqrt 0.5, sqrt 2] (exact),
    // and log r = 2 atanh s with s = (r - 1) / (r + 1), |s| <= 0.172: the
    // series to s^19 leaves a relative error below 1e-15.
    // The comparisons and the halving or doubling act on the bits: m is
    // positive and normal, so its bits order as its values, and a step of
    // the exponent field scales it by exactly 2.
    const int32_t high = mBits > 0x3fb504f3u ? 1 : 0;  // m > 1.41421354f
    const int32_t low = mBits < 0x3f3504f3u ? 1 : 0;   // m < 0.707106769f
    const uint32_t rBits = mBits - ((uint32_t)high << 23) + ((uint32_t)low << 23);
    float r;
    std::memcpy(&r, &rBits, sizeof r);
    const double j = (double)(high - low);
    const double rd = (double)r;
    const double s = (rd - 1.0) / (rd + 1.0);
    const double w = s * s;
    double p = 1.0 / 19;
    p = 1.0 / 17 + w * p;
    p = 1.0 / 15 + w * p;
    p = 1.0 / 13 + w * p;
    p = 1.0 / 11 + w * p;
    p = 1.0 / 9 + w * p;
    p = 1.0 / 7 + w * p;
    p = 1.0 / 5 + w * p;
    p = 1.0 / 3 + w * p;
    const double twoS = 2.0 * s;
    const float logM = (float)(j * 0.69314718055994531 + (twoS + twoS * w * p));
    const float log10Of2High = 3.0102920532e-01f;
    const float log10Of2Low = 7.9034151668e-07f;
    const float inverseLn10 = 4.3429449201e-01f;
    const float z = y * log10Of2Low + inverseLn10 * logM;
    return z + y * log10Of2High;
}

// atan2 for the per-bin loops: branch-free, so that a loop of it
// vectorises (in a unit built without floating-point traps, as the
// transforms are: the divisions are then computed on both sides of a choice). It is evaluated in double precision (relative error below
// 1e-13 before the result is rounded to float), so a result is the float
// nearest to the exact value, or its neighbour in rare near-halfway cases:
// within 1 ulp of the exact value.

// atan2(y, x) in -pi..pi with the C library's signs for zeros (atan2(+-0,
// -0) is +-pi); a NaN argument gives NaN, and so do two infinite ones (the
// library's multiples of pi / 4 cannot come from a transform of a finite
// frame).
inline float akAtan2(float y, float x)
{
    const double ay = std::fabs((double)y);
    const double ax = std::fabs((double)x);
    const bool swap = ay > ax;
    const double num = swap ? ax : ay;
    const double den = swap ? ay : ax;
    // Ratio in 0..1; 0 / 0 reads 0, and NaN stays NaN.
    const double a = num == 0.0 && den == 0.0 ? 0.0 : num / den;
    // atan a = pi / 6 + atan t with t = (a sqrt 3 - 1) / (a + sqrt 3) above
    // tan(pi / 12), which keeps |t| below 0.268.
    const bool shift = a > 0.26794919243112270;
    const double t = shift ? (a * 1.7320508075688772 - 1.0) / (a + 1.7320508075688772) : a;
    const double t2 = t * t;
    double p = -1.0 / 23;
    p = 1.0 / 21 + t2 * p;
    p = -1.0 / 19 + t2 * p;
    p = 1.0 / 17 + t2 * p;
    p = -1.0 / 15 + t2 * p;
    p = 1.0 / 13 + t2 * p;
    p = -1.0 / 11 + t2 * p;
    p = 1.0 / 9 + t2 * p;
    p = -1.0 / 7 + t2 * p;
    p = 1.0 / 5 + t2 * p;
    p = -1.0 / 3 + t2 * p;
    double r = t + t * t2 * p;
    r = shift ? r + 0.52359877559829887 : r;
    r = swap ? 1.5707963267948966 - r : r;
    r = std::signbit(x) ? 3.1415926535897932 - r : r;
    return (float)(std::signbit(y) ? -r : r);
}
