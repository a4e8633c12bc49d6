/*
 * Tests the pitch corrector's note table, evidence reset and per-voice strengths, then harmony
 * voice-map rescaling and the engine setters that drive both. CorrectorTest creates one corrector
 * at 44.1 kHz with 512-sample blocks, and each test reads its fields directly after a setter.
 * correctorSetKey and correctorSetScale rebuild noteTable and noteDegree from the key offset and
 * the scale steps; rejected input leaves the previous table in place. The Harmony tests call
 * rescaleVoiceMaps on bare EngineSettings. The engine test checks that engineSetScale,
 * engineSetKey, engineApplySettings and engineSetGlobalStrength reach the corrector and the voice
 * maps.
 */
#include <gtest/gtest.h>

#include <string>

#include "TestConfig.h"
#include "engine/Engine.h"
#include "engine/core/Harmony.h"
#include "engine/core/PitchCorrector.h"
#include "engine/core/VoiceEngine.h"

namespace
{
class CorrectorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        config = makeConfig(44100, 512);
        corrector = correctorCreate(&config);
        ASSERT_NE(corrector, nullptr);
    }
    void TearDown() override { correctorDestroy(corrector); }

    EngineConfig config;
    PitchCorrector* corrector = nullptr;
};
} // namespace

TEST_F(CorrectorTest, StartsWithItsCreationValues)
{
    EXPECT_EQ(corrector->lastInputNote, 48.0f);
    EXPECT_EQ(corrector->globalStrength, 0.9f);
    EXPECT_EQ(corrector->key, 0);
    EXPECT_EQ(corrector->scaleLength, 0);
    // 0.9 per 0.01163 s: a hop of 512 samples is about that long at 44.1 kHz
    // and clearly shorter at 96 kHz (hop 1024 = 0.01067 s).
    EXPECT_NEAR(corrector->evidenceDecay, 0.900163f, 2e-6f);
    EngineConfig fast = makeConfig(96000, 512);
    PitchCorrector* other = correctorCreate(&fast);
    ASSERT_NE(other, nullptr);
    // A hop of 1024 at 96 kHz lasts 0.01067 s, shorter than the reference time, so the decay per
    // hop is weaker than 0.9.
    EXPECT_NEAR(other->evidenceDecay, 0.907889f, 2e-6f);
    correctorDestroy(other);
}

TEST_F(CorrectorTest, BuildsTheNoteTableFromKeyAndScale)
{
    correctorSetKey(corrector, 2);
    correctorSetScale(corrector, &kScaleTable[0]);
    // The table starts one octave up from the key, 12 + 2 = 14, and repeats the seven degrees up
    // from there.
    const float notes[] = {14, 16, 18, 19, 21, 23, 25, 26, 28};
    const int degrees[] = {0, 1, 2, 3, 4, 5, 6, 0, 1};
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(corrector->noteTable[i], notes[i]) << i;
        EXPECT_EQ(corrector->noteDegree[i], degrees[i]) << i;
    }

    correctorSetKey(corrector, 0);
    correctorSetScale(corrector, &kScaleTable[7]);
    // kScaleTable[7] has twelve degrees, so the table runs chromatically from 12 to 12 + 127 =
    // 139.
    EXPECT_EQ(corrector->noteTable[0], 12.0f);
    EXPECT_EQ(corrector->noteTable[127], 139.0f);
    EXPECT_EQ(corrector->noteDegree[127], 127 % 12);

    // Key C: degree 0 four octaves up is middle C whatever the scale length.
    for (const ScaleDefinition& scale : kScaleTable)
    {
        correctorSetScale(corrector, &scale);
        // Four full scale cycles add 48 to the base of 12.
        EXPECT_EQ(corrector->noteTable[4 * scale.length], 60.0f) << scale.name;
        for (int i = 1; i < kNoteTableSize; ++i)
            ASSERT_GT(corrector->noteTable[i], corrector->noteTable[i - 1]) << scale.name << " " << i;
    }
}

