// The noise part: resynthesis of the analysis spectrum, its gains, the
// whole-bin shift and the handling of bins that cannot sound.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "audiokit/dsp/AkRealFft.h"
#include "engine/synthesis/NoisePart.h"
#include "engine/synthesis/PanLawTables.h"
#include "engine/synthesis/SpectralShaping.h"
#include "tests/synthesis/SynthesisTestSupport.h"

namespace
{
class NoisePartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        config = makeConfig(44100);
        laws = panLawsCreate();
        mel.resize(config.frameSize);
        for (int i = 0; i < config.frameSize; ++i)
            mel[i] = melPositionOf((float)i * config.binHz);
        double sum = 0.0;
        for (int i = 0; i < config.frameSize; ++i)
            sum += periodicHann(i, config.frameSize);
        hannGainDb = (float)(20.0 * std::log10(sum));
        inputs = {&config, laws, mel.data(), hannGainDb};
        voice = resetVoice();
        voice.panData[0] = 0.0f;  // hard left: the compromise law gives gain 1
    }
    void TearDown() override { panLawsDestroy(laws); }

    // Analysis of frame as the analysis stage does it: Hann window, zero
    // padding to fftSize, polar transform, levels in dB less the window gain.
    void analyse(const std::vector<float>& frame, TestHop& hop)
    {
        const int n = config.frameSize;
        std::vector<float> padded(config.fftSize, 0.0f), magnitude(config.fftSize / 2), phase(config.fftSize / 2);
        for (int i = 0; i < n; ++i)
            padded[i] = frame[i] * periodicHann(i, n);
        AkRealFft* fft = akRealFftCreate(config.fftSize);
        akRealFftPolar(fft, padded.data(), magnitude.data(), phase.data());
        akRealFftDestroy(fft);
        for (int i = 0; i < config.fftSize / 2; ++i)
        {
            const float db = magnitude[i] > 0.0f ? 20.0f * std::log10(magnitude[i]) - hannGainDb : -120.0f;
            hop.magnitude[i] = db < -120.0f ? -120.0f : db;
            hop.phase[i] = phase[i];
        }
    }

    EngineConfig config;
    PanLawTables* laws = nullptr;
    std::vector<float> mel;
    float hannGainDb = 0.0f;
    NoisePartInputs inputs;
    VoiceSettings voice;
};

TEST_F(NoisePartTest, UnvoicedHopGivesBackTheWindowedFrameBelowTheSynthesisLimit)
{
    const int n = config.frameSize;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> frame(n);
    for (float& x : frame)
        x = uniform(random);
    TestHop hop(config);
    analyse(frame, hop);

    TestSpectrum spectrum(config.fftSize / 2);
    EXPECT_EQ(noisePart(&inputs, &hop.hop, &voice, &spectrum.view), 1);
    const std::vector<float> left = inverseFrame(spectrum.lr, spectrum.li);
    const std::vector<float> right = inverseFrame(spectrum.rr, spectrum.ri);

    // The reference: the windowed frame without bin 0, Nyquist and the bins
    // from maxSynthBin on.
    std::vector<float> padded(config.fftSize, 0.0f), re(config.fftSize / 2), im(config.fftSize / 2);
    for (int i = 0; i < n; ++i)
        padded[i] = frame[i] * periodicHann(i, n);
    AkRealFft* fft = akRealFftCreate(config.fftSize);
    akRealFftForward(fft, padded.data(), re.data(), im.data());
    akRealFftDestroy(fft);
    re[0] = im[0] = 0.0f;
    for (int k = config.maxSynthBin; k < config.fftSize / 2; ++k)
        re[k] = im[k] = 0.0f;
    const std::vector<float> expected = inverseFrame(re, im);

    const float farGain = laws->compromise[127];
    float worst = 0.0f, worstRight = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        worst = std::max(worst, std::fabs(left[i] - expected[i]));
        worstRight = std::max(worstRight, std::fabs(right[i] - farGain * expected[i]));
    }
    EXPECT_LT(worst, 1e-4f);
    EXPECT_LT(worstRight, 1e-5f);
}

