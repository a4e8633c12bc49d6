// Per-voice shaping of the partial lists: frequency strategy (retuning),
// spectral EQ, harmonic EQ and pan, and the per-bin pan of the noise part.
#pragma once

#include "engine/EngineSettings.h"
#include "engine/synthesis/AdditiveSynth.h"
#include "engine/synthesis/PanLawTables.h"

constexpr int kPatternLength = 60;

// Perceptual frequency position x(f) = 40 log10(1 + f / 700) (about 56 at 17 kHz).
float melPositionOf(float frequencyHz);

// Moves each partial to its new frequency by "frequencyStrategy" (0: times
// ratio, 1: k^stretch f0 ratio, 2: f0 harmRatios[i] ratio). When a partial
// lands above fmax it is zeroed and i - 1 is returned: the partial before it
// goes too. Otherwise returns count.
int retune(const VoiceSettings* voice, Partial* partials, int count, float f0Hz, float ratio, float fmaxHz);

// Adds the "eq" curve read at x(F) + eqOffset (the voice's spectral-EQ
// modulator output), with the low-position taper for the moving types 1 and 2.
void applySpectralEq(const VoiceSettings* voice, float eqOffset, Partial* partials, int count);

// Adds "harmonicEq"[round(slot)] to the first min(count, 32) partials, up to
// the first harmonic number above 31.
void applyHarmonicEq(const VoiceSettings* voice, Partial* partials, int count);

// Replaces each partial's slot with its pan position; the moving pan types
// read the pattern at x(F) + panOffset (the voice's pan modulator output).
void applyPan(const VoiceSettings* voice, float panOffset, Partial* partials, int count);

// Compromise-law gains of a noise bin at perceptual position melPosition.
void noisePan(const VoiceSettings* voice, float panOffset, const PanLawTables* laws, float melPosition, float* left,
              float* right);
