#include "engine/synthesis/SourceFilterStage.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkRealFft.h"
#include "audiokit/dsp/AkVector.h"
#include "engine/core/EngineMath.h"
#include "engine/synthesis/DbToLinearTable.h"
#include "engine/synthesis/SynthesisMath.h"

namespace
{
constexpr float kPostEqBreaks[kPostVtfEqPoints] = {0.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 24000.0f};
constexpr float kFloorDb = -120.0f;
// Share of the new vocal-tract curve in the smoothed one, per hop.
constexpr float kTractSmoothing = 0.3f;
// Frequencies of the curve's alterations.
constexpr float kLowFadeHz = 200.0f;
constexpr float kFormantRegionHz = 6000.0f;
constexpr float kSmoothingWidthHz = 1000.0f;
constexpr float kJitterTopHz = 10000.0f;
// Samples faded in and out at the frame's ends.
constexpr int kEdgeFade = 20;

void computePostEqCurve(SourceFilterStage* s)
{
    const int bins = s->config->frameSize / 2;
    for (int k = 0; k < bins; ++k)
    {
        const float f = (float)k * s->config->frameHz;
        int i = 1;
        while (i < kPostVtfEqPoints - 1 && f > s->postEqBreakHz[i])
            ++i;
        if (f > s->postEqBreakHz[kPostVtfEqPoints - 1])
        {
            s->postEqCurve[k] = s->postEqGainDb[kPostVtfEqPoints - 1];
            continue;
        }
        const float f0 = s->postEqBreakHz[i - 1], f1 = s->postEqBreakHz[i];
        const float t = f1 > f0 ? (f - f0) / (f1 - f0) : 0.0f;
        s->postEqCurve[k] = s->postEqGainDb[i - 1] + t * (s->postEqGainDb[i] - s->postEqGainDb[i - 1]);
    }
}

// The filter curve of this hop from the analysed vocal tract.
void buildCurve(SourceFilterStage* s, const HopAnalysis* hop)
{
    const EngineConfig* c = s->config;
    const int bins = c->frameSize / 2;
    const float* tract = hop->vocalTractDb;
    for (int k = 0; k < bins; ++k)
        s->smoothedTract[k] = hop->onset ? tract[k]
                                         : kTractSmoothing * tract[k] + (1.0f - kTractSmoothing) * s->smoothedTract[k];
    int k200 = (int)(kLowFadeHz / c->frameHz);
    int k6000 = (int)(kFormantRegionHz / c->frameHz);
    if (k6000 > bins)
        k6000 = bins;
    float* out = s->filterDb;
    switch (s->vtfAlterationAlgo)
    {
    case 0:
        std::memcpy(out, tract, (size_t)bins * sizeof(float));
        break;
    case 1:
        for (int k = 0; k < bins; ++k)
            out[k] = k >= k6000 && tract[k] > 0.0f ? 0.5f * tract[k] : tract[k];
        break;
    case 2:
    case 3:
    {
        const float scale = s->vtfAlterationAlgo == 2 ? 1.25f : 0.75f;
        for (int k = 0; k < bins; ++k)
            out[k] = k < k6000 ? scale * tract[k] : tract[k];
        break;
    }
    case 4:
        // The tract turned upside down, deep valleys becoming soft peaks.
        for (int k = 0; k < bins; ++k)
        {
            float v = -tract[k];
            if (v > 15.0f)
                v = std::sqrt(v - 14.0f) + 14.0f;
            out[k] = v;
        }
        break;
    case 5:
    {
        for (int k = 0; k < bins; ++k)
        {
            float v = s->smoothedTract[k];
            if (k < k200 && k200 > 0)
                v *= (float)k / (float)k200;
            if (k < k6000)
                v *= s->vtfMultiplier;
            out[k] = v;
        }
        // Above the formant region a running average over about 1 kHz.
        int width = (int)(kSmoothingWidthHz / c->frameHz);
        if (width < 1)
            width = 1;
        const int half = (width - 1) / 2;
        const int begin = k6000 + half;
        const int end = bins - (half + 1);
        for (int k = k6000; k < bins; ++k)
        {
            if (k < begin || k >= end)
            {
                out[k] = s->smoothedTract[k];
                continue;
            }
            float sum = 0.0f;
            for (int j = k - half; j < k - half + width; ++j)
                sum += s->smoothedTract[j];
            out[k] = sum / (float)width;
        }
        for (int k = 0; k < bins; ++k)
            out[k] += s->postEqCurve[k];
        break;
    }
    default:
        break;  // the previous curve stays
    }
}

float randomSigned(GlottalRandom* r)
{
    return 2.0f * glottalRandomUnit(r) - 1.0f;
}

// The curve's level at bin i of the transform: the curve has a point every
// second bin, odd bins lie halfway between two.
inline float filterAt(const float* curve, int i)
{
    const int k = i / 2;
    const float frac = (i & 1) ? 0.5f : 0.0f;
    return curve[k] + frac * (curve[k + 1] - curve[k]);
}

// The noise mask's part of a bin's level: 1.5 times a negative distance from
// the threshold, nothing for a positive one (or NaN). Adding the zero leaves
// the level as it was.
inline float maskDb(float distance)
{
    return distance < 0.0f ? 1.5f * distance : 0.0f;
}

// Values after the end of the filter curve, so that scaleBins can load eight
// points where it uses six.
constexpr int kCurvePadding = 8;

// Bins per call of scaleBins (a multiple of four).
constexpr int kScaleBlock = 64;

// sum = gain times frame (first) or sum plus that, over n samples.
AK_WIDER_VECTORS
void addScaled(float* __restrict sum, const float* __restrict frame, float gain, int n, bool first)
{
    if (first)
        for (int i = 0; i < n; ++i)
            sum[i] = gain * frame[i];
    else
        for (int i = 0; i < n; ++i)
            sum[i] += gain * frame[i];
}

// Scales the inverse transform's frame and removes the offset between its
// ends.
AK_WIDER_VECTORS
void scaleAndCentre(float* out, float scale, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] *= scale;
    const float offset = 0.5f * (out[0] + out[n - 1]);
    for (int i = 0; i < n; ++i)
        out[i] -= offset;
}

