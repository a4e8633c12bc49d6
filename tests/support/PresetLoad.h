// Loads a preset into a test's engine the way the engine host does: read
// into a copy of the live settings, committed when the read succeeds.
#pragma once

#include <string>

#include "engine/Engine.h"
#include "presets/PresetLoading.h"

// 0, or the reader's result (-2 for text, -1 for a file).
inline int loadPresetText(VoiceEngine* engine, const std::string& text)
{
    EngineSettings scratch = *engineGetSettingsConst(engine);
    const int rc = presetReadText(text.data(), text.size(), &scratch);
    if (rc == 0)
        engineCommitSettings(engine, &scratch);
    return rc;
}

inline int loadPresetFile(VoiceEngine* engine, const std::string& path)
{
    EngineSettings scratch = *engineGetSettingsConst(engine);
    const int rc = presetReadFile(path.c_str(), &scratch);
    if (rc == 0)
        engineCommitSettings(engine, &scratch);
    return rc;
}
