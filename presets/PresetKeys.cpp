/*
 * Builds the constant key tables the preset reader walks. Each PresetKey gives a JSON key name,
 * how its value is held, whether it must appear, its value when absent, and the byte offset of its
 * field in the record being filled. The constexpr helpers fill the PresetKey aggregate in member
 * order and leave at 0 or null what a kind does not use. Table order is read order, and later keys
 * depend on earlier ones: "numVoices" precedes "voices", "panningType" precedes the pan keys, and
 * "levelAdjustment" precedes the bus sections that add it.
 */
#include "presets/PresetKeys.h"

#include <cstddef>

#include "engine/EngineSettings.h"

namespace
{

constexpr float kDefaultDistortionPostGain = 0.15915494f; // 1 / (2 pi)

// readScalar never reads rule or mastering; readKeys acts on WhenPanning and VoiceCount, while
// readBus adds levelAdjustment and sets sendActive itself.
constexpr PresetKey scalar(const char* name, PresetKind kind, size_t offset, bool required, float whenAbsent,
                           PresetRule rule = PresetRule::None)
{
    return PresetKey { name, kind, rule, required, whenAbsent, offset, 0, 0, 0, 0, 0, MasteringSection::Compression,
                       nullptr };
}

// whenAbsent is 0 here but is never used, because readScalar refuses a document that lacks a
// required key before it would store the absent value.
constexpr PresetKey requiredInt(const char* name, size_t offset, PresetRule rule = PresetRule::None)
{
    return scalar(name, PresetKind::Int, offset, true, 0.0f, rule);
}

constexpr PresetKey optionalInt(const char* name, size_t offset, float whenAbsent)
{
    return scalar(name, PresetKind::Int, offset, false, whenAbsent);
}

constexpr PresetKey requiredReal(const char* name, size_t offset, PresetRule rule = PresetRule::None)
{
    return scalar(name, PresetKind::Real, offset, true, 0.0f, rule);
}

// Only busGain and stereoDelaySend pass a rule here. After all bus keys are read, readBus adds
// levelAdjustment to busGain, so an absent busGain with a levelAdjustment of -3 stores -3.
constexpr PresetKey optionalReal(const char* name, size_t offset, float whenAbsent,
                                 PresetRule rule = PresetRule::None)
{
    return scalar(name, PresetKind::Real, offset, false, whenAbsent, rule);
}

// minCount is what reqArray or optArray demand, and capacity is how many leading elements are
// filled; extra elements are ignored and missing ones leave their slots unchanged. written counts
// the slots held, one more than capacity for the copy rules. For "eq" a document must give
// kEqPoints values, and slot kEqPoints then takes element 0. For "panData" any length is accepted,
// and slot kPanPoints repeats slot kPanPoints - 1, which may still hold its reset value. Three
// "harmRatios" store a count of 3.
constexpr PresetKey array(const char* name, PresetKind kind, size_t offset, bool required, int32_t minCount,
                          int32_t capacity, int32_t written, PresetRule rule = PresetRule::None,
                          size_t countOffset = 0)
{
    return PresetKey { name, kind, rule, required, 0.0f, offset, minCount, capacity, written, countOffset, 0,
                       MasteringSection::Compression, nullptr };
}

// readVoices demands "voices" itself, while an absent bus or mastering section is accepted. For
// Bus, usedFlagOffset lands in countOffset as the group's used flag, which readBus clears when the
// section is absent.
constexpr PresetKey object(const char* name, PresetKind kind, size_t offset, const PresetTable* section,
                           size_t usedFlagOffset = 0, int32_t group = 0,
                           MasteringSection mastering = MasteringSection::Compression)
{
    return PresetKey { name, kind, PresetRule::None, false, 0.0f, offset, 0, 0, 0, usedFlagOffset, group, mastering,
                       section };
}

// Offsets are relative to the record the reader passes. A voice key indexes from its
// VoiceSettings, so GLOTTAL adds the nested glottal member's offset to reach GlottalSettings
// fields.
#define VOICE(field) offsetof(VoiceSettings, field)
#define GLOTTAL(field) (offsetof(VoiceSettings, glottal) + offsetof(GlottalSettings, field))
#define DOC(field) offsetof(EngineSettings, field)
#define BUS(field) offsetof(BusSettings, field)

// Read once for each of the first numVoices objects, into a voice already reset by
// settingsResetVoice. An absent optional key stores its whenAbsent value. The pan LFO keys are
// skipped when the panningType just read is 0 or less, and then keep their reset values.
// maxSinusoids passes through float, so 16777217 is stored as 16777216.
const PresetKey kVoiceKeyList[] = {
    requiredInt("synthesisType", VOICE(synthesisType)),
    optionalInt("glottalSynthType", GLOTTAL(glottalSynthType), -1.0f),
    optionalReal("continuous1DefaultValue", GLOTTAL(continuous1DefaultValue), 0.5f),
    optionalReal("glottalJitter", GLOTTAL(glottalJitter), 0.0f),
    optionalReal("glottalShimmer", GLOTTAL(glottalShimmer), 0.0f),
    optionalReal("rdWiggle", GLOTTAL(rdWiggle), 0.0f),
    optionalInt("lfoType", VOICE(lfoType), 0.0f),
    optionalReal("lfoFreq", VOICE(lfoFreq), 0.0f),
    optionalReal("lfoDepth", VOICE(lfoDepth), 0.0f),
    optionalReal("lfoOnsetTime", VOICE(lfoOnsetTime), 0.0f),
    optionalInt("useTonicScaleDegree", VOICE(useTonicScaleDegree), 0.0f),
    optionalInt("resynthesisGroup", VOICE(resynthesisGroup), 0.0f),
    requiredReal("unvoicedGainDb", VOICE(unvoicedGainDb)),
    requiredReal("hiPassNoiseGainDb", VOICE(hiPassNoiseGainDb)),
    scalar("maxSinusoids", PresetKind::IntViaFloat, VOICE(maxSinusoids), true, 0.0f),
    requiredReal("voiceAdjustmentDb", VOICE(voiceAdjustmentDb)),
    requiredInt("reverseGrain", VOICE(reverseGrain)),
    optionalInt("skipNoise", VOICE(skipNoise), 0.0f),
    requiredInt("vibratoStrategy", VOICE(vibratoStrategy)),
    requiredReal("vibratoAmplitude", VOICE(vibratoAmplitude)),
    requiredReal("vibratoFrequency", VOICE(vibratoFrequency)),
    requiredReal("vibratoAttackSec", VOICE(vibratoAttackSec)),
    requiredInt("frequencyStrategy", VOICE(frequencyStrategy)),
    requiredReal("stretchCoefficient", VOICE(stretchCoefficient)),
    // Absent: the reset ratios and their count stay. Written: the ratios the
    // count covers, so that the count comes back with them.
    array("harmRatios", PresetKind::Reals, VOICE(harmRatios), false, 0, kHarmRatioCount, kHarmRatioCount,
          PresetRule::CountsElements, VOICE(numHarmRatios)),
    optionalReal("noiseShiftAmountHz", VOICE(noiseShiftAmountHz), 0.0f),
    requiredInt("formantStrategy", VOICE(formantStrategy)),
    requiredReal("formantPivot", VOICE(formantPivot)),
    requiredReal("formantMul", VOICE(formantMul)),
    requiredReal("formantConstant", VOICE(formantConstant)),
    requiredInt("spectralEqType", VOICE(spectralEqType)),
    requiredReal("eqSpeed", VOICE(eqSpeed)),
    requiredReal("eqAmount", VOICE(eqAmount)),
    array("eq", PresetKind::Reals, VOICE(eq), true, kEqPoints, kEqPoints, kEqPoints + 1, PresetRule::CopyFirstAfter),
    requiredReal("evidenceThreshold", VOICE(evidenceThreshold)),
    requiredReal("clampFactor", VOICE(clampFactor)),
    requiredInt("panningType", VOICE(panningType)),
    requiredReal("panLfoSpeed", VOICE(panLfoSpeed), PresetRule::WhenPanning),
    requiredReal("panLfoAmount", VOICE(panLfoAmount), PresetRule::WhenPanning),
    array("panData", PresetKind::Reals, VOICE(panData), true, 0, kPanPoints, kPanPoints + 1,
          PresetRule::CopyLastAfter),
    array("harmonicEq", PresetKind::Reals, VOICE(harmonicEq), true, kHarmonicEqPoints, kHarmonicEqPoints,
          kHarmonicEqPoints),
    array("harmony", PresetKind::IntReals, VOICE(harmony), true, kHarmonySlots, kHarmonySlots, kHarmonySlots),
    array("sequencer", PresetKind::Reals, VOICE(sequencer), true, kSequencerSteps, kSequencerSteps,
          kSequencerSteps),
};

// Read only when "group1" or "group2" is present as an object. Without it, readBus zeroes the
// distortion, chopper and send switches and the used flag, and the other fields keep what
// settingsResetBus gave them.
const PresetKey kBusKeyList[] = {
    optionalReal("busGain", BUS(busGain), 0.0f, PresetRule::PlusLevel),
    requiredInt("distortionOn", BUS(distortionOn)),
    requiredReal("distortionMultiplier", BUS(distortionMultiplier)),
    optionalReal("distortionPostGain", BUS(distortionPostGain), kDefaultDistortionPostGain),
    requiredReal("gateAttackTime", BUS(gateAttackTime)),
    requiredReal("gateHoldTime", BUS(gateHoldTime)),
    requiredReal("gateReleaseTime", BUS(gateReleaseTime)),
    requiredInt("chopperOn", BUS(chopperOn)),
    array("gateSequencer", PresetKind::Ints, BUS(gateSequencer), true, 0, kGateSteps, kGateSteps),
    optionalReal("stereoDelaySend", BUS(stereoDelaySend), 0.0f, PresetRule::SendSwitch),
};

// Read only when the section's "preset_idx" lies outside the mastering table's rows, for example
// -1; an index inside them copies that whole row instead. "preset_idx" is read twice, once to
// choose and again here, so a section with its own values keeps the index as given.
const PresetKey kCompressionKeyList[] = {
    requiredInt("preset_idx", offsetof(CompressionSettings, preset_idx)),
    requiredInt("enabled", offsetof(CompressionSettings, enabled)),
    requiredReal("attack_sec", offsetof(CompressionSettings, attack_sec)),
    requiredReal("hp_cutoff", offsetof(CompressionSettings, hp_cutoff)),
    requiredReal("input_gain", offsetof(CompressionSettings, input_gain)),
    requiredReal("output_gain", offsetof(CompressionSettings, output_gain)),
    requiredReal("ratio", offsetof(CompressionSettings, ratio)),
    requiredReal("wet_dry", offsetof(CompressionSettings, wet_dry)),
    requiredReal("threshold_db", offsetof(CompressionSettings, threshold_db)),
    requiredReal("release", offsetof(CompressionSettings, release)),
};

// As with compression, only a section whose "preset_idx" names no row is read through this table.
const PresetKey kEqualiserKeyList[] = {
    requiredInt("preset_idx", offsetof(EqSettings, preset_idx)),
    requiredInt("enabled", offsetof(EqSettings, enabled)),
    requiredReal("band1_gain", offsetof(EqSettings, band1_gain)),
    requiredReal("band2_gain", offsetof(EqSettings, band2_gain)),
    requiredReal("band3_gain", offsetof(EqSettings, band3_gain)),
    requiredReal("band4_gain", offsetof(EqSettings, band4_gain)),
    requiredReal("band5_gain", offsetof(EqSettings, band5_gain)),
    requiredReal("band6_gain", offsetof(EqSettings, band6_gain)),
};

// Reverb sections make the same choice between a table row and their own values.
const PresetKey kReverbKeyList[] = {
    requiredInt("preset_idx", offsetof(ReverbSettings, preset_idx)),
    requiredInt("enabled", offsetof(ReverbSettings, enabled)),
    requiredReal("damp", offsetof(ReverbSettings, damp)),
    requiredReal("mix", offsetof(ReverbSettings, mix)),
    requiredReal("room_size", offsetof(ReverbSettings, room_size)),
    requiredReal("width", offsetof(ReverbSettings, width)),
};

// The count comes from the array's length, so adding a key needs no hand-kept count.
template <size_t N>
constexpr PresetTable tableOf(const PresetKey (&keys)[N])
{
    return PresetTable { keys, (int)N };
}

} // namespace