// |X| of bins 1..half-1 and their level in dB relative to the window's gain.
AK_WIDER_VECTORS
void sourceLevels(const float* __restrict re, const float* __restrict im, float* __restrict magnitude,
                  float* __restrict sourceDb, float gw, int half)
{
    for (int i = 1; i < half; ++i)
    {
        magnitude[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
        sourceDb[i] = 20.0f * log10Near(magnitude[i]) - gw;
    }
}

// The curve points each lane interpolates between: bin i + j (i odd) lies
// halfway between points (i + j) / 2 and the next for even j, on point
// (i + j + 1) / 2 for odd j.
AK_LANE_INLINE void curveNeighbours(Float4 points, Float4* c0, Float4* c1)
{
    *c0 = __builtin_shufflevector(points, points, 0, 1, 1, 2);
    *c1 = __builtin_shufflevector(points, points, 1, 2, 2, 3);
}

AK_LANE_INLINE void curveNeighbours(Float8 points, Float8* c0, Float8* c1)
{
    *c0 = __builtin_shufflevector(points, points, 0, 1, 1, 2, 2, 3, 3, 4);
    *c1 = __builtin_shufflevector(points, points, 1, 2, 2, 3, 3, 4, 4, 5);
}

// Bins i .. i + lanes - 1 (i odd) of scaleBins, as its comment says; they
// read the curve at i / 2 .. i / 2 + lanes / 2 + 1: halfway between two
// points, on one, and so on; a lane on a point adds zero times the rise to
// the next one, as the scalar step does. Counts the bins left for the exact
// power in pending (minus one per such bin and lane).
template <typename F, typename I>
AK_LANE_INLINE void scaleLanes(const float* __restrict curve, const float* __restrict noiseMask,
                               const float* __restrict pairs, F gw, float* __restrict magnitude,
                               float* __restrict sourceDb, float* __restrict re, float* __restrict im, int i,
                               I* pending)
{
    F frac = splatLanes<F>(0.0f);
    for (size_t j = 0; j < sizeof(F) / sizeof(float); j += 2)
        frac[j] = 0.5f;
    const F m = loadLanes<F>(magnitude + i);
    const F level = loadLanes<F>(sourceDb + i);
    const I silent = ~((level > splatLanes<F>(kFloorDb)) & (m <= splatLanes<F>(FLT_MAX)));
    // The curve has kCurvePadding values after its end for the wider load.
    F c0, c1;
    curveNeighbours(loadLanes<F>(curve + i / 2), &c0, &c1);
    const F filter = c0 + frac * (c1 - c0);
    const F distance = loadLanes<F>(noiseMask + i);
    const F mask = distance < splatLanes<F>(0.0f) ? splatLanes<F>(1.5f) * distance : splatLanes<F>(0.0f);
    const F db = gw + (level + filter + mask);
    const I inTable = (db > splatLanes<F>(-120.0f)) & (db < splatLanes<F>(-1.0f));
    const F position =
        ((inTable != 0 ? db : splatLanes<F>(-120.0f)) + splatLanes<F>(120.0f)) * splatLanes<F>(2048.0f / 120.0f);
    I k = __builtin_convertvector(position, I);
    const I last = k - k + (kDbTableSize - 2);
    k = k > last ? last : k;
    const F t = position - __builtin_convertvector(k, F);
    F value, rise;
    gatherPairs(pairs, k, &value, &rise);
    const F scale = (value + t * rise) / m;
    const F x = loadLanes<F>(re + i);
    const F y = loadLanes<F>(im + i);
    const I power = ~silent & ~inTable;
    *pending -= power;
    storeLanes(re + i, silent != 0 ? splatLanes<F>(0.0f) : (inTable != 0 ? scale * x : x));
    storeLanes(im + i, silent != 0 ? splatLanes<F>(0.0f) : (inTable != 0 ? scale * y : y));
    storeLanes(magnitude + i, power != 0 ? m : splatLanes<F>(-1.0f));
    storeLanes(sourceDb + i, db);
}

// Bins [from, to), from odd and to - from a multiple of four, all below the
// jitter and the top four, eight and then four at a time: each is scaled to
// the level the curve and the noise mask give it (level / |X| times the
// bin), or cleared where the source is silent. Each lane does the scalar
// steps in their order; the level comes from the table as dbToLinearFrom
// interpolates it (pairs: the table's entries next to their rises). A bin
// whose level lies outside the table keeps its value, its magnitude and its
// level in dB (gw + dB, in sourceDb) for the exact power; every other bin's
// magnitude is set to -1. Returns the number of bins left for the power.
// (The wider copy gains eight-lane vectors and single-instruction choices
// between lanes.)
AK_WIDER_VECTORS
int scaleBins(const float* __restrict curve, const float* __restrict noiseMask, const float* __restrict pairs,
              float gw, float* __restrict magnitude, float* __restrict sourceDb, float* __restrict re,
              float* __restrict im, int from, int to)
{
    int i = from;
    // Broadcast once: built inside the loop it takes eight inserts a time.
    const Float8 gw8 = splatLanes<Float8>(gw);
    Int8 pending8 = splatInt8(0);
    for (; i + 8 <= to; i += 8)
        scaleLanes(curve, noiseMask, pairs, gw8, magnitude, sourceDb, re, im, i, &pending8);
    Int4 pending4 = splatInt4(0);
    for (; i < to; i += 4)
        scaleLanes(curve, noiseMask, pairs, splatLanes<Float4>(gw), magnitude, sourceDb, re, im, i, &pending4);
    return sumLanes(pending8) + sumLanes(pending4);
}
} // namespace

