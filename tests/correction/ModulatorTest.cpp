// The per-voice spectral-EQ and pan modulators, advanced once per sub-block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/VoiceModulation.h"

namespace
{
// Used as a speed or an amount to check that non-finite settings reset the modulator or give no
// offset, rather than spreading.
const float kInf = std::numeric_limits<float>::infinity();

// One spectral-EQ row: the voice settings, the starting phase, the number of advances, and the
// increment, phase and offset expected afterwards.
struct EqCase
{
    const char* name;
    int type;
    float speed;
    float amount;
    float startPhase;
    int advances;
    float increment;
    float phase;
    float offset;
};

struct PanCase
{
    const char* name;
    int type;
    float speed;
    float amount;
    float startPhase;
    int advances;
    float phase;
    float offset;
};

// Zeroed settings with a single active voice, so each advance changes voice 0 only.
EngineSettings oneVoice()
{
    EngineSettings s = {};
    s.numVoices = 1;
    return s;
}
} // namespace

TEST(SpectralEqModulator, AdvancesByType)
{
    // Sine at speed 50 steps 0.5, so three advances reach phase 1.5 and offset 3 x sin(1.5). Speed
    // 300 steps 3, and 9 wraps to 9 - 2 pi = 2.7168, giving sin(2.7168) = 0.4121. The always-up
    // and always-down types step by the size of the speed over 100 in a fixed direction and wrap
    // by 60: -59.8 - 0.5 = -60.3 becomes -0.3.
    const EqCase cases[] = {
        {"none keeps the phase, offset 0", 0, 50, 3, 1.5f, 3, 0.5f, 1.5f, 0.0f},
        {"sine", 1, 50, 3, 0.0f, 3, 0.5f, 1.5f, 3.0f * 0.99749499f},
        {"sine wraps at 2 pi", 1, 300, 1, 0.0f, 3, 3.0f, 2.7168147f, 0.41211849f},
        {"sine speed sign is ignored", 1, -50, 1, 0.0f, 1, 0.5f, 0.5f, 0.47942554f},
        {"always up runs negative", 2, 50, 0, 0.0f, 3, -0.5f, -1.5f, -1.5f},
        {"always up takes the speed's size", 2, -50, 0, 0.0f, 1, -0.5f, -0.5f, -0.5f},
        {"always up wraps past -60", 2, 50, 0, -59.8f, 1, -0.5f, -0.3f, -0.3f},
        {"always down wraps past 60", 3, 50, 0, 59.8f, 1, 0.5f, 0.3f, 0.3f},
        {"unknown type is none", 9, 50, 3, 1.0f, 1, 0.5f, 1.0f, 0.0f},
        {"infinite speed resets", 3, kInf, 0, 4.0f, 1, kInf, 0.0f, 0.0f},
        {"infinite amount gives no offset", 1, 50, kInf, 0.0f, 1, 0.5f, 0.5f, 0.0f},
    };
    for (const EqCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineSettings s = oneVoice();
        RunningState running = {};
        s.voices[0].spectralEqType = c.type;
        s.voices[0].eqSpeed = c.speed;
        s.voices[0].eqAmount = c.amount;
        VoiceRunningState& v = running.voices[0];
        v.eqPhase = c.startPhase;
        // No case expects this value, so every row shows that the advance wrote the offset,
        // including the rows that expect 0.
        v.eqOffset = 99.0f;
        for (int i = 0; i < c.advances; ++i)
            advanceVoiceModulators(&s, &running);
        EXPECT_FLOAT_EQ(v.eqIncrement, c.increment);
        EXPECT_NEAR(v.eqPhase, c.phase, 2e-5f);
        EXPECT_NEAR(v.eqOffset, c.offset, 2e-5f);
    }
}

