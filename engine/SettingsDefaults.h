// Reset and initial values of the settings records.
#pragma once

#include "engine/EngineSettings.h"
#include "engine/tables/MasteringPresetTable.h"

// The reset a document read starts with, for one voice. Fields without a
// reset value keep theirs (the number of harmonic ratios among them).
void settingsResetVoice(VoiceSettings* voice);
// The reset of one bus record ("distortionOn" and "stereoDelaySend" keep
// their values).
void settingsResetBus(BusSettings* bus);
// The settings of a freshly created engine, before any document. The engine
// then selects the first scale and key C, sets the global strength, derives
// the voices' strengths and applies the settings.
void settingsInitial(EngineSettings* settings, const MasteringPresetTable* table);
// 1 when neither bus sends to the stereo delay: bus 1 sends when group 0 is
// used and its send reaches the threshold, bus 2 likewise with group 1.
int32_t settingsNoDelaySend(const EngineSettings* settings);
