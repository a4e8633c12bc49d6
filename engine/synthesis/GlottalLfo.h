// The per-voice LFO of the glottal FM patches, locked to the song position
// ("lfoFreq" cycles per beat) and faded in once over "lfoOnsetTime" seconds
// after the engine starts.
#pragma once

#include <cstdint>

#include "engine/synthesis/SineTable.h"

// "lfoType" values: 0 cosine, 1 triangle, 2 rising saw, 3 square; any other
// value keeps the LFO at 0.
struct GlottalLfo
{
    int32_t type;        // "lfoType"
    float phase;         // 0..1
    float rate;          // "lfoFreq", cycles per beat
    float depth;         // "lfoDepth"
    float elapsed;       // seconds since creation, never reset
    float onsetTime;     // "lfoOnsetTime", seconds of fade-in
    float sampleRate;
    float value;
    const SineTable* sineTable;
};

void glottalLfoInit(GlottalLfo* lfo, const SineTable* table, float sampleRate);
// Takes the voice's four LFO settings (every sub-block and at tempo changes).
void glottalLfoConfigure(GlottalLfo* lfo, int32_t type, float rate, float depth, float onsetTime);
// One hop at the song position beat (0..31) and tick (0..99).
void glottalLfoAdvance(GlottalLfo* lfo, int32_t beat, int32_t tick, int32_t hopSize);
