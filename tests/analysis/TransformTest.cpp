// The real transforms against a direct DFT in double precision, and the
// per-bin math of their polar form and levels.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkRealFft.h"
#include "audiokit/dsp/AudioKitDsp.h"

namespace
{
std::vector<std::complex<double>> directDft(const std::vector<float>& x)
{
    const size_t m = x.size();
    std::vector<std::complex<double>> out(m);
    for (size_t k = 0; k < m; ++k)
    {
        std::complex<double> sum = 0.0;
        for (size_t n = 0; n < m; ++n)
            sum += (double)x[n] * std::polar(1.0, -2.0 * M_PI * (double)(k * n % m) / (double)m);
        out[k] = sum;
    }
    return out;
}

std::vector<float> randomSignal(int size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x((size_t)size);
    for (float& v : x)
        v = dist(rng);
    return x;
}

struct FftDeleter
{
    void operator()(AkRealFft* f) const { akRealFftDestroy(f); }
};
using FftPtr = std::unique_ptr<AkRealFft, FftDeleter>;

class RealTransform : public ::testing::TestWithParam<int>
{
};

TEST_P(RealTransform, ForwardIsTwiceTheDftInPackedLayout)
{
    const int size = GetParam();
    FftPtr fft(akRealFftCreate(size));
    ASSERT_NE(fft, nullptr);
    const std::vector<float> x = randomSignal(size, 1u + (unsigned)size);
    const auto ref = directDft(x);
    std::vector<float> re((size_t)size / 2), im((size_t)size / 2);
    akRealFftForward(fft.get(), x.data(), re.data(), im.data());
    const double tol = 1e-4 * size;
    EXPECT_NEAR(re[0], 2.0 * ref[0].real(), tol);
    EXPECT_NEAR(im[0], 2.0 * ref[(size_t)size / 2].real(), tol);
    for (int k = 1; k < size / 2; ++k)
    {
        EXPECT_NEAR(re[(size_t)k], 2.0 * ref[(size_t)k].real(), tol) << "bin " << k;
        EXPECT_NEAR(im[(size_t)k], 2.0 * ref[(size_t)k].imag(), tol) << "bin " << k;
    }
}

TEST_P(RealTransform, PolarIsTwiceTheDftMagnitudeWithBinZeroCleared)
{
    const int size = GetParam();
    FftPtr fft(akRealFftCreate(size));
    ASSERT_NE(fft, nullptr);
    std::vector<float> x = randomSignal(size, 7u + (unsigned)size);
    for (float& v : x)
        v += 0.5f;  // a DC component that bin 0 must not show
    const auto ref = directDft(x);
    std::vector<float> mag((size_t)size / 2), phase((size_t)size / 2);
    akRealFftPolar(fft.get(), x.data(), mag.data(), phase.data());
    EXPECT_EQ(mag[0], 0.0f);
    const double tol = 1e-4 * size;
    for (int k = 1; k < size / 2; ++k)
    {
        EXPECT_NEAR(mag[(size_t)k], 2.0 * std::abs(ref[(size_t)k]), tol) << "bin " << k;
        if (std::abs(ref[(size_t)k]) > 1e-2 * size)
        {
            EXPECT_NEAR(std::remainder(phase[(size_t)k] - std::arg(ref[(size_t)k]), 2.0 * M_PI), 0.0, 1e-3)
                << "bin " << k;
        }
    }
}

// The pitch magnitudes come straight from the transform; they must be the
// values the packed spectrum gives, 0.5 sqrt(re^2 + im^2), bit for bit, also
// where the squares of the doubled values underflow or overflow.
TEST_P(RealTransform, HalfMagnitudeIsThePackedSpectrumsBitForBit)
{
    const int size = GetParam();
    const int half = size / 2;
    FftPtr fft(akRealFftCreate(size));
    ASSERT_NE(fft, nullptr);
    for (float scale : {1.0f, 3e-21f, 1e-36f, 2e18f})
    {
        std::vector<float> x = randomSignal(size, 11u + (unsigned)size);
        for (float& v : x)
            v = (v + 0.25f) * scale;
        std::vector<float> re((size_t)half), im((size_t)half), expected((size_t)half), magnitude((size_t)half);
        akRealFftForward(fft.get(), x.data(), re.data(), im.data());
        for (int k = 0; k < half; ++k)
        {
            const float r = re[(size_t)k], i = im[(size_t)k];
            expected[(size_t)k] = 0.5f * std::sqrt(r * r + i * i);
        }
        akRealFftHalfMagnitude(fft.get(), x.data(), magnitude.data());
        for (int k = 0; k < half; ++k)
            ASSERT_EQ(std::memcmp(&magnitude[(size_t)k], &expected[(size_t)k], sizeof(float)), 0)
                << "scale " << scale << ", bin " << k << ": " << magnitude[(size_t)k] << " vs " << expected[(size_t)k];
    }
}

// The autocorrelation is the inverse of the packed power spectrum, bit for
// bit, with the Nyquist power folded into bin 0, for outputs the plan writes
// in place and for ones it reaches through its own buffer.
TEST_P(RealTransform, AutocorrelationIsTheInverseOfThePackedPower)
{
    const int size = GetParam();
    const int half = size / 2;
    FftPtr fft(akRealFftCreate(size));
    ASSERT_NE(fft, nullptr);
    std::vector<float> x = randomSignal(size, 23u + (unsigned)size);
    for (int i = size / 3; i < size; ++i)
        x[(size_t)i] = 0.0f;  // zero padded, as the detector uses it
    std::vector<float> re((size_t)half), im((size_t)half), expected((size_t)size);
    akRealFftForward(fft.get(), x.data(), re.data(), im.data());
    re[0] = re[0] * re[0] + im[0] * im[0];
    im[0] = 0.0f;
    for (int k = 1; k < half; ++k)
    {
        re[(size_t)k] = re[(size_t)k] * re[(size_t)k] + im[(size_t)k] * im[(size_t)k];
        im[(size_t)k] = 0.0f;
    }
    akRealFftInverse(fft.get(), re.data(), im.data(), expected.data());
    for (int offset = 0; offset <= 3; ++offset)
    {
        std::vector<float> out((size_t)(size + 4), NAN);
        akRealFftAutocorrelation(fft.get(), x.data(), out.data() + offset);
        ASSERT_EQ(std::memcmp(out.data() + offset, expected.data(), sizeof(float) * (size_t)size), 0)
            << "offset " << offset;
    }
    // Lag 0 is the energy, 4 size times over (the doubled transform,
    // squared, and the unscaled inverse).
    double energy = 0.0;
    for (float v : x)
        energy += (double)v * v;
    EXPECT_NEAR(expected[0], 4.0 * size * energy, 1e-4 * 4.0 * size * energy);
}

TEST_P(RealTransform, InverseIsUnscaledSumOverThePackedSpectrum)
{
    const int size = GetParam();
    const int half = size / 2;
    FftPtr fft(akRealFftCreate(size));
    ASSERT_NE(fft, nullptr);
    const std::vector<float> re = randomSignal(half, 3u + (unsigned)size);
    const std::vector<float> im = randomSignal(half, 5u + (unsigned)size);
    std::vector<float> out((size_t)size);
    akRealFftInverse(fft.get(), re.data(), im.data(), out.data());
    for (int n = 0; n < size; ++n)
    {
        double expect = re[0] + im[0] * ((n % 2) ? -1.0 : 1.0);
        for (int k = 1; k < half; ++k)
        {
            const double a = 2.0 * M_PI * (double)((long)k * n % size) / size;
            expect += 2.0 * (re[(size_t)k] * std::cos(a) - im[(size_t)k] * std::sin(a));
        }
        EXPECT_NEAR(out[(size_t)n], expect, 1e-4 * size) << "sample " << n;
    }

    // A round trip scales by 2 x size.
    const std::vector<float> x = randomSignal(size, 11u);
    std::vector<float> fr((size_t)half), fi((size_t)half), back((size_t)size);
    akRealFftForward(fft.get(), x.data(), fr.data(), fi.data());
    akRealFftInverse(fft.get(), fr.data(), fi.data(), back.data());
    for (int n = 0; n < size; ++n)
        EXPECT_NEAR(back[(size_t)n], 2.0 * size * x[(size_t)n], 1e-3 * size);
}

INSTANTIATE_TEST_SUITE_P(SmallSizes, RealTransform, ::testing::Values(16, 64, 256));

// The transforms read and write the caller's arrays in place where their
// alignment allows and go through their own buffers otherwise: both ways
// give the same bits, the forward transforms leave their input as it was,
// and the inverse writes exactly size samples.
TEST(RealTransformBuffers, EveryAlignmentGivesTheSameBitsAndLeavesTheInputAlone)
{
    auto sameBits = [](const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * (size_t)n) == 0; };
    for (int size : {16, 1024, 2048})
    {
        SCOPED_TRACE(size);
        const int half = size / 2;
        FftPtr fft(akRealFftCreate(size));
        ASSERT_NE(fft, nullptr);
        const std::vector<float> x = randomSignal(size, 13u + (unsigned)size);
        std::vector<float> re0((size_t)half), im0((size_t)half), mag0((size_t)half), phase0((size_t)half);
        std::vector<float> out0((size_t)size), halfMag0((size_t)half);
        akRealFftForward(fft.get(), x.data(), re0.data(), im0.data());
        akRealFftPolar(fft.get(), x.data(), mag0.data(), phase0.data());
        akRealFftHalfMagnitude(fft.get(), x.data(), halfMag0.data());
        akRealFftInverse(fft.get(), re0.data(), im0.data(), out0.data());

        for (int offset = 1; offset <= 4; ++offset)
        {
            SCOPED_TRACE(offset);
            const float guard = 12345.0f;
            std::vector<float> in((size_t)(size + 8), guard);
            std::copy(x.begin(), x.end(), in.begin() + offset);
            std::vector<float> re((size_t)(half + 8)), im((size_t)(half + 8)), mag((size_t)(half + 8)),
                phase((size_t)(half + 8)), out((size_t)(size + 8), guard);
            akRealFftForward(fft.get(), in.data() + offset, re.data() + offset, im.data() + offset);
            akRealFftPolar(fft.get(), in.data() + offset, mag.data() + offset, phase.data() + offset);
            EXPECT_TRUE(sameBits(in.data() + offset, x.data(), size));
            std::vector<float> halfMag((size_t)(half + 8));
            akRealFftHalfMagnitude(fft.get(), in.data() + offset, halfMag.data() + offset);
            EXPECT_TRUE(sameBits(halfMag.data() + offset, halfMag0.data(), half));
            EXPECT_TRUE(sameBits(in.data() + offset, x.data(), size));
            EXPECT_TRUE(sameBits(re.data() + offset, re0.data(), half));
            EXPECT_TRUE(sameBits(im.data() + offset, im0.data(), half));
            EXPECT_TRUE(sameBits(mag.data() + offset, mag0.data(), half));
            EXPECT_TRUE(sameBits(phase.data() + offset, phase0.data(), half));
            akRealFftInverse(fft.get(), re0.data(), im0.data(), out.data() + offset);
            EXPECT_TRUE(sameBits(out.data() + offset, out0.data(), size));
            EXPECT_EQ(out[(size_t)offset - 1], guard);
            EXPECT_EQ(out[(size_t)(offset + size)], guard);
        }
    }
}

