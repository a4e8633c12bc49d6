// Upper edge of the harmonic region of a voiced hop, and a per-bin
// harmonicity ("tonality") curve, from the comb correlation of the pitch
// spectrum's fine structure.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"

struct AkRealFft;
struct AnalysisWindows;
struct CepstralLifter;
struct CosineTable;
struct EvenTransform;

struct CutoffEstimator
{
    const EngineConfig* config;
    AnalysisWindows* windows;
    float* spectrum;      // fftSize
    float* envelope;      // fftSize
    float* residual;      // fftSize
    float* comb;          // 4 N
    float* segment;       // fftSize
    float* correlation;   // fftSize
    float* tonalityWork;  // fftSize, zeroed at creation
    const CosineTable* cosineTable;
    int32_t strategy;     // "vcoStrategy"
    float smoothedCutoffHz;
    // Shared lifter of the analysis stage; the spectrum is mirrored, so its
    // smoothing runs on the even transform of fftSize / 2 + 1 points.
    const CepstralLifter* lifter;
    EvenTransform* evenTransform;  // fftSize / 2
};

// fullFft is not used (the estimator smooths with its own even transform);
// it stays for the callers that pass the analysis stage's full transform.
CutoffEstimator* cutoffCreate(const EngineConfig* config, const CosineTable* cosineTable, AkRealFft* fullFft,
                              const CepstralLifter* lifter);
void cutoffDestroy(CutoffEstimator* estimator);
// pitchSpectrumDb: the pitch spectrum in dB; bins 0..N (N = fftSize / 2) are
// read. Returns harmonicCutoffHz for f0; tonalityWork holds the harmonicity
// curve afterwards.
float cutoffEstimate(CutoffEstimator* estimator, const float* pitchSpectrumDb, float f0);
// Whether cutoffEstimate reads the spectrum with the current strategy
// (strategies 0, 2 and 3 give a fixed cutoff).
bool cutoffReadsSpectrum(const CutoffEstimator* estimator);

constexpr int kCutoffBlockLags = 16;
// Comb correlation at kCutoffBlockLags consecutive lags:
// out[l] = akDotProduct(comb, residual + l, span), rounded exactly as that
// call rounds. Reads residual[0 .. span + kCutoffBlockLags - 2].
void cutoffCorrelateBlock(const float* comb, const float* residual, int32_t span, float* out);
