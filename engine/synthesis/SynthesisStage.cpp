// Pass-through synthesis until the voice synthesis methods land: group 0
// overlap-adds the Hann-windowed hop frame, group 1 writes nothing. Periodic
// Hann windows at half-frame hop sum to one, so the engine then passes its
// (DC-blocked) input through delayed by exactly one frame.
#include "engine/synthesis/SynthesisStage.h"

#include <cstdlib>

SynthesisStage* synthesisCreate(const EngineConfig* config, PitchCorrector* corrector, const AnalysisWindows* windows)
{
    if (windows == nullptr)
        return nullptr;
    SynthesisStage* s = (SynthesisStage*)std::calloc(1, sizeof(SynthesisStage));
    if (s == nullptr)
        return nullptr;
    s->config = config;
    s->corrector = corrector;
    s->windows = windows;
    s->tempo = 120;
    s->vtfMultiplier = 1.0f;
    return s;
}

void synthesisDestroy(SynthesisStage* stage)
{
    std::free(stage);
}

void synthesizeGroup(SynthesisStage* stage, const HopAnalysis* hop, const NoiseFloor* noiseFloor,
                     const float* pitchWindow, InputFramer* framer, int32_t writeAt, int group)
{
    (void)noiseFloor;
    (void)pitchWindow;
    if (group != 0)
        return;
    float* left;
    float* right;
    framerGroupRings(framer, group, &left, &right);
    const int32_t n = stage->config->frameSize;
    const int32_t ring = framer->ringLength;
    const float* hann = stage->windows->hann;
    int32_t idx = writeAt;
    for (int32_t k = 0; k < n; ++k)
    {
        const float v = hann[k] * hop->frame[k];
        left[idx] += v;
        right[idx] += v;
        if (++idx == ring)
            idx = 0;
    }
}

void clockToSynthesis(SynthesisStage* stage, int32_t beat, int32_t tick, int32_t step)
{
    stage->beat = beat;
    stage->tick = tick;
    stage->step = step;
    // The per-voice modulators advance here once the synthesis methods land.
}

void synthesisSetTempo(SynthesisStage* stage, int32_t bpm)
{
    stage->tempo = bpm;
}

void synthesisApplySettings(SynthesisStage* stage, float maxNoiseJitter, int32_t vtfAlterationAlgo,
                            float vtfMultiplier)
{
    stage->maxNoiseJitter = maxNoiseJitter;
    stage->vtfAlterationAlgo = vtfAlterationAlgo;
    stage->vtfMultiplier = vtfMultiplier;
}