SourceFilterStage* sourceFilterCreate(const EngineConfig* config, const SineTable* sineTable)
{
    if (config == nullptr || sineTable == nullptr || config->frameSize < 16)
        return nullptr;
    SourceFilterStage* s = (SourceFilterStage*)std::calloc(1, sizeof(SourceFilterStage));
    if (s == nullptr)
        return nullptr;
    s->config = config;
    const size_t n = (size_t)config->frameSize;
    const size_t fft = (size_t)config->fftSize;
    s->ringLength = 2 * config->frameSize;
    bool ok = true;
    for (int v = 0; v < kMaxVoices; ++v)
    {
        s->voiceFrame[v] = allocFloats(n);
        s->voiceRing[v] = allocFloats(2 * n);
        lfPulseInit(&s->pulse[v], (float)config->sampleRate);
        ok = fmVoiceCreate(&s->fm[v], sineTable, (float)config->sampleRate, config->frameSize) == 0 && ok;
        ok = ok && s->voiceFrame[v] != nullptr && s->voiceRing[v] != nullptr;
    }
    s->window = windowsCreate(config);
    s->smoothedTract = allocFloats(n / 2);
    s->filterDb = allocFloats(n / 2 + kCurvePadding);
    s->postEqCurve = allocFloats(n / 2);
    s->sumBuffer = allocFloats(fft);
    s->output = allocFloats(fft);
    s->zeroMask = allocFloats(fft / 2);
    s->levelPairs = allocFloats(2 * (kDbTableSize - 1));
    s->magnitude = allocFloats(fft / 2);
    s->levelDb = allocFloats(fft / 2);
    s->re = allocFloats(fft / 2);
    s->im = allocFloats(fft / 2);
    s->fft = akRealFftCreate(config->fftSize);
    if (!ok || s->window == nullptr || s->smoothedTract == nullptr || s->filterDb == nullptr ||
        s->postEqCurve == nullptr || s->sumBuffer == nullptr || s->output == nullptr || s->zeroMask == nullptr ||
        s->levelPairs == nullptr || s->magnitude == nullptr || s->levelDb == nullptr || s->re == nullptr ||
        s->im == nullptr || s->fft == nullptr)
    {
        sourceFilterDestroy(s);
        return nullptr;
    }
    std::memcpy(s->postEqBreakHz, kPostEqBreaks, sizeof(kPostEqBreaks));
    s->vtfMultiplier = 1.0f;
    s->random.state = 1u;
    computePostEqCurve(s);
    dbToLinearTableBuild();
    const float* table = dbToLinearTable();
    for (int k = 0; k < kDbTableSize - 1; ++k)
    {
        s->levelPairs[2 * k] = table[k];
        s->levelPairs[2 * k + 1] = table[k + 1] - table[k];
    }
    return s;
}

