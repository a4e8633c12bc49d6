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
// Fixture for the noise-part tests: one 44100 Hz engine configuration, pan law tables, a mel
// position for each frame bin and the Hann window gain in dB. These are bundled into `inputs`,
// which each test passes to `noisePart` along with a voice panned hard left.
class NoisePartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        config = makeConfig(44100);
        laws = panLawsCreate();
        mel.resize(config.frameSize);
        // Fills one mel position per frame bin, at `binHz` spacing, so bin i sits at i * binHz.
        for (int i = 0; i < config.frameSize; ++i)
            mel[i] = melPositionOf((float)i * config.binHz);
        // Sums the periodic Hann window. Its dB value is subtracted in `analyse`, so a test that
        // predicts an output magnitude must add `hannGainDb` back.
        double sum = 0.0;
        for (int i = 0; i < config.frameSize; ++i)
            sum += periodicHann(i, config.frameSize);
        hannGainDb = (float)(20.0 * std::log10(sum));
        // `inputs` holds raw pointers into `config`, `laws` and `mel`, so it is valid only while
        // the fixture lives and `mel` is not resized.
        inputs = {&config, laws, mel.data(), hannGainDb};
        voice = resetVoice();
        voice.panData[0] = 0.0f;  // hard left: the compromise law gives gain 1
    }
    // Frees the tables created by `panLawsCreate` in `SetUp`.
    void TearDown() override { panLawsDestroy(laws); }

    // Analysis of frame as the analysis stage does it: Hann window, zero
    // padding to fftSize, polar transform, levels in dB less the window gain.
    void analyse(const std::vector<float>& frame, TestHop& hop)
    {
        const int n = config.frameSize;
        // Only the first `frameSize` samples are windowed and the rest stay zero. Magnitude and
        // phase take `fftSize / 2` entries, matching the hop arrays written below.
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

// A random unvoiced frame, seeded for repeatability, is analysed and resynthesised. Inverted, the
// left channel must match the windowed frame band-limited to bins 1 to `maxSynthBin - 1`. The
// right channel must match it scaled by `compromise[127]`.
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
    // A return of 1 means at least one bin was added to the spectrum.
    EXPECT_EQ(noisePart(&inputs, &hop.hop, &voice, 0.0f, &spectrum.view), 1);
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
    // DC is cleared in the reference because the noise part never sounds bin 0.
    re[0] = im[0] = 0.0f;
    for (int k = config.maxSynthBin; k < config.fftSize / 2; ++k)
        re[k] = im[k] = 0.0f;
    const std::vector<float> expected = inverseFrame(re, im);

    // With the voice panned to 0, the test expects the right channel to carry entry 127 of the
    // compromise law.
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

// With voiced 0 the result is `unvoicedDb`, so the -30 dB high-pass gain is ignored. With voiced 1
// it is `hiPassDb` plus `adjustmentDb`, for example -3 + 4 = 1 dB. The unvoiced cases keep the
// adjustment at 0, so its effect there is not checked.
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
        // Only bin 100 is set, at phase 0, so all of its output lands in the real part of
        // `lr[100]`.
        hop.magnitude[100] = -20.0f;
        hop.phase[100] = 0.0f;
        voice.hiPassNoiseGainDb = c.hiPassDb;
        voice.unvoicedGainDb = c.unvoicedDb;
        voice.voiceAdjustmentDb = c.adjustmentDb;
        TestSpectrum spectrum(config.fftSize / 2);
        noisePart(&inputs, &hop.hop, &voice, 0.0f, &spectrum.view);
        // The expected magnitude adds the window gain back to the -20 dB level. For the last case
        // that is 10^((-20 + hannGainDb + 1) / 20).
        const float expected = std::pow(10.0f, (-20.0f + hannGainDb + c.expectedDb) / 20.0f);
        EXPECT_NEAR(spectrum.lr[100] / expected, 1.0f, 1e-4f) << c.voiced << " " << c.expectedDb;
    }
}

