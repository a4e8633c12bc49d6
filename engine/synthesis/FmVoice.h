// One voice's FM source: seven small patches of three frequency-modulated
// and two feedback operators, chosen by "glottalSynthType" 1..7, with the
// voice's LFO.
#pragma once

#include <cstdint>

#include "engine/synthesis/FmOperator.h"
#include "engine/synthesis/GlottalLfo.h"

constexpr int kFmPatchCount = 7;

struct FmVoice
{
    FmOperator opA, opB, opC;
    FeedbackOperator opD, opE;
    GlottalLfo lfo;
    int32_t patch;       // the "glottalSynthType" the operators are set up for
    float lastGain;
    float* scratch;      // frameSize
    int32_t capacity;    // samples of scratch
};

// Per-call values of one voice's FM source.
struct FmInputs
{
    int32_t patch;       // "glottalSynthType", 1..7
    float targetF0Hz;
    int32_t onset;
    float brightness;    // "continuous1DefaultValue"
    float levelDb;       // the hop's level
    float stepGainDb;    // the sequencer step's gain
};

// Returns 0, or -1 when the scratch buffer cannot be allocated.
int fmVoiceCreate(FmVoice* voice, const SineTable* table, float sampleRate, int32_t frameSize);
void fmVoiceDestroy(FmVoice* voice);

// Writes n (<= frameSize) samples of the patch into out, at the level of the
// hop plus the step gain. A patch change resets the operators.
void fmVoiceGenerate(FmVoice* voice, const FmInputs* in, float* out, int n);
