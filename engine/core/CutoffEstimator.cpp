#include "engine/core/CutoffEstimator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkRealFft.h"
#include "audiokit/dsp/AkVector.h"
#include "audiokit/dsp/AudioKitDsp.h"
#include "engine/core/AnalysisWindows.h"
#include "engine/core/CepstralLifter.h"
#include "engine/core/CosineTable.h"
#include "engine/core/EngineMath.h"
#include "engine/core/EvenTransform.h"

CutoffEstimator* cutoffCreate(const EngineConfig* config, const CosineTable* cosineTable, AkRealFft* /*fullFft*/,
                              const CepstralLifter* lifter)
{
    CutoffEstimator* c = (CutoffEstimator*)std::calloc(1, sizeof(CutoffEstimator));
    if (c == nullptr)
        return nullptr;
    const size_t f = (size_t)config->fftSize;
    c->config = config;
    c->cosineTable = cosineTable;
    c->lifter = lifter;
    c->strategy = 1;
    c->smoothedCutoffHz = 2500.0f;
    c->windows = windowsCreate(config);
    c->spectrum = allocFloats(f);
    c->envelope = allocFloats(f);
    c->residual = allocFloats(f);
    c->comb = allocFloats(2 * f);
    c->segment = allocFloats(f);
    c->correlation = allocFloats(f);
    c->tonalityWork = allocFloats(f);
    c->evenTransform = evenTransformCreate(config->fftSize / 2);
    if (c->windows == nullptr || c->spectrum == nullptr || c->envelope == nullptr || c->residual == nullptr ||
        c->comb == nullptr || c->segment == nullptr || c->correlation == nullptr || c->tonalityWork == nullptr ||
        c->evenTransform == nullptr)
    {
        cutoffDestroy(c);
        return nullptr;
    }
    return c;
}

void cutoffDestroy(CutoffEstimator* c)
{
    if (c == nullptr)
        return;
    windowsDestroy(c->windows);
    std::free(c->spectrum);
    std::free(c->envelope);
    std::free(c->residual);
    std::free(c->comb);
    std::free(c->segment);
    std::free(c->correlation);
    std::free(c->tonalityWork);
    evenTransformDestroy(c->evenTransform);
    std::free(c);
}

namespace
{
// out[i] = a[i] - b[i] for i < count.
AK_WIDER_VECTORS
void subtractInto(const float* __restrict a, const float* __restrict b, float* __restrict out, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = a[i] - b[i];
}
} // namespace

// Sixteen running sums side by side, each adding its products in the same
// order as a plain dot product, so every lane rounds exactly as one (and
// alike in both copies: a product and a sum are separate operations).
AK_WIDER_VECTORS
void cutoffCorrelateBlock(const float* comb, const float* residual, int32_t span, float* out)
{
    static_assert(kCutoffBlockLags == 16, "two vectors of eight lags");
    Float8 low = {}, high = {};
    for (int32_t i = 0; i < span; ++i)
    {
        const Float8 weight = splat8(comb[i]);
        low += weight * load8(residual + i);
        high += weight * load8(residual + i + 8);
    }
    store8(out, low);
    store8(out + 8, high);
}

bool cutoffReadsSpectrum(const CutoffEstimator* c)
{
    return c->strategy != 0 && c->strategy != 2 && c->strategy != 3;
}

