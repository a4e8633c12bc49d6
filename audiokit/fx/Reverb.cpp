#include "audiokit/fx/Reverb.h"

#include <algorithm>
#include <cmath>

#include "audiokit/dsp/AudioKitDsp.h"
#include "audiokit/fx/JuceDsp.h"
#include "audiokit/fx/SampleRate.h"
#include "audiokit/fx/SwitchRamp.h"

namespace audiokit
{
namespace
{
constexpr int kChunk = 256;

// juce::Reverb scales its wet level by 3 and its dry level by 2; these undo
// that so that mix m gives exactly (1 - m) dry and m wet.
constexpr float kWetScale = 1.0f / 3.0f;
constexpr float kDryScale = 0.5f;

inline bool setUnit(float& field, float value) noexcept
{
    if (!std::isfinite(value))
        return false;
    field = std::clamp(value, 0.0f, 1.0f);
    return true;
}
} // namespace

struct Reverb::State
{
    State(double sr, double maxSr) : fade(sr)
    {
        const double rate = (std::isfinite(maxSr) && maxSr > 0.0) ? std::min(sr, maxSr) : sr;
        // Parameters first: setting the rate snaps the reverb's internal
        // gain smoothing to them.
        apply();
        reverb.setSampleRate(rate);
    }

    void apply() noexcept
    {
        juce::Reverb::Parameters p;
        p.roomSize = roomSize;
        p.damping = damping;
        p.wetLevel = mix * kWetScale;
        p.dryLevel = (1.0f - mix) * kDryScale;
        p.width = width;
        p.freezeMode = 0.0f;
        reverb.setParameters(p);
    }

    SwitchRamp fade;
    juce::Reverb reverb;
    float mix = 0.0f;
    float roomSize = 0.5f;
    float damping = 0.5f;
    float width = 1.0f;
    float left[kChunk] = {};
    float right[kChunk] = {};
};

Reverb::Reverb(double sampleRate, double maxSampleRate)
    : state_(std::make_unique<State>(usableSampleRate(sampleRate),
                                     maxSampleRate))
{
}

Reverb::~Reverb() = default;

void Reverb::setEnabled(bool enabled) noexcept { state_->fade.set(enabled); }
bool Reverb::isEnabled() const noexcept { return state_->fade.isOn(); }

void Reverb::setMix(float mix) noexcept
{
    if (setUnit(state_->mix, mix))
        state_->apply();
}

void Reverb::setRoomSize(float roomSize) noexcept
{
    if (setUnit(state_->roomSize, roomSize))
        state_->apply();
}

void Reverb::setDamping(float damping) noexcept
{
    if (setUnit(state_->damping, damping))
        state_->apply();
}

void Reverb::setWidth(float width) noexcept
{
    if (setUnit(state_->width, width))
        state_->apply();
}

float Reverb::mix() const noexcept { return state_->mix; }
float Reverb::roomSize() const noexcept { return state_->roomSize; }
float Reverb::damping() const noexcept { return state_->damping; }
float Reverb::width() const noexcept { return state_->width; }

void Reverb::process(float* interleaved, int frames) noexcept
{
    if (interleaved == nullptr || frames <= 0)
        return;

    State& s = *state_;
    if (s.fade.settledOff())
        return;

    // Back on after being fully off: the old tail must not resurface.
    if (s.fade.atZero())
        s.reverb.reset();

    for (int start = 0; start < frames; start += kChunk)
    {
        const int n = std::min(kChunk, frames - start);
        float* block = interleaved + 2 * start;

        akDeInterleave(block, s.left, s.right, n);
        s.reverb.processStereo(s.left, s.right, n);

        bool finite = true;
        if (s.fade.settledOn())
        {
            for (int i = 0; i < n; ++i)
            {
                block[2 * i] = s.left[i];
                block[2 * i + 1] = s.right[i];
                finite = finite && std::isfinite(s.left[i]) && std::isfinite(s.right[i]);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float w = s.fade.next();
                block[2 * i] = crossfade(block[2 * i], s.left[i], w);
                block[2 * i + 1] = crossfade(block[2 * i + 1], s.right[i], w);
                finite = finite && std::isfinite(s.left[i]) && std::isfinite(s.right[i]);
            }
        }
        // A non-finite sample would circulate in the delay lines for good.
        if (!finite)
            s.reverb.reset();
    }
}
} // namespace audiokit
