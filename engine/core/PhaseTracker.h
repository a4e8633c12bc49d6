// Per-bin phase memory of the analysis (previous phases and phase advance)
// and the spectral peak picker that uses it.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"

struct HopAnalysis;
struct SpectralPeak;

constexpr int kTrackedHarmonics = 20;
// Local maxima refined together, four lanes at a time.
constexpr int kPeakBatch = 16;

struct PhaseTracker
{
    const EngineConfig* config;
    float twoPiInverse;    // 1 / (2 pi)
    float* prevPhase;      // fftSize
    float* phaseAdvance;   // fftSize
    int32_t harmonicTaken[kTrackedHarmonics];
    // One batch of local maxima for the peak picking: their bins (always
    // valid ones, pad lanes included), refined levels, frequencies, harmonic
    // numbers and phases, and whether the peak is passed over.
    int32_t batchBin[kPeakBatch];
    float batchLevel[kPeakBatch];
    float batchHz[kPeakBatch];
    float batchHarmonic[kPeakBatch];
    float batchPhase[kPeakBatch];
    int32_t batchSkip[kPeakBatch];
};

PhaseTracker* phaseTrackerCreate(const EngineConfig* config);
void phaseTrackerDestroy(PhaseTracker* tracker);
// Zeroes the previous-phase and phase-advance arrays (after an invalid hop).
void phaseTrackerReset(PhaseTracker* tracker);

// Phase advance of bins 0 .. fftSize/2 - 1 (those a polar transform fills)
// since the last call, wrapped to -pi..pi (NaN differences count as 0);
// remembers phase for the next call. The upper halves stay 0.
void phaseTrackerAdvance(PhaseTracker* tracker, const float* phase);

// Picks up to 128 peaks of hop->magnitudeDb for the fundamental hop->f0Hz:
// parabolic refinement, a phase-vocoder frequency when it lies closer to the
// nearest harmonic, and filled-in harmonics below each of the first 20.
void phaseTrackerPickPeaks(PhaseTracker* tracker, HopAnalysis* hop);

// The refinement of the local maximum at bin j on its own, step by step, for
// the fundamental f0 on the levels l (bins of them) and phases of a hop: the
// scalar twin of the four-lane refinement the peak picker runs, which gives
// its values bit for bit; the picker takes it for a batch's last maxima.
// Fills peak and returns 0, or returns 1 when the peak is passed over (below
// harmonic 0.75, or at a position that is not finite).
int32_t phaseTrackerRefinePeak(const PhaseTracker* tracker, const float* l, const float* phase, int32_t bins, float f0,
                               int32_t j, SpectralPeak* peak);

// Keeps at most the best peak per harmonic (loudest after 20 dB per harmonic
// of mistuning; ties keep all) and drops peaks below harmonic 0.75.
void peaksCleanup(HopAnalysis* hop);
