#include "engine/core/GlottalFeatures.h"

#include <cmath>

#include "engine/core/AnalysisMath.h"
#include "engine/core/EngineMath.h"
#include "engine/core/HopAnalysis.h"
#include "engine/tables/GlottalTables.h"

namespace
{
constexpr int32_t kFineRows = 20;

float rowError(int32_t row, const float* relativeLevels, int32_t count)
{
    float e = 0.0f;
    for (int32_t j = 0; j < count; ++j)
    {
        const float d = std::fabs(rdHarmonicTable[row][j] - relativeLevels[j]);
        e += j == 1 ? 2.0f * d : d;  // the second harmonic counts double
    }
    return e;
}
} // namespace

int32_t rdRowOf(float rd)
{
    const long row = std::lround(rd * 100.0f - 30.0f);
    return row < 0 ? 0 : row > kRdRows - 1 ? kRdRows - 1 : (int32_t)row;
}

float fitRd(float* rdError, const float* relativeLevels, float harmonicCutoffHz, float f0Hz)
{
    float compared = f0Hz > 0.0f ? floatMax(harmonicCutoffHz, 4000.0f) / f0Hz : 0.0f;
    if (!(compared >= 0.0f))
        compared = 0.0f;
    // The table has 127 harmonics.
    const int32_t count = compared < (float)kGlottalHarmonics ? (int32_t)compared : kGlottalHarmonics;

    // Coarse search every fifth row.
    int32_t coarse = 0;
    float bestError = rowError(0, relativeLevels, count);
    for (int32_t row = 5; row < kRdRows; row += 5)
    {
        const float e = rowError(row, relativeLevels, count);
        if (e < bestError)
        {
            bestError = e;
            coarse = row;
        }
    }

    // Fine search over 20 rows around it, smoothed twice.
    int32_t first = coarse - 10;
    if (first < 0)
        first = 0;
    if (coarse + 10 > kRdRows - 1)
        first = kRdRows - kFineRows;
    for (int32_t i = 0; i < kFineRows; ++i)
        rdError[first + i] = rowError(first + i, relativeLevels, count);
    float once[kFineRows];
    analysisMovingAverage(rdError + first, once, kFineRows, 7);
    analysisMovingAverage(once, rdError + first, kFineRows, 7);
    int32_t best = first;
    for (int32_t i = 1; i < kFineRows; ++i)
        if (rdError[first + i] < rdError[best])
            best = first + i;
    return 0.30f + 0.01f * (float)best;
}

void splitSourceFilter(const EngineConfig* cfg, HopAnalysis* hop)
{
    const int32_t n = cfg->frameSize;
    const int32_t half = n / 2;
    const float frameHz = cfg->frameHz;
    const float f = hop->f0Hz;
    const float l0 = hop->peaks[0].levelDb;
    const int32_t row = rdRowOf(hop->rd);
    const float* model = rdHarmonicTable[row];

    // Source: flat at the first peak's level up to the fundamental, then the
    // model's harmonic levels up to harmonic 126 or the Nyquist bin.
    int32_t h0 = (int32_t)std::lround(f / frameHz);
    if (h0 > half - 1)
        h0 = half - 1;
    if (h0 < 0)
        h0 = 0;
    for (int32_t k = 0; k <= h0; ++k)
        hop->glottalDb[k] = l0;
    const float harmonicLimit = f * 126.0f * (float)n / (float)cfg->sampleRate;
    const int32_t nyquistBin = (int32_t)(((float)cfg->sampleRate / 2.0f) / frameHz);
    int32_t limit = harmonicLimit < (float)nyquistBin ? (int32_t)harmonicLimit : nyquistBin;
    if (limit > half)
        limit = half;
    for (int32_t k = h0; k < limit; ++k)
    {
        const float a = floatMax(0.0f, (float)k * frameHz / f - 1.0f);
        int32_t i = (int32_t)a;
        if (i > kGlottalHarmonics - 2)
            i = kGlottalHarmonics - 2;
        const float frac = a - (float)i;
        hop->glottalDb[k] = model[i] + frac * (model[i + 1] - model[i]) + l0;
    }

    // Tract = envelope - source, up to the last sign change of that
    // difference (or the harmonic cutoff, whichever is higher); above it the
    // source is taken as flat.
    const int32_t meanBins = (int32_t)(6000.0f / frameHz);
    int32_t crossing = 0;
    float floorLevel = -1.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < limit; ++i)
    {
        hop->vocalTractDb[i] = hop->envelopeDb[i] - hop->glottalDb[i];
        if (i > 0 && hop->vocalTractDb[i] * hop->vocalTractDb[i - 1] < 0.0f)
        {
            crossing = i;
            floorLevel = hop->glottalDb[i];
        }
        if (i < meanBins)
            sum += hop->vocalTractDb[i];
    }
    const int32_t cutoffBin = (int32_t)((float)n / (float)cfg->sampleRate * hop->harmonicCutoffHz);
    if (crossing < cutoffBin && limit > 0)
    {
        // Only bins with a model value can serve as the floor.
        crossing = cutoffBin < limit ? cutoffBin : limit - 1;
        floorLevel = hop->glottalDb[crossing];
    }
    hop->vocalTractMeanDb = meanBins > 0 ? sum / (float)meanBins : 0.0f;
    hop->vocalTractFloorDb = floorLevel;
    for (int32_t m = crossing; m < half; ++m)
        hop->vocalTractDb[m] = hop->envelopeDb[m] - floorLevel;
}

float softLimitVocalTract(float v)
{
    if (!(v >= 17.0f))
        return v;
    float out = (v - 17.0f) * 0.5f + 17.0f;
    if (out > 22.0f)
        out = (out - 22.0f) * 0.3f + 22.0f;
    return out;
}

float glottalOffsetDb(float firstPeakDb, float rd)
{
    return firstPeakDb - rdLevelTable[rdRowOf(rd)];
}
