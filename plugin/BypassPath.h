// The bypass: the dry input delayed by the plug-in's reported latency, so a
// bypassed track stays in time with the rest of the mix, crossfaded with the
// processed output over kFadeSeconds each way. The engine keeps running while
// bypassed; this only chooses what leaves the plug-in.
#pragma once

#include <vector>

class BypassPath
{
public:
    static constexpr float kFadeSeconds = 0.01f;

    // Sizes the delay for latency samples (or up to largestLatency, for
    // setLatency) and blocks of up to maxBlock, and starts un-bypassed with
    // silence in the delay. Not on the audio thread.
    void prepare(double sampleRate, int latency, int maxBlock, int largestLatency = 0);
    // Audio thread, before a block: the delay follows a new reported latency
    // (held within what prepare sized it for), crossfading from the old
    // delay over kFadeSeconds while the dry signal is heard.
    void setLatency(int latency) noexcept;

    // Audio thread, once per block of n <= maxBlock samples: keep the block's
    // dry input before the engine overwrites it (right may equal left).
    void pushDry(const float* left, const float* right, int n) noexcept;
    // Then mix the same block's delayed dry input into the processed output,
    // moving toward bypassed or back. Leaves the output untouched while fully
    // un-bypassed.
    void mix(float* left, float* right, int n, bool bypassed) noexcept;

    int latency() const noexcept { return latency_; }
    // 0 processed, 1 dry, in between while fading.
    float dryGain() const noexcept { return gain_; }

private:
    std::vector<float> left_;
    std::vector<float> right_;
    int capacity_ = 0;
    int maxBlock_ = 0;
    int latency_ = 0;
    // Where the block last pushed starts, and where the next one goes.
    int blockStart_ = 0;
    int writeAt_ = 0;
    float gain_ = 0.0f;
    float step_ = 1.0f;
    // After a latency change: the delay before it, and how much of the dry
    // signal still comes from it (1 down to 0 over kFadeSeconds).
    int oldLatency_ = 0;
    float oldWeight_ = 0.0f;
};