void sourceFilterDestroy(SourceFilterStage* s)
{
    if (s == nullptr)
        return;
    for (int v = 0; v < kMaxVoices; ++v)
    {
        std::free(s->voiceFrame[v]);
        std::free(s->voiceRing[v]);
        fmVoiceDestroy(&s->fm[v]);
    }
    windowsDestroy(s->window);
    std::free(s->smoothedTract);
    std::free(s->filterDb);
    std::free(s->postEqCurve);
    std::free(s->sumBuffer);
    std::free(s->output);
    std::free(s->zeroMask);
    std::free(s->levelPairs);
    std::free(s->magnitude);
    std::free(s->levelDb);
    std::free(s->re);
    std::free(s->im);
    akRealFftDestroy(s->fft);
    std::free(s);
}

void sourceFilterApplySettings(SourceFilterStage* s, float maxNoiseJitter, int32_t vtfAlterationAlgo,
                               float vtfMultiplier)
{
    s->maxNoiseJitter = std::isfinite(maxNoiseJitter) ? maxNoiseJitter : 0.0f;
    s->vtfAlterationAlgo = vtfAlterationAlgo;
    s->vtfMultiplier = std::isfinite(vtfMultiplier) ? vtfMultiplier : 1.0f;
}

void sourceFilterSetPostEq(SourceFilterStage* s, int band, float gainDb)
{
    if (band < 0 || band >= kPostVtfEqPoints)
        return;
    s->postEqGainDb[band] = std::isfinite(gainDb) ? gainDb : 0.0f;
    computePostEqCurve(s);
}

void sourceFilterConfigureLfo(SourceFilterStage* s, int voice, const VoiceSettings* v)
{
    glottalLfoConfigure(&s->fm[voice].lfo, v->lfoType, v->lfoFreq, v->lfoDepth, v->lfoOnsetTime);
}

