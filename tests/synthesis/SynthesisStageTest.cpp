// One hop of a voice group: which voices sound, the split between partials
// and noise at the harmonic cutoff, group routing and the vocoder budget.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/core/AnalysisWindows.h"
#include "engine/core/InputFramer.h"
#include "engine/core/PitchCorrector.h"
#include "engine/synthesis/FormantProcessing.h"
#include "engine/synthesis/SynthesisStage.h"
#include "engine/tables/Scales.h"
#include "tests/synthesis/SynthesisTestSupport.h"

namespace
{
class SynthesisStageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        config = makeConfig(44100);
        windows = windowsCreate(&config);
        corrector = correctorCreate(&config);
        correctorSetScale(corrector, &kScaleTable[0]);
        correctorSetKey(corrector, 0);
        framer = framerCreate(&config);
        settings = (EngineSettings*)std::calloc(1, sizeof(EngineSettings));
        for (VoiceSettings& v : settings->voices)
        {
            v = resetVoice();
            v.effectiveStrength = 0.0f;  // follow the input: ratio 1
            v.correctionTime = 1.0f;
        }
        settings->numVoices = 1;
        stage = synthesisCreate(&config, windows);
        ASSERT_NE(stage, nullptr);
        synthesisAttachSettings(stage, settings, &running);
        hop = std::make_unique<TestHop>(config, -20.0f);
        // A voiced hop at 200 Hz with harmonics up to 8 kHz, over noise at
        // -40 dB in every bin.
        HopAnalysis& h = hop->hop;
        h.voiced = 1;
        h.f0Hz = 200.0f;
        h.previousF0Hz = 200.0f;
        h.harmonicCutoffHz = 20000.0f;
        h.peakCount = 40;
        for (int k = 1; k <= 40; ++k)
            h.peaks[k - 1] = {200.0f * k, -20.0f, (float)k, 0.0f};
        std::mt19937 random(3);
        std::uniform_real_distribution<float> phase(0.0f, 6.2831853f);
        for (int i = 0; i < config.fftSize; ++i)
        {
            hop->magnitude[i] = -40.0f;
            hop->phase[i] = phase(random);
        }
    }
    void TearDown() override
    {
        synthesisDestroy(stage);
        std::free(settings);
        framerDestroy(framer);
        correctorDestroy(corrector);
        windowsDestroy(windows);
    }

    float ringEnergy(int group)
    {
        float* left;
        float* right;
        framerGroupRings(framer, group, &left, &right);
        double sum = 0.0;
        for (int i = 0; i < framer->ringLength; ++i)
            sum += (double)left[i] * left[i] + (double)right[i] * right[i];
        return (float)sum;
    }
    void clearRings()
    {
        for (int g = 0; g < 2; ++g)
        {
            float* left;
            float* right;
            framerGroupRings(framer, g, &left, &right);
            std::fill(left, left + framer->ringLength, 0.0f);
            std::fill(right, right + framer->ringLength, 0.0f);
        }
    }
    // One hop of a group, with the targets the corrector gives the voices.
    void run(int group)
    {
        float ratios[kMaxVoices];
        const float gainsDb[kMaxVoices] = {};
        correctorHopTargets(corrector, &hop->hop, settings, &running, stage->step, config.hopSeconds, ratios);
        synthesizeGroup(stage, &hop->hop, ratios, gainsDb, nullptr, nullptr, nullptr, framer, 0, group);
    }

    EngineConfig config;
    AnalysisWindows* windows = nullptr;
    PitchCorrector* corrector = nullptr;
    InputFramer* framer = nullptr;
    EngineSettings* settings = nullptr;
    RunningState running = {};
    SynthesisStage* stage = nullptr;
    std::unique_ptr<TestHop> hop;
};

