/*
 * Renders one voice's FM source a block at a time. fmVoiceGenerate checks its inputs and applies a
 * patch's operator modes and feedback when the patch changes. It then sets every operator's
 * targets from f0, brightness and the LFO's value, and resets the operators on a change or onset.
 * Finally render runs the patch's operator chains and the gain is applied. All chains share the
 * one scratch buffer: each chain leaves its result there to be mixed into out before the next
 * chain overwrites it, so each mix must directly follow its chain.
 */
#include "engine/synthesis/FmVoice.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/EngineMath.h"
#include "engine/effects/FiniteGuard.h"

namespace
{
enum Mode
{
    kCarrier = 0,
    kModulator = 1,
    kKeep = -1
};

// One row per patch, indexed by patch - 1: each operator's mode, or kKeep to leave it. setTargets
// runs after this and overwrites some feedbacks on every call: both for patches 4, 6 and 7, and
// opE's for patch 5.
struct PatchSetup
{
    int8_t mode[5];          // opA .. opE
    float feedbackD;         // negative: left as it was
    float feedbackE;
};

const PatchSetup kPatches[kFmPatchCount] = {
    {{kCarrier, kModulator, kModulator, kModulator, kKeep}, -1.0f, -1.0f},
    {{kCarrier, kCarrier, kCarrier, kCarrier, kKeep}, 0.115f, 0.115f},
    {{kCarrier, kCarrier, kCarrier, kCarrier, kCarrier}, 0.11f, 0.11f},
    {{kCarrier, kCarrier, kModulator, kModulator, kModulator}, 0.05f, 0.05f},
    {{kCarrier, kModulator, kCarrier, kModulator, kCarrier}, 0.0f, 0.0f},
    {{kCarrier, kCarrier, kCarrier, kCarrier, kCarrier}, 0.0f, 0.11f},
    {{kCarrier, kModulator, kCarrier, kModulator, kCarrier}, 0.0f, 0.2f},
};

void setMode(int32_t* field, int8_t mode)
{
    if (mode != kKeep)
        *field = mode;
}

void setUpPatch(FmVoice* v, int patch)
{
    const PatchSetup& p = kPatches[patch - 1];
    setMode(&v->opA.modulatorMode, p.mode[0]);
    setMode(&v->opB.modulatorMode, p.mode[1]);
    setMode(&v->opC.modulatorMode, p.mode[2]);
    setMode(&v->opD.modulatorMode, p.mode[3]);
    setMode(&v->opE.modulatorMode, p.mode[4]);
    if (p.feedbackD >= 0.0f)
        v->opD.targetFeedback = p.feedbackD;
    if (p.feedbackE >= 0.0f)
        v->opE.targetFeedback = p.feedbackE;
    v->patch = patch;
}

void resetOperators(FmVoice* v)
{
    fmOperatorReset(&v->opA);
    fmOperatorReset(&v->opB);
    fmOperatorReset(&v->opC);
    feedbackOperatorReset(&v->opD);
    feedbackOperatorReset(&v->opE);
}

// The patch's operator targets for f0, brightness b and LFO value l.
void setTargets(FmVoice* v, int patch, float f0, float b, float l)
{
    switch (patch)
    {
    case 1:
        v->opB.targetHz = f0;
        v->opB.targetIndex = 15.0f * b;
        v->opA.targetHz = f0;
        break;
    case 2:
        v->opD.targetHz = f0;
        break;
    case 3:
        // Detuned 0.01 semitone up; opE sits an octave and 0.01 semitone below f0.
        v->opD.targetHz = f0 * std::pow(2.0f, 0.01f / 12.0f);
        v->opE.targetHz = f0 * std::pow(2.0f, -12.01f / 12.0f);
        break;
    case 4:
        v->opD.targetHz = f0 * std::pow(2.0f, 0.02f / 12.0f);
        v->opD.targetAmp = 7.0f * b;
        v->opD.targetFeedback = 0.07f * b;
        v->opC.targetHz = 8.013f * f0;
        v->opC.targetIndex = 5.75f * b;
        v->opB.targetHz = 3.0f * f0;
        v->opE.targetHz = 3.01f * f0;
        v->opE.targetAmp = 1.25f * b;
        v->opE.targetFeedback = 0.07f * b;
        v->opA.targetHz = 0.5f * f0;
        break;
    case 5:
    {
        // Above 2000 Hz k is 0 and the bright partial falls silent.
        const float k = (float)(int)(2000.0f / f0);
        v->opB.targetHz = 2.0f * f0;
        v->opB.targetIndex = 35.0f * k * b;
        // k is the harmonic number at or below 2000 Hz: f0 = 300 gives k = 6, opA at 1800 Hz and
        // opB's index 210 b.
        v->opA.targetHz = k * f0;
        v->opC.targetHz = 5.0f * f0 + 0.03f;
        v->opD.targetHz = 3.0f * f0 + 0.1f;
        v->opD.targetAmp = 2.33f * b;
        v->opE.targetHz = 0.996f * f0;
        v->opE.targetFeedback = 0.06f;
        break;
    }
    case 6:
        v->opA.targetHz = 16.0f * f0;
        v->opB.targetHz = 8.0f * f0;
        v->opC.targetHz = 4.0f * f0;
        v->opD.targetHz = 2.0f * f0 + 0.5f;
        v->opD.targetFeedback = 0.11f;
        v->opE.targetHz = f0 - 0.5f;
        v->opE.targetFeedback = 0.07f;
        break;
    case 7:
        // opA sits on the harmonic nearest 1000 Hz and never below f0: f0 = 220 gives round(4.55)
        // = 5, so 1100 Hz. opC does the same near 5000 Hz.
        v->opA.targetHz = std::fmax(1.0f, std::round(1000.0f / f0)) * f0;
        v->opB.targetHz = 0.995f * f0;
        v->opB.targetIndex = 6.0f - 3.5f * l * b;
        v->opC.targetHz = std::fmax(1.0f, std::round(5000.0f / f0)) * f0;
        v->opD.targetHz = 1.005f * f0;
        v->opD.targetAmp = 15.0f + 4.0f * l * b;
        v->opD.targetFeedback = 0.02f;
        v->opE.targetHz = f0;
        v->opE.targetFeedback = 0.03f + 0.02f * l * b;
        break;
    default:
        break;
    }
}

void mixInto(float* out, const float* in, float gain, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] += gain * in[i];
}