float cutoffEstimate(CutoffEstimator* c, const float* pitchSpectrumDb, float f)
{
    const EngineConfig* cfg = c->config;
    switch (c->strategy)
    {
    case 0:
        return 40.0f * f;
    case 2:
        return 0.0f;
    case 3:
        return floatMin(0.5f * (float)cfg->sampleRate, 10000.0f);
    default:
        break;
    }

    const int32_t n = cfg->frameSize;
    const int32_t fftSize = cfg->fftSize;
    const float binHz = cfg->binHz;
    const float floorHz = floatMin(floatMax(8.5f * f, 800.0f), 8000.0f);

    // Fine structure: the spectrum minus its cepstrally smoothed envelope
    // (liftered at twice the fundamental). The spectrum is mirrored about
    // bin n, so its first n + 1 bins carry it all.
    std::memcpy(c->spectrum, pitchSpectrumDb, sizeof(float) * (size_t)(n + 1));
    c->spectrum[0] = c->spectrum[2];
    cepstralSmoothEven(c->lifter, c->evenTransform, c->spectrum, c->envelope, cfg->sampleRate, 2.0f * f);
    // Only the first n values reach the comb correlation below.
    subtractInto(c->spectrum, c->envelope, c->residual, n);

    // Comb of four harmonic periods.
    int32_t e = (int32_t)std::lround(f / binHz);
    if (e < 1)
        e = 1;
    int32_t span = 4 * e;
    if (span > 2 * fftSize)
        span = 2 * fftSize;
    for (int32_t i = 0; i < span; ++i)
    {
        const float x = ((float)i * binHz - f) / f;
        c->comb[i] = cosineTableCos(c->cosineTable, x - std::floor(x));
    }

    float* tw = c->tonalityWork;
    const int32_t limit = n - span;
    float m = 999.0f;
    float b = 8000.0f;
    if (limit > 0)
    {
        float t = 0.0f, u = 0.0f, o = 10.0f;
        bool found = false;
        int32_t q = 0;
        int32_t phaseOfQ = 0;  // q % e, kept as q moves
        // Correlations come a block of lags at a time; the walk below skips some
        // lags and may stop early, so a block is made only when reached.
        float block[kCutoffBlockLags];
        int32_t blockStart = 0, blockEnd = 0;
        while (q < limit)
        {
            if (q >= blockEnd)
            {
                blockStart = q;
                blockEnd = q + kCutoffBlockLags;
                if (blockEnd + span <= fftSize)
                    cutoffCorrelateBlock(c->comb, c->residual + q, span, block);
                else  // the block's last lags would read past the residual
                    for (int32_t l = 0; l < kCutoffBlockLags && q + l < limit; ++l)
                        block[l] = akDotProduct(c->comb, c->residual + q + l, span);
            }
            const float corr = block[q - blockStart];
            c->correlation[q] = corr > 0.0f ? corr / (float)e : 0.0f;
            if (q > e && phaseOfQ == 0)
            {
                o = 0.0f;
                for (int32_t i = q - e; i < q; ++i)
                    o = floatMax(o, c->correlation[i]);
            }
            const int32_t at = q - e;
            if (at > 0)
            {
                tw[at] = 0.25f * o + 0.75f * t;
                if (corr <= 0.0f)
                    tw[at + 1] = tw[at];
                t = tw[at];
                u = floatMax(u, t);
                if (t < m && at > 20)
                    m = t;
                if (!found && (0.3f * u > t || (t < 7.0f && t < tw[at - 1])))
                {
                    const float edge = floatMax(floorHz, (float)at * binHz);
                    c->smoothedCutoffHz = 0.9f * c->smoothedCutoffHz + 0.1f * edge;
                    if (c->strategy != 4)
                        return c->smoothedCutoffHz;
                    found = true;
                }
            }
            const int32_t stepQ = corr > 0.0f ? 1 : 2;
            q += stepQ;
            phaseOfQ += stepQ;
            while (phaseOfQ >= e)
                phaseOfQ -= e;
        }
        if (found)
            return c->smoothedCutoffHz;
    }

    // Fallback: the first falling point below 1.2 x the minimum.
    for (int32_t i = 1; i < limit - e; ++i)
    {
        if (tw[i - 1] > tw[i] && 1.2f * m > tw[i])
        {
            b = floatMax(floorHz, (float)i * binHz);
            break;
        }
    }
    c->smoothedCutoffHz = 0.9f * c->smoothedCutoffHz + 0.1f * b;
    return c->smoothedCutoffHz;
}
