#include "audiokit/dsp/AkRealFft.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include <fftw3.h>

#include "audiokit/dsp/AkMath.h"

namespace
{
// FFTW's planner and plan destruction share global state.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

bool isSupportedSize(int size)
{
    return size >= 16 && size <= 8192 && (size & (size - 1)) == 0;
}
} // namespace

struct AkRealFft
{
    int size;
    float* time;          // size real samples
    fftwf_complex* freq;  // size/2 + 1 bins
    fftwf_plan forward;
    fftwf_plan inverse;
};

AkRealFft* akRealFftCreate(int size)
{
    if (!isSupportedSize(size))
        return nullptr;
    AkRealFft* f = (AkRealFft*)std::calloc(1, sizeof(AkRealFft));
    if (f == nullptr)
        return nullptr;
    f->size = size;
    f->time = (float*)fftwf_malloc(sizeof(float) * (size_t)size);
    f->freq = (fftwf_complex*)fftwf_malloc(sizeof(fftwf_complex) * (size_t)(size / 2 + 1));
    if (f->time == nullptr || f->freq == nullptr)
    {
        akRealFftDestroy(f);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        f->forward = fftwf_plan_dft_r2c_1d(size, f->time, f->freq, FFTW_ESTIMATE);
        f->inverse = fftwf_plan_dft_c2r_1d(size, f->freq, f->time, FFTW_ESTIMATE);
    }
    if (f->forward == nullptr || f->inverse == nullptr)
    {
        akRealFftDestroy(f);
        return nullptr;
    }
    return f;
}

void akRealFftDestroy(AkRealFft* fft)
{
    if (fft == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        if (fft->forward != nullptr)
            fftwf_destroy_plan(fft->forward);
        if (fft->inverse != nullptr)
            fftwf_destroy_plan(fft->inverse);
    }
    fftwf_free(fft->time);
    fftwf_free(fft->freq);
    std::free(fft);
}

int akRealFftSize(const AkRealFft* fft)
{
    return fft->size;
}

void akRealFftForward(AkRealFft* fft, const float* input, float* re, float* im)
{
    const int n = fft->size;
    const int half = n / 2;
    for (int i = 0; i < n; ++i)
        fft->time[i] = input[i];
    fftwf_execute(fft->forward);
    re[0] = 2.0f * fft->freq[0][0];
    im[0] = 2.0f * fft->freq[half][0];
    for (int k = 1; k < half; ++k)
    {
        re[k] = 2.0f * fft->freq[k][0];
        im[k] = 2.0f * fft->freq[k][1];
    }
}

void akRealFftPolar(AkRealFft* fft, const float* input, float* magnitude, float* phase)
{
    const int n = fft->size;
    const int half = n / 2;
    for (int i = 0; i < n; ++i)
        fft->time[i] = input[i];
    fftwf_execute(fft->forward);
    magnitude[0] = 0.0f;
    phase[0] = 0.0f;
    for (int k = 1; k < half; ++k)
    {
        const float re = fft->freq[k][0];
        const float im = fft->freq[k][1];
        magnitude[k] = 2.0f * std::sqrt(re * re + im * im);
        phase[k] = akAtan2(im, re);
    }
}

void akRealFftInverse(AkRealFft* fft, const float* re, const float* im, float* out)
{
    const int n = fft->size;
    const int half = n / 2;
    fft->freq[0][0] = re[0];
    fft->freq[0][1] = 0.0f;
    fft->freq[half][0] = im[0];
    fft->freq[half][1] = 0.0f;
    for (int k = 1; k < half; ++k)
    {
        fft->freq[k][0] = re[k];
        fft->freq[k][1] = im[k];
    }
    fftwf_execute(fft->inverse);
    for (int i = 0; i < n; ++i)
        out[i] = fft->time[i];
}
