#include "engine/core/PitchDetector.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audiokit/dsp/AkRealFft.h"
#include "engine/core/EngineMath.h"
#include "engine/tables/HarmonicTemplate.h"

namespace
{
// Decimation factor by sample rate. The decimated window must fit the
// N-point transform, so the low rates (where the host never runs the engine)
// are halved as well.
int32_t decimationFactorFor(int32_t sampleRate)
{
    switch (sampleRate)
    {
    case 8000:
    case 11025:
    case 16000:
    case 22050:
    case 24000:
    case 32000:
        return 2;
    case 44100:
    case 48000:
        return 4;
    case 88200:
    case 96000:
        return 8;
    case 176400:
    case 192000:
        return 16;
    default:
        return sampleRate >= 176400 ? 16 : sampleRate >= 88200 ? 8 : sampleRate >= 44100 ? 4 : 2;
    }
}

// Arrays whose length can come out 0 (few lags at low rates) still get one
// element, so that null keeps meaning a failed allocation.
float* allocAtLeastOne(int32_t n)
{
    return allocFloats(n > 0 ? (size_t)n : 1);
}

// Vertex of the parabola through (k-1, a), (k, b), (k+1, c).
float parabolaVertex(int k, float a, float b, float c)
{
    const float kp = (float)(k + 1), k0 = (float)k, km = (float)(k - 1);
    const float num = kp * kp * (b - a) + k0 * k0 * (a - c) + km * km * (c - b);
    const float den = 2.0f * (kp * (b - a) + k0 * (a - c) + km * (c - b));
    return num / den;
}
} // namespace

float detectorNoteOf(float hz)
{
    return 69.0f - 12.0f * 1.442695f * std::log(440.0f / hz);
}

PitchDetector* pitchDetectorCreate(const EngineConfig* config)
{
    PitchDetector* d = (PitchDetector*)std::calloc(1, sizeof(PitchDetector));
    if (d == nullptr)
        return nullptr;
    const int32_t n = config->frameSize;
    d->config = config;
    d->decimationFactor = decimationFactorFor(config->sampleRate);
    d->decimatedRate = config->sampleRate / d->decimationFactor;
    d->decimatedLength = config->pitchWindowSize / d->decimationFactor;
    if (d->decimatedLength > n)  // keeps the window inside the transform
        d->decimatedLength = n;
    d->halfLength = d->decimatedLength / 2;
    d->decimated = allocAtLeastOne(d->decimatedLength);
    d->autocorr = allocAtLeastOne(config->fftSize);
    d->fftRe = allocAtLeastOne(n);
    d->fftIm = allocAtLeastOne(n);
    d->unbiasWeights = allocAtLeastOne(d->decimatedLength);
    d->compressedSpectrum = allocAtLeastOne(config->fftSize);
    d->scoreByLag = allocAtLeastOne(d->halfLength);
    d->work = allocAtLeastOne(n);
    d->fft = akRealFftCreate(n);
    if (d->decimated == nullptr || d->autocorr == nullptr || d->fftRe == nullptr || d->fftIm == nullptr ||
        d->unbiasWeights == nullptr || d->compressedSpectrum == nullptr || d->scoreByLag == nullptr ||
        d->work == nullptr || d->fft == nullptr)
    {
        pitchDetectorDestroy(d);
        return nullptr;
    }
    for (int32_t i = 0; i < d->decimatedLength; ++i)
        d->unbiasWeights[i] = (float)d->decimatedLength / (float)(d->decimatedLength - i);
    const double w = 2.0 * M_PI * 5000.0 / config->sampleRate;
    const double cw = std::cos(w);
    const double c = std::sqrt((2.0 - cw) * (2.0 - cw) - 1.0) - 2.0 + cw;
    d->lowpassC = (float)c;
    d->lowpassB = (float)(c + 1.0);
    d->bestLag = -1;
    return d;
}

void pitchDetectorDestroy(PitchDetector* detector)
{
    if (detector == nullptr)
        return;
    std::free(detector->decimated);
    std::free(detector->autocorr);
    std::free(detector->fftRe);
    std::free(detector->fftIm);
    std::free(detector->unbiasWeights);
    std::free(detector->compressedSpectrum);
    std::free(detector->scoreByLag);
    std::free(detector->work);
    akRealFftDestroy(detector->fft);
    std::free(detector);
}

