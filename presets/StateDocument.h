// Writes the plug-in state document: the current settings as compact JSON
// with sorted keys, carrying every key the preset reader reads (both walk the
// tables of presets/PresetKeys.h). Free of any framework (nlohmann::json).
#pragma once

#include <string>

#include "engine/EngineSettings.h"

// key: the current key's pitch class; scaleIndex and scaleLength: the scale
// currently selected in the engine; strength: the current correction strength
// (-1 writes the document without one: reading it keeps the strength).
std::string stateDocumentWrite(const EngineSettings& settings, int key, int scaleIndex, int scaleLength,
                               float strength = -1.0f);
