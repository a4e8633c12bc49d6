// Formant processing: where the envelope is read for partials and noise bins.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/synthesis/FormantProcessing.h"
#include "engine/synthesis/SpectralShaping.h"
#include "tests/synthesis/SynthesisTestSupport.h"

namespace
{
class FormantTest : public ::testing::Test
{
protected:
    // Each case below reads a different bin, so the envelope falls by 0.05 dB per bin and no two
    // bins share a level.
    void SetUp() override
    {
        config = makeConfig(44100);
        // A falling envelope: every bin has its own level.
        envelope.resize(config.frameSize);
        for (int i = 0; i < config.frameSize; ++i)
            envelope[i] = -0.05f * (float)i;
        voice = resetVoice();
    }
    // Rounds to the nearest bin by adding 0.5 before truncating; with the falling envelope, a
    // frequency that lands on bin 40 reads -2.0 dB.
    float envelopeAt(float hz) const { return envelope[(int)(hz * config.frameSize / config.sampleRate + 0.5f)]; }

    EngineConfig config;
    std::vector<float> envelope;
    VoiceSettings voice;
};

TEST_F(FormantTest, PartialsTakeTheEnvelopeAtTheirWarpedFrequency)
{
    const struct
    {
        const char* name;
        int strategy;
        float pivot, mul, constant;
        int type;
        float measuredHz, ratio, depthDb;
        float readAtHz;
    } cases[] = {
        {"strategy 0 keeps the depth at the new frequency", 0, 0.0f, 1.0f, 0.0f, 0, 500.0f, 2.0f, 10.0f, 1000.0f},
        {"formants up an octave", 1, 0.0f, 0.5f, 0.0f, 0, 2000.0f, 1.0f, 3.0f, 1000.0f},
        {"offset above the pivot", 1, 1000.0f, 1.0f, 500.0f, 0, 2000.0f, 1.0f, 0.0f, 2500.0f},
        {"below the pivot never warps", 1, 3000.0f, 0.5f, 0.0f, 0, 2000.0f, 1.0f, 4.0f, 2000.0f},
        {"warp beyond the envelope falls back", 1, 0.0f, 20.0f, 0.0f, 0, 2000.0f, 1.0f, 2.0f, 2000.0f},
        {"negative warp falls back", 1, 100.0f, -5.0f, 0.0f, 0, 2000.0f, 1.0f, 2.0f, 2000.0f},
        {"vocoder takes the envelope level", 1, 0.0f, 0.5f, 0.0f, 1, 2000.0f, 1.0f, 0.0f, 1000.0f},
        {"unknown strategy reads like 0", 7, 0.0f, 0.5f, 0.0f, 0, 2000.0f, 1.0f, 5.0f, 2000.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        voice.formantStrategy = c.strategy;
        voice.formantPivot = c.pivot;
        voice.formantMul = c.mul;
        voice.formantConstant = c.constant;
        Partial p = {c.measuredHz, c.depthDb, 1.0f, 0.0f};
        // The partial starts at the measured frequency and is moved by ratio before the formant
        // stage, so in the first case 500 Hz at ratio 2 ends at 1000 Hz, where that case expects
        // the read.
        ASSERT_EQ(retune(&voice, &p, 1, c.measuredHz, c.ratio, 17000.0f), 1);
        formantPartials(&config, &voice, c.type, envelope.data(), &p, 1);
        // The partial keeps its depth below the envelope, taken at the read frequency; the vocoder
        // case has depth 0, so its level is the envelope itself.
        EXPECT_FLOAT_EQ(p.levelDb, envelopeAt(c.readAtHz) - c.depthDb);
    }
}

TEST_F(FormantTest, NoiseBinsMoveWithTheWarpOrAreDropped)
{
    const struct
    {
        const char* name;
        int strategy;
        float mul;
        int bin;
        bool kept;
        float readAtHz;
    } cases[] = {
        {"strategy 0 leaves the level", 0, 0.5f, 200, true, -1.0f},
        {"formants up an octave", 1, 0.5f, 200, true, 100.0f * 44100.0f / 2048.0f},
        {"beyond the envelope is dropped", 1, 3.0f, 400, false, 0.0f},
        {"unknown strategy leaves the level", 9, 0.5f, 200, true, -1.0f},
    };
    // The noise bin's incoming level, in dB.
    const float m = -33.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        voice.formantStrategy = c.strategy;
        voice.formantPivot = 0.0f;
        voice.formantMul = c.mul;
        // A value no case expects, so a level the call leaves unwritten fails the check.
        float level = 1234.0f;
        const bool kept = formantNoiseBin(&config, &voice, envelope.data(), c.bin, m, &level);
        ASSERT_EQ(kept, c.kept);
        if (!kept)
            continue;
        // A negative readAtHz marks the cases whose level must stay m; the others move the bin's
        // depth below its own envelope to the warped read point, so bin 200 at multiplier 0.5
        // reads at bin 100.
        if (c.readAtHz < 0.0f)
            EXPECT_EQ(level, m);
        else
            EXPECT_FLOAT_EQ(level, envelopeAt(c.readAtHz) - (envelopeAt(c.bin * config.binHz) - m));
    }
}
} // namespace
