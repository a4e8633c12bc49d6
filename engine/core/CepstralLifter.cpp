#include "engine/core/CepstralLifter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkRealFft.h"
#include "audiokit/dsp/AkVector.h"
#include "engine/core/EvenTransform.h"

CepstralLifter* cepstralLifterCreate()
{
    CepstralLifter* l = (CepstralLifter*)std::calloc(1, sizeof(CepstralLifter));
    if (l == nullptr)
        return nullptr;
    l->lifterWindow[0] = 1.0f;
    for (int i = 1; i < kLifterWindowSize; ++i)
    {
        const double a = M_PI * i / 1024.0;
        l->lifterWindow[i] = (float)(std::sin(a) / a * (1.18 - 0.18 * std::cos(2.0 * a)));
    }
    for (int i = 0; i < kLifterWindowSize; ++i)
    {
        l->windowPairs[2 * i] = l->lifterWindow[i];
        l->windowPairs[2 * i + 1] = i + 1 < kLifterWindowSize ? l->lifterWindow[i + 1] - l->lifterWindow[i] : 0.0f;
    }
    return l;
}

void cepstralLifterDestroy(CepstralLifter* lifter)
{
    std::free(lifter);
}

float cepstralLifterWeight(const CepstralLifter* l, int32_t i, float stretch, float gain)
{
    const float p = (float)i * stretch;
    int32_t j = (int32_t)p;
    if (j > kLifterWindowSize - 2)
        j = kLifterWindowSize - 2;
    const float frac = p - (float)j;
    return (l->lifterWindow[j] + frac * (l->lifterWindow[j + 1] - l->lifterWindow[j])) * gain;
}

namespace
{
// Number of coefficients the lifter weights for x (the rest it clears), and
// the stretch of the window over them.
int32_t lifterSpan(int32_t count, int32_t sampleRate, float x, float* stretch)
{
    const float periodF = (float)sampleRate / x;
    int32_t period = periodF < (float)count ? (int32_t)periodF : count;
    if (!(periodF >= 0.0f))
        period = 0;
    const int32_t k = period - 1;
    *stretch = k > 0 ? 1024.0f / (float)k : 0.0f;
    // Coefficients below k are weighted, the rest cleared.
    return k < 0 ? 0 : k < count ? k : count;
}

// Weights of coefficients i..i+3, each times gain: cepstralLifterWeight on
// four lanes.
inline Float4 lifterWeights4(const CepstralLifter* l, int32_t i, float stretch, float gain)
{
    const Int4 last = {kLifterWindowSize - 2, kLifterWindowSize - 2, kLifterWindowSize - 2, kLifterWindowSize - 2};
    const Int4 at = {i, i + 1, i + 2, i + 3};
    const Float4 p = __builtin_convertvector(at, Float4) * splat4(stretch);
    Int4 j = __builtin_convertvector(p, Int4);
    j = j > last ? last : j;
    const Float4 frac = p - __builtin_convertvector(j, Float4);
    Float4 value, rise;
    gatherPairs(l->windowPairs, j, &value, &rise);
    return (value + frac * rise) * splat4(gain);
}

// Weights re (and im, when given) as cepstralLifterApply describes, each
// weight times gain; returns the number of coefficients weighted. The rest
// are cleared when clearRest is set.
int32_t applyLifter(const CepstralLifter* l, float* re, float* im, int32_t count, int32_t sampleRate, float x,
                    float gain, bool clearRest)
{
    float stretch = 0.0f;
    const int32_t weighted = lifterSpan(count, sampleRate, x, &stretch);
    int32_t i = 0;
    for (; i + 4 <= weighted; i += 4)
    {
        const Float4 w = lifterWeights4(l, i, stretch, gain);
        store4(re + i, load4(re + i) * w);
        if (im != nullptr)
            store4(im + i, load4(im + i) * w);
    }
    for (; i < weighted; ++i)
    {
        const float w = cepstralLifterWeight(l, i, stretch, gain);
        re[i] *= w;
        if (im != nullptr)
            im[i] *= w;
    }
    if (clearRest && weighted < count)
    {
        std::memset(re + weighted, 0, sizeof(float) * (size_t)(count - weighted));
        if (im != nullptr)
            std::memset(im + weighted, 0, sizeof(float) * (size_t)(count - weighted));
    }
    return weighted;
}

// The weights applyLifter would apply (gain 1), into weights; returns their
// number.
int32_t lifterWeightsInto(const CepstralLifter* l, float* weights, int32_t count, int32_t sampleRate, float x)
{
    float stretch = 0.0f;
    const int32_t weighted = lifterSpan(count, sampleRate, x, &stretch);
    int32_t i = 0;
    for (; i + 4 <= weighted; i += 4)
        store4(weights + i, lifterWeights4(l, i, stretch, 1.0f));
    for (; i < weighted; ++i)
        weights[i] = cepstralLifterWeight(l, i, stretch, 1.0f);
    return weighted;
}

// out[i] = in[i] scale for i < count (in and out may be the same array).
AK_WIDER_VECTORS
void scaleInto(const float* in, float scale, float* out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = in[i] * scale;
}
} // namespace

void cepstralLifterApply(const CepstralLifter* l, float* re, float* im, int32_t count, int32_t sampleRate, float x)
{
    applyLifter(l, re, im, count, sampleRate, x, 1.0f, true);
}

void cepstralSmooth(const CepstralLifter* lifter, AkRealFft* fft, const float* curve, float* out, float* re,
                    float* im, int32_t sampleRate, float x)
{
    const int32_t size = akRealFftSize(fft);
    const int32_t half = size / 2;
    // The 0.001 / 1000 pair keeps the cepstrum small; together with the
    // transform scale (2 size) the round trip is unity.
    scaleInto(curve, 0.001f, out, size);
    // The lifter's weights ride on the transform's own spectrum (re holds
    // them; im is not needed).
    const int32_t weighted = lifterWeightsInto(lifter, re, half, sampleRate, x);
    akRealFftWeightedRoundTrip(fft, out, re, weighted, out);
    const float scale = 1000.0f / (2.0f * (float)size);
    scaleInto(out, scale, out, half + 1);
}

void cepstralSmoothEven(const CepstralLifter* lifter, EvenTransform* transform, const float* curve, float* out,
                        int32_t sampleRate, float x)
{
    const int32_t m = transform->size;
    // Both sums are plain DFTs over the 2 m points of the mirrored curve, so
    // the round trip multiplies by 2 m, a power of two (no 0.001 / 1000 pair
    // is needed: the float range holds the cepstrum either way).
    evenTransformExecute(transform, curve, out);
    // The top coefficient sits where the packed layout keeps the Nyquist
    // value, beside the DC one: it takes the DC weight, 1, unless the
    // lifter clears everything. The round trip's 1 / (2 m), a power of two,
    // rides on the weights: exact, and it saves a pass.
    const float scale = 1.0f / (2.0f * (float)m);
    // Coefficients past the weighted ones are 0: the inverse skips them
    // rather than have them cleared.
    const int32_t weighted = applyLifter(lifter, out, nullptr, m, sampleRate, x, scale, false);
    out[m] = weighted == 0 ? 0.0f : out[m] * scale;
    evenTransformExecuteHead(transform, out, weighted, out);
}