TEST_F(NoisePartTest, GainsDependOnVoicing)
{
    const struct
    {
        int voiced;
        float hiPassDb, unvoicedDb, adjustmentDb, expectedDb;
    } cases[] = {
        {0, 0.0f, 0.0f, 0.0f, 0.0f},
        {0, -30.0f, -6.0f, 0.0f, -6.0f},
        {1, -30.0f, -6.0f, 0.0f, -30.0f},
        {1, -3.0f, -6.0f, 4.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        TestHop hop(config);
        hop.hop.voiced = c.voiced;
        hop.magnitude[100] = -20.0f;
        hop.phase[100] = 0.0f;
        voice.hiPassNoiseGainDb = c.hiPassDb;
        voice.unvoicedGainDb = c.unvoicedDb;
        voice.voiceAdjustmentDb = c.adjustmentDb;
        TestSpectrum spectrum(config.fftSize / 2);
        noisePart(&inputs, &hop.hop, &voice, &spectrum.view);
        const float expected = std::pow(10.0f, (-20.0f + hannGainDb + c.expectedDb) / 20.0f);
        EXPECT_NEAR(spectrum.lr[100] / expected, 1.0f, 1e-4f) << c.voiced << " " << c.expectedDb;
    }
}

TEST_F(NoisePartTest, ShiftMovesTheSpectrumByWholeBins)
{
    const struct
    {
        float shiftHz;
        int source;
        int destination;  // -1: lost
    } cases[] = {
        {1000.0f, 100, 123},    // int(1000 / (44100 / 1024)) = 23 FFT bins, about 495 Hz
        {-1000.0f, 100, 77},
        {40.0f, 100, 100},      // less than one frame bin: no shift
        {1000.0f, 780, 803},
        {20000.0f, 780, -1},    // pushed beyond the spectrum
        {-1000.0f, 23, -1},     // onto bin 0
        {-1000.0f, 10, -1},     // below bin 0
        {0.0f, 0, -1},          // bin 0 never sounds
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shiftHz);
        SCOPED_TRACE(c.source);
        TestHop hop(config);
        hop.magnitude[c.source] = 0.0f;
        voice.noiseShiftAmountHz = c.shiftHz;
        TestSpectrum spectrum(config.fftSize / 2);
        noisePart(&inputs, &hop.hop, &voice, &spectrum.view);
        int loudest = -1;
        float loudestValue = 1e-3f;
        for (int k = 0; k < config.fftSize / 2; ++k)
            if (std::fabs(spectrum.lr[k]) > loudestValue)
            {
                loudest = k;
                loudestValue = std::fabs(spectrum.lr[k]);
            }
        EXPECT_EQ(loudest, c.destination);
    }
}

TEST_F(NoisePartTest, FirstBinLeavesTheLowerBinsUntouchedAndTheRestAsBefore)
{
    TestHop hop(config);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> level(-80.0f, 0.0f), phase(-3.1f, 3.1f);
    for (int i = 0; i < config.fftSize / 2; ++i)
    {
        hop.magnitude[i] = level(random);
        hop.phase[i] = phase(random);
    }
    const struct
    {
        float shiftHz;
        int firstBin;
    } cases[] = {{0.0f, 0}, {0.0f, 1}, {0.0f, 186}, {1000.0f, 186}, {-1000.0f, 186}, {0.0f, 5000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shiftHz);
        SCOPED_TRACE(c.firstBin);
        voice.noiseShiftAmountHz = c.shiftHz;
        TestSpectrum all(config.fftSize / 2), some(config.fftSize / 2);
        NoisePartInputs from = inputs;
        from.firstBin = c.firstBin;
        EXPECT_EQ(noisePart(&inputs, &hop.hop, &voice, &all.view), 1);
        EXPECT_EQ(noisePart(&from, &hop.hop, &voice, &some.view), c.firstBin < config.maxSynthBin ? 1 : 0);
        for (int k = 0; k < config.fftSize / 2; ++k)
        {
            const bool kept = k >= c.firstBin;
            ASSERT_EQ(some.lr[k], kept ? all.lr[k] : 0.0f) << k;
            ASSERT_EQ(some.ri[k], kept ? all.ri[k] : 0.0f) << k;
        }
    }
}

TEST_F(NoisePartTest, NonFiniteBinsStaySilent)
{
    TestHop hop(config);
    hop.magnitude[50] = NAN;
    hop.magnitude[60] = 0.0f;
    hop.phase[60] = NAN;
    hop.magnitude[70] = INFINITY;
    hop.magnitude[80] = -6.0f;
    TestSpectrum spectrum(config.fftSize / 2);
    noisePart(&inputs, &hop.hop, &voice, &spectrum.view);
    for (int k = 0; k < config.fftSize / 2; ++k)
    {
        ASSERT_TRUE(std::isfinite(spectrum.lr[k]) && std::isfinite(spectrum.li[k])) << k;
        ASSERT_TRUE(std::isfinite(spectrum.rr[k]) && std::isfinite(spectrum.ri[k])) << k;
    }
    EXPECT_GT(spectrum.lr[80], 1.0f);
}

TEST_F(NoisePartTest, BinsAtTheSilenceFloorAddNothing)
{
    // Digital silence analyses to -120 dB in every bin, with phase 0: even
    // with loud noise gains nothing may sound (it would sum to a click).
    TestHop hop(config);
    voice.unvoicedGainDb = 24.0f;
    voice.voiceAdjustmentDb = 12.0f;
    TestSpectrum spectrum(config.fftSize / 2);
    EXPECT_EQ(noisePart(&inputs, &hop.hop, &voice, &spectrum.view), 0);
    for (int k = 0; k < config.fftSize / 2; ++k)
        ASSERT_EQ(spectrum.lr[k], 0.0f) << k;
    // One bin a hair above the floor sounds.
    hop.magnitude[100] = -119.9f;
    EXPECT_EQ(noisePart(&inputs, &hop.hop, &voice, &spectrum.view), 1);
    EXPECT_GT(spectrum.lr[100], 0.0f);
}
} // namespace
