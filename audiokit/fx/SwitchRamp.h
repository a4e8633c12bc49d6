// On/off switch with a short linear crossfade between the dry input and the
// processed signal, so that switching an effect never clicks. Once the fade
// has settled at "off" the effect must leave its input untouched.
#pragma once

#include <algorithm>

namespace audiokit
{
class SwitchRamp
{
public:
    static constexpr double kFadeSeconds = 0.01;

    explicit SwitchRamp(double sampleRate) noexcept
        : step_(static_cast<float>(1.0 / std::max(1.0, kFadeSeconds * sampleRate)))
    {
    }

    void set(bool on) noexcept { on_ = on; }
    bool isOn() const noexcept { return on_; }

    // Off and fully faded out: the effect is exactly transparent.
    bool settledOff() const noexcept { return !on_ && level_ == 0.0f; }
    // On and fully faded in: the processed signal passes alone.
    bool settledOn() const noexcept { return on_ && level_ == 1.0f; }

    // Fully faded out (whatever the switch says now).
    bool atZero() const noexcept { return level_ == 0.0f; }

    // Processed-signal weight for the next frame.
    float next() noexcept
    {
        level_ = on_ ? std::min(1.0f, level_ + step_) : std::max(0.0f, level_ - step_);
        return level_;
    }

private:
    float step_;
    float level_ = 0.0f;
    bool on_ = false;
};

// out = dry + w * (wet - dry), exact at both ends of the fade.
inline float crossfade(float dry, float wet, float w) noexcept
{
    if (w >= 1.0f)
        return wet;
    if (w <= 0.0f)
        return dry;
    return dry + w * (wet - dry);
}
} // namespace audiokit
