// The output stage of one host block: the mastering chain (compressor,
// equaliser, reverb) and the limiter over an interleaved stereo copy of the
// engine's two channels, written back to them.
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

    // Push the settings' mastering records, or the bypass presets of the
    // mastering table, to the chain. Nothing happens before prepare.
    void applyRecords(const EngineSettings& settings);
    void applyBypass();

private:
    std::unique_ptr<MasteringChain> chain_;
    std::unique_ptr<audiokit::Limiter> limiter_;
    std::vector<float> work_;
};
