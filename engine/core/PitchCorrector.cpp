#include "engine/core/PitchCorrector.h"

#include <cmath>
#include <cstdlib>

PitchCorrector* correctorCreate(const EngineConfig* config)
{
    PitchCorrector* c = (PitchCorrector*)std::calloc(1, sizeof(PitchCorrector));
    if (c == nullptr)
        return nullptr;
    // Evidence memory independent of the sample rate: 0.9 per 0.01163 s.
    const double hopSeconds = (double)config->hopSize / (double)config->sampleRate;
    c->evidenceDecay = (float)std::pow((double)0.9f, hopSeconds / 0.01163);
    c->lastInputNote = 48.0f;
    c->globalStrength = 0.9f;
    return c;
}

void correctorDestroy(PitchCorrector* corrector)
{
    std::free(corrector);
}

namespace
{
void buildNoteTable(PitchCorrector* c)
{
    const int length = c->scaleLength;
    if (length < 1 || length > 12)
        return;
    for (int n = 0; n < kNoteTableSize; ++n)
    {
        const int octave = n / length;
        const int degree = n % length;
        c->noteTable[n] = (float)(c->key + 12 + 12 * octave) + c->scaleOffsets[degree];
        c->noteDegree[n] = degree;
        c->noteEvidence[n] = 0.0f;
    }
}
} // namespace

void correctorSetScale(PitchCorrector* c, const ScaleDefinition* scale)
{
    if (scale == nullptr || scale->length < 1 || scale->length > 12)
        return;
    c->scaleLength = scale->length;
    for (int i = 0; i < 12; ++i)
        c->scaleOffsets[i] = scale->offsets[i];
    correctorSetKey(c, c->key);
}

void correctorSetKey(PitchCorrector* c, int32_t pitchClass)
{
    c->key = pitchClass;
    buildNoteTable(c);
}

int activeVoiceCount(const EngineSettings* settings)
{
    const int n = settings->numVoices;
    if (n < 0)
        return 0;
    return n > kMaxVoices ? kMaxVoices : n;
}

void applyStrengths(const PitchCorrector* c, EngineSettings* settings)
{
    const int count = activeVoiceCount(settings);
    float lo = 1.0f;
    float hi = 0.0f;
    for (int v = 0; v < count; ++v)
    {
        const float f = settings->voices[v].clampFactor;
        if (f < lo)
            lo = f;
        if (f > hi)
            hi = f;
    }
    const float range = hi - lo;
    const float g = (1.0f - range) * c->globalStrength + range / 2.0f;
    for (int v = 0; v < count; ++v)
    {
        VoiceSettings& voice = settings->voices[v];
        voice.effectiveStrength = voice.clampFactor - (hi + lo) / 2.0f + g;
        const float t = (1.0f - voice.effectiveStrength) * 4.0f;
        voice.correctionTime = t > 0.01f ? t : 0.01f;
    }
}