TEST_F(SynthesisStageTest, SequencerStepGatesVoicedHopsOnly)
{
    const struct
    {
        const char* name;
        int voiced;
        float stepValue;
        bool sounds;
    } cases[] = {
        {"voiced, step at the gate", 1, 0.05f, false},
        {"voiced, step just above", 1, 0.06f, true},
        {"voiced, full step", 1, 1.0f, true},
        {"unvoiced, silent step keeps its noise", 0, 0.0f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        clearRings();
        hop->hop.voiced = c.voiced;
        settings->voices[0].sequencer[stage->step] = c.stepValue;
        run(0);
        if (c.sounds)
            EXPECT_GT(ringEnergy(0), 1e-6f);
        else
            EXPECT_EQ(ringEnergy(0), 0.0f);
    }
}

TEST_F(SynthesisStageTest, SequencerStepSetsTheLevelOfThePartials)
{
    settings->voices[0].skipNoise = 1;
    run(0);
    const float full = ringEnergy(0);
    clearRings();
    additiveEndHop(stage->additive);
    settings->voices[0].sequencer[stage->step] = 0.5f;  // (0.5 - 1) 16 = -8 dB
    run(0);
    EXPECT_NEAR(10.0f * std::log10(ringEnergy(0) / full), -8.0f, 0.05f);
}

TEST_F(SynthesisStageTest, UnvoicedGroupWithoutNoiseIsSilent)
{
    settings->numVoices = 2;
    settings->voices[0].skipNoise = 1;
    settings->voices[1].skipNoise = 1;
    hop->hop.voiced = 0;
    run(0);
    EXPECT_EQ(ringEnergy(0), 0.0f);
}

TEST_F(SynthesisStageTest, HarmonicCutoffSplitsPartialsAndNoise)
{
    const struct
    {
        const char* name;
        int usesVtfModel;
        float cutoffHz;
    } cases[] = {
        {"cutoff as analysed", 0, 1500.0f},
        {"vocal-tract model raises it to 4 kHz", 1, 4000.0f},
        {"above 4 kHz the model changes nothing", 1, 6000.0f},
        {"a lower cutoff after a higher one leaves nothing above it", 0, 1500.0f},
    };
    hop->hop.harmonicCutoffHz = 0.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings->usesVtfModel = c.usesVtfModel;
        hop->hop.harmonicCutoffHz = c.usesVtfModel && c.cutoffHz == 4000.0f ? 1500.0f : c.cutoffHz;
        run(0);
        const int k0 = (int)(c.cutoffHz / config.frameHz);
        const float* sines = stage->sinesSpectrum.leftRe;
        const float* sinesIm = stage->sinesSpectrum.leftIm;
        // Partials below the cutoff sound; the fade ends five bins above it.
        float below = 0.0f, faded = 0.0f;
        for (int k = 2; k < k0 - 8; ++k)
            below = std::max(below, std::hypot(sines[k], sinesIm[k]));
        for (int k = k0 + 5; k < config.frameSize / 2; ++k)
            faded = std::max(faded, std::hypot(sines[k], sinesIm[k]));
        EXPECT_GT(below, 1.0f);
        EXPECT_EQ(faded, 0.0f);
        // The noise part starts at the cutoff, with a hard step. The sines
        // are added to the noise spectrum's even bins when both parts go
        // through one transform, so the noise is read in the odd bins.
        const int k1 = (int)(c.cutoffHz / config.binHz);
        const float* noise = stage->noiseSpectrum.leftRe;
        const float* noiseIm = stage->noiseSpectrum.leftIm;
        float under = 0.0f, over = 0.0f;
        for (int k = 1; k < k1; k += 2)
            under = std::max(under, std::hypot(noise[k], noiseIm[k]));
        for (int k = k1 | 1; k < k1 + 6; k += 2)
            over = std::min(over == 0.0f ? 1e9f : over, std::hypot(noise[k], noiseIm[k]));
        EXPECT_EQ(under, 0.0f);
        EXPECT_GT(over, 1e-3f);
    }
}

