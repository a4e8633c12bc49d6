// Output limiter: transparent below 0 dBFS, holds peaks at or below it. No
// make-up gain. Processes interleaved stereo in place without allocating.
#pragma once

namespace audiokit
{
class Limiter
{
public:
    explicit Limiter(double sampleRate);
    ~Limiter();
    Limiter(const Limiter&) = delete;
    Limiter& operator=(const Limiter&) = delete;

    void setEnabled(bool enabled) noexcept;
    bool isEnabled() const noexcept;
    void process(float* interleaved, int frames) noexcept;

private:
    struct State;
    State* state_;
};
} // namespace audiokit
