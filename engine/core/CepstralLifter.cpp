#include "engine/core/CepstralLifter.h"

#include <cmath>
#include <cstdlib>

#include "audiokit/dsp/AkRealFft.h"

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
    return l;
}

void cepstralLifterDestroy(CepstralLifter* lifter)
{
    std::free(lifter);
}

void cepstralLifterApply(const CepstralLifter* l, float* re, float* im, int32_t count, int32_t sampleRate, float x)
{
    const float periodF = (float)sampleRate / x;
    int32_t period = periodF < (float)count ? (int32_t)periodF : count;
    if (!(periodF >= 0.0f))
        period = 0;
    const int32_t k = period - 1;
    const float stretch = k > 0 ? 1024.0f / (float)k : 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        if (i >= k)
        {
            re[i] = 0.0f;
            im[i] = 0.0f;
            continue;
        }
        const float p = (float)i * stretch;
        int32_t j = (int32_t)p;
        if (j > kLifterWindowSize - 2)
            j = kLifterWindowSize - 2;
        const float frac = p - (float)j;
        const float w = l->lifterWindow[j] + frac * (l->lifterWindow[j + 1] - l->lifterWindow[j]);
        re[i] *= w;
        im[i] *= w;
    }
}

void cepstralSmooth(const CepstralLifter* lifter, AkRealFft* fft, const float* curve, float* out, float* re,
                    float* im, int32_t sampleRate, float x)
{
    const int32_t size = akRealFftSize(fft);
    const int32_t half = size / 2;
    // The 0.001 / 1000 pair keeps the cepstrum small; together with the
    // transform scale (2 size) the round trip is unity.
    for (int32_t i = 0; i < size; ++i)
        out[i] = curve[i] * 0.001f;
    akRealFftForward(fft, out, re, im);
    cepstralLifterApply(lifter, re, im, half, sampleRate, x);
    im[half - 1] = 0.0f;
    akRealFftInverse(fft, re, im, out);
    const float scale = 1000.0f / (2.0f * (float)size);
    for (int32_t i = 0; i < size; ++i)
        out[i] *= scale;
}