TEST_F(SynthesisStageTest, VoicesSharingOnePanSoundAsWhenPannedPerBin)
{
    // A group whose voices all pan alike is rendered once and panned as a
    // frame; the same pans given as a constant per-bin pattern are applied
    // bin by bin. Both must give the same stereo output.
    const struct
    {
        const char* name;
        int voices;
        float pans[2];
    } cases[] = {
        {"one voice, centre", 1, {0.5f, 0.5f}},   {"one voice, hard left", 1, {0.0f, 0.0f}},
        {"one voice, right", 1, {1.0f, 1.0f}},    {"two voices, one pan", 2, {0.3f, 0.3f}},
        {"two voices, two pans", 2, {0.2f, 0.9f}},
    };
    hop->hop.onset = 1;  // every render starts its partials afresh
    hop->hop.harmonicCutoffHz = 3000.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings->numVoices = c.voices;
        std::vector<float> out[2][2];
        for (int perBin = 0; perBin < 2; ++perBin)
        {
            for (int v = 0; v < c.voices; ++v)
            {
                VoiceSettings& voice = settings->voices[v];
                voice.panningType = perBin;
                for (float& p : voice.panData)
                    p = c.pans[v];
            }
            clearRings();
            run(0);
            synthesisEndHop(stage);
            float* rings[2];
            framerGroupRings(framer, 0, &rings[0], &rings[1]);
            for (int ch = 0; ch < 2; ++ch)
                out[perBin][ch].assign(rings[ch], rings[ch] + framer->ringLength);
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            float peak = 0.0f, worst = 0.0f;
            for (size_t i = 0; i < out[1][ch].size(); ++i)
            {
                peak = std::max(peak, std::fabs(out[1][ch][i]));
                worst = std::max(worst, std::fabs(out[0][ch][i] - out[1][ch][i]));
            }
            EXPECT_GT(peak, 1e-4f) << "channel " << ch;
            EXPECT_LE(worst, 1e-5f * peak) << "channel " << ch;
        }
    }
}

TEST_F(SynthesisStageTest, PartialsAndNoiseTogetherSoundAsTheirSum)
{
    // When a hop has both parts they may share one transform; the output
    // must be what each part gives on its own, added: the sines with their
    // end offset removed and their pan, the noise with its own pan.
    const struct
    {
        const char* name;
        int voices;
        int panningType;
        float pans[2];
    } cases[] = {
        {"one voice, centre", 1, 0, {0.5f, 0.5f}},
        {"one voice, off centre", 1, 0, {0.3f, 0.3f}},
        {"two voices, two pans", 2, 0, {0.2f, 0.9f}},
        {"noise panned per bin", 1, 1, {0.1f, 0.1f}},
    };
    hop->hop.onset = 1;  // every render starts its partials afresh
    hop->hop.harmonicCutoffHz = 3000.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings->numVoices = c.voices;
        // 0: both parts, 1: partials alone, 2: noise alone.
        std::vector<float> out[3][2];
        for (int part = 0; part < 3; ++part)
        {
            for (int v = 0; v < c.voices; ++v)
            {
                VoiceSettings& voice = settings->voices[v];
                voice.panningType = c.panningType;
                for (float& p : voice.panData)
                    p = c.pans[v];
                voice.skipNoise = part == 1 ? 1 : 0;
                voice.maxSinusoids = part == 2 ? 0 : 128;
            }
            clearRings();
            run(0);
            synthesisEndHop(stage);
            float* rings[2];
            framerGroupRings(framer, 0, &rings[0], &rings[1]);
            for (int ch = 0; ch < 2; ++ch)
                out[part][ch].assign(rings[ch], rings[ch] + framer->ringLength);
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            float sinesPeak = 0.0f, noisePeak = 0.0f, worst = 0.0f;
            for (size_t i = 0; i < out[0][ch].size(); ++i)
            {
                sinesPeak = std::max(sinesPeak, std::fabs(out[1][ch][i]));
                noisePeak = std::max(noisePeak, std::fabs(out[2][ch][i]));
                worst = std::max(worst, std::fabs(out[0][ch][i] - (out[1][ch][i] + out[2][ch][i])));
            }
            EXPECT_GT(sinesPeak, 1e-3f) << "channel " << ch;
            EXPECT_GT(noisePeak, 1e-4f) << "channel " << ch;
            EXPECT_LE(worst, 1e-5f * (sinesPeak + noisePeak)) << "channel " << ch;
        }
    }
}

