// Once per hop, turns the framer's pitch window and frame into a HopAnalysis:
// pitch detection, the frame's magnitude and phase spectrum with a learned
// noise floor and downward expander, the harmonic cutoff and tonality, phase
// advance, spectral peaks, the spectral envelope and, with the vocal-tract
// model, the glottal-source features.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/core/AnalysisWindows.h"
#include "engine/core/DiagnosticQueue.h"
#include "engine/core/HopAnalysis.h"
#include "engine/core/PhaseTracker.h"
#include "engine/core/PitchDetector.h"

struct AnalysisStage;
struct NoiseFloor;

constexpr int kMaxBands = 256;

struct AnalysisBand
{
    float bandHz;
    float bandBin;
    float bandLevelDb;
};

// Returns null when an allocation fails. config, phaseTracker and
// pitchDetector must outlive the stage.
AnalysisStage* analysisCreate(const EngineConfig* config, PhaseTracker* phaseTracker, PitchDetector* pitchDetector);
void analysisDestroy(AnalysisStage* stage);
// Forgets the learned noise floor and the pitch detector's history.
void analysisRestart(AnalysisStage* stage);

// Analyses one hop; the returned record is owned by the stage and rewritten
// by the next call. pitchWindow: pitchWindowSize samples; frame: N samples.
const HopAnalysis* analysisRun(AnalysisStage* stage, const float* pitchWindow, const float* frame);

// The pitch decision alone (voicing, f0, onset, pitch jump, levels and the
// note prior, as analysisRun makes them), for the live path, which needs no
// spectrum of the frame. The rest of the record keeps its last values.
const HopAnalysis* analysisRunPitch(AnalysisStage* stage, const float* pitchWindow, const float* frame);
// Settings the engine hands over when it applies a preset.
void analysisApplySettings(AnalysisStage* stage, int32_t vcoStrategy, float nrThreshold, float nrRatio,
                           int32_t usesVtfModel);

// Where the invalid-spectrum report goes (the engine's queue; it must
// outlive the stage). Without a queue an invalid hop is not reported.
void analysisSetDiagnostics(AnalysisStage* stage, DiagnosticQueue* diagnostics);

const AnalysisWindows* analysisGetWindows(const AnalysisStage* stage);
const NoiseFloor* analysisGetNoiseFloor(const AnalysisStage* stage);

// Quarter-ERB band table from 65 Hz up (for inspection).
const AnalysisBand* analysisGetBands(const AnalysisStage* stage, int32_t* count);
// Plain DFT magnitude of the windowed pitch window of the last hop (N values).
const float* analysisGetPitchMagnitude(const AnalysisStage* stage);

// The smallest of x[0..n-1] (n >= 1) as floatMin folds it from x[0] up:
// NaNs are passed over (NaN only when every value is one), and of zeros of
// both signs the first one is kept. The hop's frameMinimum.
float analysisSmallestOf(const float* x, int32_t n);
// Its plain twin: floatMin folded over x[0..n-1] (n >= 0) in order, from
// start. analysisSmallestOf(x, n) gives the bits of
// analysisSmallestFrom(x[0], x + 1, n - 1); its tail is this fold.
float analysisSmallestFrom(float start, const float* x, int32_t n);

// Plain twins of the hop's level and spectral centroid loops, which run in
// lanes and finish with these (the tests hold them to the same bits):
// energy plus the sum of x[i]^2 in double, added in order;
double analysisSumOfSquaresFrom(double energy, const float* x, int32_t n);
// floatMax of peak and every |x[i]|, in order;
float analysisLargestMagnitudeFrom(float peak, const float* x, int32_t n);
// the magnitude-weighted mean frequency of bins 0..count-1 (0 without any
// magnitude), the sums of the bins below `from` given (from 0 with both
// sums 0 is the whole plain sum).
float analysisCentroidFrom(const float* magnitude, int32_t from, int32_t count, float binHz, double weighted,
                           double total);
