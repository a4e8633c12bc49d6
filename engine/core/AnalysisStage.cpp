#include "engine/core/AnalysisStage.h"

#include <cstdlib>
#include <cstring>

// Pass-through analysis: until pitch detection and spectral analysis land,
// every hop is reported unvoiced with an empty peak list and the frame copied.
// The synthesis stage's pass-through does not read anything else.
struct AnalysisStage
{
    const EngineConfig* config;
    PhaseTracker* phaseTracker;
    PitchDetector* pitchDetector;
    AnalysisWindows* windows;
    HopAnalysis hop;
    int32_t vcoStrategy;
    float nrThreshold;
    float nrRatio;
    int32_t usesVtfModel;
};

AnalysisStage* analysisCreate(const EngineConfig* config, PhaseTracker* phaseTracker, PitchDetector* pitchDetector)
{
    AnalysisStage* s = (AnalysisStage*)std::calloc(1, sizeof(AnalysisStage));
    if (s == nullptr)
        return nullptr;
    s->config = config;
    s->phaseTracker = phaseTracker;
    s->pitchDetector = pitchDetector;
    s->nrThreshold = 12.0f;
    s->nrRatio = 2.0f;
    const size_t n = (size_t)config->frameSize;
    const size_t f = (size_t)config->fftSize;
    s->windows = windowsCreate(config);
    s->hop.envelopeDb = (float*)std::calloc(n, sizeof(float));
    s->hop.vocalTractDb = (float*)std::calloc(n, sizeof(float));
    s->hop.glottalDb = (float*)std::calloc(n, sizeof(float));
    s->hop.frame = (float*)std::calloc(n, sizeof(float));
    s->hop.magnitudeDb = (float*)std::calloc(f, sizeof(float));
    s->hop.phase = (float*)std::calloc(f, sizeof(float));
    s->hop.tonality = (float*)std::calloc(n, sizeof(float));
    if (s->windows == nullptr || s->hop.envelopeDb == nullptr || s->hop.vocalTractDb == nullptr ||
        s->hop.glottalDb == nullptr || s->hop.frame == nullptr || s->hop.magnitudeDb == nullptr ||
        s->hop.phase == nullptr || s->hop.tonality == nullptr)
    {
        analysisDestroy(s);
        return nullptr;
    }
    s->hop.levelDb = -120.0f;
    return s;
}

void analysisDestroy(AnalysisStage* stage)
{
    if (stage == nullptr)
        return;
    windowsDestroy(stage->windows);
    std::free(stage->hop.envelopeDb);
    std::free(stage->hop.vocalTractDb);
    std::free(stage->hop.glottalDb);
    std::free(stage->hop.frame);
    std::free(stage->hop.magnitudeDb);
    std::free(stage->hop.phase);
    std::free(stage->hop.tonality);
    std::free(stage);
}

const HopAnalysis* analysisRun(AnalysisStage* stage, const float* pitchWindow, const float* frame)
{
    (void)pitchWindow;
    HopAnalysis& hop = stage->hop;
    hop.voiced = 0;
    hop.invalid = 0;
    hop.onset = 0;
    hop.pitchJump = 0;
    hop.peakCount = 0;
    std::memcpy(hop.frame, frame, (size_t)stage->config->frameSize * sizeof(float));
    return &hop;
}

void analysisApplySettings(AnalysisStage* stage, int32_t vcoStrategy, float nrThreshold, float nrRatio,
                           int32_t usesVtfModel)
{
    stage->vcoStrategy = vcoStrategy;
    stage->nrThreshold = nrThreshold;
    stage->nrRatio = nrRatio;
    stage->usesVtfModel = usesVtfModel;
}

const AnalysisWindows* analysisGetWindows(const AnalysisStage* stage)
{
    return stage->windows;
}

const NoiseFloor* analysisGetNoiseFloor(const AnalysisStage* stage)
{
    (void)stage;
    return nullptr;
}
