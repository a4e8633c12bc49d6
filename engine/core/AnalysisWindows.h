// Fixed analysis windows: periodic Hann of N points (plus a wrap entry),
// semicircle windows for the pitch window and the frame, and their gains.
#pragma once

#include <cmath>

#include "audiokit/dsp/AkMath.h"
#include "engine/EngineConfig.h"

struct AnalysisWindows
{
    const EngineConfig* config;
    float* hann;              // N + 1 values, hann[N] == hann[0]
    float* pitchWindowShape;  // pitchWindowSize values
    float pitchWindowGainDb;  // 20 log10(pitchWindowSize * 0.7834)
    float* frameSemicircle;   // N + 1 values
    float hannGainDb;         // 20 log10(sum of the N Hann values)
};

AnalysisWindows* windowsCreate(const EngineConfig* config);
void windowsDestroy(AnalysisWindows* windows);
// Multiplies the first N samples by the Hann window; returns the window gain in dB.
float applyHann(const AnalysisWindows* windows, float* buffer);
// Multiplies the first pitchWindowSize samples by the semicircle window.
void applyPitchWindow(const AnalysisWindows* windows, float* buffer);
// The same two windows written from in to out (N and pitchWindowSize
// samples; no overlap), without touching the rest of out.
float applyHannTo(const AnalysisWindows* windows, const float* in, float* out);
void applyPitchWindowTo(const AnalysisWindows* windows, const float* in, float* out);

// 20 log10(|x|), with exactly 0 mapped to -120 dB (the floor for silence).
// Inline: the per-bin loops call it for every bin.
inline float linearToDb(float x)
{
    return x == 0.0f ? -120.0f : 20.0f * akLog10(std::fabs(x));
}

// A spectrum in dB with the analysis floor:
// db[i] = analysisDbFloor(linearToDb(magnitude[i]) - offsetDb) for i < n
// (no overlap). The per-bin log is akLog10Array's (akLog10Normal); zero,
// negative, subnormal, infinite and NaN values take linearToDb itself.
void linearToDbSpectrum(const float* magnitude, float* db, int n, float offsetDb);
