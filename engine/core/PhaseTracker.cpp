#include "engine/core/PhaseTracker.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkVector.h"
#include "engine/core/EngineMath.h"
#include "engine/core/HopAnalysis.h"
#include "engine/core/RoundMath.h"

namespace
{
// Splits a fractional bin held within 0..bins-2 (NaN reads as 0) into the
// left neighbour and the fraction towards the right one.
int32_t splitPosition(int32_t bins, float position, float* frac)
{
    if (!(position >= 0.0f))
        position = 0.0f;
    if (position > (float)(bins - 2))
        position = (float)(bins - 2);
    const int32_t i = (int32_t)position;
    *frac = position - (float)i;
    return i;
}

// Phase at a fractional bin, interpolated between the two neighbours with a
// wrap when the left is negative and the right positive; result in 0..2 pi.
float phaseAt(const float* phase, int32_t bins, float position)
{
    float frac = 0.0f;
    const int32_t i = splitPosition(bins, position, &frac);
    float left = phase[i];
    const float right = phase[i + 1];
    if (left < 0.0f && right > 0.0f)
        left += kTwoPi;
    float p = left + frac * (right - left);
    if (p < 0.0f)
        p += kTwoPi;
    return p;
}

// Harmonics below this number have a slot in the cleanup's table of best
// scores; peaks placed higher (very low fundamentals only) are compared pair
// by pair.
constexpr int32_t kScoredHarmonics = 512;

// The harmonic n (0..kScoredHarmonics-1) whose open interval
// (n - 0.5, n + 0.5) holds h; -1 when there is none (h on a half, beyond
// the table, or not a number). upper is trunc(h + 0.5): for h > -0.5 the
// sum is not negative, so it is floor(h + 0.5) too.
int32_t harmonicSlot(float h, float upper)
{
    if (!(h > -0.5f && h < (float)kScoredHarmonics - 0.5f))
        return -1;
    // floor(h + 0.5) is the harmonic or, rounded at a half, a neighbour;
    // the intervals do not overlap, so at most one of the three holds h.
    // h is finite here: one step down when h <= b - 0.5, one up when
    // h >= b + 0.5 (which implies h > b - 0.5), counted without branches.
    const int32_t b = (int32_t)upper;
    const int32_t n = b - (int32_t)(h <= (float)b - 0.5f) + (int32_t)(h >= (float)b + 0.5f);
    if (n >= 0 && n < kScoredHarmonics && h > (float)n - 0.5f && h < (float)n + 0.5f)
        return n;
    return -1;
}

float levelAt(const float* db, int32_t bins, float position)
{
    float frac = 0.0f;
    const int32_t i = splitPosition(bins, position, &frac);
    return db[i] + frac * (db[i + 1] - db[i]);
}
} // namespace

PhaseTracker* phaseTrackerCreate(const EngineConfig* config)
{
    PhaseTracker* t = (PhaseTracker*)std::calloc(1, sizeof(PhaseTracker));
    if (t == nullptr)
        return nullptr;
    t->config = config;
    t->twoPiInverse = 0.15915494f;
    for (int i = 0; i < kPeakBatch; ++i)
        t->batchBin[i] = 3;
    t->prevPhase = allocFloats((size_t)config->fftSize);
    t->phaseAdvance = allocFloats((size_t)config->fftSize);
    if (t->prevPhase == nullptr || t->phaseAdvance == nullptr)
    {
        phaseTrackerDestroy(t);
        return nullptr;
    }
    return t;
}

void phaseTrackerDestroy(PhaseTracker* tracker)
{
    if (tracker == nullptr)
        return;
    std::free(tracker->prevPhase);
    std::free(tracker->phaseAdvance);
    std::free(tracker);
}

void phaseTrackerReset(PhaseTracker* tracker)
{
    const size_t bytes = (size_t)tracker->config->fftSize * sizeof(float);
    std::memset(tracker->prevPhase, 0, bytes);
    std::memset(tracker->phaseAdvance, 0, bytes);
}

// Eight bins at a time; each lane makes the scalar choice of wrap.
AK_WIDER_VECTORS
void phaseTrackerAdvance(PhaseTracker* t, const float* phase)
{
    // The polar transform fills the phases of bins below fftSize / 2 only;
    // the upper halves of both arrays stay 0.
    const int32_t n = t->config->fftSize / 2;
    float* advance = t->phaseAdvance;
    float* prev = t->prevPhase;
    int32_t j = 0;
    const Float8 pi = splat8(kPi);
    const Float8 twoPi = pi + pi;
    const Float8 zero = {};
    for (; j + 8 <= n; j += 8)
    {
        const Float8 d = load8(phase + j) - load8(prev + j);
        const Float8 wrapped = d < -pi ? d + twoPi : (d > pi ? d - twoPi : d);
        store8(advance + j, d != d ? zero : wrapped);
    }
    for (; j < n; ++j)
    {
        const float d = phase[j] - prev[j];
        const float wrapped = d < -kPi ? d + kTwoPi : (d > kPi ? d - kTwoPi : d);
        advance[j] = d != d ? 0.0f : wrapped;
    }
    std::memcpy(prev, phase, sizeof(float) * (size_t)n);
}

