// Fundamental-frequency detector run once per hop by the analysis stage:
// normalised autocorrelation of a decimated, low-passed pitch window, a
// harmonic template laid over the window's magnitude spectrum, and a slowly
// decaying prior over recently sung notes.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"

struct AkRealFft;

constexpr int kNotePriorBins = 256;  // quarter semitones from MIDI 36 upward

struct PitchDetector
{
    int32_t decimatedLength;   // pitchWindowSize / decimationFactor
    int32_t halfLength;        // number of lags searched
    int32_t decimatedRate;     // sample rate after decimation
    int32_t decimationFactor;  // 1, 2, 4, 8 or 16
    const EngineConfig* config;
    float* decimated;          // decimatedLength
    float* autocorr;           // fftSize; lags 0..decimatedLength-1 used
    float* unbiasWeights;      // decimatedLength
    float* compressedSpectrum; // fftSize (fftSize/2 used)
    float bestNote;            // MIDI note of the last winner, 0 when none
    float* scoreByLag;         // halfLength
    float notePrior[kNotePriorBins];
    float bestScore;
    int32_t bestLag;           // -1 when none
    float lowpassB;
    float lowpassC;
    // Work memory of the transforms.
    AkRealFft* fft;            // N points
    float* work;               // N; zero past decimatedLength
    float* circular;           // N: circular autocorrelation before normalising
    float* scaledWindow;       // pitchWindowSize: the window times the low-pass gain
    float bestVertex;          // refined lag of the winner
    // The hop's candidates, in rising lag order (halfLength each).
    int32_t* candidateLag;
    float* candidateVertex;    // refined lag
    float* candidateNote;      // MIDI note
    float* candidateStep;      // spectrum bins per 1/24 of the candidate
    float* candidateEvidence;  // harmonic template sum
    float* spectrumPairs;      // fftSize: compressed bin i and the rise to bin i + 1
};

PitchDetector* pitchDetectorCreate(const EngineConfig* config);
// Forgets the last winner and the note prior, as a new detector starts.
void pitchDetectorRestart(PitchDetector* detector);
void pitchDetectorDestroy(PitchDetector* detector);

// Low-passes and decimates the raw pitch window (pitchWindowSize samples) and
// computes the normalised, unbiased autocorrelation into autocorr.
void detectorPrepare(PitchDetector* detector, const float* pitchWindow);
// Largest autocorrelation at or after the first local minimum, at least 0.
float detectorPeriodicity(const PitchDetector* detector);
// Searches the candidate lags. pitchSpectrum holds fftSize/2 plain DFT
// magnitudes of the windowed pitch window. Returns f0 in Hz or -1.
float detectorSearch(PitchDetector* detector, const float* pitchSpectrum);
// Harmonic evidence of count candidates: for each, the harmonic template
// laid over a spectrum s at multiples of its step (in bins), tap j reading
// s at p = j x step as s[i] + (p - i) (s[i + 1] - s[i]), i = (int)p, summed
// in tap order, in groups of four taps and stopping before the first group
// that would reach spectrumLimit (the first group is always taken).
// spectrumPairs holds s[i] at 2 i and s[i + 1] - s[i] at 2 i + 1.
void detectorHarmonicEvidence(const float* spectrumPairs, const float* steps, int32_t count, float spectrumLimit,
                              float* evidence);
// The same evidence for one candidate, tap by tap: the scalar twin of the
// eight-lane sums, which give its value bit for bit.
float detectorHarmonicEvidenceOf(const float* spectrumPairs, float step, float spectrumLimit);
// Adds a triangular bump at f0's quarter-semitone bin to the note prior.
void detectorUpdatePrior(PitchDetector* detector, float f0);
// Lets the prior forget: multiplies every bin by 0.95.
void detectorDecayPrior(PitchDetector* detector);

// MIDI note of a frequency, as the detector computes it.
float detectorNoteOf(float hz);