// A single 0 dB bin is moved and then located in the output. The Hz shift is truncated to a whole
// count of frame bins, and that count is applied in FFT bins. Bins landing at or below 0, or
// beyond the spectrum, vanish.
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
        // The other bins keep `TestHop`'s defaults, which the silence test shows add nothing, so
        // only the source can exceed the threshold.
        hop.magnitude[c.source] = 0.0f;
        voice.noiseShiftAmountHz = c.shiftHz;
        TestSpectrum spectrum(config.fftSize / 2);
        noisePart(&inputs, &hop.hop, &voice, 0.0f, &spectrum.view);
        // Only values above 1e-3 count; -1 is left when no bin reaches it.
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

// A random hop is synthesised in full and again from `firstBin` on. Bins below `firstBin` must
// stay zero, and the rest must equal the full result exactly. This holds for shifted noise too, so
// `firstBin` applies to output bins.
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
        EXPECT_EQ(noisePart(&inputs, &hop.hop, &voice, 0.0f, &all.view), 1);
        // A `firstBin` at or past `maxSynthBin`, such as 5000, leaves nothing to sound, so the
        // call returns 0.
        EXPECT_EQ(noisePart(&from, &hop.hop, &voice, 0.0f, &some.view), c.firstBin < config.maxSynthBin ? 1 : 0);
        for (int k = 0; k < config.fftSize / 2; ++k)
        {
            const bool kept = k >= c.firstBin;
            ASSERT_EQ(some.lr[k], kept ? all.lr[k] : 0.0f) << k;
            ASSERT_EQ(some.ri[k], kept ? all.ri[k] : 0.0f) << k;
        }
    }
}

// A NaN level, a NaN phase and an infinite level must each leave every output finite. A normal -6
// dB bin must still sound: adding the window gain back lifts its amplitude above 1.
TEST_F(NoisePartTest, NonFiniteBinsStaySilent)
{
    TestHop hop(config);
    hop.magnitude[50] = NAN;
    hop.magnitude[60] = 0.0f;
    hop.phase[60] = NAN;
    hop.magnitude[70] = INFINITY;
    hop.magnitude[80] = -6.0f;
    TestSpectrum spectrum(config.fftSize / 2);
    noisePart(&inputs, &hop.hop, &voice, 0.0f, &spectrum.view);
    for (int k = 0; k < config.fftSize / 2; ++k)
    {
        ASSERT_TRUE(std::isfinite(spectrum.lr[k]) && std::isfinite(spectrum.li[k])) << k;
        ASSERT_TRUE(std::isfinite(spectrum.rr[k]) && std::isfinite(spectrum.ri[k])) << k;
    }
    EXPECT_GT(spectrum.lr[80], 1.0f);
}

