// The inline rounding and remainder of the per-partial loops against the C
// library: the same value, bit for bit, over the ranges the synthesis uses
// and at the edges where a rounded quotient or a half could decide wrongly.
// The inline log10 and sine/cosine against the exact values, within one ulp.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "audiokit/dsp/AkMath.h"
#include "engine/core/RoundMath.h"
#include "engine/synthesis/SynthesisMath.h"

namespace
{
uint32_t bitsOf(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

constexpr float kTwoPiF = 6.28318530717958647692f;

TEST(SynthesisMath, RoundHalfAwayIsTheLibrarysLround)
{
    const float cases[] = {0.0f,  -0.0f, 0.49999997f, 0.5f,  1.5f,  2.5f,   -0.5f,       -2.5f,
                           -2.49999976f, 511.5f, 1e-30f, 8388607.5f, 16777216.0f, 1073741760.0f,
                           3e9f,  -3e9f, INFINITY, std::nextafter(0.5f, 0.0f), std::nextafter(1.5f, 2.0f)};
    for (float x : cases)
        EXPECT_EQ(roundHalfAwayToInt(x), (int)std::lround(x)) << x;
    // Every float of the partials' positions (0..600 bins) and kernel rows
    // (0..50) on a fine grid, halves included.
    for (int i = -2000000; i <= 2000000; ++i)
    {
        const float x = (float)i * (600.0f / 2000000.0f);
        ASSERT_EQ(roundHalfAwayToInt(x), (int)std::lround(x)) << x;
    }
}

TEST(SynthesisMath, ExactFmodIsTheLibrarysFmod)
{
    const struct
    {
        float x, y;
    } cases[] = {
        {0.0f, kTwoPiF},           {-0.0f, kTwoPiF},         {kTwoPiF, kTwoPiF},       {-kTwoPiF, kTwoPiF},
        {2.0f * kTwoPiF, kTwoPiF}, {1e-40f, kTwoPiF},        {-1e-40f, kTwoPiF},       {1300.0f, kTwoPiF},
        {-1300.0f, kTwoPiF},       {-256.0f, 1024.0f},       {-1024.0f, 1024.0f},      {1024.0f, 1024.0f},
        {4096.5f, 1024.0f},        {1e7f, kTwoPiF},          {1e30f, kTwoPiF},         {-1e30f, kTwoPiF},
        {INFINITY, kTwoPiF},       {NAN, kTwoPiF},           {5.0f, 0.0f},             {5.0f, -kTwoPiF},
        {5.0f, INFINITY},          {6588397.0f, kTwoPiF},    {6588398.0f, kTwoPiF},
    };
    for (const auto& c : cases)
    {
        const float expected = std::fmod(c.x, c.y);
        const float got = exactFmod(c.x, c.y);
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(got)) << c.x << " " << c.y;
        else
            EXPECT_EQ(bitsOf(got), bitsOf(expected)) << c.x << " " << c.y;
    }
    // Neighbours of multiples of 2 pi, where a rounded quotient is off by
    // one, and random phases over the range a partial's phase reaches.
    for (int k = -3000; k <= 3000; ++k)
    {
        float x = (float)k * kTwoPiF;
        for (int step = 0; step < 3; ++step, x = std::nextafter(x, INFINITY))
            ASSERT_EQ(bitsOf(exactFmod(x, kTwoPiF)), bitsOf(std::fmod(x, kTwoPiF))) << x;
        x = std::nextafter((float)k * kTwoPiF, -INFINITY);
        ASSERT_EQ(bitsOf(exactFmod(x, kTwoPiF)), bitsOf(std::fmod(x, kTwoPiF))) << x;
    }
    std::mt19937 random(3);
    std::uniform_real_distribution<float> phase(-20000.0f, 20000.0f);
    std::uniform_real_distribution<float> position(-2048.0f, 3072.0f);
    for (int i = 0; i < 1000000; ++i)
    {
        const float x = phase(random);
        ASSERT_EQ(bitsOf(exactFmod(x, kTwoPiF)), bitsOf(std::fmod(x, kTwoPiF))) << x;
        const float p = position(random);
        ASSERT_EQ(bitsOf(exactFmod(p, 1024.0f)), bitsOf(std::fmod(p, 1024.0f))) << p;
    }
}
TEST(SynthesisMath, FloorExactIsTheLibrarysFloor)
{
    const float cases[] = {0.0f, -0.0f, 0.75f, -0.75f, 1.0f, -1.0f, -1e-30f, 1e-45f, -1e-45f,
                           8388607.5f, -8388607.5f, 8388608.0f, -8388609.0f, 3e9f, -3e9f, INFINITY, -INFINITY,
                           std::nextafter(1.0f, 0.0f), std::nextafter(-1.0f, 0.0f), std::nextafter(-2.0f, -3.0f)};
    for (float x : cases)
        EXPECT_EQ(bitsOf(floorExact(x)), bitsOf(std::floor(x))) << x;
    EXPECT_TRUE(std::isnan(floorExact(NAN)));
    // Oscillator phases in cycles: a running sum a little outside 0..1.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> cycles(-3.0f, 4.0f);
    for (int i = 0; i < 1000000; ++i)
    {
        const float x = cycles(random);
        ASSERT_EQ(bitsOf(floorExact(x)), bitsOf(std::floor(x))) << x;
    }
}
TEST(SynthesisMath, Log10NearIsWithinOneUlpOfTheExactValue)
{
    // Every normal float's exponent, each with mantissas spread over the
    // octave, plus the edges of the reduction to [0.7, 1.4): powers of two,
    // the split at 0x3f330000 and the neighbours of 1.
    std::vector<float> cases = {1.0f, std::nextafter(1.0f, 0.0f), std::nextafter(1.0f, 2.0f), FLT_MIN, FLT_MAX, 10.0f,
                                1e-5f, 0.5f, 2.0f};
    for (uint32_t split : {0x3f330000u, 0x3eb30000u, 0x4b330000u})
        for (uint32_t b = split - 2; b <= split + 2; ++b)
        {
            float x;
            std::memcpy(&x, &b, sizeof x);
            cases.push_back(x);
        }
    for (uint32_t exponent = 1; exponent < 255; ++exponent)
        for (uint32_t mantissa = 0; mantissa < 0x800000u; mantissa += 0x1fff3u)
        {
            const uint32_t b = exponent << 23 | mantissa;
            float x;
            std::memcpy(&x, &b, sizeof x);
            cases.push_back(x);
        }
    for (float x : cases)
    {
        const float exact = (float)std::log10((long double)x);
        const float got = log10Near(x);
        ASSERT_TRUE(got >= std::nextafter(exact, -100.0f) && got <= std::nextafter(exact, 100.0f))
            << x << " gives " << got << ", not " << exact;
    }
    // Zero and subnormals read below every normal float's level (the
    // vocal-tract filter takes them for silence), infinity above.
    EXPECT_LT(log10Near(0.0f), -37.9f);
    EXPECT_LT(log10Near(1e-40f), -37.9f);
    EXPECT_GT(log10Near(INFINITY), 38.5f);
}

TEST(SynthesisMath, SinCosNearIsWithinOneUlpOfTheExactValue)
{
    // Every exponent up to 2^20 with mantissas spread over the octave, the
    // neighbours of the multiples of pi/2 where the reduction cancels most,
    // and both signs.
    std::vector<float> cases = {0.0f, 1e-30f, FLT_MIN, 1e-4f, 0.5f, 1.0f, 3.14159274f, 3.14159250f, 1048575.9f};
    for (int k = 1; k <= 4000; ++k)
    {
        const float multiple = (float)(k * 1.57079632679489661923);
        cases.push_back(multiple);
        cases.push_back(std::nextafter(multiple, 0.0f));
        cases.push_back(std::nextafter(multiple, 1e9f));
    }
    for (uint32_t exponent = 1; exponent < 127 + 20; ++exponent)
        for (uint32_t mantissa = 0; mantissa < 0x800000u; mantissa += 0x1fff3u)
        {
            const uint32_t b = exponent << 23 | mantissa;
            float x;
            std::memcpy(&x, &b, sizeof x);
            cases.push_back(x);
        }
    const size_t positive = cases.size();
    for (size_t i = 0; i < positive; ++i)
        cases.push_back(-cases[i]);
    for (float x : cases)
    {
        const float exactSin = (float)std::sin((long double)x);
        const float exactCos = (float)std::cos((long double)x);
        float s, c;
        sinCosNear(x, &s, &c);
        ASSERT_TRUE(s >= std::nextafter(exactSin, -2.0f) && s <= std::nextafter(exactSin, 2.0f))
            << "sin " << x << " gives " << s << ", not " << exactSin;
        ASSERT_TRUE(c >= std::nextafter(exactCos, -2.0f) && c <= std::nextafter(exactCos, 2.0f))
            << "cos " << x << " gives " << c << ", not " << exactCos;
    }
    // Arguments out of its range read as 0.
    float s, c;
    for (float x : {1048576.0f, -3e9f, INFINITY, -INFINITY, NAN})
    {
        sinCosNear(x, &s, &c);
        EXPECT_EQ(s, 0.0f) << x;
        EXPECT_EQ(c, 1.0f) << x;
    }
}

TEST(SynthesisMath, Pow10NearIsWithinOneUlpOfTheExactValueOverItsRange)
{
    // Levels over 20 from the range's ends inwards: every exponent with
    // mantissas spread over the octave, whole dB steps and the neighbours of
    // the points where the power of two changes (x log2(10) at a half).
    std::vector<float> cases = {0.0f, -0.0f, 36.12f, -36.12f, 1e-30f, 1.0f, -1.0f, 0.05f, -6.0f};
    for (int db = -722; db <= 722; ++db)
        cases.push_back((float)db / 20.0f);
    for (int half = -239; half <= 239; half += 2)
    {
        const float x = (float)(half * 0.5 / 3.32192809488736234787);
        cases.push_back(x);
        cases.push_back(std::nextafter(x, 100.0f));
        cases.push_back(std::nextafter(x, -100.0f));
    }
    for (uint32_t exponent = 1; exponent < 127 + 6; ++exponent)
        for (uint32_t mantissa = 0; mantissa < 0x800000u; mantissa += 0x1fff3u)
        {
            const uint32_t b = exponent << 23 | mantissa;
            float x;
            std::memcpy(&x, &b, sizeof x);
            cases.push_back(x);
            cases.push_back(-x);
        }
    for (float x : cases)
    {
        if (!pow10NearRange(x))
            continue;
        const float exact = (float)std::pow(10.0L, (long double)x);
        const float got = pow10Near(x);
        ASSERT_TRUE(got >= std::nextafter(exact, 0.0f) && got <= std::nextafter(exact, INFINITY))
            << x << " gives " << got << ", not " << exact;
    }
    EXPECT_TRUE(pow10NearRange(36.0f));
    EXPECT_FALSE(pow10NearRange(37.0f));
    EXPECT_FALSE(pow10NearRange(-INFINITY));
    EXPECT_FALSE(pow10NearRange(NAN));
}

} // namespace
