#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "audiokit/fx/Compressor.h"
#include "audiokit/fx/Limiter.h"
#include "audiokit/fx/NBandEq.h"
#include "audiokit/fx/Reverb.h"
#include "mastering/MasteringChain.h"
#include "mastering/MasteringPresetTable.h"
#include "tests/mastering/TestSignals.h"

using namespace testsig;

namespace
{
const MasteringPresetTable& table = kMasteringPresetTable;

void applyRows(MasteringChain& chain, int compression, int eq, int reverb)
{
    chain.applyCompression(table.compression[compression]);
    chain.applyEqualiser(table.eq[eq]);
    chain.applyReverb(table.reverb[reverb]);
}
} // namespace

// The rows an engine starts with, then bypass (rows 0).
TEST(MasteringChain, DefaultRowsThenBypass)
{
    MasteringChain chain(kRate);
    applyRows(chain, kDefaultCompressionRow, kDefaultEqRow, kDefaultReverbRow);

    EXPECT_TRUE(chain.compressor().isEnabled());
    EXPECT_FLOAT_EQ(chain.compressor().ratio(), 1.5f);
    EXPECT_FLOAT_EQ(chain.compressor().thresholdDb(), -19.0f);
    EXPECT_FLOAT_EQ(chain.compressor().outputGainDb(), 2.0f);

    EXPECT_TRUE(chain.equaliser().isEnabled());
    const float midScoop[] = {0.0f, -2.0f, -4.0f, -2.0f, 0.0f, 0.0f};
    ASSERT_EQ(chain.equaliser().numberOfBands(), MasteringChain::kBandCount);
    for (int b = 0; b < MasteringChain::kBandCount; ++b)
    {
        EXPECT_FLOAT_EQ(chain.equaliser().bandFrequencyHz(b), MasteringChain::kBandHz[b]);
        EXPECT_FLOAT_EQ(chain.equaliser().bandGainDb(b), midScoop[b]) << "band " << b;
    }

    EXPECT_TRUE(chain.reverb().isEnabled());
    EXPECT_FLOAT_EQ(chain.reverb().mix(), 0.05f);
    EXPECT_FLOAT_EQ(chain.reverb().roomSize(), 0.62f);
    EXPECT_FLOAT_EQ(chain.reverb().damping(), 0.8f);
    EXPECT_FLOAT_EQ(chain.reverb().width(), 0.4f);

    // Running, the compressor reducing the gain: not bypassed (the host
    // skips a bypassed chain), also while the switch-off fades run.
    auto loud = noise(0.9f, 4096, 5u);
    chain.process(loud.data(), 4096);
    EXPECT_FALSE(chain.isBypassed());
    applyRows(chain, 0, 0, 0);
    EXPECT_FALSE(chain.compressor().isEnabled());
    EXPECT_FALSE(chain.equaliser().isEnabled());
    EXPECT_FALSE(chain.reverb().isEnabled());
    EXPECT_FALSE(chain.isBypassed());
    chain.process(loud.data(), 64);
    EXPECT_FALSE(chain.isBypassed()) << "still fading out";

    // Once the switch-off fades have run, the chain is exactly transparent,
    // and says so.
    auto settle = noise(0.5f, static_cast<int>(kRate) / 2);
    inBlocks(settle, 512, [&](float* b, int n) { chain.process(b, n); });
    EXPECT_TRUE(chain.isBypassed());
    EXPECT_EQ(chain.compressor().gainReductionDb(), 0.0f);
    const auto input = noise(0.5f, 4096, 77u);
    auto out = input;
    inBlocks(out, 512, [&](float* b, int n) { chain.process(b, n); });
    EXPECT_EQ(out, input);

    // One effect back on is enough to need the chain again.
    chain.applyReverb(table.reverb[2]);
    EXPECT_FALSE(chain.isBypassed());
}

TEST(MasteringChain, ReverbRowFour)
{
    MasteringChain chain(kRate);
    chain.applyReverb(table.reverb[4]);
    EXPECT_FLOAT_EQ(chain.reverb().width(), 0.2f);
    EXPECT_FLOAT_EQ(chain.reverb().roomSize(), 0.65f);
}

// Every field of a hand-edited record reaches its own parameter: distinct
// values expose a swapped assignment.
TEST(MasteringChain, OwnValuesReachTheirParameters)
{
    MasteringChain chain(kRate);
    const CompressionSettings c{6, 1, 1.5f, -2.5f, 0.75f, 0.03f, 0.4f, 2.5f, -21.0f, 150.0f};
    chain.applyCompression(c);
    audiokit::Compressor& comp = chain.compressor();
    EXPECT_TRUE(comp.isEnabled());
    EXPECT_FLOAT_EQ(comp.inputGainDb(), 1.5f);
    EXPECT_FLOAT_EQ(comp.outputGainDb(), -2.5f);
    EXPECT_FLOAT_EQ(comp.wet(), 0.75f);
    EXPECT_FLOAT_EQ(comp.attackSec(), 0.03f);
    EXPECT_FLOAT_EQ(comp.releaseSec(), 0.4f);
    EXPECT_FLOAT_EQ(comp.ratio(), 2.5f);
    EXPECT_FLOAT_EQ(comp.thresholdDb(), -21.0f);
    EXPECT_FLOAT_EQ(comp.hpCutoffHz(), 150.0f);

    const EqSettings e{6, 1, 1.0f, 2.0f, 3.0f, -4.0f, -5.0f, -6.0f};
    chain.applyEqualiser(e);
    const float gains[] = {1.0f, 2.0f, 3.0f, -4.0f, -5.0f, -6.0f};
    for (int b = 0; b < MasteringChain::kBandCount; ++b)
        EXPECT_FLOAT_EQ(chain.equaliser().bandGainDb(b), gains[b]) << "band " << b;

    const ReverbSettings r{-1, 0, 0.1f, 0.2f, 0.3f, 0.4f};
    chain.applyReverb(r);
    EXPECT_FALSE(chain.reverb().isEnabled());
    EXPECT_FLOAT_EQ(chain.reverb().mix(), 0.1f);
    EXPECT_FLOAT_EQ(chain.reverb().roomSize(), 0.2f);
    EXPECT_FLOAT_EQ(chain.reverb().damping(), 0.3f);
    EXPECT_FLOAT_EQ(chain.reverb().width(), 0.4f);
}

