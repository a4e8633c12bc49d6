#include "engine/core/GlottalFeatures.h"

#include <cmath>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkVector.h"
#include "engine/core/AnalysisMath.h"
#include "engine/core/EngineMath.h"
#include "engine/core/HopAnalysis.h"
#include "engine/tables/GlottalTables.h"

namespace
{
constexpr int32_t kFineRows = 20;
constexpr int32_t kCoarseStep = 5;
constexpr int32_t kCoarseRows = (kRdRows - 1) / kCoarseStep + 1;
} // namespace

namespace
{
// The table by harmonic: for each harmonic its level in every row, and in
// the coarse search's rows, each padded (with zeros) so that eight rows can
// be read from any row of the table. Built once when the program loads.
constexpr int32_t kRowLanes = 8;
constexpr int32_t kAllStride = kRdRows + kRowLanes;
constexpr int32_t kCoarseStride = kCoarseRows + kRowLanes;

struct HarmonicColumns
{
    float all[kGlottalHarmonics][kAllStride];
    float coarse[kGlottalHarmonics][kCoarseStride];
};

HarmonicColumns columns;

bool buildColumns()
{
    for (int32_t j = 0; j < kGlottalHarmonics; ++j)
    {
        for (int32_t r = 0; r < kRdRows; ++r)
            columns.all[j][r] = rdHarmonicTable[r][j];
        for (int32_t i = 0; i < kCoarseRows; ++i)
            columns.coarse[j][i] = rdHarmonicTable[i * kCoarseStep][j];
    }
    return true;
}

const bool columnsBuilt = buildColumns();

// Errors of rowCount rows whose levels of harmonic j lie side by side at
// from + j stride, eight rows at a time: each lane sums its row's harmonics
// in order, as a row summed alone does.
AK_WIDER_VECTORS
void columnErrors(const float* from, int32_t stride, int32_t rowCount, const float* relativeLevels, int32_t count,
                  float* errors)
{
    for (int32_t first = 0; first < rowCount; first += kRowLanes)
    {
        float e[kRowLanes] = {};
        for (int32_t j = 0; j < count; ++j)
        {
            const float* level = from + (size_t)j * (size_t)stride + first;
            const float r = relativeLevels[j];
            if (j == 1)  // the second harmonic counts double
                for (int32_t l = 0; l < kRowLanes; ++l)
                    e[l] += 2.0f * std::fabs(level[l] - r);
            else
                for (int32_t l = 0; l < kRowLanes; ++l)
                    e[l] += std::fabs(level[l] - r);
        }
        const int32_t lanes = rowCount - first < kRowLanes ? rowCount - first : kRowLanes;
        for (int32_t l = 0; l < lanes; ++l)
            errors[first + l] = e[l];
    }
}
} // namespace

float glottalRowErrorOf(int32_t row, const float* relativeLevels, int32_t count)
{
    const float* model = rdHarmonicTable[row];
    float e = 0.0f;
    for (int32_t j = 0; j < count; ++j)
    {
        const float d = std::fabs(model[j] - relativeLevels[j]);
        e += j == 1 ? 2.0f * d : d;  // the second harmonic counts double
    }
    return e;
}

void glottalRowErrors(const int32_t* rows, int32_t rowCount, const float* relativeLevels, int32_t count,
                      float* errors)
{
    // A run of consecutive rows, or the coarse search's rows, reads the
    // table by harmonic.
    if (columnsBuilt && rowCount > 0)
    {
        bool consecutive = rows[0] >= 0 && rows[0] + rowCount <= kRdRows;
        bool coarse = rowCount <= kCoarseRows;
        for (int32_t i = 0; i < rowCount; ++i)
        {
            consecutive = consecutive && rows[i] == rows[0] + i;
            coarse = coarse && rows[i] == i * kCoarseStep;
        }
        if (consecutive)
        {
            columnErrors(&columns.all[0][rows[0]], kAllStride, rowCount, relativeLevels, count, errors);
            return;
        }
        if (coarse)
        {
            columnErrors(&columns.coarse[0][0], kCoarseStride, rowCount, relativeLevels, count, errors);
            return;
        }
    }
    // Other rows four side by side, each summing its harmonics in order, so
    // that every lane rounds exactly as a row summed alone; the last few
    // rows one at a time.
    const Float4 magnitude = (Float4)splatInt4(0x7fffffff);
    int32_t first = 0;
    for (; first + 4 <= rowCount; first += 4)
    {
        const float* model[4];
        for (int32_t l = 0; l < 4; ++l)
            model[l] = rdHarmonicTable[rows[first + l]];
        Float4 e = splat4(0.0f);
        for (int32_t j = 0; j < count; ++j)
        {
            const Float4 levels = {model[0][j], model[1][j], model[2][j], model[3][j]};
            Float4 d = (Float4)((Int4)(levels - splat4(relativeLevels[j])) & (Int4)magnitude);
            if (j == 1)  // the second harmonic counts double
                d = splat4(2.0f) * d;
            e += d;
        }
        store4(errors + first, e);
    }
    for (; first < rowCount; ++first)
        errors[first] = glottalRowErrorOf(rows[first], relativeLevels, count);
}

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
    int32_t rows[kCoarseRows];
    float errors[kCoarseRows];
    for (int32_t i = 0; i < kCoarseRows; ++i)
        rows[i] = i * kCoarseStep;
    glottalRowErrors(rows, kCoarseRows, relativeLevels, count, errors);
    int32_t coarse = 0;
    float bestError = errors[0];
    for (int32_t i = 1; i < kCoarseRows; ++i)
    {
        if (errors[i] < bestError)
        {
            bestError = errors[i];
            coarse = rows[i];
        }
    }

    // Fine search over 20 rows around it, smoothed twice.
    int32_t first = coarse - 10;
    if (first < 0)
        first = 0;
    if (coarse + 10 > kRdRows - 1)
        first = kRdRows - kFineRows;
    for (int32_t i = 0; i < kFineRows; ++i)
        rows[i] = first + i;
    glottalRowErrors(rows, kFineRows, relativeLevels, count, rdError + first);
    float once[kFineRows];
    analysisMovingAverage(rdError + first, once, kFineRows, 7);
    analysisMovingAverage(once, rdError + first, kFineRows, 7);
    int32_t best = first;
    for (int32_t i = 1; i < kFineRows; ++i)
        if (rdError[first + i] < rdError[best])
            best = first + i;
    return 0.30f + 0.01f * (float)best;
}