TEST_F(NoisePartTest, SharedPhaseRotationsGiveThePerBinSumsExactly)
{
    // With the hop's cos and sin of the phases given, bins are summed several
    // at a time; they must match the per-bin path bit for bit, including
    // levels beyond the table (above -1 dB), at the floor, non-finite levels
    // and phases, ranges that do not fill a group and shifted noise.
    TestHop hop(config);
    const int bins = config.fftSize / 2;
    std::mt19937 random(5);
    // Mostly bins whose level with the window gain lies in the table's
    // range; every 37th one louder.
    std::uniform_real_distribution<float> level(-119.0f, -2.0f), phase(-3.2f, 3.2f);
    for (int i = 0; i < bins; ++i)
    {
        // Every 37th bin sits at +10 dB once the window gain is added back, beyond the table range
        // the comment above names.
        hop.magnitude[i] = (i % 37 == 0 ? 10.0f : level(random)) - hannGainDb;
        hop.phase[i] = phase(random);
    }
    // Bins 101 to 104 cover the floor, NaN and infinite levels and a NaN phase. Bin 200 is far
    // above the table.
    hop.magnitude[101] = -120.0f;
    hop.magnitude[102] = NAN;
    hop.magnitude[103] = INFINITY;
    hop.phase[104] = NAN;
    hop.magnitude[200] = 40.0f;
    std::vector<float> cosines(bins), sines(bins);
    for (int i = 0; i < bins; ++i)
    {
        const bool finite = std::isfinite(hop.phase[i]);
        // Non-finite phases get cos and sin of 0 in the shared tables.
        cosines[i] = finite ? std::cos(hop.phase[i]) : 0.0f;
        sines[i] = finite ? std::sin(hop.phase[i]) : 0.0f;
    }
    const struct
    {
        const char* name;
        bool mono;
        float pan, shiftHz, adjustmentDb;
        int firstBin;
    } cases[] = {
        {"stereo, left", false, 0.0f, 0.0f, 0.0f, 0},      {"stereo, off centre", false, 0.3f, 0.0f, 6.0f, 7},
        {"mono", true, 0.5f, 0.0f, -3.0f, 0},              {"mono, shifted up", true, 0.5f, 450.0f, 0.0f, 186},
        {"stereo, shifted down", false, 0.8f, -700.0f, 0.0f, 33}, {"louder", false, 0.5f, 0.0f, 30.0f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        voice.panData[0] = c.pan;
        voice.noiseShiftAmountHz = c.shiftHz;
        voice.voiceAdjustmentDb = c.adjustmentDb;
        NoisePartInputs perBin = inputs;
        perBin.firstBin = c.firstBin;
        // `shared` copies `perBin` and adds only the phase tables, so those tables are the one
        // difference between the two paths.
        NoisePartInputs shared = perBin;
        shared.phaseCos = cosines.data();
        shared.phaseSin = sines.data();
        TestSpectrum expected(bins), got(bins);
        StereoSpectrum expectedView = expected.view, gotView = got.view;
        // Null right pointers select mono output. The right arrays then keep their initial values
        // in both spectra, so they still compare equal.
        if (c.mono)
        {
            expectedView.rightRe = expectedView.rightIm = nullptr;
            gotView.rightRe = gotView.rightIm = nullptr;
        }
        // Added twice, as voices add up into one spectrum.
        for (int pass = 0; pass < 2; ++pass)
        {
            // Both calls share one expression, but they write to separate spectra, so their
            // unspecified order does not matter. The return values must also agree.
            EXPECT_EQ(noisePart(&shared, &hop.hop, &voice, 0.0f, &gotView),
                      noisePart(&perBin, &hop.hop, &voice, 0.0f, &expectedView));
        }
        for (int k = 0; k < bins; ++k)
        {
            // Exact float equality is required, not a tolerance.
            ASSERT_EQ(got.lr[k], expected.lr[k]) << k;
            ASSERT_EQ(got.li[k], expected.li[k]) << k;
            ASSERT_EQ(got.rr[k], expected.rr[k]) << k;
            ASSERT_EQ(got.ri[k], expected.ri[k]) << k;
        }
    }
}

TEST_F(NoisePartTest, BinsAtTheSilenceFloorAddNothing)
{
    // Digital silence analyses to -120 dB in every bin, with phase 0: even
    // with loud noise gains nothing may sound (it would sum to a click).
    TestHop hop(config);
    voice.unvoicedGainDb = 24.0f;
    voice.voiceAdjustmentDb = 12.0f;
    TestSpectrum spectrum(config.fftSize / 2);
    // Even +24 and +12 dB gains leave -120 dB bins silent, and the call returns 0.
    EXPECT_EQ(noisePart(&inputs, &hop.hop, &voice, 0.0f, &spectrum.view), 0);
    for (int k = 0; k < config.fftSize / 2; ++k)
        ASSERT_EQ(spectrum.lr[k], 0.0f) << k;
    // One bin a hair above the floor sounds.
    hop.magnitude[100] = -119.9f;
    EXPECT_EQ(noisePart(&inputs, &hop.hop, &voice, 0.0f, &spectrum.view), 1);
    EXPECT_GT(spectrum.lr[100], 0.0f);
}
} // namespace
