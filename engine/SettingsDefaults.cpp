/*
 * Gives settings records their reset and start values and derives the no-send flag for the stereo
 * delay. settingsInitial clears the whole record, resets every voice and both buses, takes the
 * mastering rows from the preset table, and marks the document-carried fields as absent with -1.
 * settingsNoDelaySend reads the sends together with the group flags.
 */
#include "engine/SettingsDefaults.h"

#include <cstring>

namespace
{
// Sends below this count as off.
constexpr float kDelaySendThreshold = 0.0001f;
} // namespace

void settingsResetVoice(VoiceSettings* v)
{
    v->synthesisType = 0;
    v->resynthesisGroup = 0;
    v->maxSinusoids = 128;
    v->unvoicedGainDb = 0.0f;
    v->hiPassNoiseGainDb = 0.0f;
    v->voiceAdjustmentDb = 0.0f;
    v->clampFactor = 0.9f;
    v->evidenceThreshold = 1.0f;
    v->vibratoStrategy = 0;
    v->vibratoAmplitude = 0.0f;
    v->vibratoFrequency = 0.0f;
    v->vibratoAttackSec = 0.0f;
    v->formantStrategy = 0;
    v->frequencyStrategy = 0;
    v->spectralEqType = 0;
    v->panningType = 0;
    v->formantMul = 1.0f;
    // Slot k gets ratio k + 1, so slot 0 is 1 and slot 31 is 32.
    for (int k = 0; k < kHarmRatioCount; ++k)
        v->harmRatios[k] = (float)(k + 1);
    v->noiseShiftAmountHz = 0.0f;
    v->skipNoise = 0;
    for (int k = 0; k < kSequencerSteps; ++k)
        v->sequencer[k] = 1.0f;
    for (int k = 0; k < kHarmonySlots; ++k)
        v->harmony[k] = 0.0f;
    for (int k = 0; k < kEqPoints; ++k)
        v->eq[k] = 0.0f;
    // Pan points start centred; the copy slot at kPanPoints is not written here.
    for (int k = 0; k < kPanPoints; ++k)
        v->panData[k] = 0.5f;
    for (int k = 0; k < kHarmonicEqPoints; ++k)
        v->harmonicEq[k] = 0.0f;
}

void settingsResetBus(BusSettings* b)
{
    b->busGain = 0.0f;
    b->distortionMultiplier = 1.0f;
    b->distortionPostGain = 0.0f;
    b->chopperOn = 0;
    for (int k = 0; k < kGateSteps; ++k)
        b->gateSequencer[k] = 1;
    b->sendActive = 0;
    b->gateAttackTime = 1.0f;
    b->gateHoldTime = 1.0f;
    b->gateReleaseTime = 1.0f;
    b->reserved = 0;
}

void settingsInitial(EngineSettings* s, const MasteringPresetTable* table)
{
    // Clearing first gives every field without a reset value (reverseGrain, distortionOn,
    // stereoDelaySend among them) a 0 before the resets below run.
    std::memset(s, 0, sizeof(EngineSettings));
    s->presetSelectionIndex = 0;
    s->suggestedScaleIdx = 0;
    s->tonicPitchClass = 0;
    s->engineVersion = 10;
    s->numVoices = 1;
    s->tempo = 120;
    s->presetScaleLength = 7;
    s->vcoStrategy = 1;
    s->usesPitchCorrection = 1;
    s->levelAdjustment = 7.0f;
    s->nrThreshold = 12.0f;
    s->nrRatio = 2.0f;
    for (int v = 0; v < kMaxVoices; ++v)
    {
        settingsResetVoice(&s->voices[v]);
        // Set here because settingsResetVoice leaves the ratio count as it was.
        s->voices[v].numHarmRatios = kHarmRatioCount;
        s->voices[v].glottal.voiceIndex = v;
        s->voices[v].glottal.glottalSynthType = -1;
        s->voices[v].glottal.continuous1DefaultValue = 0.5f;
        // The copy slots follow their source values.
        s->voices[v].eq[kEqPoints] = s->voices[v].eq[0];
        s->voices[v].panData[kPanPoints] = s->voices[v].panData[kPanPoints - 1];
    }
    settingsResetBus(&s->group1);
    settingsResetBus(&s->group2);
    // Overrides the 0 that settingsResetBus just wrote.
    s->group1.busGain = 7.0f;
    s->group2.busGain = 7.0f;
    s->compression = table->compression[kDefaultCompressionRow];
    s->eq = table->eq[kDefaultEqRow];
    s->reverb = table->reverb[kDefaultReverbRow];
    s->limiterOn = 1;
    s->correctionStrength = -1.0f;
    s->midiMode = -1;
    s->lowLatency = -1;
    s->bypass = -1;
    // Both sends are still 0 after the clear, so this agrees with what settingsNoDelaySend would
    // return for the record.
    s->noDelaySend = 1;
}

int32_t settingsNoDelaySend(const EngineSettings* s)
{
    // A send of 0.00005 counts as off. A send of 0.2 also counts as off when group 0 is unused.
    const bool send1 = s->group1.stereoDelaySend >= kDelaySendThreshold && s->group0Used != 0;
    const bool send2 = s->group2.stereoDelaySend >= kDelaySendThreshold && s->group1Used != 0;
    return (send1 || send2) ? 0 : 1;
}