namespace
{
// Bit i set where bin j + i (0 <= i < 4) is a local maximum: at least as
// high as both neighbours (NaN never is, as in the scalar test).
uint32_t localMaxima4(const float* l, int32_t j)
{
    const Float4 c = load4(l + j);
    const Int4 m = (c >= load4(l + j - 1)) & (c >= load4(l + j + 1));
#if defined(__SSE__)
    return (uint32_t)_mm_movemask_ps((__m128)m);
#else
    return (uint32_t)((m[0] & 1) | (m[1] & 2) | (m[2] & 4) | (m[3] & 8));
#endif
}

struct PeakPicking
{
    PhaseTracker* t;
    HopAnalysis* hop;
    const float* l;
    int32_t bins;
    float f;
    float hopSize;
    float binHz;
    int32_t count;
    int32_t filledBelow;  // every harmonic from 1 up to this one (excluded) is taken
};

// roundHalfAway in four lanes, each giving the scalar function's value.
inline Float4 roundHalfAway4(Float4 x)
{
    const Int4 absBits = splatInt4(0x7fffffff);
    const Float4 ax = (Float4)((Int4)x & absBits);
    const Int4 small = ax < splat4(8388608.0f);
    const Float4 xs = small ? x : splat4(0.0f);
    const Float4 whole = __builtin_convertvector(__builtin_convertvector(xs, Int4), Float4);
    const Float4 rest = xs - whole;
    const Float4 up = whole + splat4(1.0f);
    const Float4 down = whole - splat4(1.0f);
    const Float4 near = rest >= splat4(0.5f) ? up : (rest <= splat4(-0.5f) ? down : whole);
    const Float4 signed_ = (Float4)(((Int4)near & absBits) | ((Int4)x & ~absBits));
    // From 2^23 up (and for infinities and NaN) x is its own rounding.
    return small ? signed_ : x;
}

// phaseAt in four lanes, each giving the scalar function's value.
inline Float4 phaseAt4(const float* phase, int32_t bins, Float4 position)
{
    const Float4 last = splat4((float)(bins - 2));
    position = position >= splat4(0.0f) ? position : splat4(0.0f);
    position = position > last ? last : position;
    const Int4 i = __builtin_convertvector(position, Int4);
    const Float4 frac = position - __builtin_convertvector(i, Float4);
    Float4 left = {phase[i[0]], phase[i[1]], phase[i[2]], phase[i[3]]};
    const Float4 right = {phase[i[0] + 1], phase[i[1] + 1], phase[i[2] + 1], phase[i[3] + 1]};
    const Float4 twoPi = splat4(kTwoPi);
    left = ((left < splat4(0.0f)) & (right > splat4(0.0f))) ? left + twoPi : left;
    const Float4 p = left + frac * (right - left);
    return p < splat4(0.0f) ? p + twoPi : p;
}

// Refines the local maxima of one batch, four at a time, as the scalar
// steps (phaseTrackerRefinePeak) do each: parabolic level and position, then
// the phase-vocoder frequency where it lies closer to the nearest harmonic,
// and the phase there. The last count % 4 take the scalar steps.
void refineBatch(PhaseTracker* t, const PeakPicking& s, int32_t count)
{
    const EngineConfig* cfg = t->config;
    const float* l = s.l;
    const Float4 binHz = splat4(s.binHz);
    const Float4 f = splat4(s.f);
    const Float4 hopSize = splat4(s.hopSize);
    const Float4 fftSize = splat4((float)cfg->fftSize);
    const Float4 sampleRate = splat4((float)cfg->sampleRate);
    const Float4 hzToBin = splat4(cfg->hzToBin);
    const Float4 twoPiInverse = splat4(t->twoPiInverse);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const int32_t* bin = t->batchBin + i;
        const Float4 left = {l[bin[0] - 1], l[bin[1] - 1], l[bin[2] - 1], l[bin[3] - 1]};
        const Float4 centre = {l[bin[0]], l[bin[1]], l[bin[2]], l[bin[3]]};
        const Float4 right = {l[bin[0] + 1], l[bin[1] + 1], l[bin[2] + 1], l[bin[3] + 1]};
        const Float4 advance = {t->phaseAdvance[bin[0]], t->phaseAdvance[bin[1]], t->phaseAdvance[bin[2]],
                                t->phaseAdvance[bin[3]]};
        const Float4 j = __builtin_convertvector(load4i(bin), Float4);
        const Float4 o = splat4(0.5f) * (left - right) / (left - splat4(2.0f) * centre + right);
        const Float4 level = centre - splat4(0.25f) * (left - right) * o;
        const Float4 u = j + o;
        const Float4 v = u * binHz;
        const Float4 w = v / f;
        const Float4 au = (Float4)((Int4)u & splatInt4(0x7fffffff));
        const Int4 skip = (w < splat4(0.75f)) | ~(au <= splat4(3.40282347e38f));

        const Float4 a = advance * twoPiInverse;
        const Float4 cycles = roundHalfAway4(j * hopSize / fftSize - a) + a;
        const Float4 p = cycles * sampleRate / hopSize;
        const Float4 nearest = roundHalfAway4(w) * f;
        const Float4 fromBin = v - nearest;
        const Float4 fromAdvance = p - nearest;
        const Int4 take = (Float4)((Int4)fromBin & splatInt4(0x7fffffff)) >
                          (Float4)((Int4)fromAdvance & splatInt4(0x7fffffff));
        store4(t->batchLevel + i, level);
        store4(t->batchHz + i, take ? p : v);
        store4(t->batchHarmonic + i, take ? p / f : w);
        store4(t->batchPhase + i, phaseAt4(s.hop->phase, s.bins, take ? p * hzToBin : u));
        std::memcpy(t->batchSkip + i, &skip, sizeof(skip));
    }
    for (; i < count; ++i)
    {
        SpectralPeak peak;
        t->batchSkip[i] = phaseTrackerRefinePeak(t, l, s.hop->phase, s.bins, s.f, t->batchBin[i], &peak);
        t->batchLevel[i] = peak.levelDb;
        t->batchHz[i] = peak.frequencyHz;
        t->batchHarmonic[i] = peak.harmonicNumber;
        t->batchPhase[i] = peak.phase;
    }
}

