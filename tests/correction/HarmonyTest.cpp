// Harmony intervals in the current key and scale, voice-map editing, and the
// engine's scale change carrying the maps along.
#include <string>

#include "CorrectionFixture.h"
#include "engine/Engine.h"
#include "engine/core/Harmony.h"
#include "engine/core/VoiceEngine.h"

using HarmonyInterval = CorrectorFixture;

TEST_F(HarmonyInterval, StepsOfTheScaleFromTheSungOrTonicDegree)
{
    const struct
    {
        const char* name;
        int key;
        int scale;
        float steps;  // in every voiceMap entry
        int tonic;
        int degree;
        float semitones;
    } cases[] = {
        {"E: third up to G", 0, 0, 2, 0, 2, 3},
        {"F: third up to A", 0, 0, 2, 0, 3, 4},
        {"B: third up to D", 0, 0, 2, 0, 6, 3},
        {"C: third up to E", 0, 0, 2, 0, 0, 4},
        {"tonic option, sung E", 0, 0, 2, 1, 2, 4},
        {"tonic option, sung B", 0, 0, 2, 1, 6, 4},
        {"-6 steps in major", 0, 0, -6, 0, 0, -10},
        {"-6 steps in minor", 0, 1, -6, 0, 0, -10},
        {"-6 steps in A minor", 9, 1, -6, 0, 0, -10},
        {"one octave is the scale length", 0, 2, 5, 0, 3, 12},
        {"zero steps double the lead", 4, 4, 0, 0, 5, 0},
        {"chromatic, 7 steps", 0, 7, 7, 0, 11, 7},
        {"degree beyond the scale is its last", 0, 2, 1, 0, 9, 3},
        {"negative degree is the first", 0, 0, 2, 0, -3, 4},
        {"just intonation third", 0, 8, 2, 0, 0, 3.86f},
        {"index above the table reads note 0", 0, 0, 100, 0, 0, -60},
        {"index below the table reads note 0", 0, 0, -29, 0, 0, -60},
        {"absurd step count", 0, 0, 1e30f, 0, 0, -60},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        use(c.key, c.scale);
        for (float& s : voice.voiceMap)
            s = c.steps;
        voice.useTonicScaleDegree = c.tonic;
        EXPECT_NEAR(harmonyInterval(corrector, &voice, c.degree), c.semitones, 1e-5f);
    }
}

TEST_F(HarmonyInterval, EachDegreeReadsItsOwnEntry)
{
    // A different harmony per sung degree of C major.
    const float steps[7] = {0, 1, -1, 7, 2, -2, 3};
    const float semitones[7] = {0, 2, -2, 12, 4, -4, 5};
    for (int j = 0; j < 7; ++j)
        voice.voiceMap[j] = steps[j];
    for (int g = 0; g < 7; ++g)
        EXPECT_EQ(harmonyInterval(corrector, &voice, g), semitones[g]) << "degree " << g;
}

TEST(VoiceMapEntry, WritesTheStepsBackInThePresetsScaleUnits)
{
    const struct
    {
        float steps;
        int presetLength;
        int currentLength;
        float harmony;
    } cases[] = {
        {3, 7, 5, 4},    // 4.2
        {-3, 7, 5, -4},  // -4.2
        {1, 7, 2, 4},    // 3.5 rounds away from zero
        {-1, 7, 2, -4},  // -3.5
        {2, 7, 7, 2},    {0, 7, 5, 0}, {5, 12, 5, 12}, {4, 0, 5, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.steps) + " steps, " + std::to_string(c.presetLength) + "/" +
                     std::to_string(c.currentLength));
        VoiceSettings v = {};
        setVoiceMapEntry(&v, 4, c.steps, c.presetLength, c.currentLength);
        EXPECT_EQ(v.voiceMap[4], c.steps);
        EXPECT_EQ(v.harmony[4], c.harmony);
        for (int j = 0; j < kHarmonySlots; ++j)
            if (j != 4)
            {
                EXPECT_EQ(v.voiceMap[j], 0.0f) << j;
                EXPECT_EQ(v.harmony[j], 0.0f) << j;
            }
    }
}

TEST(VoiceMapEntry, DegreesOutsideTheMapAndAMissingScaleAreHarmless)
{
    VoiceSettings v = {};
    v.harmony[0] = 6.0f;
    for (int degree : {-1, 12, 1000})
        setVoiceMapEntry(&v, degree, 3.0f, 7, 5);
    for (int j = 0; j < kHarmonySlots; ++j)
        EXPECT_EQ(v.voiceMap[j], 0.0f) << j;
    // No current scale: the map takes the steps, the document form is kept.
    setVoiceMapEntry(&v, 0, 3.0f, 7, 0);
    EXPECT_EQ(v.voiceMap[0], 3.0f);
    EXPECT_EQ(v.harmony[0], 6.0f);
}

// Through the engine: changing the scale rescales the maps, and the voice's
// interval follows the new scale; settings application uses the scale in use.
TEST(EngineHarmony, ScaleChangesCarryTheHarmonyAlong)
{
    EngineConfig config = makeConfig(44100, 512);
    VoiceEngine* engine = engineCreate(&config);
    ASSERT_NE(engine, nullptr);
    EngineSettings* s = engineGetSettings(engine);
    s->numVoices = 3;
    s->presetScaleLength = 7;
    const float harmony[3] = {2, 4, -6};
    for (int v = 0; v < 3; ++v)
        for (float& h : s->voices[v].harmony)
            h = harmony[v];

    engineSetScale(engine, &kScaleTable[3]);  // C minor pentatonic: C Eb F G Bb
    const float maps[3] = {1, 3, -4};
    const float semitones[3] = {3, 7, -9};  // Eb, G, D one octave down
    for (int v = 0; v < 3; ++v)
    {
        SCOPED_TRACE(v);
        EXPECT_EQ(s->voices[v].voiceMap[0], maps[v]);
        EXPECT_EQ(harmonyInterval(engine->pitchCorrector, &s->voices[v], 0), semitones[v]);
    }

    // Reapplying the settings keeps the maps in the pentatonic scale.
    s->voices[0].voiceMap[0] = 9.0f;
    engineApplySettings(engine, s);
    EXPECT_EQ(s->voices[0].voiceMap[0], 1.0f);

    // An edited entry survives a scale change through its document form.
    setVoiceMapEntry(&s->voices[0], 1, 3.0f, s->presetScaleLength, engine->pitchCorrector->scaleLength);
    EXPECT_EQ(s->voices[0].harmony[1], 4.0f);
    engineSetScale(engine, &kScaleTable[0]);
    EXPECT_EQ(s->voices[0].voiceMap[1], 4.0f);
    engineDestroy(engine);
}
