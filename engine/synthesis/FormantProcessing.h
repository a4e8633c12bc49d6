// Formant processing: where on the input's spectral envelope the level of each
// synthesized component is read. Strategy 0 reads it at the component's own
// frequency (formants stay put under pitch shifting); strategy 1 warps the
// frequency axis above "formantPivot" first, which moves the formants.
#pragma once

#include "engine/EngineConfig.h"
#include "engine/EngineSettings.h"
#include "engine/synthesis/AdditiveSynth.h"

constexpr char kFormantErrorMessage[] = "Error in formant processing\n";

// True for the strategies formant processing knows (0 and 1).
bool formantStrategyKnown(int strategy);

// The warped frequency f' (f itself unless strategy 1 and f above the pivot).
float formantWarp(const VoiceSettings* voice, float f);

// Envelope bin of a frequency: int(f frameSize / sampleRate + 0.5).
int formantEnvelopeBin(const EngineConfig* config, float f);

// Sets every partial's level from the envelope at its (warped) frequency:
// type 1 takes the envelope level, type 0 keeps the depth below the envelope
// that the level slot holds. A warped bin beyond lastBin falls back to the
// unwarped one.
void formantPartials(const EngineConfig* config, const VoiceSettings* voice, int synthesisType,
                     const float* envelopeDb, Partial* partials, int count);

// The level of noise bin i (FFT grid) with magnitude m: returns false when the
// bin is dropped (its warped envelope bin lies beyond lastBin), else writes
// the new level to *level.
bool formantNoiseBin(const EngineConfig* config, const VoiceSettings* voice, const float* envelopeDb, int bin,
                     float m, float* level);
