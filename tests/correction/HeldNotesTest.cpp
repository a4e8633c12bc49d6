// Notes held on a MIDI input: the held list, the target notes they give the
// voices without harmony, and the harmony voices that sing them.
#include <cmath>
#include <string>
#include <vector>

#include "CorrectionFixture.h"
#include "engine/core/HeldNotes.h"

namespace
{
struct HeldList
{
    std::vector<int32_t> notes;
    std::vector<int32_t> velocities;
};
} // namespace

TEST(HeldNotes, KeepsValidNotesAscendingWithoutRepeats)
{
    EngineConfig config = makeConfig(48000, 512);
    HeldNotes* held = heldNotesCreate(&config);
    ASSERT_NE(held, nullptr);
    std::vector<int32_t> many, manyVelocities;
    for (int i = 0; i < 20; ++i)
    {
        many.push_back(100 - i);
        manyVelocities.push_back(64);
    }
    const struct
    {
        const char* name;
        HeldList in;
        std::vector<int32_t> notes;
        std::vector<int32_t> velocities;
        int32_t mask;
    } cases[] = {
        {"unsorted triad", {{67, 60, 64}, {10, 20, 30}}, {60, 64, 67}, {20, 30, 10}, 0x91},
        {"repeat keeps the first velocity", {{60, 72, 60}, {5, 6, 7}}, {60, 72}, {5, 6}, 0x1},
        {"out of range notes dropped", {{-1, 128, 0, 127}, {1, 1, 1, 1}}, {0, 127}, {1, 1}, 0x81},
        {"velocities limited to 1..127", {{50, 51}, {0, 300}}, {50, 51}, {1, 127}, 0xc},
        {"the first sixteen given are kept", {many, manyVelocities},
         {85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100},
         std::vector<int32_t>(16, 64), 0xfff},
        {"nothing", {{}, {}}, {}, {}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        heldNotesSet(held, c.in.notes.data(), c.in.velocities.data(), (int)c.in.notes.size());
        ASSERT_EQ(held->count, (int)c.notes.size());
        EXPECT_EQ(std::vector<int32_t>(held->notes, held->notes + held->count), c.notes);
        EXPECT_EQ(std::vector<int32_t>(held->velocities, held->velocities + held->count), c.velocities);
        EXPECT_EQ(heldNotesPitchClassMask(held), c.mask);
    }
    // A null list holds nothing, a null velocity list reads as 100.
    heldNotesSet(held, nullptr, nullptr, 3);
    EXPECT_EQ(held->count, 0);
    const int32_t one = 61;
    heldNotesSet(held, &one, nullptr, 1);
    ASSERT_EQ(held->count, 1);
    EXPECT_EQ(held->velocities[0], 100);
    // Unknown modes read as off.
    for (int mode : {-1, 3, 99})
    {
        heldNotesSetMode(held, mode);
        EXPECT_EQ(held->mode, kMidiModeOff) << mode;
    }
    heldNotesDestroy(held);
}

using HeldTargets = CorrectorFixture;

// In target mode a voice without harmony lands on the held pitch class
// nearest the sung pitch, in the sung octave, even where the scale would
// choose another note; a voice with harmony keeps the scale and its interval.
TEST_F(HeldTargets, VoicesWithoutHarmonyLandOnTheNearestHeldNote)
{
    use(0, 0); // C major
    const struct
    {
        float sung;
        int32_t mask;      // held pitch classes
        float expected;    // note sung once settled
    } cases[] = {
        {62.0f, 1 << 0, 60.0f},                            // D sung, C held: 2 below
        {75.0f, 1 << 0, 72.0f},                            // any octave of the held class
        {57.6f, 1 << 6, 54.0f},                            // F# held, not in the scale, 3.6 below
        {62.9f, (1 << 0) | (1 << 4) | (1 << 7), 64.0f},    // C E G held: E is nearest
        {66.2f, (1 << 0) | (1 << 4) | (1 << 7), 67.0f},    // ...and here G
        {61.4f, (1 << 1), 61.0f},                          // C# held while C would win in the scale
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("sung " + std::to_string(c.sung) + " mask " + std::to_string(c.mask));
        correctorSetHeldPitchClasses(corrector, c.mask);
        corrector->heldLastInputNote = c.sung;
        float out = 0.0f;
        for (int i = 0; i < 100; ++i)
            out = sing(c.sung);
        EXPECT_NEAR(out, c.expected, 1e-3f);
    }

    // A voice with harmony a third up still takes the scale: E sung gives G.
    correctorSetHeldPitchClasses(corrector, 1 << 1);
    for (float& steps : voice.voiceMap)
        steps = 2.0f;
    corrector->lastInputNote = 64.2f;
    float out = 0.0f;
    for (int i = 0; i < 100; ++i)
        out = sing(64.2f);
    EXPECT_NEAR(out, 67.0f, 1e-3f);

    // Releasing every note returns the voices to the scale.
    for (float& steps : voice.voiceMap)
        steps = 0.0f;
    correctorSetHeldPitchClasses(corrector, 0);
    EXPECT_EQ(corrector->heldLength, 0);
    for (int i = 0; i < 100; ++i)
        out = sing(61.4f);
    EXPECT_NEAR(out, 62.0f, 1e-3f) << "C major picks D for 61.4 (ties and evidence as before)";
}

// In harmony mode voices 1.. sing the held notes, lowest to the first, at
// the velocity's level; voices without a note fade to silence step by step;
// the lead and every mode but harmony are left as the corrector gave them.
TEST(HeldHarmony, VoicesAfterTheLeadSingTheHeldNotes)
{
    EngineConfig config = makeConfig(44100, 512);
    HeldNotes* held = heldNotesCreate(&config);
    ASSERT_NE(held, nullptr);
    EngineSettings settings{};
    settings.numVoices = 4;
    HopAnalysis hop{};
    hop.voiced = 1;
    hop.f0Hz = noteToHz(67.0f);
    float ratios[kMaxVoices];
    float gains[kMaxVoices];
    auto run = [&] {
        for (float& r : ratios)
            r = 1.25f;
        heldNotesAfterHop(held, &hop, &settings, ratios, gains);
    };

    // Off and target modes change nothing.
    for (int mode : {kMidiModeOff, kMidiModeTarget})
    {
        heldNotesSetMode(held, mode);
        const int32_t notes[] = {48, 52};
        heldNotesSet(held, notes, nullptr, 2);
        run();
        for (int v = 0; v < kMaxVoices; ++v)
        {
            EXPECT_EQ(ratios[v], 1.25f) << v;
            EXPECT_EQ(gains[v], 0.0f) << v;
        }
    }

    heldNotesSetMode(held, kMidiModeHarmony);
    const int32_t notes[] = {64, 57, 60};
    const int32_t velocities[] = {1, 127, 64};
    heldNotesSet(held, notes, velocities, 3);
    for (int i = 0; i < 40; ++i)
        run();
    EXPECT_EQ(ratios[0], 1.25f) << "the lead keeps its correction";
    EXPECT_EQ(gains[0], 0.0f);
    const float sungNotes[] = {57.0f, 60.0f, 64.0f};
    const float levelsDb[] = {0.0f, -12.0f * (1.0f - 63.0f / 126.0f), -12.0f};
    for (int v = 1; v <= 3; ++v)
    {
        EXPECT_NEAR(noteOfRatio(hop.f0Hz, ratios[v]), sungNotes[v - 1], 1e-3f) << v;
        EXPECT_NEAR(gains[v], levelsDb[v - 1], 1e-3f) << v;
    }
    for (int v = 4; v < kMaxVoices; ++v)
        EXPECT_EQ(gains[v], kSilentVoiceDb) << "inactive voice " << v;

    // Releasing the top note: voice 3 fades on its last note, falling every
    // hop, and is silent within the release time (full level falls in it).
    heldNotesSet(held, notes + 1, velocities + 1, 2);
    const int hops = (int)std::ceil(kHeldNoteReleaseSeconds / config.hopSeconds);
    float previous = gains[3];
    int fadeHops = 0;
    while (gains[3] > kSilentVoiceDb && fadeHops <= hops)
    {
        run();
        ++fadeHops;
        EXPECT_NEAR(noteOfRatio(hop.f0Hz, ratios[3]), 64.0f, 1e-3f) << "hop " << fadeHops;
        EXPECT_LT(gains[3], previous) << "hop " << fadeHops;
        previous = gains[3];
    }
    EXPECT_GT(fadeHops, 1) << "a fade, not a cut";
    EXPECT_LE(fadeHops, hops);
    EXPECT_EQ(gains[3], kSilentVoiceDb);
    EXPECT_NEAR(gains[1], 0.0f, 1e-3f);
    heldNotesDestroy(held);
}
