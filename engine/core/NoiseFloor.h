// Learned noise floor of the input spectrum and the per-bin gate of the
// spectral downward expander.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"

struct NoiseFloor
{
    const EngineConfig* config;
    float noiseLevelDb;     // input level the floor was last learned at
    float updateMarginDb;   // learn only while the level is within this of it
    float noiseSmoothing;   // per-hop smoothing of the learned spectrum
    int32_t updateCount;
    float* noiseDb;         // N
    float* smoothedNoiseDb; // N, 11-bin moving average of noiseDb
    float* gateDb;          // N, smoothed distance from the threshold (the noise mask)
};

NoiseFloor* noiseFloorCreate(const EngineConfig* config);
void noiseFloorDestroy(NoiseFloor* floor);
// Forgets what was learned: the floor as a new one starts.
void noiseFloorRestart(NoiseFloor* floor);
// Learns from the first N values of magnitudeDb when the hop's level is
// near the quietest seen so far.
void noiseFloorUpdate(NoiseFloor* floor, const float* magnitudeDb, float levelDb);
// Pulls bins that lie less than threshold dB above the learned floor down by
// up to 12 x ratio dB, in place on the first N values.
void noiseFloorExpand(NoiseFloor* floor, float* magnitudeDb, float thresholdDb, float ratio);