// The carrier adds the buffer to its frequency, so the modulator must start from a zeroed buffer
// and overwrite it with its deviation before the carrier runs.
void runModulated(FmVoice* v, FmOperator* modulator, FmOperator* carrier, int n)
{
    std::memset(v->scratch, 0, (size_t)n * sizeof(float));
    fmOperatorRun(modulator, v->scratch, n);
    fmOperatorRun(carrier, v->scratch, n);
}

// A feedback operator takes no input and overwrites the buffer, so no clearing is needed.
void runFeedbackInto(FmVoice* v, FeedbackOperator* modulator, FmOperator* carrier, int n)
{
    feedbackOperatorRun(modulator, v->scratch, n);
    fmOperatorRun(carrier, v->scratch, n);
}

// With a zeroed buffer the operator runs at its own frequency with no deviation.
void runAlone(FmVoice* v, FmOperator* op, int n)
{
    std::memset(v->scratch, 0, (size_t)n * sizeof(float));
    fmOperatorRun(op, v->scratch, n);
}

void render(FmVoice* v, int patch, float note, float* out, int n)
{
    // Patch 2 is one operator at unity: it writes the output itself (the
    // operator never gives -0, so 0 plus its sample is that sample).
    if (patch == 2)
    {
        feedbackOperatorRun(&v->opD, out, n);
        return;
    }
    std::memset(out, 0, (size_t)n * sizeof(float));
    switch (patch)
    {
    case 1:
        runModulated(v, &v->opB, &v->opA, n);
        mixInto(out, v->scratch, 1.0f, n);
        break;
    case 3:
        feedbackOperatorRun(&v->opD, v->scratch, n);
        mixInto(out, v->scratch, 1.0f, n);
        feedbackOperatorRun(&v->opE, v->scratch, n);
        mixInto(out, v->scratch, 1.0f, n);
        break;
    // opD modulates opC, which modulates carrier opB at half gain; opE then modulates carrier opA.
    case 4:
        feedbackOperatorRun(&v->opD, v->scratch, n);
        fmOperatorRun(&v->opC, v->scratch, n);
        fmOperatorRun(&v->opB, v->scratch, n);
        mixInto(out, v->scratch, 0.5f, n);
        runFeedbackInto(v, &v->opE, &v->opA, n);
        mixInto(out, v->scratch, 1.0f, n);
        break;
    case 5:
        runModulated(v, &v->opB, &v->opA, n);
        mixInto(out, v->scratch, 0.65f, n);
        runFeedbackInto(v, &v->opD, &v->opC, n);
        mixInto(out, v->scratch, 0.3f, n);
        feedbackOperatorRun(&v->opE, v->scratch, n);
        mixInto(out, v->scratch, 0.3f, n);
        break;
    case 6:
    {
        // The defaults match the formula at note 48 (about -26 and -18 dB). Above it both fall 1
        // dB per two semitones: note 60 gives e = 6 and c1 = 10^(-32/20), about 0.025.
        float c1 = 0.05f, c2 = 0.125f;
        if (note > 48.0f)
        {
            const float e = (note - 48.0f) / 2.0f;
            c1 = std::pow(10.0f, (-26.0f - e) / 20.0f);
            c2 = std::pow(10.0f, (-18.0f - e) / 20.0f);
        }
        runAlone(v, &v->opA, n);
        mixInto(out, v->scratch, c1, n);
        runAlone(v, &v->opB, n);
        mixInto(out, v->scratch, c2, n);
        runAlone(v, &v->opC, n);
        mixInto(out, v->scratch, 0.6f, n);
        feedbackOperatorRun(&v->opD, v->scratch, n);
        mixInto(out, v->scratch, 0.5f, n);
        feedbackOperatorRun(&v->opE, v->scratch, n);
        mixInto(out, v->scratch, 1.2f, n);
        for (int i = 0; i < n; ++i)
            out[i] *= 0.5f;
        break;
    }
    case 7:
        runModulated(v, &v->opB, &v->opA, n);
        mixInto(out, v->scratch, 0.22f, n);
        runFeedbackInto(v, &v->opD, &v->opC, n);
        mixInto(out, v->scratch, 0.05f, n);
        feedbackOperatorRun(&v->opE, v->scratch, n);
        mixInto(out, v->scratch, 0.5f, n);
        break;
    default:
        break;
    }
}
} // namespace