TEST_F(CorrectorTest, RebuildingClearsEvidenceAndBadScalesAreIgnored)
{
    correctorSetScale(corrector, &kScaleTable[1]);
    for (float& e : corrector->noteEvidence)
        e = 3.0f;
    // A key change rebuilds the table, and rebuilding zeroes every evidence value.
    correctorSetKey(corrector, 5);
    for (float e : corrector->noteEvidence)
        ASSERT_EQ(e, 0.0f);

    ScaleDefinition empty = {"empty", 99, 0, {}};
    ScaleDefinition tooLong = {"long", 99, 13, {}};
    correctorSetScale(corrector, &empty);
    correctorSetScale(corrector, &tooLong);
    correctorSetScale(corrector, nullptr);
    // Length 0, length 13 and nullptr are all rejected, so the previous seven-degree scale stays.
    EXPECT_EQ(corrector->scaleLength, 7);
    // Entry 1 is the key, plus the octave base, plus that scale's first step of 2.
    EXPECT_EQ(corrector->noteTable[1], 5.0f + 12.0f + 2.0f);
}

TEST_F(CorrectorTest, DerivesVoiceStrengthsFromClampFactorsAndGlobalStrength)
{
    const struct
    {
        const char* name;
        int numVoices;
        float clamp[3];
        float global;
        float strength[3];
        float time[3];
    } cases[] = {
        {"two voices keep their spread", 2, {0.5f, 1.0f, 0.0f}, 0.9f, {0.45f, 0.95f}, {2.2f, 0.2f}},
        {"one voice takes the global strength", 1, {0.2f}, 0.9f, {0.9f}, {0.4f}},
        {"full strength floors the time", 1, {0.7f}, 1.0f, {1.0f}, {0.01f}},
        {"zero strength", 1, {0.9f}, 0.0f, {0.0f}, {4.0f}},
        {"three voices", 3, {0.0f, 0.5f, 1.0f}, 0.9f, {0.0f, 0.5f, 1.0f}, {4.0f, 2.0f, 0.01f}},
    };
    // The expected times fit 4 * (1 - strength) with a floor of 0.01. For example, 0.45 gives 2.2
    // and 1.0 gives 0.01.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineSettings settings = {};
        settings.numVoices = c.numVoices;
        for (int v = 0; v < kMaxVoices; ++v)
        {
            settings.voices[v].clampFactor = v < 3 ? c.clamp[v] : 0.9f;
            // -7 marks voices beyond numVoices, which must be left untouched.
            settings.voices[v].effectiveStrength = -7.0f;
        }
        corrector->globalStrength = c.global;
        applyStrengths(corrector, &settings);
        for (int v = 0; v < c.numVoices; ++v)
        {
            EXPECT_NEAR(settings.voices[v].effectiveStrength, c.strength[v], 1e-6f) << v;
            EXPECT_NEAR(settings.voices[v].correctionTime, c.time[v], 1e-5f) << v;
        }
        for (int v = c.numVoices; v < kMaxVoices; ++v)
            EXPECT_EQ(settings.voices[v].effectiveStrength, -7.0f) << "inactive voice " << v;
    }
}

TEST(Harmony, RescalesVoiceMapsToTheCurrentScaleLength)
{
    const struct
    {
        float harmony;
        int presetLength;
        int newLength;
        float expected;
    } cases[] = {
        {2, 7, 5, 1},   {4, 7, 5, 3},   {-6, 7, 5, -4}, {2, 7, 7, 2},  {7, 7, 12, 12},
        {1, 2, 7, 4},   {-1, 2, 7, -4}, {3, 7, 5, 2},   {0, 7, 12, 0}, {1e30f, 7, 5, 1e30f * 5 / 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.harmony) + " " + std::to_string(c.presetLength) + "->" +
                     std::to_string(c.newLength));
        EngineSettings settings = {};
        settings.numVoices = 1;
        settings.presetScaleLength = c.presetLength;
        settings.voices[0].harmony[3] = c.harmony;
        rescaleVoiceMaps(&settings, c.newLength);
        EXPECT_FLOAT_EQ(settings.voices[0].voiceMap[3], c.expected);
    }
}

