#include "plugin/BypassPath.h"

#include <algorithm>

void BypassPath::prepare(double sampleRate, int latency, int maxBlock, int largestLatency)
{
    latency_ = std::max(0, latency);
    maxBlock_ = std::max(1, maxBlock);
    // Room for the delay and the block written ahead of it.
    capacity_ = std::max(latency_, largestLatency) + maxBlock_;
    left_.assign(static_cast<size_t>(capacity_), 0.0f);
    right_.assign(static_cast<size_t>(capacity_), 0.0f);
    blockStart_ = 0;
    writeAt_ = 0;
    gain_ = 0.0f;
    oldWeight_ = 0.0f;
    oldLatency_ = latency_;
    const double fadeSamples = sampleRate > 0.0 ? sampleRate * kFadeSeconds : 1.0;
    step_ = static_cast<float>(1.0 / std::max(1.0, fadeSamples));
}

void BypassPath::setLatency(int latency) noexcept
{
    latency = std::max(0, std::min(latency, capacity_ - maxBlock_));
    if (latency == latency_)
        return;
    // The dry signal heard fades from the old delay to the new one.
    oldLatency_ = latency_;
    oldWeight_ = 1.0f;
    latency_ = latency;
}

void BypassPath::pushDry(const float* left, const float* right, int n) noexcept
{
    if (capacity_ == 0 || n <= 0)
        return;
    n = std::min(n, capacity_ - latency_);
    blockStart_ = writeAt_;
    for (int i = 0; i < n; ++i)
    {
        left_[static_cast<size_t>(writeAt_)] = left[i];
        right_[static_cast<size_t>(writeAt_)] = right[i];
        if (++writeAt_ == capacity_)
            writeAt_ = 0;
    }
}

void BypassPath::mix(float* left, float* right, int n, bool bypassed) noexcept
{
    const float target = bypassed ? 1.0f : 0.0f;
    if (capacity_ == 0 || n <= 0 || (gain_ == 0.0f && target == 0.0f))
    {
        // Nothing dry is heard: a new delay needs no fade.
        oldWeight_ = 0.0f;
        return;
    }
    n = std::min(n, capacity_ - std::max(latency_, oldLatency_));
    int at = (blockStart_ - latency_ + capacity_) % capacity_;
    int oldAt = (blockStart_ - oldLatency_ + capacity_) % capacity_;
    for (int i = 0; i < n; ++i)
    {
        if (gain_ != target)
            gain_ = bypassed ? std::min(1.0f, gain_ + step_) : std::max(0.0f, gain_ - step_);
        float dryLeft = left_[static_cast<size_t>(at)];
        float dryRight = right_[static_cast<size_t>(at)];
        if (oldWeight_ > 0.0f)
        {
            // A new latency while the dry signal is heard: crossfade the two
            // delays instead of jumping between them.
            oldWeight_ = std::max(0.0f, oldWeight_ - step_);
            dryLeft += (left_[static_cast<size_t>(oldAt)] - dryLeft) * oldWeight_;
            dryRight += (right_[static_cast<size_t>(oldAt)] - dryRight) * oldWeight_;
        }
        // Fully bypassed, the dry sample passes exactly.
        left[i] = left[i] * (1.0f - gain_) + dryLeft * gain_;
        right[i] = right[i] * (1.0f - gain_) + dryRight * gain_;
        if (++at == capacity_)
            at = 0;
        if (++oldAt == capacity_)
            oldAt = 0;
    }
}
