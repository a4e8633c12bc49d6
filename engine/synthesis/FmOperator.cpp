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
    float phase = op->phase;
    for (int i = 0; i < n; ++i)
    {
        if (i < kFmRampSamples)
        {
            op->currentHz += hzStep;
            op->currentIndex += indexStep;
        }
        else if (i == kFmRampSamples)
        {
            op->currentHz = op->targetHz;
            op->currentIndex = op->targetIndex;
        }
        phase = wrapCycles(phase + (op->currentHz + buffer[i]) * toCycles);
        const float raw = cosCycles(op->sineTable, phase);
        if (op->modulatorMode)
        {
            op->dcState = raw - op->lastRaw + kDcPole * op->dcState;
            op->lastRaw = raw;
            buffer[i] = op->dcState * op->currentIndex * op->currentHz;
        }
        else
            buffer[i] = raw;
    }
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
    float phase = op->phase;
    for (int i = 0; i < n; ++i)
    {
        if (i < kFmRampSamples)
        {
            op->currentHz += hzStep;
            op->currentFeedback += feedbackStep;
            op->currentAmp += ampStep;
        }
        else if (i == kFmRampSamples)
        {
            op->currentHz = op->targetHz;
            op->currentFeedback = op->targetFeedback;
            op->currentAmp = op->targetAmp;
        }
        phase = wrapCycles(phase + op->currentHz * toCycles);
        const float raw = cosCycles(op->sineTable, phase + op->currentFeedback * (op->y1 + op->y2));
        float fed = raw;
        if (op->modulatorMode)
        {
            op->dcState = raw - op->lastRaw + kDcPole * op->dcState;
            op->lastRaw = raw;
            fed = op->dcState;
            buffer[i] = op->dcState * op->currentAmp * op->currentHz;
        }
        else
            buffer[i] = raw;
        op->y2 = op->y1;
        op->y1 = fed;
    }
    op->phase = std::isfinite(phase) ? phase : 0.0f;
}
