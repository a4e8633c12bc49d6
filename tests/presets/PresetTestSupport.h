// Helpers shared by the preset tests: a complete minimal document to mutate,
// and reading of JSON text through cJSON into a settings record.
#pragma once

#include <cjson/cJSON.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/EngineSettings.h"
#include "engine/SettingsDefaults.h"
#include "engine/tables/MasteringPresetTable.h"
#include "presets/PresetReader.h"

namespace presettest
{

using json = nlohmann::json;

// A voice object carrying every required key, with values distinct from the
// reset values so that a read is visible.
inline json voiceObject()
{
    json v = json::object();
    v["synthesisType"] = 0;
    v["unvoicedGainDb"] = -6.0;
    v["hiPassNoiseGainDb"] = -9.0;
    v["maxSinusoids"] = 100;
    v["voiceAdjustmentDb"] = -1.5;
    v["reverseGrain"] = 0;
    v["vibratoStrategy"] = 1;
    v["vibratoAmplitude"] = 0.25;
    v["vibratoFrequency"] = 5.5;
    v["vibratoAttackSec"] = 0.4;
    v["frequencyStrategy"] = 0;
    v["stretchCoefficient"] = 1.0;
    v["formantStrategy"] = 0;
    v["formantPivot"] = 0.0;
    v["formantMul"] = 1.0;
    v["formantConstant"] = 0.0;
    v["spectralEqType"] = 0;
    v["eqSpeed"] = 0.0;
    v["eqAmount"] = 0.0;
    json eq = json::array();
    for (int k = 0; k < kEqPoints; ++k)
        eq.push_back(-0.25 * k);
    v["eq"] = eq;
    v["evidenceThreshold"] = 2.0;
    v["clampFactor"] = 0.75;
    v["panningType"] = 0;
    v["panLfoSpeed"] = 0.0;
    v["panLfoAmount"] = 0.0;
    v["panData"] = json::array({0.3});
    v["harmonicEq"] = json(std::vector<double>(kHarmonicEqPoints, -1.0));
    v["harmony"] = json(std::vector<int>(kHarmonySlots, 2));
    v["sequencer"] = json(std::vector<double>(kSequencerSteps, 0.5));
    return v;
}

inline json busObject()
{
    json b = json::object();
    b["distortionOn"] = 0;
    b["distortionMultiplier"] = 0.5;
    b["distortionPostGain"] = 0.636;
    b["gateAttackTime"] = 0.2;
    b["gateHoldTime"] = 0.3;
    b["gateReleaseTime"] = 0.4;
    b["chopperOn"] = 0;
    b["gateSequencer"] = json(std::vector<int>(kGateSteps, 1));
    b["stereoDelaySend"] = 0.0;
    return b;
}

// A complete document of numVoices voices, no bus or mastering sections.
inline json document(int numVoices = 1)
{
    json d = json::object();
    d["numVoices"] = numVoices;
    d["tempo"] = 100;
    d["presetScaleLength"] = 7;
    d["wetDry"] = 0.1;
    d["delayTimeRight"] = 0.5;
    d["delayFBRight"] = 0.3;
    d["delayTimeLeft"] = 0.6;
    d["delayFBLeft"] = 0.2;
    d["crossoverFB"] = 0.1;
    json voices = json::array();
    for (int v = 0; v < numVoices; ++v)
        voices.push_back(voiceObject());
    d["voices"] = voices;
    return d;
}

inline EngineSettings initialSettings()
{
    EngineSettings s;
    settingsInitial(&s, &kMasteringPresetTable);
    return s;
}

// Parses text and reads it into s; the error text goes to *error.
inline int readText(const std::string& text, EngineSettings* s, std::string* error = nullptr)
{
    cJSON* doc = cJSON_ParseWithLength(text.data(), text.size());
    if (doc == nullptr)
        return -2;
    char buffer[256];
    const int result = presetReadDocument(doc, s, &kMasteringPresetTable, buffer, sizeof buffer);
    cJSON_Delete(doc);
    if (error != nullptr)
        *error = buffer;
    return result;
}

inline int readJson(const json& doc, EngineSettings* s, std::string* error = nullptr)
{
    return readText(doc.dump(), s, error);
}

inline bool sameBytes(const EngineSettings& a, const EngineSettings& b)
{
    return std::memcmp(&a, &b, sizeof(EngineSettings)) == 0;
}

} // namespace presettest
