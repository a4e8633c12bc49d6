#include "engine/synthesis/FmOperator.h"

#include <cmath>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkVector.h"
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

// Bound on the feedback and the fed-back values under which the steady loop
// below runs: the cosine's argument then stays far inside the int range.
constexpr float kSteadyBound = 1024.0f;

// The steady loop's body. An argument within the first cycle needs neither
// the floor's two conversions nor the clamp at the table's end (its position
// is below kSineTableSize, scaling by a power of two being exact); only a
// wrapped one can round up to a whole cycle. The rise comes from the table,
// the same difference the interpolation would form.
template <bool kModulator>
AK_LANE_INLINE void steadyLoop(const SineTable* table, FeedbackState& st, float step, float* buffer, int from, int to)
{
    FeedbackState s = st;
    const float* cosine = table->cosine;
    const float* rise = table->cosineRise;
#pragma GCC unroll 2
    for (int i = from; i < to; ++i)
    {
        const float p = s.phase + step;
        s.phase = p >= 1.0f ? p - 1.0f : p;
        const float cycles = s.phase + s.currentFeedback * (s.y1 + s.y2);
        float position;
        int k;
        if (__builtin_expect(cycles >= 0.0f && cycles < 1.0f, 1))
        {
            position = cycles * (float)kSineTableSize;
            k = (int)position;
        }
        else
        {
            const float whole = (float)(int)cycles;
            position = (cycles - (whole > cycles ? whole - 1.0f : whole)) * (float)kSineTableSize;
            k = (int)position;
            if (k >= kSineTableSize)
                k = kSineTableSize - 1;
        }
        const float raw = cosine[k] + (position - (float)k) * rise[k];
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

// The two modes' loops, with a wider-instruction copy (three-operand forms
// spare the register copies of the serial chain; no FMA, the same samples).
AK_WIDER_VECTORS
void steadyCarrier(const SineTable* table, FeedbackState& st, float step, float* buffer, int from, int to)
{
    steadyLoop<false>(table, st, step, buffer, from, to);
}

AK_WIDER_VECTORS
void steadyModulator(const SineTable* table, FeedbackState& st, float step, float* buffer, int from, int to)
{
    steadyLoop<true>(table, st, step, buffer, from, to);
}

// The steady samples [from, to) with the values held, giving the samples
// feedbackRun gives, in fewer steps. It runs when the phase lies in [0, 1],
// the phase step in [0, 1) and the feedback and the fed-back values are
// finite and within kSteadyBound (else it returns false and does nothing):
// - The step is the same product every sample, so it is taken once; the
//   phase plus a step then lies in [0, 2), where one less than it is exact
//   and equals the wrap's difference with its floor.
// - The cosine's argument is below 2^31 in magnitude (a fed-back value
//   grows by at most 2 per sample: the table holds values within 1, and
//   the DC blocker's pole is below 1), so its floor is its truncation less
//   one where that exceeds it, and 0 within [0, 1). The wrap's sign fix
//   for a zero floor only tells -0 from +0, which read the same value.
template <bool kModulator>
inline bool feedbackSteady(const SineTable* table, FeedbackState& st, float toCycles, float* buffer, int from,
                           int to)
{
    const float step = st.currentHz * toCycles;
    const float limit = kSteadyBound;
    if (!(step >= 0.0f && step < 1.0f && st.phase >= 0.0f && st.phase <= 1.0f &&
          std::fabs(st.currentFeedback) <= limit && std::fabs(st.y1) <= limit && std::fabs(st.y2) <= limit &&
          std::fabs(st.dcState) <= limit && to - from <= 65536))
        return false;
    if (kModulator)
        steadyModulator(table, st, step, buffer, from, to);
    else
        steadyCarrier(table, st, step, buffer, from, to);
    return true;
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
        {
            if (!feedbackSteady<true>(table, st, toCycles, buffer, kFmRampSamples, n))
                feedbackRun<true, false>(table, st, 0.0f, 0.0f, 0.0f, toCycles, buffer, kFmRampSamples, n);
        }
        else if (!feedbackSteady<false>(table, st, toCycles, buffer, kFmRampSamples, n))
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