void sourceFilterAdvanceLfos(SourceFilterStage* s, int32_t beat, int32_t tick)
{
    for (int v = 0; v < kMaxVoices; ++v)
        glottalLfoAdvance(&s->fm[v].lfo, beat, tick, s->config->hopSize);
}

void sourceFilterGenerate(SourceFilterStage* s, int v, const GlottalSettings* glottal, const GlottalVoiceInputs* in)
{
    const int n = s->config->frameSize;
    const int count = in->onset ? n : s->config->hopSize;
    float* frame = s->voiceFrame[v];
    // Both sources write all count samples; samples from count on are
    // replaced by the ring read below.
    const int type = glottal->glottalSynthType;
    if (type == 0)
    {
        const LfPulseInputs pulse = {in->targetF0Hz,    in->onset,           in->rd,
                                     in->firstPeakDb,   glottal->glottalJitter, glottal->glottalShimmer,
                                     glottal->rdWiggle};
        lfPulseGenerate(&s->pulse[v], &pulse, &s->random, frame, count);
    }
    else if (type >= 1 && type <= kFmPatchCount)
    {
        const FmInputs fm = {type, in->targetF0Hz, in->onset, glottal->continuous1DefaultValue, in->levelDb,
                             in->stepGainDb};
        fmVoiceGenerate(&s->fm[v], &fm, frame, count);
    }
    else
        std::memset(frame, 0, (size_t)count * sizeof(float));
    // The new samples go into the ring; the frame is its last n samples.
    float* ring = s->voiceRing[v];
    const int32_t length = s->ringLength;
    int32_t at = s->ringWrite[v];
    // Both copies run in at most two straight pieces around the ring's end.
    for (int done = 0; done < count;)
    {
        const int piece = count - done < length - at ? count - done : length - at;
        std::memcpy(ring + at, frame + done, (size_t)piece * sizeof(float));
        done += piece;
        at += piece;
        if (at == length)
            at = 0;
    }
    s->ringWrite[v] = at;
    int32_t from = at - n;
    if (from < 0)
        from += length;
    for (int done = 0; done < n;)
    {
        const int piece = n - done < length - from ? n - done : length - from;
        std::memcpy(frame + done, ring + from, (size_t)piece * sizeof(float));
        done += piece;
        from += piece;
        if (from == length)
            from = 0;
    }
}

const float* sourceFilterVoiceFrame(const SourceFilterStage* s, int voice)
{
    return s->voiceFrame[voice];
}

void sourceFilterClearSum(SourceFilterStage* s)
{
    // The first voice added writes the sum instead of adding to it; a run
    // with no voice clears it.
    s->sumEmpty = 1;
}

void sourceFilterAddVoice(SourceFilterStage* s, int voice, float gain)
{
    addScaled(s->sumBuffer, s->voiceFrame[voice], gain, s->config->frameSize, s->sumEmpty != 0);
    s->sumEmpty = 0;
}