void detectorPrepare(PitchDetector* d, const float* pitchWindow)
{
    const int32_t n = d->config->frameSize;
    const int32_t len = d->decimatedLength;
    const float b = d->lowpassB, c = d->lowpassC;

    // Two one-pole low-pass sections, restarted every hop; each decimated
    // sample sums decimationFactor filtered samples, in order. The factor is
    // a power of two, so sample i lands in slot i / factor exactly; samples
    // past the last slot (len never exceeds the window length / factor)
    // reach nothing and are not filtered.
    const int32_t factor = d->decimationFactor;
    float y1 = 0.0f, y2 = 0.0f;
    const float* x = pitchWindow;
    for (int32_t j = 0; j < len; ++j)
    {
        float sum = 0.0f;
        for (int32_t r = 0; r < factor; ++r)
        {
            y1 = b * x[r] - c * y1;
            y2 = b * y1 - c * y2;
            sum += y2;
        }
        d->decimated[j] = sum;
        x += factor;
    }

    // Autocorrelation through the power spectrum (circular, N points).
    std::memset(d->work, 0, sizeof(float) * (size_t)n);
    std::memcpy(d->work, d->decimated, sizeof(float) * (size_t)len);
    akRealFftForward(d->fft, d->work, d->fftRe, d->fftIm);
    const int32_t half = n / 2;
    // Nyquist power folds into DC; the Nyquist slot of the power is 0.
    d->fftRe[0] = d->fftRe[0] * d->fftRe[0] + d->fftIm[0] * d->fftIm[0];
    d->fftIm[0] = 0.0f;
    for (int32_t k = 1; k < half; ++k)
    {
        d->fftRe[k] = d->fftRe[k] * d->fftRe[k] + d->fftIm[k] * d->fftIm[k];
        d->fftIm[k] = 0.0f;
    }
    akRealFftInverse(d->fft, d->fftRe, d->fftIm, d->work);
    const float r0 = d->work[0];
    if (!(r0 > 0.0f) || !std::isfinite(r0))
    {
        // Silent (or non-finite) window: no periodicity at any lag.
        std::memset(d->autocorr, 0, sizeof(float) * (size_t)len);
        return;
    }
    const float inv = 1.0f / r0;
    for (int32_t i = 0; i < len; ++i)
        d->autocorr[i] = d->work[i] * inv * d->unbiasWeights[i];
}

float detectorPeriodicity(const PitchDetector* d)
{
    const float* r = d->autocorr;
    const int32_t last = d->halfLength - 2;
    for (int32_t k = 1; k <= last; ++k)
    {
        if (r[k] < r[k - 1] && r[k] < r[k + 1])
        {
            float best = 0.0f;
            for (int32_t j = k; j <= last; ++j)
                if (r[j] > best)
                    best = r[j];
            return best;
        }
    }
    return 0.0f;
}

float detectorSearch(PitchDetector* d, const float* pitchSpectrum)
{
    const EngineConfig* cfg = d->config;
    const int32_t halfFft = cfg->fftSize / 2;
    float* s = d->compressedSpectrum;
    const float compress = 512.0f / (float)cfg->fftSize;
    for (int32_t i = 0; i < halfFft; ++i)
        s[i] = std::sqrt(pitchSpectrum[i] * compress);

    const float* r = d->autocorr;
    float best = 0.0f;
    d->bestLag = -1;
    d->bestNote = 0.0f;
    const float invBinHz = 1.0f / cfg->binHz;
    const float spectrumLimit = (float)(halfFft - 1);
    for (int32_t k = 5; k < d->halfLength - 1; ++k)
    {
        if (!(r[k] > r[k - 1] && r[k] > r[k + 1] && r[k] > 0.1f))
            continue;
        const float vertex = parabolaVertex(k, r[k - 1], r[k], r[k + 1]);
        const float f = (float)d->decimatedRate / vertex;
        const float note = detectorNoteOf(f);
        if (!(note >= 36.0f) || f > 1684.0f)
            continue;

        // Harmonic evidence: the template over the compressed spectrum at
        // multiples of 1/24 of the candidate, in groups of four taps.
        const float v = invBinHz * (f / 24.0f);
        float h = 0.0f;
        for (int32_t m = 0; m < kHarmonicTemplateSize / 4; ++m)
        {
            if (m > 0 && !((float)(4 * m + 3) * v < spectrumLimit))
                break;
            for (int32_t j = 4 * m; j < 4 * m + 4; ++j)
            {
                const float p = (float)j * v;
                const int32_t i0 = (int32_t)p;
                const float frac = p - (float)i0;
                h += kHarmonicTemplate[j] * (s[i0] + frac * (s[i0 + 1] - s[i0]));
            }
        }

        int32_t bin = (int32_t)((note - 36.0f) * 4.0f);
        if (bin > kNotePriorBins - 1)
            bin = kNotePriorBins - 1;
        const float score = d->notePrior[bin] * 0.35f + r[k] * 4.0f + h;
        d->scoreByLag[k] = score;
        if (score > best)
        {
            best = score;
            d->bestNote = note;
            d->bestLag = k;
            d->bestScore = score;
            d->bestVertex = vertex;
        }
    }
    if (d->bestLag >= 1)
        return (float)d->decimatedRate / d->bestVertex;
    d->bestLag = -1;
    return -1.0f;
}

void detectorUpdatePrior(PitchDetector* d, float f0)
{
    if (d->bestLag < 0 || !(f0 > 0.0f))
        return;
    const int32_t n = (int32_t)((detectorNoteOf(f0) - 36.0f) * 4.0f);
    const float g = d->autocorr[d->bestLag];
    const int32_t lowEnd = n < kNotePriorBins ? n : kNotePriorBins;
    for (int32_t k = n - 32 > 0 ? n - 32 : 0; k < lowEnd; ++k)
        d->notePrior[k] += (1.0f - (float)(n - k) * 0.03125f) * g;
    const int32_t highEnd = n + 32 < kNotePriorBins ? n + 32 : kNotePriorBins;
    for (int32_t k = n > 0 ? n : 0; k < highEnd; ++k)
        d->notePrior[k] += (1.0f - (float)(k - n) * 0.03125f) * g;
}

void detectorDecayPrior(PitchDetector* d)
{
    for (int32_t k = 0; k < kNotePriorBins; ++k)
        d->notePrior[k] *= 0.95f;
}
