// Once per hop, turns the framer's pitch window and frame into a HopAnalysis.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/core/AnalysisWindows.h"
#include "engine/core/HopAnalysis.h"
#include "engine/core/PhaseTracker.h"
#include "engine/core/PitchDetector.h"

struct AnalysisStage;
struct NoiseFloor;

AnalysisStage* analysisCreate(const EngineConfig* config, PhaseTracker* phaseTracker, PitchDetector* pitchDetector);
void analysisDestroy(AnalysisStage* stage);

// Analyses one hop; the returned record is owned by the stage and rewritten
// by the next call.
const HopAnalysis* analysisRun(AnalysisStage* stage, const float* pitchWindow, const float* frame);

// Settings the engine hands over when it applies a preset.
void analysisApplySettings(AnalysisStage* stage, int32_t vcoStrategy, float nrThreshold, float nrRatio,
                           int32_t usesVtfModel);

const AnalysisWindows* analysisGetWindows(const AnalysisStage* stage);
const NoiseFloor* analysisGetNoiseFloor(const AnalysisStage* stage);