void sourceFilterRun(SourceFilterStage* s, const HopAnalysis* hop, const float* noiseMask)
{
    const EngineConfig* c = s->config;
    const int n = c->frameSize;
    const int half = c->fftSize / 2;
    if (s->sumEmpty)
        std::memset(s->sumBuffer, 0, (size_t)n * sizeof(float));
    const float gw = applyHann(s->window, s->sumBuffer);
    float* re = s->re;
    float* im = s->im;
    akRealFftForward(s->fft, s->sumBuffer, re, im);
    buildCurve(s, hop);
    // Bins from jitterFrom on get their phase moved by the jitter, and those
    // from jitterFrom to jitterTop also a level boost by their tonality.
    const float jitter = s->maxNoiseJitter;
    int jitterFrom = half;
    int jitterTop = half;
    if (jitter > 0.0f)
    {
        // Tonal bins between the harmonic cutoff and 10 kHz get less of it,
        // everything above gets it all.
        const float cutoffBin = hop->harmonicCutoffHz / c->binHz;
        jitterFrom = std::isfinite(cutoffBin) && cutoffBin > 0.0f ? (cutoffBin < (float)half ? (int)cutoffBin : half) : 0;
        jitterTop = (int)(kJitterTopHz / c->binHz);
        if (jitterTop > half)
            jitterTop = half;
        if (jitterTop < jitterFrom)
            jitterTop = jitterFrom;
    }
    const float* dbTable = dbToLinearTable();
    const int filtered = half - 4;  // the top four bins keep the source's level
    float* magnitude = s->magnitude;
    float* sourceDb = s->levelDb;
    sourceLevels(re, im, magnitude, sourceDb, gw, half);
    // Bin 0 carries DC and Nyquist: neither is passed on.
    re[0] = 0.0f;
    im[0] = 0.0f;
    if (jitterFrom == 0)
        (void)glottalRandomUnit(&s->random);  // bin 0 takes its draw too
    // The filtered bins below the jitter, in vectors; a bin whose level the
    // table does not cover takes the exact power after each block. The
    // bins left over go through the loop below.
    const int scaledEnd = 1 + ((jitterFrom < filtered ? jitterFrom : filtered) - 1) / 4 * 4;
    const float* mask = noiseMask != nullptr ? noiseMask : s->zeroMask;
    for (int from = 1; from < scaledEnd; from += kScaleBlock)
    {
        const int to = scaledEnd - from < kScaleBlock ? scaledEnd : from + kScaleBlock;
        if (scaleBins(s->filterDb, mask, s->levelPairs, gw, magnitude, sourceDb, re, im, from, to) == 0)
            continue;
        for (int i = from; i < to; ++i)
            if (magnitude[i] >= 0.0f)
            {
                const float scale = dbToLinearFrom(dbTable, sourceDb[i]) / magnitude[i];
                re[i] = scale * re[i];
                im[i] = scale * im[i];
            }
    }
    for (int i = scaledEnd; i < half; ++i)
    {
        const float x = re[i];
        const float y = im[i];
        // A bin at the floor is silence, not a floor-level component: the
        // floor of every bin would add up to a click at the frame start.
        // Zero and subnormal magnitudes read far below the floor; infinite
        // and NaN ones are silence too.
        if (!(sourceDb[i] > kFloorDb && magnitude[i] <= FLT_MAX))
        {
            // The jitter's random sequence still advances past the bin.
            if (i >= jitterFrom)
                (void)glottalRandomUnit(&s->random);
            re[i] = 0.0f;
            im[i] = 0.0f;
            continue;
        }
        float db = sourceDb[i];
        if (i < filtered)
        {
            db += filterAt(s->filterDb, i);
            if (noiseMask != nullptr)
                db += maskDb(noiseMask[i]);
        }
        if (i < jitterFrom)
        {
            // The phase stays, so the bin is only scaled: level times
            // (cos, sin) of its phase is level / |X| times (x, y).
            const float scale = dbToLinearFrom(dbTable, gw + db) / magnitude[i];
            re[i] = scale * x;
            im[i] = scale * y;
            continue;
        }
        float w = 1.0f;
        if (i < jitterTop)
        {
            const float t = hop->tonality[i];
            w = t > 10.0f ? 0.0f : (t < 6.0f ? 1.0f : 1.0f - (t - 6.0f) / 4.0f);
        }
        float phi = akAtan2(y, x);
        phi += w * jitter * kPi * randomSigned(&s->random);
        if (i < jitterTop)
            db += 6.0f * w;
        const float level = dbToLinearFrom(dbTable, gw + db);
        re[i] = level * std::cos(phi);
        im[i] = level * std::sin(phi);
    }
    // Into a buffer of its own: the source buffer's zero padding stays.
    float* out = s->output;
    akRealFftInverse(s->fft, re, im, out);
    scaleAndCentre(out, 0.5f / (float)c->fftSize, n);
    for (int i = 0; i < kEdgeFade && i < n; ++i)
    {
        out[i] *= 0.05f * (float)i;
        out[n - kEdgeFade + i] *= 1.0f - 0.05f * (float)i;
    }
}

const float* sourceFilterOutput(const SourceFilterStage* s)
{
    return s->output;
}

const float* sourceFilterCurve(const SourceFilterStage* s)
{
    return s->filterDb;
}
