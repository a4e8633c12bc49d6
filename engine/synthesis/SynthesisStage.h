// Resynthesis of the voice groups, hop by hop, into the groups' output rings.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/core/AnalysisWindows.h"
#include "engine/core/HopAnalysis.h"
#include "engine/core/InputFramer.h"
#include "engine/core/PitchCorrector.h"

struct NoiseFloor;

struct SynthesisStage
{
    const EngineConfig* config;
    PitchCorrector* corrector;
    const AnalysisWindows* windows;
    int32_t beat;                // clock copies, refreshed every sub-block
    int32_t tick;
    int32_t step;
    int32_t tempo;               // bpm, 120 at creation
    float maxNoiseJitter;        // glottal source and vocal-tract settings
    int32_t vtfAlterationAlgo;
    float vtfMultiplier;
};

SynthesisStage* synthesisCreate(const EngineConfig* config, PitchCorrector* corrector, const AnalysisWindows* windows);
void synthesisDestroy(SynthesisStage* stage);

// Renders one hop of a voice group (0 or 1) and overlap-adds its frameSize
// samples into that group's rings at (writeAt + k) modulo ringSize.
void synthesizeGroup(SynthesisStage* stage, const HopAnalysis* hop, const NoiseFloor* noiseFloor,
                     const float* pitchWindow, InputFramer* framer, int32_t writeAt, int group);

// The musical clock of the current sub-block.
void clockToSynthesis(SynthesisStage* stage, int32_t beat, int32_t tick, int32_t step);
void synthesisSetTempo(SynthesisStage* stage, int32_t bpm);
void synthesisApplySettings(SynthesisStage* stage, float maxNoiseJitter, int32_t vtfAlterationAlgo,
                            float vtfMultiplier);
