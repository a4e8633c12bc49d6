// The two operator kinds of the glottal FM patches. Every call renders n
// samples in place on a scratch buffer; frequency, index, feedback and
// amplitude ramp from their previous values to their targets over the first
// 16 samples of a call.
#pragma once

#include <cstdint>

#include "engine/synthesis/SineTable.h"

constexpr int kFmRampSamples = 16;

// A cosine oscillator whose frequency is modulated by the buffer it runs on.
// As a carrier it writes the cosine; as a modulator it writes a frequency
// deviation in Hz (the DC-blocked cosine times index times frequency).
struct FmOperator
{
    float targetHz;
    float currentHz;
    float phase;            // cycles, 0.75 at creation
    int32_t modulatorMode;
    float targetIndex;      // 2 at creation
    float currentIndex;
    float lastRaw;
    float dcState;
    const SineTable* sineTable;
    float sampleRate;
};

// A cosine oscillator that feeds its last two outputs back into its phase;
// it takes no input. As a modulator it writes a deviation in Hz (the
// DC-blocked cosine times amplitude times frequency).
struct FeedbackOperator
{
    float targetHz;
    float currentHz;
    float phase;            // cycles
    float targetFeedback;   // 0.2 at creation
    float currentFeedback;
    float targetAmp;
    float currentAmp;
    float y1;
    float y2;
    float lastRaw;
    float dcState;
    int32_t modulatorMode;
    const SineTable* sineTable;
    float sampleRate;
};

void fmOperatorInit(FmOperator* op, const SineTable* table, float sampleRate);
// Jumps to the targets, phase to 0.75, clears the DC blocker.
void fmOperatorReset(FmOperator* op);
// Reads the frequency deviation from buffer and overwrites it with the output.
void fmOperatorRun(FmOperator* op, float* buffer, int n);

void feedbackOperatorInit(FeedbackOperator* op, const SineTable* table, float sampleRate);
// Jumps to the targets, phase to 0.75, clears feedback memory and DC blocker.
void feedbackOperatorReset(FeedbackOperator* op);
// Overwrites buffer with the output.
void feedbackOperatorRun(FeedbackOperator* op, float* buffer, int n);

// cos(2 pi cycles) from the table with linear interpolation.
float tableCosCycles(const SineTable* table, float cycles);
