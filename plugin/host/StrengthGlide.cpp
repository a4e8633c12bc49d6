/*
 * Slews the engine's global strength toward a target: prepare sets the per-sample rate, setNow
 * jumps straight there, and step moves one bounded slice.
 */
#include "plugin/host/StrengthGlide.h"

#include <algorithm>

namespace
{
// While gliding, a step every 32 samples keeps each step small.
constexpr int kGlideSlice = 32;
} // namespace

void StrengthGlide::prepare(const VoiceEngine* engine, double sampleRate) noexcept
{
    target_ = engineGetGlobalStrength(engine);
    // At 48000 Hz this is 1 / (0.02 * 48000), about 0.00104 per sample; a sample rate of 0 or
    // below gives 1.0 per sample.
    stepPerSample_ = sampleRate > 0.0 ? static_cast<float>(1.0 / (kGlideSeconds * sampleRate)) : 1.0f;
}

void StrengthGlide::setNow(VoiceEngine* engine, float strength) noexcept
{
    engineSetGlobalStrength(engine, strength);
    target_ = strength;
}

int StrengthGlide::step(VoiceEngine* engine, int samples) noexcept
{
    const float current = engineGetGlobalStrength(engine);
    if (current == target_)
        return samples;
    const int count = std::min(samples, kGlideSlice);
    const float most = stepPerSample_ * static_cast<float>(count);
    // Clamping the target into reach lands on it exactly once it is within most, which is about
    // 0.0333 for a 32-sample slice at 48000 Hz.
    engineSetGlobalStrength(engine, std::clamp(target_, current - most, current + most));
    return count;
}
