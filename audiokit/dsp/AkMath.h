// The approximations of the engine and the transforms, in one place: each
// states its error bound and names the test that pins it. All are inline and
// most are branch-free, so that a loop of them vectorises (in the wider
// copies too). Where two look alike they keep different contracts:
// - akLog10Normal follows the library's log10f (akLog10), which the spectra's
//   levels are defined by; log10Near follows the exact value, which the
//   synthesis' source levels are. They differ in the last bit for some
//   arguments, so neither can stand in for the other without changing
//   samples.
// - akAtan2 is the transforms' two-argument phase (signs of zeros as the
//   library's atan2f); atanNear is the waveshaper's one-argument curve
//   (infinities to +-pi / 2). atanNear(v) is not akAtan2(v, 1) bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// log10 of a float, bit for bit the C library's log10f: the same steps and
// constants around the library's logf, without the call and the error
// checks of the library's own entry. Zero, negative, subnormal, infinite
// and NaN arguments go to the library. Pinned by SpectrumLevels
// (tests/analysis/TransformTest.cpp), over every float.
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
// and by less than 2e-5 dB for arguments from 1e-6 to 1e6). Pinned by
// SpectrumLevels.Log10ArrayIsTheLibrarysOrWithinTwoStepsOfIt.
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
// frame). Pinned by PhaseAngle (tests/analysis/TransformTest.cpp).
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

// atan(v) in double precision, rounded to float: within one ulp of the exact
// value, as the library's atanf is. Three half-angle steps,
// atan x = 2 atan(x / (1 + sqrt(1 + x^2))), bring |x| below tan(pi / 16),
// where a short series suffices; there is no branch or select, so a loop of
// it vectorises. The first step is written with 1 / |x| so that infinity
// gives pi / 2 and zero gives zero; NaN stays NaN. Pinned by
// Waveshaper.CurveStaysWithinOneUlpOfTheExactArctangent
// (tests/engine/OutputStageTest.cpp).
inline float atanNear(float v)
{
    const double r = 1.0 / std::fabs((double)v);
    double x = 1.0 / (r + std::sqrt(r * r + 1.0));
    x = x / (1.0 + std::sqrt(1.0 + x * x));
    x = x / (1.0 + std::sqrt(1.0 + x * x));
    // Series to x^15; the first omitted term is below 4e-13 x.
    const double x2 = x * x;
    double p = -1.0 / 15;
    p = 1.0 / 13 + x2 * p;
    p = -1.0 / 11 + x2 * p;
    p = 1.0 / 9 + x2 * p;
    p = -1.0 / 7 + x2 * p;
    p = 1.0 / 5 + x2 * p;
    p = -1.0 / 3 + x2 * p;
    return (float)std::copysign(8.0 * (x + x * x2 * p), (double)v);
}

// log10 of a positive normal float, evaluated in double and rounded to
// float: within one ulp of the exact value (the library's log10f is too), and
// inline with no branch, so that a loop of it can vectorise. x = 2^k z with z
// in [0.7, 1.4); log z = 2 atanh s, s = (z - 1) / (z + 1), |s| < 0.18, by its
// series to s^17 (the first omitted term is below 1e-13 s). Other arguments
// give finite garbage instead of the library's special values: zero and
// subnormals about -38.5, infinity and NaN about +38.5; callers that can
// see them check the argument. Pinned by
// SynthesisMath.Log10NearIsWithinOneUlpOfTheExactValue.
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
// gives a sine of +0 whatever its sign. Pinned by
// SynthesisMath.SinCosNearIsWithinOneUlpOfTheExactValue.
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
// Pinned by SynthesisMath.Pow10NearIsWithinOneUlpOfTheExactValueOverItsRange.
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