TEST_F(SynthesisStageTest, GroupsRenderOnlyTheirOwnVoices)
{
    settings->numVoices = 3;
    for (int v = 0; v < 3; ++v)
        settings->voices[v].resynthesisGroup = 1;
    run(0);
    EXPECT_EQ(ringEnergy(0), 0.0f);
    EXPECT_EQ(ringEnergy(1), 0.0f);
    run(1);
    EXPECT_EQ(ringEnergy(0), 0.0f);
    EXPECT_GT(ringEnergy(1), 1e-6f);
}

TEST_F(SynthesisStageTest, EightVocoderVoicesShareTheBudget)
{
    hop->hop.f0Hz = 100.0f;
    hop->hop.previousF0Hz = 100.0f;
    const struct
    {
        int voices;
        int maxSinusoids;
        int harmonics;
    } cases[] = {{8, 128, 63}, {1, 128, 126}, {2, 40, 39}, {4, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.voices);
        settings->numVoices = c.voices;
        for (int v = 0; v < c.voices; ++v)
        {
            settings->voices[v].synthesisType = 1;
            settings->voices[v].maxSinusoids = c.maxSinusoids;
        }
        run(0);
        for (int v = 0; v < c.voices; ++v)
            EXPECT_EQ(stage->additive->previousCount[v], c.harmonics) << "voice " << v;
    }
}

TEST_F(SynthesisStageTest, NonSinusoidalTypesRenderNoSines)
{
    // Type 3 and unknown types sound only their noise part; a glottal voice
    // without a source ("glottalSynthType" -1) too. A PSOLA voice has no
    // noise part on voiced hops (and nothing at all without marks).
    hop->hop.harmonicCutoffHz = 2000.0f;
    const struct
    {
        int type;
        bool noise;
    } cases[] = {{2, false}, {3, true}, {4, true}, {17, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        clearRings();
        settings->voices[0].synthesisType = c.type;
        settings->voices[0].glottal.glottalSynthType = -1;
        run(0);
        EXPECT_EQ(stage->additive->previousCount[0], 0);
        if (c.noise)
            EXPECT_GT(ringEnergy(0), 1e-6f);
        else
            EXPECT_EQ(ringEnergy(0), 0.0f);
        const float* sines = stage->sinesSpectrum.leftRe;
        for (int k = 0; k < config.frameSize / 2; ++k)
            ASSERT_EQ(sines[k], 0.0f);
    }
}

TEST_F(SynthesisStageTest, UnknownFormantStrategyIsCountedOncePerVoice)
{
    const struct
    {
        int strategies[3];
        int messages;
    } cases[] = {{{0, 1, 0}, 0}, {{0, 2, 0}, 1}, {{-1, 5, 1}, 2}};
    settings->numVoices = 3;
    for (const auto& c : cases)
    {
        for (int v = 0; v < 3; ++v)
            settings->voices[v].formantStrategy = c.strategies[v];
        // Counted here; the engine queues one line per counted voice.
        synthesisApplySettings(stage, 0.0f, 0, 1.0f, nullptr);
        EXPECT_EQ(stage->formantErrorVoices, c.messages);
        // Processing goes on, like strategy 0.
        run(0);
        EXPECT_GT(ringEnergy(0), 1e-6f);
    }
}
} // namespace

