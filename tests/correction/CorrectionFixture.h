// A pitch corrector on a given key and scale, and helpers that turn the
// target-pitch ratio back into a note.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TestConfig.h"
#include "engine/core/HopAnalysis.h"
#include "engine/core/PitchCorrector.h"

inline float noteToHz(float note)
{
    return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f);
}

// Note sung by a voice whose pitch is f0Hz x ratio.
inline float noteOfRatio(float f0Hz, float ratio)
{
    return 69.0f + 12.0f * std::log2(f0Hz * ratio / 440.0f);
}

class CorrectorFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        config = makeConfig(48000, 512);
        corrector = correctorCreate(&config);
        ASSERT_NE(corrector, nullptr);
        use(0, 0);
        std::memset(&hop, 0, sizeof(hop));
        hop.voiced = 1;
        std::memset(&voice, 0, sizeof(voice));
        voice.effectiveStrength = 1.0f;
        voice.correctionTime = 0.01f;
    }
    void TearDown() override { correctorDestroy(corrector); }

    // Key pitch class and built-in scale index.
    void use(int key, int scale)
    {
        correctorSetKey(corrector, key);
        correctorSetScale(corrector, &kScaleTable[scale]);
    }

    // One voiced hop at the given sung note; returns the note the voice sings.
    float sing(float note, bool onset = false)
    {
        hop.f0Hz = noteToHz(note);
        hop.onset = onset ? 1 : 0;
        const float ratio = voiceTargetPitch(corrector, &hop, &voice, &running, config.hopSeconds);
        return noteOfRatio(hop.f0Hz, ratio);
    }

    int indexOf(float note) const
    {
        for (int i = 0; i < kNoteTableSize; ++i)
            if (corrector->noteTable[i] == note)
                return i;
        return -1;
    }

    EngineConfig config;
    PitchCorrector* corrector = nullptr;
    HopAnalysis hop;
    VoiceSettings voice;
    VoiceRunningState running = {};
};
