/*
 * Wraps FFTW single-precision real plans of one size in the packed, doubled layout the header
 * describes. akRealFftCreate plans an out-of-place forward transform (input preserved) and an
 * inverse one over the object's own time and freq buffers, under one process-wide lock that
 * destruction also takes. Each operation runs the forward plan straight on the caller's samples
 * when their alignment matches the planned buffer, otherwise through a copy into it, then rewrites
 * the bins in freq; the inverse plan then writes freq into the caller's output. Because every call
 * writes the shared freq buffer, calls on one object must not overlap.
 */
#include "audiokit/dsp/AkRealFft.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fftw3.h>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkVector.h"

namespace
{
// FFTW's planner and plan destruction share global state.
std::mutex& plannerMutex()
{
    // A function-local static is built once, on first use, and that construction is thread-safe;
    // every create and destroy shares this one mutex.
    static std::mutex m;
    return m;
}

bool isSupportedSize(int size)
{
    // A power of two has one bit set, so size & (size - 1) is zero: 1024 passes, while 1000 (and
    // 0) fails the test or the range.
    return size >= 16 && size <= 8192 && (size & (size - 1)) == 0;
}

// Magnitude and phase of bins 1..half-1 (the loop vectorises).
AK_WIDER_VECTORS
void polarBins(const fftwf_complex* __restrict freq, float* __restrict magnitude, float* __restrict phase, int half)
{
    for (int k = 1; k < half; ++k)
    {
        const float re = freq[k][0];
        const float im = freq[k][1];
        // Doubled, so the magnitude matches the header's scale of twice the plain DFT.
        magnitude[k] = 2.0f * std::sqrt(re * re + im * im);
        phase[k] = akAtan2(im, re);
    }
}
// 0.5 sqrt(re^2 + im^2) of bins 1..half-1 doubled, as from the packed layout.
AK_WIDER_VECTORS
void halfMagnitudeBins(const fftwf_complex* __restrict freq, float* __restrict magnitude, int half)
{
    for (int k = 1; k < half; ++k)
    {
        // Doubling first, then squaring and halving, computes exactly what 0.5 sqrt(re^2 + im^2)
        // of akRealFftForward's doubled values would, in the same order.
        const float re = 2.0f * freq[k][0];
        const float im = 2.0f * freq[k][1];
        magnitude[k] = 0.5f * std::sqrt(re * re + im * im);
    }
}

// Bins 1..half-1 of a transform replaced by the power of their doubled
// values, imaginary parts cleared.
AK_WIDER_VECTORS
void powerInPlace(fftwf_complex* __restrict freq, int half)
{
    for (int k = 1; k < half; ++k)
    {
        // Squaring the doubled values gives the power of the packed spectrum, as the header's
        // autocorrelation contract requires.
        const float re = 2.0f * freq[k][0];
        const float im = 2.0f * freq[k][1];
        freq[k][0] = re * re + im * im;
        freq[k][1] = 0.0f;
    }
}

// Bins 1..count-1 of a transform doubled and weighted, bins count..half-1
// cleared (count >= 1).
AK_WIDER_VECTORS
void weightBins(fftwf_complex* __restrict freq, const float* __restrict weights, int count, int half)
{
    for (int k = 1; k < count; ++k)
    {
        const float w = weights[k];
        // The product is ordered (2 x) * w so it rounds as akRealFftForward followed by a separate
        // weighting would.
        freq[k][0] = (2.0f * freq[k][0]) * w;
        freq[k][1] = (2.0f * freq[k][1]) * w;
    }
    for (int k = count; k < half; ++k)
    {
        freq[k][0] = 0.0f;
        freq[k][1] = 0.0f;
    }
}

// Bins 1..half-1 of a transform into the packed layout, doubled.
AK_WIDER_VECTORS
void unpackDoubled(const fftwf_complex* __restrict freq, float* __restrict re, float* __restrict im, int half)
{
    for (int k = 1; k < half; ++k)
    {
        re[k] = 2.0f * freq[k][0];
        im[k] = 2.0f * freq[k][1];
    }
}

// Bins 1..half-1 of the packed layout into a transform's input.
AK_WIDER_VECTORS
void pack(const float* __restrict re, const float* __restrict im, fftwf_complex* __restrict freq, int half)
{
    for (int k = 1; k < half; ++k)
    {
        freq[k][0] = re[k];
        freq[k][1] = im[k];
    }
}
} // namespace

struct AkRealFft
{
    int size;
    float* time;          // size real samples
    fftwf_complex* freq;  // size/2 + 1 bins
    fftwf_plan forward;
    fftwf_plan inverse;
    int timeAlignment;  // fftwf_alignment_of(time)
};

namespace
{
// Runs the forward plan on the caller's samples where their alignment lets
// the plan read them in place (an out-of-place real transform leaves its
// input as it was), else on a copy.
void executeForward(AkRealFft* fft, const float* input)
{
    // The new-array execute takes a non-const pointer; FFTW_PRESERVE_INPUT at planning keeps the
    // input unchanged.
    float* in = const_cast<float*>(input);
    // FFTW's new-array execute functions need arrays with the same alignment as the ones planned,
    // recorded at creation.
    if (fftwf_alignment_of(in) == fft->timeAlignment)
    {
        fftwf_execute_dft_r2c(fft->forward, in, fft->freq);
        return;
    }
    std::memcpy(fft->time, input, sizeof(float) * (size_t)fft->size);
    fftwf_execute(fft->forward);
}
} // namespace

