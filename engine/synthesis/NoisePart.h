// Noise part of a voice: the hop's analysis spectrum re-weighted, optionally
// shifted by whole bins, formant-processed and panned per bin.
#pragma once

#include "engine/EngineConfig.h"
#include "engine/EngineSettings.h"
#include "engine/core/HopAnalysis.h"
#include "engine/synthesis/AdditiveSynth.h"
#include "engine/synthesis/PanLawTables.h"

struct NoisePartInputs
{
    const EngineConfig* config;
    const PanLawTables* panLaws;
    const float* melPosition;  // perceptual position of each FFT bin
    float hannGainDb;          // analysis window gain, added back to the levels
    // Cosine and sine of hop->phase for the bins below maxSynthBin, shared by
    // all voices of a hop; null: computed here for each bin.
    const float* phaseCos = nullptr;
    const float* phaseSin = nullptr;
    // Destination bins below this one are left untouched (the caller clears
    // them).
    int firstBin = 0;
};

// Adds one voice's noise part to spectrum (fftSize / 2 bins per array); a
// mono spectrum (null right arrays) gets it unpanned, for a voice whose pan
// is the same in every bin. panOffset is the voice's pan modulator output
// (its running state). Returns 1 when any bin was written.
int noisePart(const NoisePartInputs* inputs, const HopAnalysis* hop, const VoiceSettings* voice, float panOffset,
              const StereoSpectrum* spectrum);

// The lowest source bin noisePart reads for this voice (hop->phase and the
// shared rotations from there up to maxSynthBin).
int noisePartFirstSourceBin(const NoisePartInputs* inputs, const VoiceSettings* voice);

// The destination bins noisePart may write for this voice all lie below
// this one (0: none).
int noisePartDestinationEnd(const NoisePartInputs* inputs, const VoiceSettings* voice);