// Turns batch entry b into a peak (and the harmonics it fills in); returns
// false once the peak list is full.
inline bool placePeak(PeakPicking& s, int32_t b)
{
    PhaseTracker* t = s.t;
    HopAnalysis* hop = s.hop;
    if (t->batchSkip[b])
        return true;
    const float f = s.f;
    const float v = t->batchHz[b];
    const float w = t->batchHarmonic[b];
    const float peakPhase = t->batchPhase[b];

    const int32_t n = (int32_t)lroundHalfAway(w);
    if (n >= 0 && n < kTrackedHarmonics)
    {
        t->harmonicTaken[n] = 1;
        // Harmonics below filledBelow were all taken by an earlier fill.
        for (int32_t k = s.filledBelow > 1 ? s.filledBelow : 1; k < n && s.count < kMaxPeaks; ++k)
        {
            if (t->harmonicTaken[k])
                continue;
            const float bin = (float)k * f / s.binHz;
            SpectralPeak& fill = hop->peaks[s.count++];
            fill.frequencyHz = (float)k * f;
            fill.levelDb = levelAt(s.l, s.bins, bin);
            fill.harmonicNumber = (float)k;
            fill.phase = phaseAt(hop->phase, s.bins, bin);
            t->harmonicTaken[k] = 1;
        }
        if (s.count >= kMaxPeaks)
            return false;
        if (n > s.filledBelow)
            s.filledBelow = n;
    }
    if (s.count >= kMaxPeaks)
        return false;
    SpectralPeak& peak = hop->peaks[s.count++];
    peak.frequencyHz = v;
    peak.levelDb = t->batchLevel[b];
    peak.harmonicNumber = w;
    peak.phase = peakPhase;
    return s.count < kMaxPeaks;
}
} // namespace