TEST(RealTransformCreation, AcceptsPowersOfTwoUpTo8192AndRejectsOthers)
{
    for (int size : {256, 512, 1024, 2048, 4096, 8192})
    {
        FftPtr fft(akRealFftCreate(size));
        ASSERT_NE(fft, nullptr) << size;
        EXPECT_EQ(akRealFftSize(fft.get()), size);
    }
    for (int size : {0, -8, 8, 100, 1000, 16384})
        EXPECT_EQ(akRealFftCreate(size), nullptr) << size;
}
// Engines are built on several threads (one per plug-in instance): creating
// and destroying transforms concurrently must be safe, and each keeps working.
TEST(RealTransformCreation, ConcurrentCreationFromSeveralThreads)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 20; ++round)
            {
                const int size = 256 << ((t + round) % 6);
                FftPtr fft(akRealFftCreate(size));
                if (fft == nullptr)
                {
                    ++failures[(size_t)t];
                    continue;
                }
                std::vector<float> x((size_t)size, 0.0f), re((size_t)size / 2), im((size_t)size / 2);
                x[1] = 1.0f;  // a unit impulse at n = 1: bin k is 2 e^(-i 2 pi k / size)
                akRealFftForward(fft.get(), x.data(), re.data(), im.data());
                if (std::fabs(re[1] - 2.0f * (float)std::cos(2.0 * M_PI / size)) > 1e-4f)
                    ++failures[(size_t)t];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(failures[(size_t)t], 0) << "thread " << t;
}
} // namespace

