// The pitch a voice sings in a voiced hop: strength and correction time,
// harmony interval, vibrato, and the cases that yield no correction.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CorrectionFixture.h"

using TargetPitch = CorrectorFixture;

// A steady input 0.3 semitone above C: once the evidence for C passes the
// correction time the voice removes strength x 0.3 of the deviation, and
// before that only the established share of it.
TEST_F(TargetPitch, SteadyInputLandsOnceEvidencePassesTheCorrectionTime)
{
    const struct
    {
        float strength;
        float time;
    } cases[] = {{1.0f, 0.2f}, {1.0f, 2.2f}, {0.45f, 2.2f}, {0.95f, 0.2f}, {0.0f, 4.0f}};
    const float sung = 60.3f;
    const int c = indexOf(60.0f);
    for (const auto& k : cases)
    {
        SCOPED_TRACE("strength " + std::to_string(k.strength) + " time " + std::to_string(k.time));
        correctorSetKey(corrector, 0);
        corrector->lastInputNote = sung;
        voice.effectiveStrength = k.strength;
        voice.correctionTime = k.time;
        const float landed = sung - k.strength * 0.3f;
        bool reached = false;
        for (int i = 0; i < 200; ++i)
        {
            const float out = sing(sung);
            const float evidence = corrector->noteEvidence[c];
            const float share = evidence >= k.time ? 1.0f : evidence / k.time;
            ASSERT_NEAR(out, sung - k.strength * share * 0.3f, 2e-4f) << "hop " << i;
            if (evidence >= k.time)
            {
                ASSERT_NEAR(out, landed, 2e-4f) << "hop " << i;
                reached = true;
            }
            else
            {
                ASSERT_TRUE(k.strength == 0.0f || out > landed + 1e-4f) << "hop " << i;
            }
        }
        EXPECT_TRUE(reached);
    }
}

// The harmony interval is added to the corrected note: a third above in C
// major, measured from the degree of the chosen note.
TEST_F(TargetPitch, HarmonyIsAddedToTheCorrectedNote)
{
    for (float& steps : voice.voiceMap)
        steps = 2.0f;
    const struct
    {
        float sung;
        float sings;
    } cases[] = {{64.0f, 67.0f}, {64.2f, 67.0f}, {65.0f, 69.0f}, {71.0f, 74.0f}, {47.0f, 50.0f}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.sung);
        correctorSetKey(corrector, 0);
        corrector->lastInputNote = k.sung;
        float out = 0.0f;
        for (int i = 0; i < 30; ++i)
            out = sing(k.sung);
        EXPECT_NEAR(out, k.sings, 2e-4f);
    }
}

