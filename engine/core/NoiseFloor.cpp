/*
 * Learns a per-bin noise spectrum from the quietest hops and uses it as the reference for a
 * downward expander. noiseFloorUpdate only learns on hops whose level is within updateMarginDb of
 * the quietest level seen. noiseFloorExpand keeps a per-bin gate smoothed across hops and lowers
 * bins that stay under the threshold above that floor.
 */
#include "engine/core/NoiseFloor.h"

#include <cmath>
#include <cstdlib>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkVector.h"
#include "engine/core/AnalysisMath.h"
#include "engine/core/EngineMath.h"

NoiseFloor* noiseFloorCreate(const EngineConfig* config)
{
    NoiseFloor* f = (NoiseFloor*)std::calloc(1, sizeof(NoiseFloor));
    if (f == nullptr)
        return nullptr;
    const size_t n = (size_t)config->frameSize;
    f->config = config;
    // Starting at 0 dB lets any hop at or below 4 dB be learned until quieter ones pull the
    // reference down.
    f->noiseLevelDb = 0.0f;
    f->updateMarginDb = 4.0f;
    f->noiseSmoothing = 0.1f;
    f->noiseDb = (float*)std::malloc(n * sizeof(float));
    f->smoothedNoiseDb = (float*)std::malloc(n * sizeof(float));
    f->gateDb = allocFloats(n);
    if (f->noiseDb == nullptr || f->smoothedNoiseDb == nullptr || f->gateDb == nullptr)
    {
        noiseFloorDestroy(f);
        return nullptr;
    }
    for (size_t i = 0; i < n; ++i)
    {
        f->noiseDb[i] = -120.0f;
        f->smoothedNoiseDb[i] = -120.0f;
    }
    return f;
}

void noiseFloorRestart(NoiseFloor* f)
{
    const int32_t n = f->config->frameSize;
    f->noiseLevelDb = 0.0f;
    f->updateCount = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        f->noiseDb[i] = -120.0f;
        f->smoothedNoiseDb[i] = -120.0f;
        f->gateDb[i] = 0.0f;
    }
}

void noiseFloorDestroy(NoiseFloor* floor)
{
    if (floor == nullptr)
        return;
    std::free(floor->noiseDb);
    std::free(floor->smoothedNoiseDb);
    std::free(floor->gateDb);
    std::free(floor);
}

void noiseFloorUpdate(NoiseFloor* f, const float* magnitudeDb, float levelDb)
{
    // Silence at -120 dB or below, non-finite levels and hops louder than the margin allows are
    // not learned.
    if (!std::isfinite(levelDb) || levelDb <= -120.0f || levelDb > f->noiseLevelDb + f->updateMarginDb)
        return;
    const int32_t n = f->config->frameSize;
    const float a = f->noiseSmoothing;
    for (int32_t i = 0; i < n; ++i)
        f->noiseDb[i] = (1.0f - a) * f->noiseDb[i] + a * magnitudeDb[i];
    analysisMovingAverage(f->noiseDb, f->smoothedNoiseDb, n, 11);
    f->updateCount += 1;
    if (levelDb < f->noiseLevelDb)
    {
        // The first few updates walk down slowly, later ones jump to the
        // new quietest level.
        if (f->updateCount > 5)
            f->noiseLevelDb = levelDb;
        else
            f->noiseLevelDb -= 1.0f;
    }
}

AK_WIDER_VECTORS
void noiseFloorExpand(NoiseFloor* f, float* magnitudeDb, float thresholdDb, float ratio)
{
    const int32_t n = f->config->frameSize;
    const float* __restrict noise = f->smoothedNoiseDb;
    float* __restrict gate = f->gateDb;
    float* __restrict level = magnitudeDb;
    for (int32_t i = 0; i < n; ++i)
    {
        const float m = level[i];
        const float d = m - (thresholdDb + noise[i]);
        // The gate never goes below -12, which limits the cut to 12 × ratio dB. A bin steadily 6
        // dB under the threshold settles at -6 and, with ratio 2, is lowered 12 dB.
        const float g = floatMax(-12.0f, d) * 0.1f + gate[i] * 0.9f;
        gate[i] = g;
        // Bins whose smoothed gate is above zero pass unchanged.
        level[i] = g > 0.0f ? m : m + g * ratio;
    }
}
