#include "engine/core/PitchDetector.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkRealFft.h"
#include "audiokit/dsp/AkVector.h"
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

// out[i] = x[i] scale for i < count.
AK_WIDER_VECTORS
void scaleInto(const float* __restrict x, float scale, float* __restrict out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = x[i] * scale;
}

// Two one-pole low-pass sections, restarted every hop; decimated sample j
// sums the Factor filtered samples of slot j, in order. The factor is fixed
// at compile time so that the inner loop unrolls.
template <int32_t Factor>
void lowpassDecimate(const float* x, int32_t len, float b, float c, float* scaled, float* decimated)
{
    // The input products b x, which do not depend on the recursion, are
    // formed beforehand in a loop that vectorises.
    scaleInto(x, b, scaled, len * Factor);
    const float* bx = scaled;
    float y1 = 0.0f, y2 = 0.0f;
    for (int32_t j = 0; j < len; ++j)
    {
        float sum = 0.0f;
        for (int32_t r = 0; r < Factor; ++r)
        {
            y1 = bx[r] - c * y1;
            y2 = b * y1 - c * y2;
            sum += y2;
        }
        decimated[j] = sum;
        bx += Factor;
    }
}

// s[i] = sqrt(spectrum[i] compress) for i < bins, and each bin with the
// rise to the next, as the harmonic template reads them.
AK_WIDER_VECTORS
void compressSpectrum(const float* __restrict spectrum, float compress, float* __restrict s,
                      float* __restrict pairs, int32_t bins)
{
    for (int32_t i = 0; i < bins; ++i)
        s[i] = std::sqrt(spectrum[i] * compress);
    for (int32_t i = 0; i + 1 < bins; ++i)
    {
        pairs[2 * i] = s[i];
        pairs[2 * i + 1] = s[i + 1] - s[i];
    }
    pairs[2 * bins - 2] = s[bins - 1];
    pairs[2 * bins - 1] = 0.0f;
}

