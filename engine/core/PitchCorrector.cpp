#include "engine/core/PitchCorrector.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/core/EngineMath.h"
#include "engine/core/Harmony.h"

PitchCorrector* correctorCreate(const EngineConfig* config)
{
    PitchCorrector* c = (PitchCorrector*)std::calloc(1, sizeof(PitchCorrector));
    if (c == nullptr)
        return nullptr;
    // Evidence memory independent of the sample rate: 0.9 per 0.01163 s.
    const double hopSeconds = (double)config->hopSize / (double)config->sampleRate;
    c->evidenceDecay = (float)std::pow((double)0.9f, hopSeconds / 0.01163);
    c->lastInputNote = 48.0f;
    c->heldLastInputNote = 48.0f;
    c->globalStrength = 0.9f;
    return c;
}

void correctorDestroy(PitchCorrector* corrector)
{
    std::free(corrector);
}

namespace
{
void buildNoteTable(PitchCorrector* c)
{
    const int length = c->scaleLength;
    if (length < 1 || length > 12)
        return;
    for (int n = 0; n < kNoteTableSize; ++n)
    {
        const int octave = n / length;
        const int degree = n % length;
        c->noteTable[n] = (float)(c->key + 12 + 12 * octave) + c->scaleOffsets[degree];
        c->noteDegree[n] = degree;
        c->noteEvidence[n] = 0.0f;
    }
}
} // namespace

void correctorSetScale(PitchCorrector* c, const ScaleDefinition* scale)
{
    if (scale == nullptr || scale->length < 1 || scale->length > 12)
        return;
    c->scaleLength = scale->length;
    for (int i = 0; i < 12; ++i)
        c->scaleOffsets[i] = scale->offsets[i];
    correctorSetKey(c, c->key);
}

void correctorSetKey(PitchCorrector* c, int32_t pitchClass)
{
    c->key = pitchClass;
    buildNoteTable(c);
}

void applyStrengths(const PitchCorrector* c, EngineSettings* settings)
{
    const int count = activeVoiceCount(settings);
    float lo = 1.0f;
    float hi = 0.0f;
    for (int v = 0; v < count; ++v)
    {
        const float f = settings->voices[v].clampFactor;
        if (f < lo)
            lo = f;
        if (f > hi)
            hi = f;
    }
    const float range = hi - lo;
    const float g = (1.0f - range) * c->globalStrength + range / 2.0f;
    for (int v = 0; v < count; ++v)
    {
        VoiceSettings& voice = settings->voices[v];
        voice.effectiveStrength = voice.clampFactor - (hi + lo) / 2.0f + g;
        const float t = (1.0f - voice.effectiveStrength) * 4.0f;
        voice.correctionTime = t > 0.01f ? t : 0.01f;
    }
}

namespace
{
// Index of the note with the most evidence (ties: the lower note).
int strongestNote(const PitchCorrector* c)
{
    int best = 0;
    for (int n = 1; n < kNoteTableSize; ++n)
        if (c->noteEvidence[n] > c->noteEvidence[best])
            best = n;
    return best;
}
} // namespace

namespace
{
// Decays all evidence of a table, adds evidence to the two table notes
// around x and returns the index of the chosen one (ties: the upper note).
int chooseInTable(const float* table, float* evidence, float* lastInputNote, float decay, float x)
{
    for (int n = 0; n < kNoteTableSize; ++n)
        evidence[n] *= decay;

    int m = 1;
    while (m < kNoteTableSize - 1 && x > table[m])
        ++m;
    const int lo = m - 1;
    const int hi = m;

    // Jumps add little evidence: the weight falls to 0.01 from 0.9 semitone.
    float closeness = 1.0f - std::fabs(x - *lastInputNote);
    if (closeness < 0.1f)
        closeness = 0.1f;
    const float w = closeness * closeness;
    *lastInputNote = x;

    // Raised-cosine shares, 1 on their own note and 0 on the neighbour,
    // sharpened by the power 1.4.
    const double span = (double)table[hi] - (double)table[lo];
    const double d = ((double)x - (double)table[lo]) / span;
    const double eLo = std::pow((1.0 - std::cos(M_PI * (d + 1.0))) / 2.0, 1.4);
    const double eHi = std::pow((1.0 - std::cos(M_PI * d)) / 2.0, 1.4);
    evidence[lo] = (float)((double)evidence[lo] + eLo * (double)w);
    evidence[hi] = (float)((double)evidence[hi] + eHi * (double)w);

    return evidence[lo] <= evidence[hi] ? hi : lo;
}

// A voice whose harmony interval is 0 for every degree the scale reaches.
bool voiceHasNoHarmony(const PitchCorrector* c, const VoiceSettings* voice)
{
    const int reached = voice->useTonicScaleDegree ? 1 : c->scaleLength;
    for (int j = 0; j < reached && j < kHarmonySlots; ++j)
        if (std::trunc(voice->voiceMap[j]) != 0.0f)
            return false;
    return true;
}
} // namespace

int correctorChooseNote(PitchCorrector* c, float x)
{
    // A note that is not a number carries no evidence; taking it would turn
    // the whole evidence table into NaN for good.
    if (!std::isfinite(x))
        return strongestNote(c);
    return chooseInTable(c->noteTable, c->noteEvidence, &c->lastInputNote, c->evidenceDecay, x);
}