// These tables have external linkage and are named by the header; the document table's section
// keys point to them.
const PresetTable kVoiceKeys = tableOf(kVoiceKeyList);
const PresetTable kBusKeys = tableOf(kBusKeyList);
const PresetTable kCompressionKeys = tableOf(kCompressionKeyList);
const PresetTable kEqualiserKeys = tableOf(kEqualiserKeyList);
const PresetTable kReverbKeys = tableOf(kReverbKeyList);

namespace
{
// Walked by presetReadDocument on a copy of the settings. "numVoices" comes first, so a count
// outside 1 to kMaxVoices is refused before any voice is read. An absent "postVtfEq" zeroes every
// point, because ZeroFirst clears the array before the absence check. The voices come before the
// buses because readVoices sets the group used flags and readBus may then clear them.
const PresetKey kDocumentKeyList[] = {
    requiredInt("numVoices", DOC(numVoices), PresetRule::VoiceCount),
    optionalInt("engineVersion", DOC(engineVersion), 10.0f),
    optionalInt("presetSelectionIndex", DOC(presetSelectionIndex), -1.0f),
    // Out-of-table scale indices and tonics are stored as read; the engine
    // only acts on values inside its tables.
    optionalInt("suggestedScaleIdx", DOC(suggestedScaleIdx), -1.0f),
    requiredInt("tempo", DOC(tempo)),
    requiredInt("presetScaleLength", DOC(presetScaleLength)),
    optionalInt("tonicPitchClass", DOC(tonicPitchClass), -1.0f),
    // Newer than the rest: a document without them loads with the mastering
    // switch off and the current strength kept.
    optionalInt("masteringOn", DOC(masteringOn), 0.0f),
    optionalReal("correctionStrength", DOC(correctionStrength), -1.0f),
    optionalInt("midiMode", DOC(midiMode), -1.0f),
    optionalInt("lowLatency", DOC(lowLatency), -1.0f),
    optionalInt("bypass", DOC(bypass), -1.0f),
    optionalReal("nrThreshold", DOC(nrThreshold), 12.0f),
    optionalReal("nrRatio", DOC(nrRatio), 2.0f),
    optionalInt("vcoStrategy", DOC(vcoStrategy), 0.0f),
    optionalReal("levelAdjustment", DOC(levelAdjustment), 0.0f),
    optionalInt("vtfAlterationAlgo", DOC(vtfAlterationAlgo), 0.0f),
    optionalReal("vtfMultiplier", DOC(vtfMultiplier), 1.0f),
    optionalInt("usesVtfModel", DOC(usesVtfModel), 0.0f),
    optionalReal("maxNoiseJitter", DOC(maxNoiseJitter), 0.0f),
    optionalInt("usesArp", DOC(usesArp), 0.0f),
    optionalInt("usesPitchCorrection", DOC(usesPitchCorrection), 1.0f),
    array("postVtfEq", PresetKind::Reals, DOC(postVtfEq), false, kPostVtfEqPoints, kPostVtfEqPoints,
          kPostVtfEqPoints, PresetRule::ZeroFirst),
    object("voices", PresetKind::Voices, DOC(voices), &kVoiceKeys),
    requiredReal("wetDry", DOC(wetDry)),
    requiredReal("delayTimeRight", DOC(delayTimeRight)),
    requiredReal("delayFBRight", DOC(delayFBRight)),
    requiredReal("delayTimeLeft", DOC(delayTimeLeft)),
    requiredReal("delayFBLeft", DOC(delayFBLeft)),
    requiredReal("crossoverFB", DOC(crossoverFB)),
    object("group1", PresetKind::Bus, DOC(group1), &kBusKeys, DOC(group0Used), 0),
    object("group2", PresetKind::Bus, DOC(group2), &kBusKeys, DOC(group1Used), 1),
    object("mastering_compression", PresetKind::Mastering, DOC(compression), &kCompressionKeys, 0, 0,
           MasteringSection::Compression),
    object("mastering_eq", PresetKind::Mastering, DOC(eq), &kEqualiserKeys, 0, 0, MasteringSection::Equaliser),
    object("mastering_reverb", PresetKind::Mastering, DOC(reverb), &kReverbKeys, 0, 0, MasteringSection::Reverb),
};
} // namespace

// The top-level table presetReadDocument walks, with its EngineSettings copy as the record.
const PresetTable kDocumentKeys = tableOf(kDocumentKeyList);
