#include "audiokit/fx/Compressor.h"

#include <algorithm>
#include <cmath>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/fx/FxVector.h"
#include "audiokit/fx/JuceDsp.h"
#include "audiokit/fx/SampleRate.h"
#include "audiokit/fx/SwitchRamp.h"

namespace audiokit
{
namespace
{
constexpr double kGainRampSeconds = 0.02;
constexpr float kMinGainDb = -96.0f;
constexpr float kMaxGainDb = 48.0f;
constexpr float kMinCutoffHz = 1.0f;

inline float dbToGain(float db) noexcept
{
    return std::pow(10.0f, db * 0.05f);
}

// The detector's high-pass: a state-variable filter in its topology-preserving
// form (resonance 1/sqrt 2), per channel. Coefficients and arithmetic are
// those of the framework's filter of that kind, so it gives the same samples.
struct DetectorHighPass
{
    float g = 0.0f, h = 0.0f, r2 = 0.0f;
    float s1[2] = {}, s2[2] = {};

    void setCutoff(double sampleRate, float hz) noexcept
    {
        const float resonance = static_cast<float>(1.0 / std::sqrt(2.0));
        g = static_cast<float>(std::tan(juce::MathConstants<double>::pi * hz / sampleRate));
        r2 = static_cast<float>(1.0 / resonance);
        h = static_cast<float>(1.0 / (1.0 + r2 * g + g * g));
    }
    // Both channels at once (lane 0 left, lane 1 right).
    Float2 process(Float2 x) noexcept
    {
        Float2 ls1 = {s1[0], s1[1]}, ls2 = {s2[0], s2[1]};
        const Float2 yHP = h * (x - ls1 * (g + r2) - ls2);
        const Float2 yBP = yHP * g + ls1;
        ls1 = yHP * g + yBP;
        const Float2 yLP = yBP * g + ls2;
        ls2 = yBP * g + yLP;
        s1[0] = ls1[0];
        s1[1] = ls1[1];
        s2[0] = ls2[0];
        s2[1] = ls2[1];
        return yHP;
    }
    void reset() noexcept { s1[0] = s1[1] = s2[0] = s2[1] = 0.0f; }
    void snapToZero() noexcept
    {
        for (float* v : {s1, s2})
            for (int c = 0; c < 2; ++c)
                juce::dsp::util::snapToZero(v[c]);
    }
};

// Peak envelope with separate attack and release time constants (a one-pole
// follower, the framework's ballistics filter in peak mode).
struct Envelope
{
    double expFactor = 0.0;
    float attack = 0.0f, release = 0.0f; // per-sample coefficients
    float level = 0.0f;

    float coefficient(float timeMs) const noexcept
    {
        return timeMs < 1.0e-3f ? 0.0f : static_cast<float>(std::exp(expFactor / timeMs));
    }
    float process(float x) noexcept
    {
        const float c = x > level ? attack : release;
        level = x + c * (level - x);
        return level;
    }
};
} // namespace

struct Compressor::State
{
    explicit State(double sr) : sampleRate(sr), fade(sr)
    {
        envelope.expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
        inputGain.reset(sampleRate, kGainRampSeconds);
        outputGain.reset(sampleRate, kGainRampSeconds);
        wetAmount.reset(sampleRate, kGainRampSeconds);
        applyCutoff();
        applyBallistics();
        applyThreshold();
        snapToTargets();
    }

    void applyCutoff() noexcept
    {
        const float maxHz = static_cast<float>(sampleRate * 0.45);
        detectorHighPass.setCutoff(sampleRate, std::clamp(hpCutoffHz, kMinCutoffHz, maxHz));
    }
    void applyBallistics() noexcept
    {
        envelope.attack = envelope.coefficient(attackSec * 1000.0f);
        envelope.release = envelope.coefficient(releaseSec * 1000.0f);
    }
    void applyThreshold() noexcept { thresholdLin = dbToGain(thresholdDb); }

    // Start from the set values with a clean detector (used when the effect
    // comes back on after being fully off, so stale state never resurfaces).
    void snapToTargets() noexcept
    {
        inputGain.setCurrentAndTargetValue(dbToGain(inputGainDb));
        outputGain.setCurrentAndTargetValue(dbToGain(outputGainDb));
        wetAmount.setCurrentAndTargetValue(wet);
        detectorHighPass.reset();
        envelope.level = 0.0f;
    }

