#include "presets/StateDocument.h"

#include <nlohmann/json.hpp>

namespace
{

using json = nlohmann::json;

// Reals are widened from single precision, so a held 0.9f is written as
// 0.8999999761581421 and reads back to the same float.
json real(float value)
{
    return json(static_cast<double>(value));
}

json reals(const float* values, int count)
{
    json array = json::array();
    for (int k = 0; k < count; ++k)
        array.push_back(real(values[k]));
    return array;
}

json voiceObject(const VoiceSettings& v)
{
    json o = json::object();
    o["synthesisType"] = v.synthesisType;
    o["resynthesisGroup"] = v.resynthesisGroup;
    o["maxSinusoids"] = v.maxSinusoids;
    o["reverseGrain"] = v.reverseGrain;
    o["skipNoise"] = v.skipNoise;
    o["vibratoStrategy"] = v.vibratoStrategy;
    o["frequencyStrategy"] = v.frequencyStrategy;
    o["formantStrategy"] = v.formantStrategy;
    o["spectralEqType"] = v.spectralEqType;
    o["panningType"] = v.panningType;

    o["unvoicedGainDb"] = real(v.unvoicedGainDb);
    o["hiPassNoiseGainDb"] = real(v.hiPassNoiseGainDb);
    o["voiceAdjustmentDb"] = real(v.voiceAdjustmentDb);
    o["vibratoAmplitude"] = real(v.vibratoAmplitude);
    o["vibratoFrequency"] = real(v.vibratoFrequency);
    o["vibratoAttackSec"] = real(v.vibratoAttackSec);
    o["stretchCoefficient"] = real(v.stretchCoefficient);
    o["noiseShiftAmountHz"] = real(v.noiseShiftAmountHz);
    o["formantPivot"] = real(v.formantPivot);
    o["formantMul"] = real(v.formantMul);
    o["formantConstant"] = real(v.formantConstant);
    o["eqSpeed"] = real(v.eqSpeed);
    o["eqAmount"] = real(v.eqAmount);
    o["evidenceThreshold"] = real(v.evidenceThreshold);
    o["clampFactor"] = real(v.clampFactor);
    o["panLfoSpeed"] = real(v.panLfoSpeed);
    o["panLfoAmount"] = real(v.panLfoAmount);

    // All 32 ratio slots, whatever the count; "eq" and "panData" with their
    // copy slot; "harmony" in degrees of the scale selected now.
    o["harmRatios"] = reals(v.harmRatios, kHarmRatioCount);
    o["eq"] = reals(v.eq, kEqPoints + 1);
    o["panData"] = reals(v.panData, kPanPoints + 1);
    o["harmonicEq"] = reals(v.harmonicEq, kHarmonicEqPoints);
    o["harmony"] = reals(v.voiceMap, kHarmonySlots);
    o["sequencer"] = reals(v.sequencer, kSequencerSteps);
    return o;
}

// The held bus gain includes "levelAdjustment", which reading adds again:
// the document carries the gain without it so that saving and reloading
// leaves the gain where it was.
json busObject(const BusSettings& b, float levelAdjustment)
{
    json o = json::object();
    o["busGain"] = real(b.busGain - levelAdjustment);
    o["distortionOn"] = b.distortionOn;
    o["chopperOn"] = b.chopperOn;
    o["distortionMultiplier"] = real(b.distortionMultiplier);
    o["distortionPostGain"] = real(b.distortionPostGain);
    o["gateAttackTime"] = real(b.gateAttackTime);
    o["gateHoldTime"] = real(b.gateHoldTime);
    o["gateReleaseTime"] = real(b.gateReleaseTime);
    o["stereoDelaySend"] = real(b.stereoDelaySend);
    json gate = json::array();
    for (int k = 0; k < kGateSteps; ++k)
        gate.push_back(b.gateSequencer[k]);
    o["gateSequencer"] = gate;
    return o;
}

json compressionObject(const CompressionSettings& c)
{
    json o = json::object();
    o["enabled"] = c.enabled;
    o["preset_idx"] = c.preset_idx;
    o["attack_sec"] = real(c.attack_sec);
    o["hp_cutoff"] = real(c.hp_cutoff);
    o["input_gain"] = real(c.input_gain);
    o["output_gain"] = real(c.output_gain);
    o["ratio"] = real(c.ratio);
    o["wet_dry"] = real(c.wet_dry);
    o["threshold_db"] = real(c.threshold_db);
    o["release"] = real(c.release);
    return o;
}

json eqObject(const EqSettings& e)
{
    json o = json::object();
    o["enabled"] = e.enabled;
    o["preset_idx"] = e.preset_idx;
    o["band1_gain"] = real(e.band1_gain);
    o["band2_gain"] = real(e.band2_gain);
    o["band3_gain"] = real(e.band3_gain);
    o["band4_gain"] = real(e.band4_gain);
    o["band5_gain"] = real(e.band5_gain);
    o["band6_gain"] = real(e.band6_gain);
    return o;
}

json reverbObject(const ReverbSettings& r)
{
    json o = json::object();
    o["enabled"] = r.enabled;
    o["preset_idx"] = r.preset_idx;
    o["damp"] = real(r.damp);
    o["mix"] = real(r.mix);
    o["room_size"] = real(r.room_size);
    o["width"] = real(r.width);
    return o;
}

} // namespace

