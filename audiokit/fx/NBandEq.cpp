#include "audiokit/fx/NBandEq.h"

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
// Frames between coefficient updates while a gain glides.
constexpr int kSubBlock = 32;
// Glide speed of a band gain, in dB per second (24 dB in 24 ms).
constexpr double kGlideDbPerSecond = 1000.0;
constexpr float kMinGainDb = -48.0f;
constexpr float kMaxGainDb = 24.0f;

using Coefficients = juce::dsp::IIR::Coefficients<float>;
using Filter = juce::dsp::IIR::Filter<float>;
} // namespace

struct NBandEq::State
{
    State(double sr, const float* frequencies) : sampleRate(sr), fade(sr)
    {
        glideStep = static_cast<float>(kGlideDbPerSecond * kSubBlock / sampleRate);
        const float maxHz = static_cast<float>(sampleRate * 0.45);
        for (int b = 0; frequencies != nullptr && b < kMaxBands && frequencies[b] > 0.0f; ++b)
        {
            hz[b] = std::min(frequencies[b], maxHz);
            coefficients[b] = Coefficients::makePeakFilter(sampleRate, hz[b], kQ, 1.0f);
            for (auto& filter : filters[b])
            {
                filter.coefficients = coefficients[b];
                filter.reset();
            }
            bandCount = b + 1;
        }
    }

    void setCoefficients(int b) noexcept
    {
        // Assigning into the existing object reuses its storage.
        *coefficients[b] = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter(
            sampleRate, hz[b], kQ, juce::Decibels::decibelsToGain(currentDb[b], -1000.0f));
    }

    // Moves band b's gain one step towards its target. A band that leaves
    // 0 dB starts from a clean filter state.
    void glide(int b, float step) noexcept
    {
        if (currentDb[b] == targetDb[b])
            return;
        if (currentDb[b] == 0.0f)
            for (auto& filter : filters[b])
                filter.reset();
        const float diff = targetDb[b] - currentDb[b];
        currentDb[b] = std::fabs(diff) <= step ? targetDb[b] : currentDb[b] + std::copysign(step, diff);
        setCoefficients(b);
    }

    double sampleRate;
    SwitchRamp fade;
    int bandCount = 0;
    float glideStep = 0.0f;
    float hz[kMaxBands] = {};
    float targetDb[kMaxBands] = {};
    float currentDb[kMaxBands] = {};
    Coefficients::Ptr coefficients[kMaxBands];
    Filter filters[kMaxBands][2];
    float left[kSubBlock] = {};
    float right[kSubBlock] = {};
};

NBandEq::NBandEq(double sampleRate, const float* frequencies)
    : state_(std::make_unique<State>(usableSampleRate(sampleRate),
                                     frequencies))
{
}

NBandEq::~NBandEq() = default;

void NBandEq::setEnabled(bool enabled) noexcept { state_->fade.set(enabled); }
bool NBandEq::isEnabled() const noexcept { return state_->fade.isOn(); }
int NBandEq::numberOfBands() const noexcept { return state_->bandCount; }

float NBandEq::bandFrequencyHz(int band) const noexcept
{
    return (band >= 0 && band < state_->bandCount) ? state_->hz[band] : 0.0f;
}

void NBandEq::setBandGainDb(int band, float db) noexcept
{
    if (band < 0 || band >= state_->bandCount || !std::isfinite(db))
        return;
    state_->targetDb[band] = std::clamp(db, kMinGainDb, kMaxGainDb);
}

float NBandEq::bandGainDb(int band) const noexcept
{
    return (band >= 0 && band < state_->bandCount) ? state_->targetDb[band] : 0.0f;
}

void NBandEq::process(float* interleaved, int frames) noexcept
{
    if (interleaved == nullptr || frames <= 0)
        return;

    State& s = *state_;
    if (s.fade.settledOff())
        return;

    // Back on after being fully off: start at the set gains from clean state.
    if (s.fade.atZero())
    {
        for (int b = 0; b < s.bandCount; ++b)
        {
            s.currentDb[b] = s.targetDb[b];
            s.setCoefficients(b);
            for (auto& filter : s.filters[b])
                filter.reset();
        }
    }

    for (int start = 0; start < frames; start += kSubBlock)
    {
        const int n = std::min(kSubBlock, frames - start);
        float* block = interleaved + 2 * start;

        for (int b = 0; b < s.bandCount; ++b)
            s.glide(b, s.glideStep);

        akDeInterleave(block, s.left, s.right, n);

        float* channels[2] = {s.left, s.right};
        for (int b = 0; b < s.bandCount; ++b)
        {
            if (s.currentDb[b] == 0.0f)
                continue;
            for (int c = 0; c < 2; ++c)
            {
                juce::dsp::AudioBlock<float> mono(channels + c, 1, static_cast<size_t>(n));
                s.filters[b][c].process(juce::dsp::ProcessContextReplacing<float>(mono));
            }
        }

        // A non-finite sample would stay in the recursive filters for good:
        // clear them so the band recovers on the next sub-block.
        bool finite = true;
        for (int i = 0; i < n; ++i)
            finite = finite && std::isfinite(s.left[i]) && std::isfinite(s.right[i]);
        if (!finite)
            for (int b = 0; b < s.bandCount; ++b)
                for (auto& filter : s.filters[b])
                    filter.reset();

        if (s.fade.settledOn())
            akInterleave(s.left, s.right, block, n);
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float w = s.fade.next();
                block[2 * i] = crossfade(block[2 * i], s.left[i], w);
                block[2 * i + 1] = crossfade(block[2 * i + 1], s.right[i], w);
            }
        }
    }
}
} // namespace audiokit
