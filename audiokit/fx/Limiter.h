// Output limiter: transparent below 0 dBFS, holds peaks at or below it. No
// make-up gain. Processes interleaved stereo in place without allocating.
//
// The gain follows the peak of each stereo frame with an instant attack (no
// look-ahead, so no latency) and releases smoothly back to exactly 1.
// Non-finite input samples are written as 0 and never reach the gain state.
#pragma once

#include <memory>

namespace audiokit
{
class Limiter
{
public:
    static constexpr float kCeiling = 1.0f;          // 0 dBFS
    static constexpr double kReleaseSeconds = 0.08;

    explicit Limiter(double sampleRate);
    ~Limiter();
    Limiter(const Limiter&) = delete;
    Limiter& operator=(const Limiter&) = delete;

    void setEnabled(bool enabled) noexcept;
    bool isEnabled() const noexcept;
    void process(float* interleaved, int frames) noexcept;

    // True when process would leave these samples (of either layout) and the
    // limiter's state exactly as they are: at rest, and off or every sample a
    // number within the ceiling.
    bool leavesUntouched(const float* samples, int count) const noexcept;

    // Current gain (1 = no reduction), for meters.
    float currentGain() const noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};
} // namespace audiokit
