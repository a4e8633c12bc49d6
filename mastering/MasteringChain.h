// The mastering chain after the engine: compressor, six-band equaliser and
// reverb, processing interleaved stereo in place. Each effect switched off is
// exactly transparent. Framework side (juce_dsp, through the audiokit adapter).
#pragma once

#include <memory>

#include "engine/EngineSettings.h"

namespace audiokit
{
class Compressor;
class NBandEq;
class Reverb;
class Limiter;
} // namespace audiokit

class MasteringChain
{
public:
    // Band centres of the equaliser, in Hz.
    static constexpr int kBandCount = 6;
    static const float kBandHz[kBandCount];

    explicit MasteringChain(double sampleRate);
    ~MasteringChain();

    MasteringChain(const MasteringChain&) = delete;
    MasteringChain& operator=(const MasteringChain&) = delete;

    void applyCompression(const CompressionSettings& settings);
    void applyEqualiser(const EqSettings& settings);
    void applyReverb(const ReverbSettings& settings);

    // Compressor, then equaliser, then reverb, in place. No allocation.
    void process(float* interleaved, int frames) noexcept;

    // Every effect switched off and faded out: process changes nothing.
    bool isBypassed() const noexcept;

    audiokit::Compressor& compressor() noexcept { return *compressor_; }
    audiokit::NBandEq& equaliser() noexcept { return *equaliser_; }
    audiokit::Reverb& reverb() noexcept { return *reverb_; }

private:
    std::unique_ptr<audiokit::Compressor> compressor_;
    std::unique_ptr<audiokit::NBandEq> equaliser_;
    std::unique_ptr<audiokit::Reverb> reverb_;
};
