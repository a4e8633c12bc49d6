// Per-voice spectral-EQ and pan modulators, advanced once per sub-block of the
// block loop for every active voice.
#pragma once

#include "engine/EngineSettings.h"
#include "engine/core/RunningState.h"

// Refreshes eqIncrement and advances eqPhase/eqOffset and panPhase/panOffset
// in the running state of the active voices by their "spectralEqType" and
// "panningType".
void advanceVoiceModulators(const EngineSettings* settings, RunningState* running);