    // One stretch of at most kChunk frames in two passes: the detector
    // (serial: filter and envelope) with the gain computer (the library's
    // pow) a few frames behind it, then the gains applied (element-wise).
    // Each frame gets the arithmetic of a single per-frame loop in the same
    // order, so the samples are the same; returns the smallest gain.
    AK_WIDER_VECTORS float processChunk(float* interleaved, int n, float exponent) noexcept
    {
        const bool steady = !inputGain.isSmoothing() && !outputGain.isSmoothing() && !wetAmount.isSmoothing();
        const float steadyIn = inputGain.getTargetValue();
        if (!steady)
            for (int i = 0; i < n; ++i)
            {
                inGains[i] = inputGain.getNextValue();
                outGains[i] = outputGain.getNextValue();
                wetAmounts[i] = wetAmount.getNextValue();
            }

        // Detector: the louder channel after the high-pass, then the envelope;
        // the gain computer over the envelope in place. The detector is one
        // long chain of dependent steps, so the gains of frames a few steps
        // back are computed in the same loop, in its idle time.
        DetectorHighPass hp = detectorHighPass;
        Envelope follower = envelope;
        const float threshold = thresholdLin;
        float minGain = 1.0f;
        const auto gainAt = [&](int i) {
            const float env = gains[i];
            float g = 1.0f;
            if (env > threshold)
            {
                g = std::pow(env / threshold, exponent);
                if (!std::isfinite(g))
                    g = 1.0f;
            }
            gains[i] = g;
            minGain = std::min(minGain, g);
        };
        constexpr int kLag = 4;
        const bool compress = exponent != 0.0f;
        for (int i = 0; i < n; ++i)
        {
            const float inGain = steady ? steadyIn : inGains[i];
            const Float2 x = load2(interleaved + 2 * i) * inGain;
            // Non-finite input must not poison the detector's state (x - x
            // is 0 for every finite x, NaN otherwise).
            const Float2 d = hp.process(x - x == 0.0f ? x : Float2{});
            gains[i] = follower.process(std::max(std::fabs(d[0]), std::fabs(d[1])));
            if (compress && i >= kLag)
                gainAt(i - kLag);
        }
        detectorHighPass = hp;
        envelope = follower;
        if (compress)
            for (int i = std::max(0, n - kLag); i < n; ++i)
                gainAt(i);
        else
            std::fill(gains, gains + n, 1.0f);

        // out = outGain * x * (1 + wet * (g - 1)), x = dry * inGain.
        if (steady && fade.settledOn())
        {
            const float steadyOut = outputGain.getTargetValue();
            const float steadyWet = wetAmount.getTargetValue();
            const Float4 inGain4 = {steadyIn, steadyIn, steadyIn, steadyIn};
            int i = 0;
            for (; i + 4 <= n; i += 4)
            {
                const Float4 g = load4(gains + i);
                const Float4 scale = steadyOut * (1.0f + steadyWet * (g - 1.0f));
                const Float4 lo = __builtin_shufflevector(scale, scale, 0, 0, 1, 1);
                const Float4 hi = __builtin_shufflevector(scale, scale, 2, 2, 3, 3);
                float* frame = interleaved + 2 * i;
                store4(frame, (load4(frame) * inGain4) * lo);
                store4(frame + 4, (load4(frame + 4) * inGain4) * hi);
            }
            for (; i < n; ++i)
            {
                const float scale = steadyOut * (1.0f + steadyWet * (gains[i] - 1.0f));
                interleaved[2 * i] = (interleaved[2 * i] * steadyIn) * scale;
                interleaved[2 * i + 1] = (interleaved[2 * i + 1] * steadyIn) * scale;
            }
            return minGain;
        }
        const float steadyOut = outputGain.getTargetValue();
        const float steadyWet = wetAmount.getTargetValue();
        for (int i = 0; i < n; ++i)
        {
            const float inGain = steady ? steadyIn : inGains[i];
            const float outGain = steady ? steadyOut : outGains[i];
            const float wetNow = steady ? steadyWet : wetAmounts[i];
            const float scale = outGain * (1.0f + wetNow * (gains[i] - 1.0f));
            const float w = fade.next();
            float* frame = interleaved + 2 * i;
            const float dryL = frame[0], dryR = frame[1];
            frame[0] = crossfade(dryL, (dryL * inGain) * scale, w);
            frame[1] = crossfade(dryR, (dryR * inGain) * scale, w);
        }
        return minGain;
    }

    static constexpr int kChunk = 256;

    double sampleRate;
    SwitchRamp fade;
    DetectorHighPass detectorHighPass;
    Envelope envelope;
    juce::LinearSmoothedValue<float> inputGain, outputGain, wetAmount;