TEST(PanModulator, AdvancesByType)
{
    // Speed 100 steps the offset types by 1, so offset up from 2.5 goes 1.5, 0.5, -0.5 and wraps
    // to 59.5. The LFO at speed 25 turns pi / 2 per advance, so one advance gives 2 x sin(pi / 2)
    // = 2.
    const PanCase cases[] = {
        {"regular pan", 0, 100, 1, 5.0f, 1, 0.0f, 0.0f},
        {"static spectral pan", 1, 100, 1, 5.0f, 1, 0.0f, 0.0f},
        {"offset up moves down through 0", 2, 100, 0, 2.5f, 3, 59.5f, 59.5f},
        {"offset up with a negative speed stays below 60", 2, -100, 0, 59.5f, 1, 0.5f, 0.5f},
        {"offset down wraps at 60", 3, 100, 0, 59.5f, 1, 0.5f, 0.5f},
        {"offset down with a negative speed", 3, -100, 0, 0.5f, 1, -0.5f, -0.5f},
        {"lfo quarter turn", 4, 25, 2, 0.0f, 1, 1.5707964f, 2.0f},
        {"lfo full turn", 4, 25, 2, 0.0f, 4, 0.0f, 0.0f},
        {"unknown type is regular", 7, 100, 1, 5.0f, 1, 0.0f, 0.0f},
        {"infinite speed resets", 3, kInf, 0, 4.0f, 1, 0.0f, 0.0f},
    };
    for (const PanCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineSettings s = oneVoice();
        RunningState running = {};
        s.voices[0].panningType = c.type;
        s.voices[0].panLfoSpeed = c.speed;
        s.voices[0].panLfoAmount = c.amount;
        VoiceRunningState& v = running.voices[0];
        v.panPhase = c.startPhase;
        v.panOffset = 99.0f;
        for (int i = 0; i < c.advances; ++i)
            advanceVoiceModulators(&s, &running);
        // A full turn may land a hair below 2 pi instead of 0.
        const float phase = c.type == 4 && v.panPhase > 6.0f ? v.panPhase - 6.2831853f : v.panPhase;
        EXPECT_NEAR(phase, c.phase, 2e-5f);
        EXPECT_NEAR(v.panOffset, c.offset, 2e-5f);
    }
}

// Huge speeds must neither hang the audio thread nor leave the pattern range.
TEST(PanModulator, HugeSpeedsStayBoundedAndReturn)
{
    for (float speed : {1e30f, -1e30f, 3e38f, -kInf})
    {
        SCOPED_TRACE(speed);
        EngineSettings s = oneVoice();
        RunningState running = {};
        s.voices[0].panningType = 2;
        s.voices[0].panLfoSpeed = speed;
        running.voices[0].panPhase = 0.5f;
        for (int i = 0; i < 10; ++i)
            advanceVoiceModulators(&s, &running);
        EXPECT_GE(running.voices[0].panPhase, 0.0f);
        EXPECT_LE(running.voices[0].panPhase, 60.0f);
        // For the offset types the offset is the phase itself, as the type 2 and type 3 rows above
        // also expect.
        EXPECT_EQ(running.voices[0].panOffset, running.voices[0].panPhase);
    }
}

TEST(VoiceModulators, OnlyActiveVoicesAdvance)
{
    EngineSettings s = {};
    RunningState running = {};
    for (VoiceSettings& v : s.voices)
    {
        v.spectralEqType = 3;
        v.eqSpeed = 100;
        v.panningType = 3;
        v.panLfoSpeed = 100;
    }
    s.numVoices = 3;
    advanceVoiceModulators(&s, &running);
    for (int i = 0; i < kMaxVoices; ++i)
    {
        SCOPED_TRACE(i);
        // Type 3 at speed 100 moves both phases from 0 to 1 in one advance, so 1 marks a voice
        // that advanced.
        const float expected = i < 3 ? 1.0f : 0.0f;
        EXPECT_EQ(running.voices[i].eqPhase, expected);
        EXPECT_EQ(running.voices[i].panPhase, expected);
    }
    // A count of 40 is accepted: voice 7 now moves from 0 to 1, and voice 0 from 1 to 2.
    s.numVoices = 40;
    advanceVoiceModulators(&s, &running);
    EXPECT_EQ(running.voices[7].eqPhase, 1.0f);
    // A negative count advances no voice, so voice 0 keeps the 2 from the two earlier advances.
    s.numVoices = -2;
    advanceVoiceModulators(&s, &running);
    EXPECT_EQ(running.voices[0].eqPhase, 2.0f);
}
