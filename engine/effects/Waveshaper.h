// Arctan waveshaper of a post-effect bus.
#pragma once

#include "engine/EngineSettings.h"

// y = atan(distortionMultiplier * x) * distortionPostGain on both channels,
// in place, when the bus's "distortionOn" is set.
void waveshaperProcess(const BusSettings* bus, float* left, float* right, int n);
