#include "engine/synthesis/FmOperator.h"

#include <cmath>
#include <cstring>

#include "engine/synthesis/SynthesisMath.h"

namespace
{
// Pole of the DC blocker that turns a modulator's cosine into a deviation.
constexpr float kDcPole = 0.997f;

inline float wrapCycles(float cycles)
{
    return cycles - floorExact(cycles);
}

inline float cosCycles(const SineTable* table, float cycles)
{
    const float position = wrapCycles(cycles) * (float)kSineTableSize;
    int i = (int)position;
    if (i >= kSineTableSize)
        i = kSineTableSize - 1;
    const float frac = position - (float)i;
    return table->cosine[i] + frac * (table->cosine[i + 1] - table->cosine[i]);
}
} // namespace

float tableCosCycles(const SineTable* table, float cycles)
{
    return cosCycles(table, cycles);
}

void fmOperatorInit(FmOperator* op, const SineTable* table, float sampleRate)
{
    std::memset(op, 0, sizeof(*op));
    op->phase = 0.75f;
    op->targetIndex = 2.0f;
    op->currentIndex = 2.0f;
    op->sineTable = table;
    op->sampleRate = sampleRate;
}

void fmOperatorReset(FmOperator* op)
{
    op->currentHz = op->targetHz;
    op->currentIndex = op->targetIndex;
    op->phase = 0.75f;
    op->lastRaw = 0.0f;
    op->dcState = 0.0f;
}

void fmOperatorRun(FmOperator* op, float* buffer, int n)
{
    const float hzStep = (op->targetHz - op->currentHz) / (float)kFmRampSamples;
    const float indexStep = (op->targetIndex - op->currentIndex) / (float)kFmRampSamples;
    const float toCycles = 1.0f / op->sampleRate;
    // The running state in locals (buffer could otherwise alias it), stored
    // back at the end.
    const SineTable* table = op->sineTable;
    const bool modulator = op->modulatorMode != 0;
    float currentHz = op->currentHz;
    float currentIndex = op->currentIndex;
    float lastRaw = op->lastRaw;
    float dcState = op->dcState;
    float phase = op->phase;
    for (int i = 0; i < n; ++i)
    {
        if (i < kFmRampSamples)
        {
            currentHz += hzStep;
            currentIndex += indexStep;
        }
        else if (i == kFmRampSamples)
        {
            currentHz = op->targetHz;
            currentIndex = op->targetIndex;
        }
        phase = wrapCycles(phase + (currentHz + buffer[i]) * toCycles);
        const float raw = cosCycles(table, phase);
        if (modulator)
        {
            dcState = raw - lastRaw + kDcPole * dcState;
            lastRaw = raw;
            buffer[i] = dcState * currentIndex * currentHz;
        }
        else
            buffer[i] = raw;
    }
    op->currentHz = currentHz;
    op->currentIndex = currentIndex;
    op->lastRaw = lastRaw;
    op->dcState = dcState;
    op->phase = std::isfinite(phase) ? phase : 0.0f;
}

void feedbackOperatorInit(FeedbackOperator* op, const SineTable* table, float sampleRate)
{
    std::memset(op, 0, sizeof(*op));
    op->targetFeedback = 0.2f;
    op->currentFeedback = 0.2f;
    op->sineTable = table;
    op->sampleRate = sampleRate;
}

void feedbackOperatorReset(FeedbackOperator* op)
{
    op->currentHz = op->targetHz;
    op->currentFeedback = op->targetFeedback;
    op->currentAmp = op->targetAmp;
    op->phase = 0.75f;
    op->y1 = op->y2 = 0.0f;
    op->lastRaw = 0.0f;
    op->dcState = 0.0f;
}

void feedbackOperatorRun(FeedbackOperator* op, float* buffer, int n)
{
    const float hzStep = (op->targetHz - op->currentHz) / (float)kFmRampSamples;
    const float feedbackStep = (op->targetFeedback - op->currentFeedback) / (float)kFmRampSamples;
    const float ampStep = (op->targetAmp - op->currentAmp) / (float)kFmRampSamples;
    const float toCycles = 1.0f / op->sampleRate;
    // The running state in locals (buffer could otherwise alias it), stored
    // back at the end.
    const SineTable* table = op->sineTable;
    const bool modulator = op->modulatorMode != 0;
    float currentHz = op->currentHz;
    float currentFeedback = op->currentFeedback;
    float currentAmp = op->currentAmp;
    float y1 = op->y1, y2 = op->y2;
    float lastRaw = op->lastRaw;
    float dcState = op->dcState;
    float phase = op->phase;
    for (int i = 0; i < n; ++i)
    {
        if (i < kFmRampSamples)
        {
            currentHz += hzStep;
            currentFeedback += feedbackStep;
            currentAmp += ampStep;
        }
        else if (i == kFmRampSamples)
        {
            currentHz = op->targetHz;
            currentFeedback = op->targetFeedback;
            currentAmp = op->targetAmp;
        }
        phase = wrapCycles(phase + currentHz * toCycles);
        const float raw = cosCycles(table, phase + currentFeedback * (y1 + y2));
        float fed = raw;
        if (modulator)
        {
            dcState = raw - lastRaw + kDcPole * dcState;
            lastRaw = raw;
            fed = dcState;
            buffer[i] = dcState * currentAmp * currentHz;
        }
        else
            buffer[i] = raw;
        y2 = y1;
        y1 = fed;
    }
    op->currentHz = currentHz;
    op->currentFeedback = currentFeedback;
    op->currentAmp = currentAmp;
    op->y1 = y1;
    op->y2 = y2;
    op->lastRaw = lastRaw;
    op->dcState = dcState;
    op->phase = std::isfinite(phase) ? phase : 0.0f;
}
