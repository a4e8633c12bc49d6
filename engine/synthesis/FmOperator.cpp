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

namespace
{
struct OperatorState
{
    float currentHz, currentIndex, lastRaw, dcState, phase;
};

// Runs samples [from, to) of an operator, stepping frequency and index by
// the given steps while kRamp; mode and ramp are template arguments, so the
// loop tests neither per sample.
template <bool kModulator, bool kRamp>
inline void operatorRun(const SineTable* table, OperatorState& st, float hzStep, float indexStep, float toCycles,
                        float* buffer, int from, int to)
{
    OperatorState s = st;
    for (int i = from; i < to; ++i)
    {
        if (kRamp)
        {
            s.currentHz += hzStep;
            s.currentIndex += indexStep;
        }
        s.phase = wrapCycles(s.phase + (s.currentHz + buffer[i]) * toCycles);
        const float raw = cosCycles(table, s.phase);
        if (kModulator)
        {
            s.dcState = raw - s.lastRaw + kDcPole * s.dcState;
            s.lastRaw = raw;
            buffer[i] = s.dcState * s.currentIndex * s.currentHz;
        }
        else
            buffer[i] = raw;
    }
    st = s;
}
} // namespace

void fmOperatorRun(FmOperator* op, float* buffer, int n)
{
    const float hzStep = (op->targetHz - op->currentHz) / (float)kFmRampSamples;
    const float indexStep = (op->targetIndex - op->currentIndex) / (float)kFmRampSamples;
    const float toCycles = 1.0f / op->sampleRate;
    // The running state in locals (buffer could otherwise alias it), stored
    // back at the end.
    const SineTable* table = op->sineTable;
    const bool modulator = op->modulatorMode != 0;
    OperatorState st = {op->currentHz, op->currentIndex, op->lastRaw, op->dcState, op->phase};
    // The first kFmRampSamples samples ramp to the targets; from then on the
    // targets hold.
    const int ramp = n < kFmRampSamples ? n : kFmRampSamples;
    if (modulator)
        operatorRun<true, true>(table, st, hzStep, indexStep, toCycles, buffer, 0, ramp);
    else
        operatorRun<false, true>(table, st, hzStep, indexStep, toCycles, buffer, 0, ramp);
    if (n > kFmRampSamples)
    {
        st.currentHz = op->targetHz;
        st.currentIndex = op->targetIndex;
        if (modulator)
            operatorRun<true, false>(table, st, 0.0f, 0.0f, toCycles, buffer, kFmRampSamples, n);
        else
            operatorRun<false, false>(table, st, 0.0f, 0.0f, toCycles, buffer, kFmRampSamples, n);
    }
    op->currentHz = st.currentHz;
    op->currentIndex = st.currentIndex;
    op->lastRaw = st.lastRaw;
    op->dcState = st.dcState;
    op->phase = std::isfinite(st.phase) ? st.phase : 0.0f;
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

namespace
{
// Runs samples [from, to) of a feedback operator, stepping its values by
// the given steps while kRamp; mode and ramp are template arguments, so the
// loop tests neither per sample.
struct FeedbackState
{
    float currentHz, currentFeedback, currentAmp, y1, y2, lastRaw, dcState, phase;
};

template <bool kModulator, bool kRamp>
inline void feedbackRun(const SineTable* table, FeedbackState& st, float hzStep, float feedbackStep, float ampStep,
                        float toCycles, float* buffer, int from, int to)
{
    FeedbackState s = st;
    for (int i = from; i < to; ++i)
    {
        if (kRamp)
        {
            s.currentHz += hzStep;
            s.currentFeedback += feedbackStep;
            s.currentAmp += ampStep;
        }
        s.phase = wrapCycles(s.phase + s.currentHz * toCycles);
        const float raw = cosCycles(table, s.phase + s.currentFeedback * (s.y1 + s.y2));
        float fed = raw;
        if (kModulator)
        {
            s.dcState = raw - s.lastRaw + kDcPole * s.dcState;
            s.lastRaw = raw;
            fed = s.dcState;
            buffer[i] = s.dcState * s.currentAmp * s.currentHz;
        }
        else
            buffer[i] = raw;
        s.y2 = s.y1;
        s.y1 = fed;
    }
    st = s;
}
} // namespace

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
    FeedbackState st = {op->currentHz, op->currentFeedback, op->currentAmp, op->y1,
                        op->y2,        op->lastRaw,         op->dcState,    op->phase};
    // The first kFmRampSamples samples ramp to the targets; from then on the
    // targets hold.
    const int ramp = n < kFmRampSamples ? n : kFmRampSamples;
    if (modulator)
        feedbackRun<true, true>(table, st, hzStep, feedbackStep, ampStep, toCycles, buffer, 0, ramp);
    else
        feedbackRun<false, true>(table, st, hzStep, feedbackStep, ampStep, toCycles, buffer, 0, ramp);
    if (n > kFmRampSamples)
    {
        st.currentHz = op->targetHz;
        st.currentFeedback = op->targetFeedback;
        st.currentAmp = op->targetAmp;
        if (modulator)
            feedbackRun<true, false>(table, st, 0.0f, 0.0f, 0.0f, toCycles, buffer, kFmRampSamples, n);
        else
            feedbackRun<false, false>(table, st, 0.0f, 0.0f, 0.0f, toCycles, buffer, kFmRampSamples, n);
    }
    op->currentHz = st.currentHz;
    op->currentFeedback = st.currentFeedback;
    op->currentAmp = st.currentAmp;
    op->y1 = st.y1;
    op->y2 = st.y2;
    op->lastRaw = st.lastRaw;
    op->dcState = st.dcState;
    op->phase = std::isfinite(st.phase) ? st.phase : 0.0f;
}