float glottalSourceDbAt(const float* model, int32_t bin, float frameHz, float f0Hz, float firstPeakDb)
{
    const float a = floatMax(0.0f, (float)bin * frameHz / f0Hz - 1.0f);
    int32_t i = (int32_t)a;
    if (i > kGlottalHarmonics - 2)
        i = kGlottalHarmonics - 2;
    const float frac = a - (float)i;
    return model[i] + frac * (model[i + 1] - model[i]) + firstPeakDb;
}

// (The wider copy spares register copies and runs the plain loops eight bins
// at a time; every bin gets the same value.)
AK_WIDER_VECTORS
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
    int32_t k = h0;
    {
        const Float4 zero = splat4(0.0f), one = splat4(1.0f), level = splat4(l0);
        const Float4 binHz = splat4(frameHz), f0 = splat4(f);
        const Int4 top = splatInt4(kGlottalHarmonics - 2);
        Int4 bins = {k, k + 1, k + 2, k + 3};
        for (; k + 4 <= limit; k += 4, bins += splatInt4(4))
        {
            Float4 a = __builtin_convertvector(bins, Float4) * binHz / f0 - one;
            a = zero < a ? a : zero;  // floatMax(0, a)
            Int4 i = __builtin_convertvector(a, Int4);
            i = i > top ? top : i;
            const Float4 frac = a - __builtin_convertvector(i, Float4);
            const Float4 at = {model[i[0]], model[i[1]], model[i[2]], model[i[3]]};
            const Float4 next = {model[i[0] + 1], model[i[1] + 1], model[i[2] + 1], model[i[3] + 1]};
            store4(hop->glottalDb + k, at + frac * (next - at) + level);
        }
    }
    for (; k < limit; ++k)
        hop->glottalDb[k] = glottalSourceDbAt(model, k, frameHz, f, l0);

    // Tract = envelope - source, up to the last sign change of that
    // difference (or the harmonic cutoff, whichever is higher); above it the
    // source is taken as flat.
    const int32_t meanBins = (int32_t)(6000.0f / frameHz);
    int32_t crossing = 0;
    float floorLevel = -1.0f;
    float sum = 0.0f;
    float* tract = hop->vocalTractDb;
    int32_t i = 0;
    for (; i + 4 <= limit; i += 4)
        store4(tract + i, load4(hop->envelopeDb + i) - load4(hop->glottalDb + i));
    for (; i < limit; ++i)
        tract[i] = hop->envelopeDb[i] - hop->glottalDb[i];
    // The last sign change: four neighbour products at a time from the top
    // down to the first four holding one, then bin by bin from there.
    for (i = limit - 1; i >= 4; i -= 4)
    {
        const Int4 change = load4(tract + i - 3) * load4(tract + i - 4) < splat4(0.0f);
        if ((change[0] | change[1] | change[2] | change[3]) != 0)
            break;
    }
    for (; i > 0; --i)
    {
        if (tract[i] * tract[i - 1] < 0.0f)
        {
            crossing = i;
            floorLevel = hop->glottalDb[i];
            break;
        }
    }
    const int32_t summed = meanBins < limit ? meanBins : limit;
    for (i = 0; i < summed; ++i)
        sum += tract[i];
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

float glottalOffsetDb(float firstPeakDb, float rd)
{
    return firstPeakDb - rdLevelTable[rdRowOf(rd)];
}