void correctorSetHeldPitchClasses(PitchCorrector* c, int32_t mask)
{
    int classes[12];
    int length = 0;
    for (int pc = 0; pc < 12; ++pc)
        if ((mask & (1 << pc)) != 0)
            classes[length++] = pc;
    c->heldLength = length;
    for (int n = 0; n < kNoteTableSize; ++n)
    {
        c->heldTable[n] = length > 0 ? (float)(12 + 12 * (n / length) + classes[n % length]) : 0.0f;
        c->heldEvidence[n] = 0.0f;
    }
}

float voiceTargetPitch(PitchCorrector* c, const HopAnalysis* hop, VoiceSettings* voice, VoiceRunningState* running,
                       float hopSeconds)
{
    // Without a note table there is nothing to correct to: leave the pitch.
    if (c->scaleLength <= 0)
        return 1.0f;

    const float f0 = hop->f0Hz;
    const float x = 69.0f + 12.0f * 1.442695f * std::log(f0 / 440.0f);
    // No usable fundamental: no correction, and no state is touched.
    if (!std::isfinite(x))
        return std::numeric_limits<float>::quiet_NaN();

    // Held notes (target mode) take the place of the scale for the voices
    // without harmony; the others keep the scale and their intervals.
    const bool held = c->heldLength > 0 && voiceHasNoHarmony(c, voice);
    const int k = held ? chooseInTable(c->heldTable, c->heldEvidence, &c->heldLastInputNote, c->evidenceDecay, x)
                       : correctorChooseNote(c, x);
    const float target = held ? c->heldTable[k] : c->noteTable[k];
    const float evidence = held ? c->heldEvidence[k] : c->noteEvidence[k];
    float established = evidence / voice->correctionTime;
    if (established > 1.0f)
        established = 1.0f;
    // Strength acts on the singer's own deviation around the chosen note, up
    // to half a semitone of it: within that the output keeps (1 - s) of the
    // deviation as it always has. Beyond it lies the distance to a note
    // further away (a held target note, a sparse scale), which is covered in
    // full from half strength up, so that such a note is reached. Both parts
    // meet at half a semitone, so the pitch never jumps there.
    const float s = voice->effectiveStrength;
    const float deviation = x - target;
    float p;
    if (std::fabs(deviation) <= 0.5f || s >= 1.0f)
        p = s * ((1.0f - established) * x + established * target) + (1.0f - s) * x;
    else
    {
        const float own = deviation < 0.0f ? -0.5f : 0.5f;
        const float reach = s < 0.5f ? 2.0f * s : 1.0f;
        p = x - established * (reach * (deviation - own) + s * own);
    }

    if (!held)
        p += harmonyInterval(c, voice, c->noteDegree[k]);

    if (voice->vibratoStrategy < 0 || voice->vibratoStrategy > 2)
        voice->vibratoStrategy = 0;
    if (voice->vibratoStrategy != 0)
    {
        // Strategy 1 restarts the vibrato (and its fade-in) at every note
        // onset; strategy 2 keeps its phase running across notes.
        if (voice->vibratoStrategy == 1 && hop->onset)
            running->vibratoTime = 0.0f;
        const float t = running->vibratoTime;
        float vib = std::sin(kTwoPi * voice->vibratoFrequency * t) * voice->vibratoAmplitude;
        if (voice->vibratoAttackSec > t)
            vib *= t / voice->vibratoAttackSec;
        p += vib;
        running->vibratoTime = t + hopSeconds;
    }

    return 220.0f * std::pow(2.0f, (p - 57.0f) / 12.0f) / f0;
}

void correctorStartAfterGap(PitchCorrector* c, float note)
{
    for (int n = 0; n < kNoteTableSize; ++n)
    {
        c->noteEvidence[n] = 0.0f;
        c->heldEvidence[n] = 0.0f;
    }
    c->lastInputNote = note;
    c->heldLastInputNote = note;
}

void correctorHopTargets(PitchCorrector* c, const HopAnalysis* hop, EngineSettings* settings, RunningState* running,
                         int32_t step, float hopSeconds, float ratios[kMaxVoices])
{
    for (int v = 0; v < kMaxVoices; ++v)
        ratios[v] = 1.0f;
    if (!hop->voiced)
    {
        if (c->unvoicedSeconds < kNoteGapSeconds)
            c->unvoicedSeconds += hopSeconds;
        return;
    }
    // The tolerance keeps a sum of hop lengths that rounds just short of
    // the gap from counting as shorter.
    if (c->unvoicedSeconds >= kNoteGapSeconds - 1e-5f)
    {
        const float x = 69.0f + 12.0f * 1.442695f * std::log(hop->f0Hz / 440.0f);
        if (std::isfinite(x))
            correctorStartAfterGap(c, x);
    }
    c->unvoicedSeconds = 0.0f;
    const int count = activeVoiceCount(settings);
    const int index = sequencerStepIndex(step);
    for (int group = 0; group < 2; ++group)
    {
        for (int v = 0; v < count; ++v)
        {
            VoiceSettings* voice = &settings->voices[v];
            if (voice->resynthesisGroup != group || voice->sequencer[index] <= kSequencerGate)
                continue;
            const float ratio = voiceTargetPitch(c, hop, voice, &running->voices[v], hopSeconds);
            ratios[v] = std::isnan(ratio) ? 1.0f : ratio;
        }
    }
}
