// Fundamental-frequency detector run once per hop by the analysis stage.
#pragma once

#include "engine/EngineConfig.h"

struct PitchDetector;

PitchDetector* pitchDetectorCreate(const EngineConfig* config);
void pitchDetectorDestroy(PitchDetector* detector);
