#include "plugin/host/OutputChain.h"

#include "audiokit/dsp/AudioKitDsp.h"
#include "audiokit/fx/Limiter.h"
#include "mastering/MasteringChain.h"
#include "mastering/MasteringPresetTable.h"

OutputChain::OutputChain() = default;

OutputChain::~OutputChain() = default;

void OutputChain::prepare(double sampleRate, int maxBlock)
{
    chain_ = std::make_unique<MasteringChain>(sampleRate);
    work_.assign(static_cast<size_t>(2 * maxBlock), 0.0f);
    limiter_ = std::make_unique<audiokit::Limiter>(sampleRate);
    limiter_->setEnabled(true);
}

void OutputChain::release()
{
    work_.clear();
    work_.shrink_to_fit();
    chain_.reset();
    limiter_.reset();
}

void OutputChain::process(float* left, float* right, int count, bool limit) noexcept
{
    // Mastering bypassed and the limiter leaving this block as it is: no need
    // to interleave it for them.
    if (chain_->isBypassed() &&
        (!limit || (limiter_->leavesUntouched(left, count) && limiter_->leavesUntouched(right, count))))
        return;
    float* work = work_.data();
    akInterleave(left, right, work, count);
    chain_->process(work, count);
    if (limit)
        limiter_->process(work, count);
    akDeInterleave(work, left, right, count);
}

void OutputChain::applyRecords(const EngineSettings& settings)
{
    if (chain_ == nullptr)
        return;
    chain_->applyCompression(settings.compression);
    chain_->applyEqualiser(settings.eq);
    chain_->applyReverb(settings.reverb);
}

void OutputChain::applyBypass()
{
    if (chain_ == nullptr)
        return;
    chain_->applyCompression(kMasteringPresetTable.compression[0]);
    chain_->applyEqualiser(kMasteringPresetTable.eq[0]);
    chain_->applyReverb(kMasteringPresetTable.reverb[0]);
}
