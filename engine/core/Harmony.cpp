#include "engine/core/Harmony.h"

#include <cmath>

#include "engine/core/PitchCorrector.h"

namespace
{
// Adds or subtracts 0.5 and truncates toward zero; stays in float so that a
// document's out-of-range step count cannot overflow an integer conversion.
float roundHalfAway(float x)
{
    return std::trunc(x >= 0.0f ? x + 0.5f : x - 0.5f);
}
} // namespace

void rescaleVoiceMaps(EngineSettings* settings, int newLength)
{
    if (settings->presetScaleLength <= 0)
        return;
    const float length = (float)newLength;
    const float presetLength = (float)settings->presetScaleLength;
    const int count = activeVoiceCount(settings);
    for (int v = 0; v < count; ++v)
    {
        VoiceSettings& voice = settings->voices[v];
        for (int j = 0; j < kHarmonySlots; ++j)
            voice.voiceMap[j] = roundHalfAway(voice.harmony[j] * length / presetLength);
    }
}
