/*
 * Owns the mastering chain, the limiter and the interleave buffer; prepare builds them and must
 * come before process, which uses them unchecked. Each block is interleaved into work_, run
 * through the chain, crossfaded with the engine's output while the switch fades, limited, then
 * written back. followSwitch sets the gain target. fade steps gain_ per sample and, once it is
 * out, parks the chain on row 0 of each mastering table.
 */
#include "plugin/host/OutputChain.h"

#include <algorithm>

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
    // The chain starts unheard until followSwitch sets a target.
    gain_ = target_ = 0.0f;
    // At 48000 Hz the step is 1/480, so a full fade lasts 480 samples.
    fadeStep_ = static_cast<float>(1.0 / (kMasteringFadeSeconds * sampleRate));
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
    const bool fading = gain_ != target_;
    // Switched off and faded out, the chain is not heard (nor run).
    const bool chainOff = !fading && target_ == 0.0f;
    // Mastering bypassed and the limiter leaving this block as it is: no need
    // to interleave it for them.
    if (!fading && (chainOff || chain_->isBypassed()) &&
        (!limit || (limiter_->leavesUntouched(left, count) && limiter_->leavesUntouched(right, count))))
        return;
    float* work = work_.data();
    akInterleave(left, right, work, count);
    if (!chainOff)
        chain_->process(work, count);
    if (fading)
        fade(left, right, work, count);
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

void OutputChain::followSwitch(const EngineSettings& settings, bool fade)
{
    if (chain_ == nullptr)
        return;
    target_ = settings.masteringOn != 0 ? 1.0f : 0.0f;
    if (target_ == 1.0f)
        applyRecords(settings);
    if (fade)
        return;
    gain_ = target_;
    // Off without a fade, the switched-off rows apply at once. Off with a fade, the records stay
    // until fade brings the gain to 0.
    if (target_ == 0.0f)
        applyBypass();
}

void OutputChain::fade(const float* left, const float* right, float* work, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        gain_ = target_ > gain_ ? std::min(target_, gain_ + fadeStep_) : std::max(target_, gain_ - fadeStep_);
        float* frame = work + 2 * i;
        // Gain 0 keeps the engine's sample and 1 keeps the chain's. At 0.25, with 0.4 in and 0.8
        // out of the chain, the frame becomes 0.5.
        frame[0] = left[i] + gain_ * (frame[0] - left[i]);
        frame[1] = right[i] + gain_ * (frame[1] - right[i]);
    }
    // Faded out: the chain rests on its switched-off rows.
    if (gain_ == 0.0f && target_ == 0.0f)
        applyBypass();
}

void OutputChain::applyBypass()
{
    if (chain_ == nullptr)
        return;
    chain_->applyCompression(kMasteringPresetTable.compression[0]);
    chain_->applyEqualiser(kMasteringPresetTable.eq[0]);
    chain_->applyReverb(kMasteringPresetTable.reverb[0]);
}
