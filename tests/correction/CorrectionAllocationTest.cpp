// The per-hop and per-sub-block work of this area runs on the audio thread:
// note choice, target pitch with harmony and vibrato, and the modulators must
// not touch the allocator.
#include <gtest/gtest.h>

#include <cstring>

#include "AllocationCounter.h"
#include "TestConfig.h"
#include "engine/core/PitchCorrector.h"
#include "engine/core/VoiceModulation.h"

// Drives voiceTargetPitch and advanceVoiceModulators for 2000 hops over all voices, with the
// allocation counter running, and expects no allocations.
TEST(CorrectionAllocation, TargetPitchAndModulatorsAllocateNothing)
{
    // Without this guard, a counter that misses calls would pass the test by reading zero.
    ASSERT_TRUE(quavel::test::allocationCounterSeesCalls());

    EngineConfig config = makeConfig(48000, 512);
    PitchCorrector* corrector = correctorCreate(&config);
    ASSERT_NE(corrector, nullptr);
    correctorSetScale(corrector, &kScaleTable[5]);
    EngineSettings settings;
    std::memset(&settings, 0, sizeof(settings));
    RunningState running = {};
    settings.numVoices = kMaxVoices;
    // The v % 3, % 4, % 5 and % 7 choices give different voices different vibrato strategies, EQ
    // types, panning types and map slots.
    for (int v = 0; v < kMaxVoices; ++v)
    {
        VoiceSettings& voice = settings.voices[v];
        voice.clampFactor = 0.1f * (float)v;
        voice.vibratoStrategy = v % 3;
        voice.vibratoAmplitude = 0.3f;
        voice.vibratoFrequency = 5.5f;
        voice.vibratoAttackSec = 0.2f;
        voice.voiceMap[v % 7] = (float)(v - 3);
        voice.useTonicScaleDegree = v % 2;
        voice.spectralEqType = v % 4;
        voice.eqSpeed = 30.0f;
        voice.eqAmount = 2.0f;
        voice.panningType = v % 5;
        voice.panLfoSpeed = 40.0f;
        voice.panLfoAmount = 5.0f;
    }
    // Strengths are applied before counting starts, so this call's allocations are not counted.
    applyStrengths(corrector, &settings);
    HopAnalysis hop;
    std::memset(&hop, 0, sizeof(hop));
    hop.voiced = 1;

    double sum = 0.0;
    quavel::test::AllocationCount count;
    for (int i = 0; i < 2000; ++i)
    {
        // f0 sweeps from 180 Hz up to 219.2 Hz at i % 50 = 49, then starts over.
        hop.f0Hz = 180.0f + 40.0f * (float)(i % 50) / 50.0f;
        hop.onset = i % 37 == 0;
        for (int v = 0; v < kMaxVoices; ++v)
            sum += voiceTargetPitch(corrector, &hop, &settings.voices[v], &running.voices[v], config.hopSeconds);
        advanceVoiceModulators(&settings, &running);
    }
    count.stop();
    EXPECT_EQ(count.total(), 0);
    // A positive sum confirms that the calls returned ratios.
    EXPECT_GT(sum, 0.0);
    correctorDestroy(corrector);
}