namespace
{
// Two engines built and run at the same time on two threads share the
// process-wide tables: each must still produce exactly what it produces alone.
std::vector<float> renderVoiced(int seconds)
{
    EngineConfig config = makeConfig(44100, 512);
    VoiceEngine* engine = engineCreate(&config);
    if (engine == nullptr)
        return {};
    EngineSettings* s = engineGetSettings(engine);
    s->numVoices = 3;
    s->voices[1].synthesisType = 1;
    s->voices[2].panningType = 1;
    s->voices[2].voiceMap[2] = 2.0f;
    engineApplySettings(engine, s);
    std::vector<float> out;
    std::vector<float> in(512), left(512), right(512);
    double phase = 0.0;
    for (int block = 0; block < seconds * 44100 / 512; ++block)
    {
        for (float& x : in)
        {
            phase += 233.0 / 44100.0;
            x = 0.2f * (float)(std::sin(2.0 * M_PI * phase) + 0.5 * std::sin(4.0 * M_PI * phase) +
                               0.3 * std::sin(6.0 * M_PI * phase));
        }
        engineProcess(engine, in.data(), left.data(), right.data(), 512);
        out.insert(out.end(), left.begin(), left.end());
        out.insert(out.end(), right.begin(), right.end());
    }
    engineDestroy(engine);
    return out;
}
TEST_F(SynthesisStageTest, NoisePhaseRotationsAreTheLibrarysCosAndSin)
{
    // An unvoiced hop: every noise bin up to the synthesis limit takes the
    // cos and sin of its phase. Phases beyond the fast path's range still get
    // their own values, non-finite ones none.
    hop->hop.voiced = 0;
    const float special[] = {0.0f, -0.0f, 3.14159274f, -3.14159274f, 1.57079637f, 1e-20f, 2e6f, -5e7f, NAN, INFINITY};
    const int bins = config.maxSynthBin;
    for (size_t k = 0; k < sizeof(special) / sizeof(special[0]); ++k)
        hop->phase[40 + 37 * k] = special[k];
    run(0);
    for (int i = 1; i < bins; ++i)
    {
        const float phi = hop->phase[i];
        const bool finite = std::isfinite(phi);
        const float c = finite ? std::cos(phi) : 0.0f;
        const float s = finite ? std::sin(phi) : 0.0f;
        ASSERT_NEAR(stage->phaseCos[i], c, 1.2e-7f) << i << " " << phi;
        ASSERT_NEAR(stage->phaseSin[i], s, 1.2e-7f) << i << " " << phi;
    }
}

} // namespace

TEST(SynthesisConcurrency, EnginesOnTwoThreadsMatchASoloRun)
{
    const std::vector<float> solo = renderVoiced(2);
    ASSERT_FALSE(solo.empty());
    std::vector<float> a, b;
    std::thread first([&] { a = renderVoiced(2); });
    std::thread second([&] { b = renderVoiced(2); });
    first.join();
    second.join();
    EXPECT_EQ(a, solo);
    EXPECT_EQ(b, solo);
    float peak = 0.0f;
    for (float v : solo)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
}

TEST_F(SynthesisStageTest, UndefinedTargetPitchLeavesThePartialsInPlace)
{
    // With no fundamental the target pitch is undefined (NaN): the voice
    // keeps its measured frequencies instead of rendering garbage.
    hop->hop.f0Hz = 0.0f;
    settings->voices[0].effectiveStrength = 1.0f;
    run(0);
    ASSERT_EQ(stage->additive->previousCount[0], 40);
    for (int k = 1; k <= 40; ++k)
        EXPECT_EQ(stage->additive->current[0][k - 1].frequencyHz, 200.0f * k) << "partial " << k;
    EXPECT_TRUE(std::isfinite(ringEnergy(0)));
    EXPECT_GT(ringEnergy(0), 1e-6f);
}