AkRealFft* akRealFftCreate(int size)
{
    if (!isSupportedSize(size))
        return nullptr;
    // calloc zeroes the plans and buffers, so akRealFftDestroy can free a partly built object on
    // any failure path.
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
        // FFTW_ESTIMATE plans without trial runs, so planning does not overwrite the buffers and
        // stays fast.
        f->forward = fftwf_plan_dft_r2c_1d(size, f->time, f->freq, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        f->inverse = fftwf_plan_dft_c2r_1d(size, f->freq, f->time, FFTW_ESTIMATE);
    }
    if (f->forward == nullptr || f->inverse == nullptr)
    {
        akRealFftDestroy(f);
        return nullptr;
    }
    f->timeAlignment = fftwf_alignment_of(f->time);
    return f;
}

void akRealFftDestroy(AkRealFft* fft)
{
    // A null object is accepted, so failure paths and callers can destroy unconditionally.
    if (fft == nullptr)
        return;
    {
        // Plan destruction touches the planner's global state, so it takes the same lock as
        // planning.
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
    const int half = fft->size / 2;
    executeForward(fft, input);
    re[0] = 2.0f * fft->freq[0][0];
    // The r2c output's bin half holds the real Nyquist value; with size 1024 it is freq[512][0],
    // packed into im[0].
    im[0] = 2.0f * fft->freq[half][0];
    unpackDoubled(fft->freq, re, im, half);
}

void akRealFftHalfMagnitude(AkRealFft* fft, const float* input, float* magnitude)
{
    const int half = fft->size / 2;
    executeForward(fft, input);
    const float re = 2.0f * fft->freq[0][0];
    const float im = 2.0f * fft->freq[half][0];
    magnitude[0] = 0.5f * std::sqrt(re * re + im * im);
    halfMagnitudeBins(fft->freq, magnitude, half);
}

void akRealFftPolar(AkRealFft* fft, const float* input, float* magnitude, float* phase)
{
    executeForward(fft, input);
    // Bin 0 is set to 0 rather than derived from DC and Nyquist.
    magnitude[0] = 0.0f;
    phase[0] = 0.0f;
    polarBins(fft->freq, magnitude, phase, fft->size / 2);
}

namespace
{
// Runs the inverse plan on fft->freq into out, straight where its alignment
// allows.
void executeInverse(AkRealFft* fft, float* out)
{
    if (fftwf_alignment_of(out) == fft->timeAlignment)
    {
        fftwf_execute_dft_c2r(fft->inverse, fft->freq, out);
        return;
    }
    // The c2r plan may overwrite freq, which every operation refills before use.
    fftwf_execute(fft->inverse);
    std::memcpy(out, fft->time, sizeof(float) * (size_t)fft->size);
}
} // namespace

void akRealFftAutocorrelation(AkRealFft* fft, const float* input, float* out)
{
    const int half = fft->size / 2;
    executeForward(fft, input);
    fftwf_complex* freq = fft->freq;
    const float dc = 2.0f * freq[0][0];
    const float nyquist = 2.0f * freq[half][0];
    // The packed power spectrum puts re[0]^2 + im[0]^2 in slot 0 and nothing at Nyquist, so the
    // Nyquist bin is cleared.
    freq[0][0] = dc * dc + nyquist * nyquist;
    freq[0][1] = 0.0f;
    freq[half][0] = 0.0f;
    freq[half][1] = 0.0f;
    powerInPlace(freq, half);
    executeInverse(fft, out);
}

void akRealFftWeightedRoundTrip(AkRealFft* fft, const float* input, const float* weights, int count, float* out)
{
    const int half = fft->size / 2;
    executeForward(fft, input);
    fftwf_complex* freq = fft->freq;
    // With count 0 both DC and Nyquist are cleared, and weightBins gets count 1, so its first loop
    // is empty and all other bins are cleared: the output is all zero.
    if (count > 0)
    {
        freq[0][0] = (2.0f * freq[0][0]) * weights[0];
        freq[half][0] = (2.0f * freq[half][0]) * weights[0];
    }
    else
    {
        freq[0][0] = 0.0f;
        freq[half][0] = 0.0f;
    }
    freq[0][1] = 0.0f;
    freq[half][1] = 0.0f;
    weightBins(freq, weights, count > 1 ? count : 1, half);
    // Cleared after weighting, as the header's contract requires for bin size/2 - 1.
    freq[half - 1][1] = 0.0f;
    executeInverse(fft, out);
}

void akRealFftInverse(AkRealFft* fft, const float* re, const float* im, float* out)
{
    const int half = fft->size / 2;
    fftwf_complex* freq = fft->freq;
    // DC from re[0] and Nyquist from im[0]; a real signal's spectrum has both real, so their
    // imaginary parts are zeroed.
    freq[0][0] = re[0];
    freq[0][1] = 0.0f;
    freq[half][0] = im[0];
    freq[half][1] = 0.0f;
    pack(re, im, freq, half);
    executeInverse(fft, out);
}