// The polar transform's phase: within one float step of the exact angle for
// random bins of all magnitudes, on the axes and diagonals, with the
// library's signs for zeros, and NaN for NaN.
TEST(PhaseAngle, WithinOneUlpOfTheExactAngleWithTheLibrarysZeros)
{
    auto ulpsFromExact = [](float y, float x) {
        const float got = akAtan2(y, x);
        const double exact = std::atan2((double)y, (double)x);
        const float nearest = (float)exact;
        const float step = std::nextafter(nearest, INFINITY) - nearest;
        return std::fabs((double)got - exact) / step;
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> scale(-60, 60);
    double worst = 0.0;
    for (int i = 0; i < 1000000; ++i)
    {
        const float y = std::ldexp(unit(random), scale(random));
        const float x = std::ldexp(unit(random), i % 4 == 0 ? scale(random) : 0);
        worst = std::max(worst, ulpsFromExact(y, x));
    }
    const float special[] = {1.0f, -1.0f, 3e-39f, -3e-39f, 1e30f, 0.26794919f, 0.57735027f};
    for (float a : special)
        for (float b : special)
            worst = std::max(worst, ulpsFromExact(a, b));
    EXPECT_LE(worst, 1.0);

    const struct
    {
        float y, x, expected;
    } zeros[] = {
        {0.0f, 0.0f, 0.0f},           {-0.0f, 0.0f, -0.0f},        {0.0f, -0.0f, (float)M_PI},
        {-0.0f, -0.0f, -(float)M_PI}, {0.0f, -2.0f, (float)M_PI},  {-0.0f, -2.0f, -(float)M_PI},
        {2.0f, 0.0f, (float)M_PI_2},  {-2.0f, -0.0f, -(float)M_PI_2},
    };
    for (const auto& z : zeros)
    {
        const float got = akAtan2(z.y, z.x);
        EXPECT_EQ(got, z.expected) << z.y << ", " << z.x;
        EXPECT_EQ(std::signbit(got), std::signbit(z.expected)) << z.y << ", " << z.x;
    }
    EXPECT_TRUE(std::isnan(akAtan2(NAN, 1.0f)));
    EXPECT_TRUE(std::isnan(akAtan2(1.0f, NAN)));
}

// The spectra's dB values: akLog10 gives the library's log10f bit for bit
// over a sweep of every 997th non-negative float (zero, subnormals, normals,
// infinity and NaNs included) and for negative arguments.
TEST(SpectrumLevels, Log10IsTheLibrarysBitForBit)
{
    auto same = [](float x) {
        const float a = std::log10(x);
        const float b = akLog10(x);
        return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
    };
    long differ = 0;
    for (uint64_t bits = 0; bits <= 0x7fffffffu; bits += 997)
    {
        const uint32_t word = (uint32_t)bits;
        float x;
        std::memcpy(&x, &word, sizeof x);
        differ += same(x) ? 0 : 1;
    }
    for (float x : {1.0f, 10.0f, 0.1f, 2.0f, 0.5f, 1e-45f, 1.17549435e-38f, 3.4e38f, -1.0f, -0.0f})
        differ += same(x) ? 0 : 1;
    EXPECT_EQ(differ, 0);
}

// The vectorised log10 of the spectra: the library's value for zeros,
// subnormals, infinities, NaNs and negative arguments, and within two float
// steps of it for every positive normal float sampled (every 997th), where
// it also differs only rarely. Arrays of several lengths run the vector
// body and its tail.
TEST(SpectrumLevels, Log10ArrayIsTheLibrarysOrWithinTwoStepsOfIt)
{
    // How far b lies from the library's a, in float steps at a; -1 when a
    // special value does not match bit for bit.
    auto stepsFrom = [](float a, float b) -> double {
        if (std::isnan(a) || std::isinf(a) || a == 0.0f)
            return (std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b))) ? 0.0 : -1.0;
        const float step = std::nextafter(std::fabs(a), INFINITY) - std::fabs(a);
        return std::fabs((double)b - (double)a) / step;
    };
    const float table[] = {0.0f,        -0.0f,      1e-45f,           1e-40f,       1.17549421e-38f,
                           1.17549435e-38f, 1e-30f, 1e-6f,            0.5f,         0.707106769f,
                           0.707106709f, 1.0f,      1.41421354f,      1.41421366f,  2.0f,
                           10.0f,       1e6f,       3.40282347e38f,   INFINITY,     -INFINITY,
                           NAN,         -NAN,       -1.0f,            -1e-40f,      0.1f};
    const int count = (int)(sizeof table / sizeof table[0]);
    for (int n : {1, 7, 8, 9, count})
    {
        SCOPED_TRACE(n);
        std::vector<float> out((size_t)n);
        akLog10Array(table, out.data(), n);
        for (int i = 0; i < n; ++i)
        {
            const double steps = stepsFrom(std::log10(table[i]), out[(size_t)i]);
            EXPECT_GE(steps, 0.0) << table[i];
            EXPECT_LE(steps, 2.0) << table[i];
        }
    }

    std::vector<float> x;
    for (uint32_t bits = 0x00800000u; bits < 0x7f800000u; bits += 997)
    {
        float v;
        std::memcpy(&v, &bits, sizeof v);
        x.push_back(v);
    }
    std::vector<float> out(x.size());
    akLog10Array(x.data(), out.data(), (int)x.size());
    double worst = 0.0;
    size_t differ = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double steps = stepsFrom(std::log10(x[i]), out[i]);
        worst = std::max(worst, steps);
        differ += steps > 0.0 ? 1 : 0;
    }
    EXPECT_LE(worst, 2.0);
    EXPECT_LT((double)differ, 1e-3 * (double)x.size());
    // The scalar kernel is the one the array uses.
    for (size_t i = 0; i < x.size(); i += 101)
        EXPECT_EQ(akLog10Normal(x[i]), out[i]) << x[i];
}

