// Stereo-linked feed-forward compressor. The detector takes the louder channel
// after a high-pass filter, follows it with attack/release ballistics and
// reduces gain above the threshold by the ratio. Interleaved stereo, in place,
// no allocation in process.
//
// Signal path: x = input * inputGain; out = outputGain * x * (1 + wet * (g - 1)),
// with g the gain computer's reduction, so wet 0 gives input * inputGain * outputGain.
#pragma once

#include <memory>

namespace audiokit
{
class Compressor
{
public:
    explicit Compressor(double sampleRate);
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    void setEnabled(bool enabled) noexcept;
    bool isEnabled() const noexcept;

    // Values out of range are clamped; non-finite values are ignored.
    void setInputGainDb(float db) noexcept;
    void setOutputGainDb(float db) noexcept;
    void setWet(float wet) noexcept;             // 0..1
    void setAttackSec(float seconds) noexcept;   // >= 0
    void setReleaseSec(float seconds) noexcept;  // >= 0
    void setRatio(float ratio) noexcept;         // >= 1 (1 = no compression)
    void setThresholdDb(float db) noexcept;
    void setHpCutoffHz(float hz) noexcept;       // detector high-pass, 1 Hz .. 0.45 x sample rate

    float inputGainDb() const noexcept;
    float outputGainDb() const noexcept;
    float wet() const noexcept;
    float attackSec() const noexcept;
    float releaseSec() const noexcept;
    float ratio() const noexcept;
    float thresholdDb() const noexcept;
    float hpCutoffHz() const noexcept;

    // Largest gain reduction of the last processed block, in dB (0 or negative).
    float gainReductionDb() const noexcept;

    // Switched off, faded out and its meter at rest: process leaves the
    // signal and the state exactly as they are.
    bool isBypassed() const noexcept;

    void process(float* interleaved, int frames) noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};
} // namespace audiokit
