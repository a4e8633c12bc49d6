// Harmony maps of the voices: intervals in steps of the current scale,
// derived from the steps of the scale the preset was written for.
#pragma once

#include "engine/EngineSettings.h"

struct PitchCorrector;

// voiceMap[j] = harmony[j] * newLength / presetScaleLength, rounded half away
// from zero, for every active voice. Does nothing while presetScaleLength <= 0.
void rescaleVoiceMaps(EngineSettings* settings, int newLength);

// Sets voiceMap[degree] = steps and writes the step count back into harmony[]
// in units of the preset's scale: round(presetScaleLength / currentLength *
// steps), half away from zero. Degrees outside 0..11 are ignored.
void setVoiceMapEntry(VoiceSettings* voice, int degree, float steps, int presetScaleLength, int currentLength);

// Harmony interval in semitones for a sung note of the given scale degree,
// measured in the current key and scale four octaves above the table start.
float harmonyInterval(const PitchCorrector* corrector, const VoiceSettings* voice, int degree);
