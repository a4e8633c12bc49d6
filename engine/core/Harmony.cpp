#include "engine/core/Harmony.h"

#include <cmath>

#include "engine/core/PitchCorrector.h"

namespace
{
// Adds or subtracts 0.5 and truncates toward zero; stays in float so that a
// document's out-of-range step count cannot overflow an integer conversion.
float roundByAddingHalf(float x)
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
            voice.voiceMap[j] = roundByAddingHalf(voice.harmony[j] * length / presetLength);
    }
}

void setVoiceMapEntry(VoiceSettings* voice, int degree, float steps, int presetScaleLength, int currentLength)
{
    if (voice == nullptr || degree < 0 || degree >= kHarmonySlots)
        return;
    voice->voiceMap[degree] = steps;
    // Without a current scale there is no unit to convert from.
    if (currentLength <= 0)
        return;
    voice->harmony[degree] = roundByAddingHalf((float)presetScaleLength / (float)currentLength * steps);
}

namespace
{
// A table index outside 0..127 reads as note 0.
float noteAt(const PitchCorrector* c, float index)
{
    if (!(index >= 0.0f && index < (float)kNoteTableSize))
        return 0.0f;
    return c->noteTable[(int)index];
}
} // namespace

float harmonyInterval(const PitchCorrector* c, const VoiceSettings* voice, int degree)
{
    const int length = c->scaleLength;
    if (length <= 0)
        return 0.0f;
    int sung = degree < length - 1 ? degree : length - 1;
    if (sung < 0)
        sung = 0;
    const int ref = voice->useTonicScaleDegree ? 0 : sung;
    // Measured four octaves above the table's first note, far from both ends,
    // so the interval does not depend on the sung octave.
    const int base = 4 * length + ref;
    // Truncation toward zero, kept in float so any step count is safe.
    const float index = std::trunc((float)base + voice->voiceMap[ref]);
    return noteAt(c, index) - c->noteTable[base];
}
