// The correction strength on its way to an automation target: the engine's
// strength moves toward it by at most the full range per kGlideSeconds, in
// short slices of the block, so that automation at any rate makes no step in
// the sound. Audio thread (or a thread holding the engine while no audio
// runs); never allocates.
#pragma once

#include "engine/Engine.h"

class StrengthGlide
{
public:
    static constexpr float kGlideSeconds = 0.02f;

    // For a new engine: no glide under way.
    void prepare(const VoiceEngine* engine, double sampleRate) noexcept;
    // A strength set outright (the editor, a document): no glide.
    void setNow(VoiceEngine* engine, float strength) noexcept;
    // Automation: glide to strength from where the engine is.
    void setTarget(float strength) noexcept { target_ = strength; }
    float target() const noexcept { return target_; }

    // Before samples of a block: steps the engine's strength toward the
    // target and returns how many samples to process before the next step
    // (all of them when not gliding).
    int step(VoiceEngine* engine, int samples) noexcept;

private:
    float target_ = 0.0f;
    float stepPerSample_ = 1.0f;
};
