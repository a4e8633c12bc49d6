// Pitch marks for pitch-synchronous overlap-add: one position per glottal
// period in the current pitch window, on the negative peaks of a low-passed
// copy, slid and extended from hop to hop so that the marks stay on the same
// cycles, and anchored afresh at onsets and pitch jumps.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/core/HopAnalysis.h"

constexpr int kMaxPitchMarks = 128;
constexpr int kAnchorMark = 64;

// Direct-form-I biquad: normalised coefficients and two samples of memory.
struct MarkFilter
{
    float b0, b1, b2, a1, a2;
    float x1, x2, y1, y2;
};

struct PitchMarkFinder
{
    const EngineConfig* config;
    MarkFilter markFilter;            // low-pass at 1000 Hz, Q = 1
    int32_t marks[kMaxPitchMarks];    // positions within the pitch window
    int32_t firstMark;                // valid range firstMark..lastMark, 64 at creation
    int32_t lastMark;
    float* filtered;                  // pitchWindowSize: the low-passed window
};

PitchMarkFinder* pitchMarksCreate(const EngineConfig* config);
void pitchMarksDestroy(PitchMarkFinder* finder);
// Forgets every mark (firstMark = lastMark = 64, marks at 0).
void pitchMarksReset(PitchMarkFinder* finder);

// Once per hop after the analysis: places the marks of pitchWindow
// (pitchWindowSize samples) from the hop's voicing, f0, onset and pitch jump.
// Unvoiced hops and windows without a dip below 1 leave the marks unchanged.
void findPitchMarks(PitchMarkFinder* finder, const float* pitchWindow, const HopAnalysis* hop);

// The next mark one period after (forward != 0) or before position from, or
// -1 when none fits in values[0..count).
int32_t findNextMark(int32_t from, float period, const float* values, int32_t count, int forward);

// The position of the deepest strict local minimum below 1, or -1.
int32_t lowestDip(const float* values, int32_t count);