std::string stateDocumentWrite(const EngineSettings& s, int key, int scaleIndex, int scaleLength)
{
    json doc = json::object();
    doc["presetSelectionIndex"] = s.presetSelectionIndex;
    doc["numVoices"] = s.numVoices;
    doc["tonicPitchClass"] = key;
    doc["suggestedScaleIdx"] = scaleIndex;
    doc["presetScaleLength"] = scaleLength;
    doc["nrThreshold"] = real(s.nrThreshold);
    doc["nrRatio"] = real(s.nrRatio);
    doc["vcoStrategy"] = s.vcoStrategy;
    doc["levelAdjustment"] = real(s.levelAdjustment);
    doc["tempo"] = s.tempo;
    doc["engineVersion"] = s.engineVersion;
    doc["wetDry"] = real(s.wetDry);
    doc["delayTimeRight"] = real(s.delayTimeRight);
    doc["delayFBRight"] = real(s.delayFBRight);
    doc["delayTimeLeft"] = real(s.delayTimeLeft);
    doc["delayFBLeft"] = real(s.delayFBLeft);
    doc["crossoverFB"] = real(s.crossoverFB);

    // Only the active voices; never more than the eight records hold.
    json voices = json::array();
    const int count = s.numVoices < kMaxVoices ? s.numVoices : kMaxVoices;
    for (int v = 0; v < count; ++v)
        voices.push_back(voiceObject(s.voices[v]));
    doc["voices"] = voices;

    // A bus is saved when its group is marked used or an active voice sings
    // in it. The marks are only recounted once audio has run, so a state
    // saved before playback would otherwise drop the buses and come back
    // with their gains and effects reset.
    int32_t voiceInGroup0 = 0, voiceInGroup1 = 0, anyPsola = 0;
    countVoiceGroups(&s, &voiceInGroup0, &voiceInGroup1, &anyPsola);
    if (s.group0Used != 0 || voiceInGroup0 != 0)
        doc["group1"] = busObject(s.group1, s.levelAdjustment);
    if (s.group1Used != 0 || voiceInGroup1 != 0)
        doc["group2"] = busObject(s.group2, s.levelAdjustment);

    doc["mastering_compression"] = compressionObject(s.compression);
    doc["mastering_eq"] = eqObject(s.eq);
    doc["mastering_reverb"] = reverbObject(s.reverb);

    // Non-finite reals are written as null (and read back as 0) rather
    // than as text no JSON reader accepts.
    return doc.dump();
}
