// The preset-driven settings records. Field names follow the JSON keys that
// fill them; working fields that no key fills are named by what uses them.
// What the audio thread advances as it runs (vibrato time, modulator phases)
// is not here but in the engine's running state (engine/core/RunningState.h).
// Every record is plain data (32-bit ints and floats) so that a whole
// EngineSettings can be copied by assignment: the preset loader reads into a
// scratch copy and commits it in one step.
#pragma once

#include <cstdint>

constexpr int kMaxVoices = 8;
// MIDI input: the notes the engine keeps held, and its modes.
constexpr int kMaxHeldNotes = 16;
constexpr int kMidiModeOff = 0;
constexpr int kMidiModeTarget = 1;
constexpr int kMidiModeHarmony = 2;
constexpr int kHarmRatioCount = 32;
constexpr int kSequencerSteps = 16;
constexpr int kHarmonySlots = 12;
constexpr int kEqPoints = 60;
constexpr int kPanPoints = 60;
constexpr int kHarmonicEqPoints = 32;
constexpr int kGateSteps = 16;
constexpr int kPostVtfEqPoints = 7;

struct GlottalSettings
{
    int32_t voiceIndex;
    int32_t glottalSynthType;
    float continuous1DefaultValue;
    float glottalJitter;
    float glottalShimmer;
    float rdWiggle;
};

struct VoiceSettings
{
    int32_t synthesisType;
    int32_t resynthesisGroup;
    int32_t maxSinusoids;
    float unvoicedGainDb;
    float hiPassNoiseGainDb;
    float voiceAdjustmentDb;
    int32_t reverseGrain;
    float clampFactor;
    float evidenceThreshold;
    float effectiveStrength;        // derived from clampFactor and the global strength
    float correctionTime;           // evidence needed before full correction
    int32_t vibratoStrategy;
    float vibratoAmplitude;
    float vibratoFrequency;
    float vibratoAttackSec;
    int32_t formantStrategy;
    float formantPivot;
    float formantMul;
    float formantConstant;
    int32_t frequencyStrategy;
    float stretchCoefficient;
    float harmRatios[kHarmRatioCount];
    int32_t numHarmRatios;
    float noiseShiftAmountHz;
    int32_t skipNoise;
    float sequencer[kSequencerSteps];
    float harmony[kHarmonySlots];   // in degrees of the document's scale
    float voiceMap[kHarmonySlots];  // in degrees of the selected scale
    int32_t useTonicScaleDegree;
    float eqSpeed;
    float eqAmount;
    int32_t spectralEqType;
    float eq[kEqPoints + 1];        // 60 values, then a copy of element 0
    int32_t panningType;
    float panLfoSpeed;
    float panLfoAmount;
    float panData[kPanPoints + 1];  // 60 values, then a copy of the last one
    float harmonicEq[kHarmonicEqPoints];
    int32_t lfoType;
    float lfoFreq;
    float lfoDepth;
    float lfoOnsetTime;
    GlottalSettings glottal;
};

struct BusSettings
{
    float busGain;                  // dB, "busGain" plus "levelAdjustment"
    int32_t distortionOn;
    float distortionMultiplier;
    float distortionPostGain;
    int32_t chopperOn;
    int32_t gateSequencer[kGateSteps];
    float stereoDelaySend;
    int32_t sendActive;             // 1 when stereoDelaySend > 0
    float gateAttackTime;
    float gateHoldTime;
    float gateReleaseTime;
    int32_t reserved;
};

struct CompressionSettings
{
    int32_t preset_idx;
    int32_t enabled;
    float input_gain;
    float output_gain;
    float wet_dry;
    float attack_sec;
    float release;
    float ratio;
    float threshold_db;
    float hp_cutoff;
};

struct EqSettings
{
    int32_t preset_idx;
    int32_t enabled;
    float band1_gain;
    float band2_gain;
    float band3_gain;
    float band4_gain;
    float band5_gain;
    float band6_gain;
};

struct ReverbSettings
{
    int32_t preset_idx;
    int32_t enabled;
    float mix;
    float room_size;
    float damp;
    float width;
};

struct EngineSettings
{
    int32_t presetSelectionIndex;
    int32_t engineVersion;
    int32_t tempo;
    int32_t suggestedScaleIdx;
    int32_t presetScaleLength;
    int32_t tonicPitchClass;
    int32_t vcoStrategy;
    int32_t numVoices;
    int32_t anyPsolaVoice;
    int32_t group0Used;
    int32_t group1Used;
    int32_t usesVtfModel;
    int32_t usesPitchCorrection;
    int32_t usesArp;
    int32_t vtfAlterationAlgo;
    float vtfMultiplier;
    float maxNoiseJitter;
    VoiceSettings voices[kMaxVoices];
    float levelAdjustment;
    float nrThreshold;
    float nrRatio;
    BusSettings group1;
    BusSettings group2;
    CompressionSettings compression;
    EqSettings eq;
    ReverbSettings reverb;
    int32_t limiterOn;              // never read from or written to documents
    // The mastering switch: non-zero when the chain follows the mastering
    // records, 0 when it runs on the switched-off rows.
    int32_t masteringOn;
    // The correction strength a document carries (0 to 1), or -1 when it
    // carries none: loading it then keeps the current strength.
    float correctionStrength;
    // The MIDI mode a state document carries (0 off, 1 target notes, 2
    // harmony), or -1 when it carries none: loading it then keeps the mode.
    int32_t midiMode;
    // Live mode (1 on, 0 off) a document carries, or -1 when it carries none:
    // a host state then loads with it off, a preset keeps the current mode.
    int32_t lowLatency;
    // The plug-in's bypass switch (1 on, 0 off) a state document carries, or
    // -1 when it carries none. The engine never reads it: the processor
    // saves and restores it with the host's state.
    int32_t bypass;
    int32_t noDelaySend;
    float wetDry;
    float delayTimeRight;
    float delayFBRight;
    float delayTimeLeft;
    float delayFBLeft;
    float crossoverFB;
    float postVtfEq[kPostVtfEqPoints];
};

// Number of active voices: "numVoices" limited to the records that exist.
inline int activeVoiceCount(const EngineSettings* settings)
{
    const int n = settings->numVoices;
    if (n < 0)
        return 0;
    return n > kMaxVoices ? kMaxVoices : n;
}

// A voice whose sequencer step is at or below this is left out of voiced hops.
constexpr float kSequencerGate = 0.05f;
// A voice whose hop level is at or below this is not synthesized at all.
constexpr float kSilentVoiceDb = -120.0f;

// The sequencer step 0..15 a hop plays (any other value reads as step 0).
inline int sequencerStepIndex(int32_t step)
{
    return step >= 0 && step < kSequencerSteps ? step : 0;
}

// Which groups the active voices sing in, and whether any of them is a type-2
// (PSOLA) voice: each flag is 1 or 0.
inline void countVoiceGroups(const EngineSettings* settings, int32_t* group0Used, int32_t* group1Used,
                             int32_t* anyPsolaVoice)
{
    int32_t group0 = 0;
    int32_t group1 = 0;
    int32_t psola = 0;
    const int count = activeVoiceCount(settings);
    for (int v = 0; v < count; ++v)
    {
        const VoiceSettings& voice = settings->voices[v];
        if (voice.resynthesisGroup == 0)
            group0 = 1;
        else if (voice.resynthesisGroup == 1)
            group1 = 1;
        if (voice.synthesisType == 2)
            psola = 1;
    }
    *group0Used = group0;
    *group1Used = group1;
    *anyPsolaVoice = psola;
}