int32_t phaseTrackerRefinePeak(const PhaseTracker* t, const float* l, const float* phase, int32_t bins, float f0,
                               int32_t j, SpectralPeak* peak)
{
    const EngineConfig* cfg = t->config;
    const float o = 0.5f * (l[j - 1] - l[j + 1]) / (l[j - 1] - 2.0f * l[j] + l[j + 1]);
    peak->levelDb = l[j] - 0.25f * (l[j - 1] - l[j + 1]) * o;
    float u = (float)j + o;
    peak->frequencyHz = u * cfg->binHz;
    peak->harmonicNumber = peak->frequencyHz / f0;
    peak->phase = 0.0f;
    if (peak->harmonicNumber < 0.75f || !(std::fabs(u) <= 3.40282347e38f))
        return 1;
    const float a = t->phaseAdvance[j] * t->twoPiInverse;
    const float hop = (float)cfg->hopSize;
    const float cycles = roundHalfAway((float)j * hop / (float)cfg->fftSize - a) + a;
    const float p = cycles * (float)cfg->sampleRate / hop;
    const float nearest = roundHalfAway(peak->harmonicNumber) * f0;
    if (std::fabs(peak->frequencyHz - nearest) > std::fabs(p - nearest))
    {
        peak->frequencyHz = p;
        peak->harmonicNumber = p / f0;
        u = p * cfg->hzToBin;
    }
    peak->phase = phaseAt(phase, bins, u);
    return 0;
}

void phaseTrackerPickPeaks(PhaseTracker* t, HopAnalysis* hop)
{
    const EngineConfig* cfg = t->config;
    std::memset(t->harmonicTaken, 0, sizeof(t->harmonicTaken));
    PeakPicking s = {t, hop, hop->magnitudeDb, cfg->fftSize / 2, hop->f0Hz, (float)cfg->hopSize, cfg->binHz, 0, 1};
    // Local maxima of bins 3 .. bins - 3 in rising order, a batch at a time:
    // four bins are tested at once and their maxima appended without a
    // branch; the batch is refined in lanes, then placed in order until the
    // list is full.
    const int32_t end = s.bins - 2;
    int32_t* bins = t->batchBin;
    bool open = true;
    int32_t j = 3;
    while (open && j < end)
    {
        int32_t count = 0;
        for (; count <= kPeakBatch - 4 && j + 4 <= end; j += 4)
        {
            const uint32_t bits = localMaxima4(s.l, j);
            bins[count] = j;
            count += (int32_t)(bits & 1u);
            bins[count] = j + 1;
            count += (int32_t)((bits >> 1) & 1u);
            bins[count] = j + 2;
            count += (int32_t)((bits >> 2) & 1u);
            bins[count] = j + 3;
            count += (int32_t)((bits >> 3) & 1u);
        }
        if (j + 4 > end)
            for (; j < end && count < kPeakBatch; ++j)
                if (s.l[j] >= s.l[j - 1] && s.l[j] >= s.l[j + 1])
                    bins[count++] = j;
        // Lanes past the batch's end keep bins of an earlier batch (or 3).
        refineBatch(t, s, count);
        for (int32_t b = 0; open && b < count; ++b)
            open = placePeak(s, b);
    }
    hop->peakCount = s.count;
}

void peaksCleanup(HopAnalysis* hop)
{
    const int32_t count = hop->peakCount;
    float score[kMaxPeaks];
    int32_t slot[kMaxPeaks];
    float nearest[kMaxPeaks];  // each harmonic number rounded, halves away from 0
    for (int32_t i = 0; i < count; ++i)
    {
        const float h = hop->peaks[i].harmonicNumber;
        const float upper = std::trunc(h + 0.5f);
        score[i] = hop->peaks[i].levelDb - 20.0f * std::fabs(upper - h);
        slot[i] = harmonicSlot(h, upper);
        nearest[i] = roundHalfAway(h);
    }

    // The best score within each harmonic's interval; only the entries this
    // hop reads are set.
    float best[kScoredHarmonics];
    for (int32_t i = 0; i < count; ++i)
    {
        if (slot[i] >= 0)
            best[slot[i]] = -INFINITY;
        const float n = nearest[i];
        if (n >= 0.0f && n < (float)kScoredHarmonics)
            best[(int32_t)n] = -INFINITY;
    }
    for (int32_t j = 0; j < count; ++j)
        if (slot[j] >= 0 && score[j] > best[slot[j]])
            best[slot[j]] = score[j];

    bool keep[kMaxPeaks];
    for (int32_t i = 0; i < count; ++i)
    {
        const float h = hop->peaks[i].harmonicNumber;
        keep[i] = h >= 0.75f;
        if (!keep[i])
            continue;
        const float n = nearest[i];
        if (n < (float)kScoredHarmonics)
        {
            keep[i] = !(best[(int32_t)n] > score[i]);
            continue;
        }
        for (int32_t j = 0; j < count && keep[i]; ++j)
        {
            const float hj = hop->peaks[j].harmonicNumber;
            if (hj > n - 0.5f && hj < n + 0.5f && score[j] > score[i])
                keep[i] = false;
        }
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (keep[i])
            hop->peaks[kept++] = hop->peaks[i];
    hop->peakCount = kept;
}
