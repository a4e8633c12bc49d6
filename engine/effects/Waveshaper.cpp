#include "engine/effects/Waveshaper.h"

#include <cmath>
#include <cstring>

#include "audiokit/dsp/AkMath.h"

namespace
{
// atan(v) in double precision, rounded to float: within one ulp of the exact
// value, as the library's atanf is. Three half-angle steps,
// atan x = 2 atan(x / (1 + sqrt(1 + x^2))), bring |x| below tan(pi / 16),
// where a short series suffices; there is no branch or select, so the loops
// below vectorise. The first step is written with 1 / |x| so that infinity
// gives pi / 2 and zero gives zero; NaN stays NaN.
inline float arctan(float v)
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

// One channel, in place.
AK_WIDER_VECTORS
void shapeChannel(float* samples, int n, float mult, float post)
{
    for (int i = 0; i < n; ++i)
        samples[i] = arctan(mult * samples[i]) * post;
}
} // namespace

void waveshaperProcess(const BusSettings* bus, float* left, float* right, int n)
{
    if (bus->distortionOn == 0)
        return;
    const float mult = bus->distortionMultiplier;
    const float post = bus->distortionPostGain;
    // A group whose voices all sit in the centre carries the same samples in
    // both channels: those are shaped once.
    const bool same = n > 0 && left != right && std::memcmp(left, right, (size_t)n * sizeof(float)) == 0;
    shapeChannel(left, n, mult, post);
    if (same)
        std::memcpy(right, left, (size_t)n * sizeof(float));
    else
        shapeChannel(right, n, mult, post);
}
