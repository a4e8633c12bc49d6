#include "engine/core/PhaseTracker.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/EngineMath.h"
#include "engine/core/HopAnalysis.h"
#include "engine/core/RoundMath.h"
#include "engine/core/VectorMath.h"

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
// the table, or not a number).
int32_t harmonicSlot(float h)
{
    if (!(h > -0.5f && h < (float)kScoredHarmonics - 0.5f))
        return -1;
    const int32_t b = (int32_t)std::floor(h + 0.5f);
    for (int32_t n = b - 1; n <= b + 1; ++n)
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

void phaseTrackerAdvance(PhaseTracker* t, const float* phase)
{
    // The polar transform fills the phases of bins below fftSize / 2 only;
    // the upper halves of both arrays stay 0.
    const int32_t n = t->config->fftSize / 2;
    float* advance = t->phaseAdvance;
    float* prev = t->prevPhase;
    int32_t j = 0;
    const Float4 pi = splat4(kPi), twoPi = splat4(kTwoPi), zero = splat4(0.0f);
    for (; j + 4 <= n; j += 4)
    {
        const Float4 d = load4(phase + j) - load4(prev + j);
        const Float4 wrapped = d < -pi ? d + twoPi : (d > pi ? d - twoPi : d);
        store4(advance + j, d != d ? zero : wrapped);
    }
    for (; j < n; ++j)
    {
        const float d = phase[j] - prev[j];
        const float wrapped = d < -kPi ? d + kTwoPi : (d > kPi ? d - kTwoPi : d);
        advance[j] = d != d ? 0.0f : wrapped;
    }
    std::memcpy(prev, phase, sizeof(float) * (size_t)n);
}

void phaseTrackerPickPeaks(PhaseTracker* t, HopAnalysis* hop)
{
    const EngineConfig* cfg = t->config;
    const float* l = hop->magnitudeDb;
    const int32_t bins = cfg->fftSize / 2;
    const float f = hop->f0Hz;
    const float hopSize = (float)cfg->hopSize;
    const float binHz = cfg->binHz;
    std::memset(t->harmonicTaken, 0, sizeof(t->harmonicTaken));
    int32_t count = 0;
    for (int32_t j = 3; j < bins - 2 && count < kMaxPeaks; ++j)
    {
        if (!(l[j] >= l[j - 1] && l[j] >= l[j + 1]))
            continue;
        const float o = 0.5f * (l[j - 1] - l[j + 1]) / (l[j - 1] - 2.0f * l[j] + l[j + 1]);
        const float level = l[j] - 0.25f * (l[j - 1] - l[j + 1]) * o;
        float u = (float)j + o;
        float v = u * binHz;
        float w = v / f;
        if (w < 0.75f || !std::isfinite(u))
            continue;

        // Phase-vocoder frequency from the bin's phase advance over one hop;
        // taken when it lies closer to the nearest harmonic.
        const float a = t->phaseAdvance[j] * t->twoPiInverse;
        const float cycles = roundHalfAway((float)j * hopSize / (float)cfg->fftSize - a) + a;
        const float p = cycles * (float)cfg->sampleRate / hopSize;
        const float nearest = roundHalfAway(w) * f;
        if (std::fabs(v - nearest) > std::fabs(p - nearest))
        {
            v = p;
            w = p / f;
            u = p * cfg->hzToBin;
        }
        const float peakPhase = phaseAt(hop->phase, bins, u);

        const int32_t n = (int32_t)lroundHalfAway(w);
        if (n >= 0 && n < kTrackedHarmonics)
        {
            t->harmonicTaken[n] = 1;
            for (int32_t k = 1; k < n && count < kMaxPeaks; ++k)
            {
                if (t->harmonicTaken[k])
                    continue;
                const float bin = (float)k * f / binHz;
                SpectralPeak& fill = hop->peaks[count++];
                fill.frequencyHz = (float)k * f;
                fill.levelDb = levelAt(l, bins, bin);
                fill.harmonicNumber = (float)k;
                fill.phase = phaseAt(hop->phase, bins, bin);
                t->harmonicTaken[k] = 1;
            }
        }
        if (count >= kMaxPeaks)
            break;
        SpectralPeak& peak = hop->peaks[count++];
        peak.frequencyHz = v;
        peak.levelDb = level;
        peak.harmonicNumber = w;
        peak.phase = peakPhase;
    }
    hop->peakCount = count;
}

void peaksCleanup(HopAnalysis* hop)
{
    const int32_t count = hop->peakCount;
    float score[kMaxPeaks];
    int32_t slot[kMaxPeaks];
    for (int32_t i = 0; i < count; ++i)
    {
        const float h = hop->peaks[i].harmonicNumber;
        score[i] = hop->peaks[i].levelDb - 20.0f * std::fabs(std::trunc(h + 0.5f) - h);
        slot[i] = harmonicSlot(h);
    }

    // The best score within each harmonic's interval; only the entries this
    // hop reads are set.
    float best[kScoredHarmonics];
    for (int32_t i = 0; i < count; ++i)
    {
        if (slot[i] >= 0)
            best[slot[i]] = -INFINITY;
        const float n = roundHalfAway(hop->peaks[i].harmonicNumber);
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
        const float n = roundHalfAway(h);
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