// The chain is compressor, then equaliser, then reverb: the same effects
// chained by hand in that order give the same samples.
TEST(MasteringChain, ProcessOrderIsCompressorEqualiserReverb)
{
    MasteringChain chain(kRate);
    applyRows(chain, 5, 5, 4);

    const float hz[] = {100.0f, 400.0f, 850.0f, 1500.0f, 3000.0f, 9000.0f, 0.0f};
    audiokit::Compressor comp(kRate);
    audiokit::NBandEq eq(kRate, hz);
    audiokit::Reverb rev(kRate, 96000.0);
    const CompressionSettings& c = table.compression[5];
    comp.setEnabled(true);
    comp.setInputGainDb(c.input_gain);
    comp.setOutputGainDb(c.output_gain);
    comp.setWet(c.wet_dry);
    comp.setAttackSec(c.attack_sec);
    comp.setReleaseSec(c.release);
    comp.setRatio(c.ratio);
    comp.setThresholdDb(c.threshold_db);
    comp.setHpCutoffHz(c.hp_cutoff);
    const EqSettings& e = table.eq[5];
    const float gains[] = {e.band1_gain, e.band2_gain, e.band3_gain, e.band4_gain, e.band5_gain, e.band6_gain};
    eq.setEnabled(true);
    for (int b = 0; b < 6; ++b)
        eq.setBandGainDb(b, gains[b]);
    const ReverbSettings& r = table.reverb[4];
    rev.setEnabled(true);
    rev.setMix(r.mix);
    rev.setRoomSize(r.room_size);
    rev.setWidth(r.width);
    rev.setDamping(r.damp);

    const auto input = noise(0.3f, static_cast<int>(kRate) / 4);
    auto viaChain = input;
    inBlocks(viaChain, 512, [&](float* b, int n) { chain.process(b, n); });
    auto byHand = input;
    inBlocks(byHand, 512, [&](float* b, int n) {
        comp.process(b, n);
        eq.process(b, n);
        rev.process(b, n);
    });
    EXPECT_EQ(viaChain, byHand);
    EXPECT_NE(viaChain, input);
}

// The result does not depend on how the host cuts the stream into blocks,
// down to single frames and well past the effects' internal chunk sizes.
// (Filters flush near-zero state at block ends, so the match is to within
// rounding, not bit for bit.) Zero frames and a null buffer are ignored.
TEST(MasteringChain, BlockSizeDoesNotChangeTheResult)
{
    const auto input = noise(0.4f, 8192, 21u);
    auto reference = input;
    {
        MasteringChain chain(kRate);
        audiokit::Limiter limiter(kRate);
        applyRows(chain, 3, 2, 5);
        chain.process(reference.data(), 8192);
        limiter.process(reference.data(), 8192);
    }
    for (int block : {1, 31, 257, 4096})
    {
        MasteringChain chain(kRate);
        audiokit::Limiter limiter(kRate);
        applyRows(chain, 3, 2, 5);
        chain.process(nullptr, 512);
        chain.process(nullptr, 0);
        limiter.process(nullptr, 512);
        auto out = input;
        inBlocks(out, block, [&](float* b, int n) {
            chain.process(b, 0);
            chain.process(b, n);
            limiter.process(b, n);
        });
        float worst = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::fabs(out[i] - reference[i]));
        EXPECT_LT(worst, 1.0e-5f) << "blocks of " << block;
    }
}

// The supported sample-rate range (and a nonsensical rate, which falls back
// to a default): every rate runs and stays finite, the limiter keeps the
// peaks at 0 dBFS.
TEST(MasteringChain, RunsAtEverySupportedRate)
{
    for (double rate : {22050.0, 24000.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 0.0, -1.0,
                        std::numeric_limits<double>::quiet_NaN()})
    {
        MasteringChain chain(rate);
        audiokit::Limiter limiter(rate);
        applyRows(chain, 5, 3, 5);
        auto s = noise(0.9f, 8192);
        inBlocks(s, 480, [&](float* b, int n) {
            chain.process(b, n);
            limiter.process(b, n);
        });
        for (float v : s)
        {
            ASSERT_TRUE(std::isfinite(v)) << rate;
            ASSERT_LE(std::fabs(v), 1.0f) << rate;
        }
    }
}