// The dot product against a double-precision sum, for lengths around the
// vector widths and at unaligned starts: integer products sum exactly,
// and mixed magnitudes stay within the float summation bound.
TEST(DotProduct, SumsExactlyWhereFloatsCanAndWithinTheRoundingBoundElsewhere)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> small(-50, 50);
    std::uniform_int_distribution<int> scale(-20, 20);
    EXPECT_EQ(akDotProduct(nullptr, nullptr, 0), 0.0f);
    for (int n : {1, 3, 7, 8, 9, 15, 16, 17, 40, 63, 200})
    {
        for (int offset : {0, 1, 3})
        {
            SCOPED_TRACE(std::to_string(n) + " at " + std::to_string(offset));
            std::vector<float> a((size_t)(n + offset)), b((size_t)(n + offset));
            double exact = 0.0;
            for (int i = 0; i < n; ++i)
            {
                a[(size_t)(i + offset)] = (float)small(rng);
                b[(size_t)(i + offset)] = (float)small(rng);
                exact += (double)a[(size_t)(i + offset)] * b[(size_t)(i + offset)];
            }
            EXPECT_EQ(akDotProduct(a.data() + offset, b.data() + offset, n), (float)exact);

            double sum = 0.0, magnitude = 0.0;
            for (int i = 0; i < n; ++i)
            {
                a[(size_t)(i + offset)] = std::ldexp(unit(rng), scale(rng));
                b[(size_t)(i + offset)] = unit(rng);
                const double p = (double)a[(size_t)(i + offset)] * b[(size_t)(i + offset)];
                sum += p;
                magnitude += std::fabs(p);
            }
            const double got = akDotProduct(a.data() + offset, b.data() + offset, n);
            EXPECT_LE(std::fabs(got - sum), (n + 1) * 6e-8 * magnitude);
        }
    }
}
