// The per-hop analysis record handed from the analysis stage to synthesis.
#pragma once

#include <cstdint>

constexpr int kMaxPeaks = 128;

struct SpectralPeak
{
    float frequencyHz;
    float levelDb;
    float harmonicNumber;  // frequency / f0; whole numbers for filled-in harmonics
    float phase;           // radians, 0..2 pi
};

struct HopAnalysis
{
    int32_t voiced;
    int32_t invalid;
    float f0Hz;
    float previousF0Hz;
    float periodicity;
    float levelDb;
    float rd;
    int32_t peakCount;
    SpectralPeak peaks[kMaxPeaks];
    float* envelopeDb;     // N
    float* vocalTractDb;   // N
    float* glottalDb;      // N
    float* frame;          // N, unwindowed copy of the hop's frame
    float* magnitudeDb;    // fftSize
    float* phase;          // fftSize
    float* tonality;       // N
    float vocalTractMeanDb;
    int32_t onset;
    int32_t voiceOff;
    int32_t pitchJump;
    float glottalOffsetDb;
    float frameMinimum;
    float harmonicCutoffHz;
    float peakLevel;
    float centroidHz;
    float relativeLevelsDb[kMaxPeaks];
    float vocalTractFloorDb;
};
