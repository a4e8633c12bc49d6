// The per-hop and per-sub-block work of this area runs on the audio thread:
// note choice, target pitch with harmony and vibrato, and the modulators must
// not touch the allocator. Replaces the allocator entry points to count calls
// (built without sanitizers only, which own the allocator).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "TestConfig.h"
#include "engine/core/PitchCorrector.h"
#include "engine/core/VoiceModulation.h"

namespace
{
std::atomic<bool> counting{false};
std::atomic<long> calls{0};

void countCall()
{
    if (counting.load(std::memory_order_relaxed))
        calls.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);

void* malloc(size_t size)
{
    countCall();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    countCall();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size)
{
    countCall();
    return __libc_realloc(p, size);
}
void free(void* p)
{
    if (p != nullptr)
        countCall();
    __libc_free(p);
}
}

void* operator new(size_t size)
{
    void* p = malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept
{
    free(p);
}
void operator delete(void* p, size_t) noexcept
{
    free(p);
}

TEST(CorrectionAllocation, TargetPitchAndModulatorsAllocateNothing)
{
    // The counter must see allocations, or a zero proves nothing.
    counting = true;
    void* volatile probe = std::malloc(16);
    std::free(probe);
    counting = false;
    ASSERT_EQ(calls.load(), 2);
    calls = 0;

    EngineConfig config = makeConfig(48000, 512);
    PitchCorrector* corrector = correctorCreate(&config);
    ASSERT_NE(corrector, nullptr);
    correctorSetScale(corrector, &kScaleTable[5]);
    EngineSettings settings;
    std::memset(&settings, 0, sizeof(settings));
    settings.numVoices = kMaxVoices;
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
    applyStrengths(corrector, &settings);
    HopAnalysis hop;
    std::memset(&hop, 0, sizeof(hop));
    hop.voiced = 1;

    double sum = 0.0;
    counting = true;
    for (int i = 0; i < 2000; ++i)
    {
        hop.f0Hz = 180.0f + 40.0f * (float)(i % 50) / 50.0f;
        hop.onset = i % 37 == 0;
        for (VoiceSettings& voice : settings.voices)
            sum += voiceTargetPitch(corrector, &hop, &voice, config.hopSeconds);
        advanceVoiceModulators(&settings);
    }
    counting = false;
    EXPECT_EQ(calls.load(), 0);
    EXPECT_GT(sum, 0.0);
    correctorDestroy(corrector);
}