TEST_F(TargetPitch, NoFundamentalGivesNaNAndLeavesTheStateAlone)
{
    corrector->lastInputNote = 60.0f;
    corrector->noteEvidence[indexOf(60.0f)] = 3.0f;
    voice.vibratoStrategy = 2;
    voice.vibratoAmplitude = 1.0f;
    voice.vibratoFrequency = 5.0f;
    running.vibratoTime = 0.25f;
    for (float f0 : {0.0f, -100.0f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(f0);
        hop.f0Hz = f0;
        EXPECT_TRUE(std::isnan(voiceTargetPitch(corrector, &hop, &voice, &running, config.hopSeconds)));
        EXPECT_EQ(corrector->lastInputNote, 60.0f);
        EXPECT_EQ(corrector->noteEvidence[indexOf(60.0f)], 3.0f);
        EXPECT_EQ(running.vibratoTime, 0.25f);
    }
}

TEST_F(TargetPitch, WithoutANoteTableThePitchIsLeftAlone)
{
    EngineConfig other = makeConfig(44100, 512);
    PitchCorrector* bare = correctorCreate(&other);
    ASSERT_NE(bare, nullptr);
    hop.f0Hz = 300.0f;
    EXPECT_EQ(voiceTargetPitch(bare, &hop, &voice, &running, other.hopSeconds), 1.0f);
    correctorDestroy(bare);
}

class Vibrato : public CorrectorFixture
{
protected:
    struct Run
    {
        std::vector<float> offsets;  // sung note minus the corrected note, per hop
        std::vector<float> times;    // vibratoTime after each hop
    };

    // Sings C for 40 hops, with onsets at hops 0 and 20.
    Run run(int strategy)
    {
        voice.vibratoStrategy = strategy;
        voice.vibratoAmplitude = 0.5f;
        voice.vibratoFrequency = 5.0f;
        voice.vibratoAttackSec = 0.5f;
        running.vibratoTime = 0.0f;
        Run r;
        for (int i = 0; i < 40; ++i)
        {
            r.offsets.push_back(sing(60.0f, i == 0 || i == 20) - 60.0f);
            r.times.push_back(running.vibratoTime);
        }
        return r;
    }

    // 5 Hz, 0.5 semitone, faded in over 0.5 s.
    static float expectedVibrato(float t)
    {
        return std::sin(6.2831853f * 5.0f * t) * 0.5f * (t < 0.5f ? t / 0.5f : 1.0f);
    }
};

TEST_F(Vibrato, RestartsAtOnsetsOrContinuesByStrategy)
{
    const float hopSeconds = config.hopSeconds;
    const Run restart = run(1);
    const Run keep = run(2);
    for (int i = 0; i < 40; ++i)
    {
        SCOPED_TRACE(i);
        // Strategy 1: time restarts at the onset of hop 20.
        const int sinceOnset = i < 20 ? i : i - 20;
        EXPECT_NEAR(restart.offsets[i], expectedVibrato((float)sinceOnset * hopSeconds), 3e-4f);
        EXPECT_NEAR(restart.times[i], (float)(sinceOnset + 1) * hopSeconds, 1e-5f);
        // Strategy 2: one continuous vibrato across both notes.
        EXPECT_NEAR(keep.offsets[i], expectedVibrato((float)i * hopSeconds), 3e-4f);
        EXPECT_NEAR(keep.times[i], (float)(i + 1) * hopSeconds, 1e-5f);
    }
    // The restarted vibrato starts again from zero amplitude.
    EXPECT_NEAR(restart.offsets[20], 0.0f, 1e-4f);
    EXPECT_GT(std::fabs(keep.offsets[20]), 0.01f);
}

TEST_F(Vibrato, StrategyZeroAndUnknownStrategiesAddNone)
{
    voice.vibratoAmplitude = 1.0f;
    voice.vibratoFrequency = 5.0f;
    for (int strategy : {0, -1, 3, 1000})
    {
        SCOPED_TRACE(strategy);
        correctorSetKey(corrector, 0);
        voice.vibratoStrategy = strategy;
        running.vibratoTime = 0.05f;
        corrector->lastInputNote = 60.0f;
        EXPECT_NEAR(sing(60.0f), 60.0f, 1e-4f);
        EXPECT_EQ(running.vibratoTime, 0.05f);
        EXPECT_EQ(voice.vibratoStrategy, 0);
    }
}

// A chosen note semitones away (a held target, a sparse scale) is reached:
// strength acts on the singer's own deviation up to half a semitone from it
// (at most (1 - s) x 50 cents are kept), and the rest is covered from half
// strength up. Within half a semitone strength works as it always has, and
// the two meet there without a jump.
TEST_F(TargetPitch, DistantNotesAreReachedAndStrengthActsOnTheOwnDeviation)
{
    const int32_t c = 1 << 0;
    const struct
    {
        const char* name;
        int32_t held;   // held pitch classes; 0: the scale below
        int scale;
        float strength;
        float sung;
        float expected;
    } cases[] = {
        {"held C, D sung", c, 0, 0.9f, 62.0f, 60.05f},
        {"held C, five semitones up", c, 0, 0.9f, 64.6f, 60.05f},
        {"held A, three below", 1 << 9, 0, 0.9f, 66.0f, 68.95f},
        {"held C at full strength", c, 0, 1.0f, 62.2f, 60.0f},
        {"held C at strength 0 leaves the singer", c, 0, 0.0f, 62.2f, 62.2f},
        {"held C at a quarter strength goes half the way beyond", c, 0, 0.25f, 62.0f, 61.125f},
        {"major pentatonic: F sung lands on E", 0, 2, 0.9f, 65.1f, 64.05f},
        {"whole tone: C# sung lands on D", 0, 6, 0.9f, 61.0f, 61.95f},
        {"blues: A sung 40 cents sharp lands on G", 0, 4, 0.9f, 68.4f, 67.05f},
        {"major within half a semitone: as before", 0, 0, 0.9f, 60.3f, 60.03f},
        {"major at the half semitone: as before", 0, 0, 0.9f, 60.5f, 60.05f},
        {"major just past it: no jump", 0, 0, 0.9f, 60.51f, 60.05f},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        use(0, k.scale);
        correctorSetHeldPitchClasses(corrector, k.held);
        corrector->lastInputNote = k.sung;
        corrector->heldLastInputNote = k.sung;
        voice.effectiveStrength = k.strength;
        voice.correctionTime = 0.01f;
        float out = 0.0f;
        for (int i = 0; i < 30; ++i)
            out = sing(k.sung);
        EXPECT_NEAR(out, k.expected, 2e-3f);
    }
}

// Notes sung one after another through the hop targets, with unvoiced hops
// between them: a gap of 30 ms or more starts the next note on its own
// nearest note (lead and harmony voices, scale and held targets); a shorter
// gap or connected singing keeps the evidence that holds the previous note.
TEST(NoteStarts, AGapOfThirtyMillisecondsStartsTheNextNoteAfresh)
{
    const EngineConfig config = makeConfig(48000, 512);  // hops of 10.7 ms
    const struct
    {
        const char* name;
        int gapHops;
        int32_t held;      // held pitch classes, 0: C major
        float lead;        // the first hop's note after the gap
        float harmony;     // the same for a voice a third above
    } cases[] = {
        {"no gap: D still held", 0, 0, 62.0f, 65.0f},
        {"21 ms: D still held", 2, 0, 62.0f, 65.0f},
        {"32 ms: C", 3, 0, 60.0f, 64.0f},
        {"a breath of 64 ms: C", 6, 0, 60.0f, 64.0f},
        {"held C and D, no gap: D", 0, (1 << 0) | (1 << 2), 62.0f, 65.0f},
        {"held C and D, 32 ms: C", 3, (1 << 0) | (1 << 2), 60.0f, 64.0f},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        PitchCorrector* corrector = correctorCreate(&config);
        ASSERT_NE(corrector, nullptr);
        correctorSetScale(corrector, &kScaleTable[0]);
        correctorSetHeldPitchClasses(corrector, k.held);
        EngineSettings settings{};
        settings.numVoices = 2;
        for (VoiceSettings& v : settings.voices)
        {
            v.effectiveStrength = 1.0f;
            v.correctionTime = 0.01f;
            for (float& step : v.sequencer)
                step = 1.0f;
        }
        for (float& steps : settings.voices[1].voiceMap)
            steps = 2.0f;
        RunningState running{};
        HopAnalysis hop{};
        float ratios[kMaxVoices];
        auto hopAt = [&](float note) {
            hop.voiced = note > 0.0f ? 1 : 0;
            hop.f0Hz = note > 0.0f ? noteToHz(note) : 0.0f;
            correctorHopTargets(corrector, &hop, &settings, &running, 0, config.hopSeconds, ratios);
        };
        // D sung long enough to be established, then the gap, then C sung
        // 60 cents sharp: nearer C, but D's evidence would hold it.
        for (int i = 0; i < 40; ++i)
            hopAt(62.0f);
        for (int i = 0; i < k.gapHops; ++i)
        {
            hopAt(0.0f);
            EXPECT_EQ(ratios[0], 1.0f);
        }
        hopAt(60.6f);
        EXPECT_NEAR(noteOfRatio(hop.f0Hz, ratios[0]), k.lead, 1e-3f);
        if (k.held == 0)
        {
            EXPECT_NEAR(noteOfRatio(hop.f0Hz, ratios[1]), k.harmony, 1e-3f);
        }
        // Connected singing reaches C too once its evidence has grown.
        for (int i = 0; i < 20; ++i)
            hopAt(60.6f);
        EXPECT_NEAR(noteOfRatio(hop.f0Hz, ratios[0]), 60.0f, 1e-3f);
        correctorDestroy(corrector);
    }
}
