// Per-bin phase memory of the analysis: previous phases and phase advance.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"

struct PhaseTracker
{
    const EngineConfig* config;
    float twoPiInverse;    // 1 / (2 pi)
    float* prevPhase;      // fftSize
    float* phaseAdvance;   // fftSize
    int32_t harmonicTaken[20];
};

PhaseTracker* phaseTrackerCreate(const EngineConfig* config);
void phaseTrackerDestroy(PhaseTracker* tracker);
// Zeroes the previous-phase and phase-advance arrays (after an invalid hop).
void phaseTrackerReset(PhaseTracker* tracker);
