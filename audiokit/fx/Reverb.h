// Stereo room reverb. mix balances wet against dry (0 = dry only, 1 = wet
// only); width 0 gives a mono wet signal. Interleaved stereo, in place, no
// allocation in process.
#pragma once

#include <memory>

namespace audiokit
{
class Reverb
{
public:
    // The delay lines are sized for min(sampleRate, maxSampleRate).
    Reverb(double sampleRate, double maxSampleRate);
    ~Reverb();
    Reverb(const Reverb&) = delete;
    Reverb& operator=(const Reverb&) = delete;

    void setEnabled(bool enabled) noexcept;
    bool isEnabled() const noexcept;

    // All four are clamped to 0..1; non-finite values are ignored.
    void setMix(float mix) noexcept;
    void setRoomSize(float roomSize) noexcept;
    void setDamping(float damping) noexcept;
    void setWidth(float width) noexcept;

    float mix() const noexcept;
    float roomSize() const noexcept;
    float damping() const noexcept;
    float width() const noexcept;

    // Switched off and faded out: process leaves the signal as it is.
    bool isBypassed() const noexcept;

    void process(float* interleaved, int frames) noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};
} // namespace audiokit
