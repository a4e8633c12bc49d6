// Harmony maps of the voices: intervals in steps of the current scale,
// derived from the steps of the scale the preset was written for.
#pragma once

#include "engine/EngineSettings.h"

// voiceMap[j] = harmony[j] * newLength / presetScaleLength, rounded half away
// from zero, for every active voice. Does nothing while presetScaleLength <= 0.
void rescaleVoiceMaps(EngineSettings* settings, int newLength);
