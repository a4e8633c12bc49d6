#include "audiokit/fx/NBandEq.h"

#include <algorithm>
#include <cmath>

#include "audiokit/fx/FxVector.h"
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

// Transposed direct form II state of one band, both channels.
struct BandState
{
    float lv1[2] = {};
    float lv2[2] = {};
    void reset() noexcept { *this = BandState{}; }
};

// One peaking band over n frames of interleaved stereo, from src to dst (may
// be the same). Per channel the arithmetic is the framework's second-order
// filter, so the samples are the same; the two channels run side by side.
void runBand(const float* coefficients, BandState& state, const float* src, float* dst, int n) noexcept
{
    const auto both = [](float x) { return Vec2{x, x}; };
    const Vec2 b0 = both(coefficients[0]), b1 = both(coefficients[1]), b2 = both(coefficients[2]);
    const Vec2 a1 = both(coefficients[3]), a2 = both(coefficients[4]);
    Vec2 lv1 = {state.lv1[0], state.lv1[1]};
    Vec2 lv2 = {state.lv2[0], state.lv2[1]};
    for (int i = 0; i < n; ++i)
    {
        const Vec2 input = load2(src + 2 * i);
        const Vec2 output = (input * b0) + lv1;
        store2(dst + 2 * i, output);
        lv1 = (input * b1) - (output * a1) + lv2;
        lv2 = (input * b2) - (output * a2);
    }
    // Flushed at the end of every run, as the framework filter does.
    for (int c = 0; c < 2; ++c)
    {
        float v1 = lv1[c], v2 = lv2[c];
        juce::dsp::util::snapToZero(v1);
        juce::dsp::util::snapToZero(v2);
        state.lv1[c] = v1;
        state.lv2[c] = v2;
    }
}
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
            bands[b].reset();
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
    BandState bands[kMaxBands];
    float wet[2 * kSubBlock] = {};
};

NBandEq::NBandEq(double sampleRate, const float* frequencies)
    : state_(std::make_unique<State>(usableSampleRate(sampleRate),
                                     frequencies))
{
}

NBandEq::~NBandEq() = default;

void NBandEq::setEnabled(bool enabled) noexcept { state_->fade.set(enabled); }
bool NBandEq::isEnabled() const noexcept { return state_->fade.isOn(); }
bool NBandEq::isBypassed() const noexcept { return state_->fade.settledOff(); }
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
            s.bands[b].reset();
        }
    }

    for (int start = 0; start < frames; start += kSubBlock)
    {
        const int n = std::min(kSubBlock, frames - start);
        float* block = interleaved + 2 * start;

        for (int b = 0; b < s.bandCount; ++b)
            s.glide(b, s.glideStep);

        // Faded in: filter in place. Fading: filter into wet, keep the dry.
        const bool inPlace = s.fade.settledOn();
        float* out = inPlace ? block : s.wet;
        const float* in = block;
        for (int b = 0; b < s.bandCount; ++b)
        {
            // A flat band is skipped: it leaves the signal exactly as it was.
            if (s.currentDb[b] == 0.0f)
                continue;
            runBand(s.coefficients[b]->getRawCoefficients(), s.bands[b], in, out, n);
            in = out;
        }
        if (in != out)
            std::copy(in, in + 2 * n, out);

        // A non-finite sample would stay in the recursive filters for good:
        // clear them so the band recovers on the next sub-block.
        if (!allFinite(out, 2 * n))
            for (int b = 0; b < s.bandCount; ++b)
                s.bands[b].reset();

        if (!inPlace)
        {
            for (int i = 0; i < n; ++i)
            {
                const float w = s.fade.next();
                block[2 * i] = crossfade(block[2 * i], s.wet[2 * i], w);
                block[2 * i + 1] = crossfade(block[2 * i + 1], s.wet[2 * i + 1], w);
            }
        }
    }
}
} // namespace audiokit