// r[i] inv w[i] for i < count.
AK_WIDER_VECTORS
void normaliseLags(const float* __restrict r, float inv, const float* __restrict w, float* __restrict out,
                   int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = r[i] * inv * w[i];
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
    d->unbiasWeights = allocAtLeastOne(d->decimatedLength);
    d->compressedSpectrum = allocAtLeastOne(config->fftSize);
    d->scoreByLag = allocAtLeastOne(d->halfLength);
    d->work = allocAtLeastOne(n);
    d->circular = allocAtLeastOne(n);
    d->scaledWindow = allocAtLeastOne(config->pitchWindowSize);
    d->candidateLag = (int32_t*)std::calloc((size_t)d->halfLength + 1, sizeof(int32_t));
    d->candidateVertex = allocAtLeastOne(d->halfLength);
    d->candidateNote = allocAtLeastOne(d->halfLength);
    d->candidateStep = allocAtLeastOne(d->halfLength);
    d->candidateEvidence = allocAtLeastOne(d->halfLength);
    d->spectrumPairs = allocAtLeastOne(config->fftSize);
    d->fft = akRealFftCreate(n);
    if (d->decimated == nullptr || d->autocorr == nullptr ||
        d->unbiasWeights == nullptr || d->compressedSpectrum == nullptr || d->scoreByLag == nullptr ||
        d->work == nullptr || d->circular == nullptr || d->scaledWindow == nullptr ||
        d->candidateLag == nullptr || d->candidateVertex == nullptr ||
        d->candidateNote == nullptr || d->candidateStep == nullptr || d->candidateEvidence == nullptr ||
        d->spectrumPairs == nullptr ||
        d->fft == nullptr)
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

void pitchDetectorRestart(PitchDetector* d)
{
    d->bestNote = 0.0f;
    std::memset(d->notePrior, 0, sizeof(d->notePrior));
    d->bestScore = 0.0f;
    d->bestLag = -1;
    d->bestVertex = 0.0f;
}

void pitchDetectorDestroy(PitchDetector* detector)
{
    if (detector == nullptr)
        return;
    std::free(detector->decimated);
    std::free(detector->autocorr);
    std::free(detector->unbiasWeights);
    std::free(detector->compressedSpectrum);
    std::free(detector->scoreByLag);
    std::free(detector->work);
    std::free(detector->circular);
    std::free(detector->scaledWindow);
    std::free(detector->candidateLag);
    std::free(detector->candidateVertex);
    std::free(detector->candidateNote);
    std::free(detector->candidateStep);
    std::free(detector->candidateEvidence);
    std::free(detector->spectrumPairs);
    akRealFftDestroy(detector->fft);
    std::free(detector);
}

void detectorPrepare(PitchDetector* d, const float* pitchWindow)
{
    const int32_t len = d->decimatedLength;
    const float b = d->lowpassB, c = d->lowpassC;

    // The factor is a power of two, so sample i lands in slot i / factor
    // exactly; samples past the last slot (len never exceeds the window
    // length / factor) reach nothing and are not filtered.
    switch (d->decimationFactor)
    {
    case 2:
        lowpassDecimate<2>(pitchWindow, len, b, c, d->scaledWindow, d->decimated);
        break;
    case 4:
        lowpassDecimate<4>(pitchWindow, len, b, c, d->scaledWindow, d->decimated);
        break;
    case 8:
        lowpassDecimate<8>(pitchWindow, len, b, c, d->scaledWindow, d->decimated);
        break;
    default:
        lowpassDecimate<16>(pitchWindow, len, b, c, d->scaledWindow, d->decimated);
        break;
    }

    // Autocorrelation through the power spectrum (circular, N points; the
    // Nyquist power folds into DC). The work buffer is zero past len from
    // creation on: only its head is written.
    std::memcpy(d->work, d->decimated, sizeof(float) * (size_t)len);
    akRealFftAutocorrelation(d->fft, d->work, d->circular);
    const float r0 = d->circular[0];
    if (!(r0 > 0.0f) || !std::isfinite(r0))
    {
        // Silent (or non-finite) window: no periodicity at any lag.
        std::memset(d->autocorr, 0, sizeof(float) * (size_t)len);
        return;
    }
    normaliseLags(d->circular, 1.0f / r0, d->unbiasWeights, d->autocorr, len);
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

namespace
{
// One group of four taps for eight candidates; masked: lanes with active 0
// keep their sums and read bin 0. Each lane does the scalar steps of a lone
// candidate: p = j step, i = (int)p, s[i] + (p - i) rise, times the weight,
// added in tap order.
template <bool masked>
AK_LANE_INLINE void evidenceGroup8(const float* pairs, int32_t first, const Float8& v, const Int8& active,
                                   Float8* tap, Float8* h)
{
    const Float8 one = splat8(1.0f);
    for (int32_t j = first; j < first + 4; ++j)
    {
        const Float8 p = *tap * v;
        Int8 i0 = __builtin_convertvector(p, Int8);
        if (masked)
            i0 &= active;
        const Float8 frac = p - __builtin_convertvector(i0, Float8);
        // Each lane's value and rise sit side by side: one 8-byte load.
        Float8 value, rise;
        gatherPairs(pairs, i0, &value, &rise);
        const float t = kHarmonicTemplate[j];
        const Float8 weight = splat8(t);
        const Float8 term = weight * (value + frac * rise);
        if (masked)
            *h = active != 0 ? *h + term : *h;
        else
            *h += term;
        *tap += one;
    }
}
} // namespace

namespace
{
// The first group m >= 1 that a candidate of this step no longer takes (the
// last tap of the group, (4 m + 3) step, not below the limit), or the number
// of groups when it takes them all. Once the test fails it fails for every
// later group (a step at or below 0 keeps the product from growing), so the
// first failure is found by halving.
int32_t stopGroup(float step, float limit)
{
    const int32_t groups = kHarmonicTemplateSize / 4;
    if (!((float)(4 * 1 + 3) * step < limit))
        return 1;
    int32_t low = 2, high = groups;  // the answer lies in [low, high]
    while (low < high)
    {
        const int32_t mid = (low + high) / 2;
        if ((float)(4 * mid + 3) * step < limit)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}
} // namespace

float detectorHarmonicEvidenceOf(const float* pairs, float step, float spectrumLimit)
{
    float h = 0.0f;
    for (int32_t m = 0; m < kHarmonicTemplateSize / 4; ++m)
    {
        if (m > 0 && !((float)(4 * m + 3) * step < spectrumLimit))
            break;
        for (int32_t j = 4 * m; j < 4 * m + 4; ++j)
        {
            const float p = (float)j * step;
            const int32_t i0 = (int32_t)p;
            const float frac = p - (float)i0;
            h += kHarmonicTemplate[j] * (pairs[2 * i0] + frac * pairs[2 * i0 + 1]);
        }
    }
    return h;
}

AK_WIDER_VECTORS
void detectorHarmonicEvidence(const float* pairs, const float* steps, int32_t count, float spectrumLimit,
                              float* evidence)
{
    // Eight candidates side by side, one lane each: every lane takes the
    // same taps in the same order as a lone candidate would, so its sum
    // rounds the same; a lane whose taps have run past the spectrum keeps
    // its sum while the others go on. Lanes without a candidate are idle
    // from the start, so they never keep a group going.
    for (int32_t first = 0; first < count; first += 8)
    {
        const int32_t lanes = count - first < 8 ? count - first : 8;
        // Idle lanes step 0, read bin 0 and stop before group 0; their sums
        // are dropped.
        Float8 v = {};
        Int8 stop = {};
        int32_t fewest = lanes == 8 ? kHarmonicTemplateSize / 4 : 0;
        int32_t most = 0;
        for (int32_t l = 0; l < lanes; ++l)
        {
            v[l] = steps[first + l];
            stop[l] = stopGroup(v[l], spectrumLimit);
            fewest = stop[l] < fewest ? stop[l] : fewest;
            most = stop[l] > most ? stop[l] : most;
        }
        Float8 h = {};
        Float8 tap = {};  // j as a float, exact up to 2^24
        // Group 0 is always taken; every later group only while a lane
        // takes it.
        const int32_t groups = most > 1 ? most : 1;
        for (int32_t m = 0; m < groups; ++m)
        {
            const Int8 group = splatInt8(m);
            const Int8 active = group < stop;
            if (m < fewest)
                evidenceGroup8<false>(pairs, 4 * m, v, active, &tap, &h);
            else
                evidenceGroup8<true>(pairs, 4 * m, v, active, &tap, &h);
        }
        for (int32_t l = 0; l < lanes; ++l)
            evidence[first + l] = h[l];
    }
}

float detectorSearch(PitchDetector* d, const float* pitchSpectrum)
{
    const EngineConfig* cfg = d->config;
    const int32_t halfFft = cfg->fftSize / 2;
    const float compress = 512.0f / (float)cfg->fftSize;
    compressSpectrum(pitchSpectrum, compress, d->compressedSpectrum, d->spectrumPairs, halfFft);
    const float* pairs = d->spectrumPairs;

    // Candidates: local maxima of the autocorrelation above 0.1 whose
    // refined lag gives a pitch from MIDI 36 to 1684 Hz.
    const float* r = d->autocorr;
    const float invBinHz = 1.0f / cfg->binHz;
    int32_t count = 0;
    for (int32_t k = 5; k < d->halfLength - 1; ++k)
    {
        if (!(r[k] > r[k - 1] && r[k] > r[k + 1] && r[k] > 0.1f))
            continue;
        const float vertex = parabolaVertex(k, r[k - 1], r[k], r[k + 1]);
        const float f = (float)d->decimatedRate / vertex;
        const float note = detectorNoteOf(f);
        if (!(note >= 36.0f) || f > 1684.0f)
            continue;
        d->candidateLag[count] = k;
        d->candidateVertex[count] = vertex;
        d->candidateNote[count] = note;
        // Harmonic evidence reads the spectrum at multiples of 1/24 of the
        // candidate.
        d->candidateStep[count] = invBinHz * (f / 24.0f);
        ++count;
    }
    detectorHarmonicEvidence(pairs, d->candidateStep, count, (float)(halfFft - 1), d->candidateEvidence);

    float best = 0.0f;
    d->bestLag = -1;
    d->bestNote = 0.0f;
    for (int32_t c = 0; c < count; ++c)
    {
        const int32_t k = d->candidateLag[c];
        const float note = d->candidateNote[c];
        int32_t bin = (int32_t)((note - 36.0f) * 4.0f);
        if (bin > kNotePriorBins - 1)
            bin = kNotePriorBins - 1;
        const float score = d->notePrior[bin] * 0.35f + r[k] * 4.0f + d->candidateEvidence[c];
        d->scoreByLag[k] = score;
        if (score > best)
        {
            best = score;
            d->bestNote = note;
            d->bestLag = k;
            d->bestScore = score;
            d->bestVertex = d->candidateVertex[c];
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