TEST(Harmony, LeavesMapsAloneWithoutAPresetScaleLengthAndTouchesOnlyActiveVoices)
{
    EngineSettings settings = {};
    settings.numVoices = 2;
    for (VoiceSettings& v : settings.voices)
    {
        v.harmony[0] = 2.0f;
        v.voiceMap[0] = 9.0f;
    }
    // A presetScaleLength of 0 leaves voice maps as they were.
    settings.presetScaleLength = 0;
    rescaleVoiceMaps(&settings, 5);
    EXPECT_EQ(settings.voices[0].voiceMap[0], 9.0f);

    settings.presetScaleLength = 7;
    settings.numVoices = 40;  // larger than the records: limited to eight
    rescaleVoiceMaps(&settings, 5);
    for (const VoiceSettings& v : settings.voices)
        EXPECT_EQ(v.voiceMap[0], 1.0f);

    settings.numVoices = 2;
    for (VoiceSettings& v : settings.voices)
        v.voiceMap[0] = 9.0f;
    rescaleVoiceMaps(&settings, 5);
    EXPECT_EQ(settings.voices[1].voiceMap[0], 1.0f);
    // Voice 2 is outside numVoices, so it keeps its old 9.
    EXPECT_EQ(settings.voices[2].voiceMap[0], 9.0f);
}

// The engine's scale, key and strength operations drive the corrector and
// the voice maps; out-of-table values are ignored.
TEST(EngineScaleAndKey, SettersRebuildTablesAndIgnoreOutOfRangeValues)
{
    EngineConfig config = makeConfig(48000, 512);
    VoiceEngine* engine = engineCreate(&config);
    ASSERT_NE(engine, nullptr);
    EngineSettings* s = engineGetSettings(engine);
    s->numVoices = 2;
    s->voices[0].harmony[0] = 2.0f;
    s->voices[1].harmony[0] = -6.0f;

    engineSetScale(engine, &kScaleTable[3]);
    EXPECT_EQ(engineGetScale(engine), &kScaleTable[3]);
    EXPECT_EQ(engine->pitchCorrector->scaleLength, 5);
    // 2 * 5 / 7 rounds to 1 and -6 * 5 / 7 rounds to -4, as in the Harmony cases.
    EXPECT_EQ(s->voices[0].voiceMap[0], 1.0f);
    EXPECT_EQ(s->voices[1].voiceMap[0], -4.0f);

    engineSetKey(engine, &kKeyTable[9]);
    EXPECT_EQ(engineGetKey(engine), 9);
    // The key offset raises the table base from 12 to 21.
    EXPECT_EQ(engine->pitchCorrector->noteTable[0], 21.0f);
    // A pitch class of 12 lies outside the key table and is ignored, as is nullptr.
    KeyDefinition badKey = {"key_x", 12};
    engineSetKey(engine, &badKey);
    engineSetKey(engine, nullptr);
    EXPECT_EQ(engineGetKey(engine), 9);

    ScaleDefinition empty = {"empty", 42, 0, {}};
    engineSetScale(engine, &empty);
    EXPECT_EQ(engineGetScale(engine), &kScaleTable[3]);

    // Settings application takes tonicPitchClass only inside the key table.
    s->tonicPitchClass = 4;
    engineApplySettings(engine, s);
    EXPECT_EQ(engineGetKey(engine), 4);
    for (int bad : {12, -1, 1000})
    {
        s->tonicPitchClass = bad;
        engineApplySettings(engine, s);
        EXPECT_EQ(engineGetKey(engine), 4) << bad;
    }

    s->voices[0].clampFactor = 0.5f;
    s->voices[1].clampFactor = 1.0f;
    engineSetGlobalStrength(engine, 0.9f);
    // Same expected values as the two-voice corrector case above, reached here through the engine
    // setter.
    EXPECT_NEAR(s->voices[0].effectiveStrength, 0.45f, 1e-6f);
    EXPECT_NEAR(s->voices[1].effectiveStrength, 0.95f, 1e-6f);
    engineSetGlobalStrength(engine, 0.5f);
    EXPECT_EQ(engineGetGlobalStrength(engine), 0.5f);
    EXPECT_NEAR(s->voices[0].effectiveStrength, 0.25f, 1e-6f);
    engineDestroy(engine);
}
