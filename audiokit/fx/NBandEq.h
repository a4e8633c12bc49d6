// Equaliser of peaking bands (Q 1) at fixed centre frequencies, one gain per
// band in dB. A band at 0 dB is skipped entirely. Gain changes glide over a
// few milliseconds. Interleaved stereo, in place, no allocation in process.
#pragma once

#include <memory>

namespace audiokit
{
class NBandEq
{
public:
    static constexpr int kMaxBands = 16;
    static constexpr float kQ = 1.0f;

    // frequencies: zero-terminated list of band centres in Hz (at most
    // kMaxBands are used; centres are kept below the Nyquist frequency).
    NBandEq(double sampleRate, const float* frequencies);
    ~NBandEq();
    NBandEq(const NBandEq&) = delete;
    NBandEq& operator=(const NBandEq&) = delete;

    void setEnabled(bool enabled) noexcept;
    bool isEnabled() const noexcept;

    int numberOfBands() const noexcept;
    float bandFrequencyHz(int band) const noexcept;   // band 0 .. numberOfBands() - 1
    // Gains are clamped to -48..+24 dB; out-of-range bands and non-finite values are ignored.
    void setBandGainDb(int band, float db) noexcept;
    float bandGainDb(int band) const noexcept;

    // Switched off and faded out: process leaves the signal as it is.
    bool isBypassed() const noexcept;

    void process(float* interleaved, int frames) noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};
} // namespace audiokit
