/*
 * Maps frequencies to bins of a spectral envelope in dB, warping them above the pivot first under
 * strategy 1. It then sets partial levels and noise bin levels from the envelope at those bins.
 * warp and envelopeBin serve both the public wrappers and the two loops.
 */
#include "engine/synthesis/FormantProcessing.h"

#include <cmath>

bool formantStrategyKnown(int strategy)
{
    return strategy == 0 || strategy == 1;
}

namespace
{
// The bodies of formantWarp and formantEnvelopeBin, inline for the loops
// below.
inline float warp(const VoiceSettings* voice, float f)
{
    // Above the pivot the distance is scaled and shifted: pivot 1000, mul 1.2 and constant 0 send
    // 2000 Hz to 2200 Hz.
    if (voice->formantStrategy == 1 && f > voice->formantPivot)
        return (f - voice->formantPivot) * voice->formantMul + voice->formantConstant + voice->formantPivot;
    return f;
}

inline int envelopeBin(const EngineConfig* config, float f)
{
    // Adding 0.5 rounds to the nearest bin: 440 Hz at frameSize 1024 and 48000 Hz gives 9.89, so
    // bin 9.
    const float position = f * (float)config->frameSize / (float)config->sampleRate + 0.5f;
    // Out-of-range values (including NaN) map to -1, which callers treat as
    // outside the envelope.
    if (!(position >= 0.0f && position < (float)config->frameSize))
        return -1;
    return (int)position;
}
} // namespace

float formantWarp(const VoiceSettings* voice, float f)
{
    return warp(voice, f);
}

int formantEnvelopeBin(const EngineConfig* config, float f)
{
    return envelopeBin(config, f);
}

void formantPartials(const EngineConfig* config, const VoiceSettings* voice, int synthesisType,
                     const float* envelopeDb, Partial* partials, int count)
{
    const int last = config->lastBin;
    for (int p = 0; p < count; ++p)
    {
        const float F = partials[p].frequencyHz;
        int g = envelopeBin(config, warp(voice, F));
        if (g < 0 || g > last)
            g = envelopeBin(config, F);
        if (g < 0)
            g = 0;
        if (g > config->frameSize - 1)
            g = config->frameSize - 1;
        if (synthesisType == 1)
            partials[p].levelDb = envelopeDb[g];
        else
            partials[p].levelDb = envelopeDb[g] - partials[p].levelDb;
    }
}

bool formantNoiseBin(const EngineConfig* config, const VoiceSettings* voice, const float* envelopeDb, int bin,
                     float m, float* level)
{
    if (voice->formantStrategy != 1)
    {
        *level = m;
        return true;
    }
    const float f = (float)bin * config->binHz;
    const int g = envelopeBin(config, warp(voice, f));
    if (g < 0 || g > config->lastBin)
        return false;
    int own = envelopeBin(config, f);
    if (own < 0)
        own = config->frameSize - 1;
    *level = envelopeDb[g] - (envelopeDb[own] - m);
    return true;
}
