// The even transform (cosine sum over m + 1 points through an m-point real
// transform) and the cepstral smoothing built on it, against the plain sums
// and against the full-size smoothing of the mirrored curve.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "audiokit/dsp/AkRealFft.h"
#include "engine/core/CepstralLifter.h"
#include "engine/core/EvenTransform.h"

namespace
{
// out[k] = in[0] + (-1)^k in[m] + 2 sum_{j=1}^{m-1} in[j] cos(pi j k / m), in double.
std::vector<double> cosineSums(const std::vector<float>& in)
{
    const int m = (int)in.size() - 1;
    std::vector<double> out((size_t)m + 1);
    for (int k = 0; k <= m; ++k)
    {
        double s = in[0] + ((k & 1) ? -1.0 : 1.0) * in[(size_t)m];
        for (int j = 1; j < m; ++j)
            s += 2.0 * in[(size_t)j] * std::cos(M_PI * (double)((int64_t)j * k % (2 * m)) / m);
        out[(size_t)k] = s;
    }
    return out;
}

TEST(EvenTransform, MatchesThePlainCosineSums)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int m : {16, 32, 128, 1024})
    {
        EvenTransform* t = evenTransformCreate(m);
        ASSERT_NE(t, nullptr);
        std::vector<float> in((size_t)m + 1);
        for (float& v : in)
            v = dist(rng);
        // A constant and a lone top value too: all weight in out[0] or in
        // the alternating term.
        const std::vector<std::vector<float>> inputs = {in, std::vector<float>((size_t)m + 1, 0.25f), [&] {
                                                            std::vector<float> top((size_t)m + 1, 0.0f);
                                                            top[(size_t)m] = 1.0f;
                                                            return top;
                                                        }()};
        for (const std::vector<float>& x : inputs)
        {
            const std::vector<double> expected = cosineSums(x);
            double scale = 0.0;
            for (float v : x)
                scale += 2.0 * std::fabs(v);
            std::vector<float> out = x;
            evenTransformExecute(t, out.data(), out.data());  // in place
            for (int k = 0; k <= m; ++k)
                ASSERT_NEAR(out[(size_t)k], expected[(size_t)k], 1e-6 * scale) << "m " << m << " k " << k;
        }
        evenTransformDestroy(t);
    }
}

// With a head count, values past it are taken as 0 and never read: the
// result equals the full transform of the zero-filled input bit for bit,
// for heads that end inside, at the edges of and across groups of four or
// eight and the mirrored half. The unread values are NaN here, so a read
// shows.
TEST(EvenTransform, HeadEqualsTheTransformOfTheZeroFilledInput)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int m : {16, 1024})
    {
        EvenTransform* t = evenTransformCreate(m);
        ASSERT_NE(t, nullptr);
        for (int count : {0, 1, 3, 4, 5, 8, 9, 12, 13, m / 2 - 1, m / 2, m / 2 + 3, m / 2 + 7, m - 8, m - 4, m - 1, m})
        {
            std::vector<float> zeroFilled((size_t)m + 1), head((size_t)m + 1, NAN);
            for (int i = 0; i <= m; ++i)
            {
                zeroFilled[(size_t)i] = i < count || i == m ? dist(rng) : 0.0f;
                if (i < count || i == m)
                    head[(size_t)i] = zeroFilled[(size_t)i];
            }
            std::vector<float> expected((size_t)m + 1), out((size_t)m + 1);
            evenTransformExecute(t, zeroFilled.data(), expected.data());
            evenTransformExecuteHead(t, head.data(), count, out.data());
            for (int k = 0; k <= m; ++k)
                ASSERT_EQ(out[(size_t)k], expected[(size_t)k]) << "m " << m << " count " << count << " k " << k;
        }
        evenTransformDestroy(t);
    }
}

TEST(EvenTransform, RejectsSizesTheRealTransformCannotTake)
{
    for (int m : {0, 8, 100, 16384, -16})
        EXPECT_EQ(evenTransformCreate(m), nullptr) << m;
}

// The even smoothing of a mirrored dB spectrum equals the full-size
// smoothing of the whole spectrum within 1e-3 dB (about 1e-5 of the 120 dB
// range: the float rounding of either path's 2048-point sums), for spectra
// shaped like a sung hop, flat, silent at the -120 dB floor and a single
// peak, smoothed at a low and a high frequency and at one that clears every
// coefficient, the top one included.
TEST(CepstralSmoothEven, MatchesTheFullSizeSmoothingOfTheMirroredCurve)
{
    const int m = 1024;
    const int rate = 44100;
    CepstralLifter* lifter = cepstralLifterCreate();
    EvenTransform* even = evenTransformCreate(m);
    AkRealFft* full = akRealFftCreate(2 * m);
    ASSERT_TRUE(lifter != nullptr && even != nullptr && full != nullptr);

    struct Shape
    {
        const char* name;
        float (*db)(int bin);
    };
    const Shape shapes[] = {
        {"voiced",
         [](int bin) {
             // Harmonics of 150 Hz (about 7 bins apart) over a falling tilt.
             const double hz = bin * 44100.0 / 2048.0;
             const double harmonic = std::fmod(hz / 150.0, 1.0);
             const double comb = std::pow(std::cos(M_PI * harmonic), 8.0);
             return (float)std::max(-120.0, -20.0 - hz / 400.0 - 40.0 * (1.0 - comb));
         }},
        {"flat", [](int) { return -30.0f; }},
        {"silent", [](int) { return -120.0f; }},
        {"single peak", [](int bin) { return bin == 90 ? 0.0f : -120.0f; }},
    };
    for (const Shape& shape : shapes)
    {
        std::vector<float> mirrored((size_t)(2 * m));
        for (int i = 0; i <= m; ++i)
            mirrored[(size_t)i] = shape.db(i);
        for (int i = 1; i < m; ++i)
            mirrored[(size_t)(2 * m - i)] = mirrored[(size_t)i];
        for (float x : {200.0f, 900.0f, 60000.0f})
        {
            std::vector<float> expected((size_t)(2 * m)), re((size_t)m), im((size_t)m);
            cepstralSmooth(lifter, full, mirrored.data(), expected.data(), re.data(), im.data(), rate, x);
            std::vector<float> out((size_t)m + 1);
            cepstralSmoothEven(lifter, even, mirrored.data(), out.data(), rate, x);
            float worst = 0.0f;
            for (int i = 0; i <= m; ++i)
                worst = std::max(worst, std::fabs(out[(size_t)i] - expected[(size_t)i]));
            EXPECT_LT(worst, 1e-3f) << shape.name << " at " << x << " Hz";
        }
    }
    akRealFftDestroy(full);
    evenTransformDestroy(even);
    cepstralLifterDestroy(lifter);
}
} // namespace