    float inputGainDb = 0.0f;
    float outputGainDb = 0.0f;
    float wet = 1.0f;
    float attackSec = 0.01f;
    float releaseSec = 0.1f;
    float ratio = 1.0f;
    float thresholdDb = 0.0f;
    float hpCutoffHz = kMinCutoffHz;
    float thresholdLin = 1.0f;
    float lastReductionDb = 0.0f;

    // Per-frame values of one chunk: the envelope, then the gain; the
    // smoothed gains and wet amount while they glide.
    float gains[kChunk] = {};
    float inGains[kChunk] = {};
    float outGains[kChunk] = {};
    float wetAmounts[kChunk] = {};
};

Compressor::Compressor(double sampleRate)
    : state_(std::make_unique<State>(usableSampleRate(sampleRate)))
{
}

Compressor::~Compressor() = default;

void Compressor::setEnabled(bool enabled) noexcept { state_->fade.set(enabled); }
bool Compressor::isEnabled() const noexcept { return state_->fade.isOn(); }

void Compressor::setInputGainDb(float db) noexcept
{
    if (!std::isfinite(db))
        return;
    state_->inputGainDb = std::clamp(db, kMinGainDb, kMaxGainDb);
    state_->inputGain.setTargetValue(dbToGain(state_->inputGainDb));
}

void Compressor::setOutputGainDb(float db) noexcept
{
    if (!std::isfinite(db))
        return;
    state_->outputGainDb = std::clamp(db, kMinGainDb, kMaxGainDb);
    state_->outputGain.setTargetValue(dbToGain(state_->outputGainDb));
}

void Compressor::setWet(float wet) noexcept
{
    if (!std::isfinite(wet))
        return;
    state_->wet = std::clamp(wet, 0.0f, 1.0f);
    state_->wetAmount.setTargetValue(state_->wet);
}

void Compressor::setAttackSec(float seconds) noexcept
{
    if (!std::isfinite(seconds))
        return;
    state_->attackSec = std::max(0.0f, seconds);
    state_->applyBallistics();
}

void Compressor::setReleaseSec(float seconds) noexcept
{
    if (!std::isfinite(seconds))
        return;
    state_->releaseSec = std::max(0.0f, seconds);
    state_->applyBallistics();
}

void Compressor::setRatio(float ratio) noexcept
{
    if (!std::isfinite(ratio))
        return;
    state_->ratio = std::max(1.0f, ratio);
}

void Compressor::setThresholdDb(float db) noexcept
{
    if (!std::isfinite(db))
        return;
    state_->thresholdDb = std::clamp(db, -120.0f, kMaxGainDb);
    state_->applyThreshold();
}

void Compressor::setHpCutoffHz(float hz) noexcept
{
    if (!std::isfinite(hz))
        return;
    state_->hpCutoffHz = std::clamp(hz, kMinCutoffHz, static_cast<float>(state_->sampleRate * 0.45));
    state_->applyCutoff();
}

float Compressor::inputGainDb() const noexcept { return state_->inputGainDb; }
float Compressor::outputGainDb() const noexcept { return state_->outputGainDb; }
float Compressor::wet() const noexcept { return state_->wet; }
float Compressor::attackSec() const noexcept { return state_->attackSec; }
float Compressor::releaseSec() const noexcept { return state_->releaseSec; }
float Compressor::ratio() const noexcept { return state_->ratio; }
float Compressor::thresholdDb() const noexcept { return state_->thresholdDb; }
float Compressor::hpCutoffHz() const noexcept { return state_->hpCutoffHz; }
float Compressor::gainReductionDb() const noexcept { return state_->lastReductionDb; }
bool Compressor::isBypassed() const noexcept { return state_->fade.settledOff() && state_->lastReductionDb == 0.0f; }

void Compressor::process(float* interleaved, int frames) noexcept
{
    if (interleaved == nullptr || frames <= 0)
        return;

    State& s = *state_;
    if (s.fade.settledOff())
    {
        s.lastReductionDb = 0.0f;
        return;
    }
    if (s.fade.atZero())
        s.snapToTargets();

    // Gain computer: above the threshold, g = (env / threshold)^(1/ratio - 1),
    // that is (threshold - level) * (1 - 1/ratio) in dB.
    const float exponent = 1.0f / s.ratio - 1.0f;
    float minGain = 1.0f;
    for (int start = 0; start < frames; start += State::kChunk)
        minGain = std::min(minGain, s.processChunk(interleaved + 2 * start, std::min(State::kChunk, frames - start), exponent));

    // The detector's state is flushed at the end of every block.
    s.detectorHighPass.snapToZero();
    juce::dsp::util::snapToZero(s.envelope.level);
    s.lastReductionDb = 20.0f * std::log10(std::max(minGain, 1.0e-6f));
}
} // namespace audiokit