// On success the voice starts on patch 1 with a last gain of 0, so a first call without onset
// ramps up from silence. capacity is set even when the allocation fails.
int fmVoiceCreate(FmVoice* v, const SineTable* table, float sampleRate, int32_t frameSize)
{
    std::memset(v, 0, sizeof(*v));
    fmOperatorInit(&v->opA, table, sampleRate);
    fmOperatorInit(&v->opB, table, sampleRate);
    fmOperatorInit(&v->opC, table, sampleRate);
    feedbackOperatorInit(&v->opD, table, sampleRate);
    feedbackOperatorInit(&v->opE, table, sampleRate);
    glottalLfoInit(&v->lfo, table, sampleRate);
    setUpPatch(v, 1);
    v->scratch = allocFloats((size_t)frameSize);
    v->capacity = frameSize;
    return v->scratch != nullptr ? 0 : -1;
}

// Clearing the pointer turns a second destroy into freeing a null pointer, which does nothing.
void fmVoiceDestroy(FmVoice* v)
{
    std::free(v->scratch);
    v->scratch = nullptr;
}

void fmVoiceGenerate(FmVoice* v, const FmInputs* in, float* out, int n)
{
    if (n > v->capacity)
        n = v->capacity;
    // The negated test also rejects a NaN f0. Rejected input writes silence and leaves all state,
    // lastGain included, as it was.
    if (in->patch < 1 || in->patch > kFmPatchCount || !(in->targetF0Hz > 0.0f) || !std::isfinite(in->targetF0Hz))
    {
        std::memset(out, 0, (size_t)n * sizeof(float));
        return;
    }
    const bool changed = in->patch != v->patch;
    if (changed)
        setUpPatch(v, in->patch);
    const float f0 = in->targetF0Hz;
    const float b = std::isfinite(in->brightness) ? in->brightness : 0.0f;
    setTargets(v, in->patch, f0, b, v->lfo.value);
    // Resetting jumps the operators to their targets, so it must follow setTargets; in the other
    // order they would jump to the previous call's targets.
    if (changed || in->onset)
        resetOperators(v);
    // MIDI note of f0: 440 Hz gives 69, and 220 Hz gives 57.
    const float note = 69.0f + 12.0f * std::log2(f0 / 440.0f);
    render(v, in->patch, note, out, n);

    // A total of -6 dB gives a factor of about 0.501.
    float a = std::pow(10.0f, (in->stepGainDb + in->levelDb) / 20.0f);
    if (!std::isfinite(a))
        a = 0.0f;
    // A gain change ramps over the first kFmRampSamples samples.
    const int ramp = in->onset ? 0 : (n < kFmRampSamples ? n : kFmRampSamples);
    // Sample i is scaled by lastGain + i (a - lastGain) / 16: ramping from 0 to 1, sample 8 gets
    // 0.5. On onset there is no ramp, and a applies from the first sample.
    for (int i = 0; i < ramp; ++i)
        out[i] *= v->lastGain + (float)i * (a - v->lastGain) / kFmRampSamples;
    v->lastGain = a;
    // Extreme settings (a huge index or feedback) must not reach the mix as
    // non-finite samples.
    zeroNonFinite(out, ramp);
    // The ramped samples already carry their gain, so a is passed only for the rest.
    scaleZeroNonFinite(out + ramp, a, n - ramp);
}
