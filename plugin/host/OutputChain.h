// The output stage of one host block: the mastering chain (compressor,
// equaliser, reverb) and the limiter over an interleaved stereo copy of the
// engine's two channels, written back to them. The mastering switch decides
// whether the chain is heard; switching it while audio runs fades the chain
// in or out over kMasteringFadeSeconds.
#pragma once

#include <memory>
#include <vector>

#include "engine/EngineSettings.h"

class MasteringChain;
namespace audiokit
{
class Limiter;
}

class OutputChain
{
public:
    OutputChain();
    ~OutputChain();

    OutputChain(const OutputChain&) = delete;
    OutputChain& operator=(const OutputChain&) = delete;

    // Builds the chain, the limiter (switched on) and a work buffer for blocks
    // of up to maxBlock samples. Off the audio thread.
    void prepare(double sampleRate, int maxBlock);
    // Frees all of it. Off the audio thread.
    void release();
    bool isPrepared() const noexcept { return chain_ != nullptr; }

    // Runs a block of up to maxBlock samples in place: mastering, then the
    // limiter when limit is set. Skips the interleaved copy when neither would
    // change the samples. Never allocates.
    void process(float* left, float* right, int count, bool limit) noexcept;

    static constexpr float kMasteringFadeSeconds = 0.01f;
    // Follows the settings' mastering switch: on, the chain takes the
    // records; off, it is not heard and rests on the switched-off rows of
    // the mastering table. fade: over the next blocks, else at once.
    void followSwitch(const EngineSettings& settings, bool fade);
    // Push the settings' mastering records to the chain. Nothing happens
    // before prepare.
    void applyRecords(const EngineSettings& settings);

private:
    void applyBypass();
    // Mixes the engine's output (left, right) into the chain's (work) by the
    // fade's gain, stepping it toward its target.
    void fade(const float* left, const float* right, float* work, int count) noexcept;

    std::unique_ptr<MasteringChain> chain_;
    // How much of the chain's output is heard, where the switch takes it,
    // and the step per sample.
    float gain_ = 0.0f;
    float target_ = 0.0f;
    float fadeStep_ = 1.0f;
    std::unique_ptr<audiokit::Limiter> limiter_;
    std::vector<float> work_;
};
