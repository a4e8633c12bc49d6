// Counts every call into the allocator while the engine synthesizes a voiced
// signal with several voices of every rendered kind.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AllocationCounter.h"
#include "TestConfig.h"
#include "engine/Engine.h"
#include "engine/core/VoiceEngine.h"

namespace
{
// A vowel-like voiced signal: a band-limited pulse train at about 196 Hz
// with a slow vibrato, and a short unvoiced (noise) stretch every second.
float voicedSample(long t, int rate)
{
    static double phase = 0.0;
    static unsigned seed = 1;
    if ((t % rate) > rate * 8 / 10)
    {
        seed = seed * 1103515245u + 12345u;
        return 0.05f * ((float)((seed >> 16) & 0x7fff) / 16384.0f - 1.0f);
    }
    const double f0 = 196.0 * (1.0 + 0.01 * std::sin(2.0 * M_PI * 5.0 * t / rate));
    phase += f0 / rate;
    double v = 0.0;
    for (int k = 1; k <= 20; ++k)
        v += std::sin(2.0 * M_PI * k * phase) / k * (k == 3 || k == 4 ? 2.0 : 1.0);
    return (float)(0.1 * v);
}
} // namespace

TEST(SynthesisAllocation, VoicedSynthesisWithSeveralVoicesAllocatesNothing)
{
    ASSERT_TRUE(quavel::test::allocationCounterSeesCalls());

    EngineConfig config = makeConfig(44100, 1024);
    VoiceEngine* engine = engineCreate(&config);
    ASSERT_NE(engine, nullptr);
    EngineSettings* s = engineGetSettings(engine);
    // Every kind of voice: sines, vocoder, PSOLA (also with reversed
    // grains), noise only, and glottal sources (LF pulses and FM patches).
    s->numVoices = 8;
    s->usesVtfModel = 1;
    s->vtfAlterationAlgo = 5;
    s->maxNoiseJitter = 0.3f;
    const int types[] = {0, 1, 2, 1, 3, 4, 2, 4};
    const int glottalTypes[] = {-1, -1, -1, -1, -1, 0, -1, 7};
    for (int v = 0; v < 8; ++v)
    {
        VoiceSettings& voice = s->voices[v];
        voice.synthesisType = types[v];
        voice.reverseGrain = v == 6 ? 1 : 0;
        voice.glottal.glottalSynthType = glottalTypes[v];
        voice.glottal.glottalJitter = 0.05f;
        voice.glottal.glottalShimmer = 0.1f;
        voice.glottal.rdWiggle = 0.2f;
        voice.lfoDepth = 1.0f;
        voice.lfoFreq = 1.0f;
        voice.resynthesisGroup = v % 2;
        voice.formantStrategy = v % 2;
        voice.formantPivot = 300.0f;
        voice.formantMul = 0.8f;
        voice.frequencyStrategy = v % 3;
        voice.stretchCoefficient = 1.01f;
        voice.numHarmRatios = 8;
        voice.spectralEqType = v % 4;
        voice.eqSpeed = 20.0f;
        voice.eqAmount = 5.0f;
        voice.panningType = v % 5;
        voice.panLfoSpeed = 30.0f;
        voice.panLfoAmount = 4.0f;
        voice.noiseShiftAmountHz = v == 2 ? 500.0f : 0.0f;
        for (int j = 0; j < 60; ++j)
            voice.panData[j] = (float)j / 59.0f;
        voice.panData[60] = 1.0f;
        voice.voiceMap[0] = voice.voiceMap[2] = (float)(v % 3);
    }
    engineApplySettings(engine, s);
    engineSetTransportStopped(engine, 1);

    const int lengths[] = {1024, 1, 300, 512, 1023, 77, 2000, 256};
    std::vector<float> in(2048), left(2048), right(2048);
    long t = 0;
    double energy = 0.0;
    int voicedBlocks = 0;
    int directBlocks = 0;
    long observed = 0;
    {
        quavel::test::AllocationCount count;
        for (int block = 0; block < 400; ++block)
        {
            const int n = lengths[block % 8];
            for (int i = 0; i < n; ++i)
                in[i] = voicedSample(t++, config.sampleRate);
            engineProcess(engine, in.data(), left.data(), right.data(), n);
            for (int i = 0; i < n; ++i)
                energy += (double)left[i] * left[i] + (double)right[i] * right[i];
            // Partials in the memory of the first two voices: the voiced
            // path (peaks and vocoder) really ran while counting.
            const AdditiveSynth* additive = engine->synthesis->additive;
            voicedBlocks += additive->previousCount[0] > 0 && additive->previousCount[1] > 0 ? 1 : 0;
            // The PSOLA and glottal voices laid something this hop.
            const SynthesisStage* synthesis = engine->synthesis;
            float psola = 0.0f, glottal = 0.0f;
            for (int i = 0; i < config.frameSize; ++i)
            {
                psola += std::fabs(psolaOutput(synthesis->psola, 2)[i]);
                glottal += std::fabs(sourceFilterVoiceFrame(synthesis->sourceFilter, 5)[i]) +
                           std::fabs(sourceFilterVoiceFrame(synthesis->sourceFilter, 7)[i]);
            }
            directBlocks += psola > 0.0f && glottal > 0.0f ? 1 : 0;
        }
        count.stop();
        observed = count.total();
    }
    EXPECT_EQ(observed, 0);
    // The voices really sounded, so the count covers the synthesis.
    EXPECT_GT(energy, 1.0);
    EXPECT_GT(voicedBlocks, 100);
    EXPECT_GT(directBlocks, 100);
    EXPECT_TRUE(std::isfinite(energy));
    engineDestroy(engine);
}
