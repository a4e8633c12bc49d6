/*
 * Wraps three audio-kit effects into a fixed compressor, equaliser and reverb chain that works in
 * place on interleaved stereo. Each apply method copies one settings record's fields onto the
 * matching effect. process always feeds the buffer through all three, in that order. isBypassed is
 * true only when all three effects report bypassed.
 */
#include "mastering/MasteringChain.h"

#include "audiokit/fx/Compressor.h"
#include "audiokit/fx/NBandEq.h"
#include "audiokit/fx/Reverb.h"

const float MasteringChain::kBandHz[MasteringChain::kBandCount] = {100.0f, 400.0f, 850.0f, 1500.0f, 3000.0f, 9000.0f};

namespace
{
constexpr double kReverbMaxSampleRate = 96000.0;

// The equaliser takes a zero-terminated list of band centres.
struct BandList
{
    // One slot longer than the band count, so the list can end with its terminating 0.
    float hz[MasteringChain::kBandCount + 1];
};

BandList bandList()
{
    BandList list{};
    for (int i = 0; i < MasteringChain::kBandCount; ++i)
        list.hz[i] = MasteringChain::kBandHz[i];
    // With six bands, hz[0..5] hold the centres and hz[6] holds the terminating 0.
    list.hz[MasteringChain::kBandCount] = 0.0f;
    return list;
}
} // namespace

MasteringChain::MasteringChain(double sampleRate)
    : compressor_(std::make_unique<audiokit::Compressor>(sampleRate)),
      equaliser_(std::make_unique<audiokit::NBandEq>(sampleRate, bandList().hz)),
      reverb_(std::make_unique<audiokit::Reverb>(sampleRate, kReverbMaxSampleRate))
{
}

MasteringChain::~MasteringChain() = default;

void MasteringChain::applyCompression(const CompressionSettings& settings)
{
    audiokit::Compressor& c = *compressor_;
    c.setEnabled(settings.enabled != 0);
    c.setInputGainDb(settings.input_gain);
    c.setOutputGainDb(settings.output_gain);
    c.setWet(settings.wet_dry);
    c.setAttackSec(settings.attack_sec);
    c.setReleaseSec(settings.release);
    c.setRatio(settings.ratio);
    c.setThresholdDb(settings.threshold_db);
    c.setHpCutoffHz(settings.hp_cutoff);
}

void MasteringChain::applyEqualiser(const EqSettings& settings)
{
    audiokit::NBandEq& eq = *equaliser_;
    eq.setEnabled(settings.enabled != 0);
    const float gains[kBandCount] = {settings.band1_gain, settings.band2_gain, settings.band3_gain,
                                     settings.band4_gain, settings.band5_gain, settings.band6_gain};
    // The loop stops at the smaller of kBandCount and the equaliser's reported band count. Gains
    // beyond what the equaliser has are left unused.
    for (int band = 0; band < kBandCount && band < eq.numberOfBands(); ++band)
        eq.setBandGainDb(band, gains[band]);
}

void MasteringChain::applyReverb(const ReverbSettings& settings)
{
    audiokit::Reverb& r = *reverb_;
    r.setEnabled(settings.enabled != 0);
    r.setMix(settings.mix);
    r.setRoomSize(settings.room_size);
    r.setWidth(settings.width);
    r.setDamping(settings.damp);
}

bool MasteringChain::isBypassed() const noexcept
{
    return compressor_->isBypassed() && equaliser_->isBypassed() && reverb_->isBypassed();
}

void MasteringChain::process(float* interleaved, int frames) noexcept
{
    // All three always run; each one's switch acts inside it.
    compressor_->process(interleaved, frames);
    equaliser_->process(interleaved, frames);
    reverb_->process(interleaved, frames);
}
