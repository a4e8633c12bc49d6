// The note table of every built-in scale and the choice of the target note
// with decaying evidence.
#include <limits>
#include <string>
#include <vector>

#include "CorrectionFixture.h"

using NoteTable = CorrectorFixture;
using NoteChoice = CorrectorFixture;

TEST_F(NoteTable, EveryScaleInKeyDStartsAtTheKeyInOctaveOne)
{
    const struct
    {
        int scale;
        const char* name;
        std::vector<float> notes;  // first entries, from D1 = 14
    } cases[] = {
        {0, "scale_major", {14, 16, 18, 19, 21, 23, 25, 26}},
        {1, "scale_minor", {14, 16, 17, 19, 21, 22, 24, 26}},
        {2, "scale_major_pentatonic", {14, 16, 18, 21, 23, 26}},
        {3, "scale_minor_pentatonic", {14, 17, 19, 21, 24, 26}},
        {4, "scale_blues", {14, 17, 19, 20, 21, 24, 26}},
        {5, "scale_harmonic_minor", {14, 16, 17, 19, 21, 22, 25, 26}},
        {6, "scale_whole_tone", {14, 16, 18, 20, 22, 24, 26}},
        {7, "scale_chromatic", {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}},
        {8, "scale_just_intonation_major", {14, 16.04f, 17.86f, 18.98f, 21.02f, 22.84f, 24.88f, 26}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(kScaleTable[c.scale].name, c.name);
        EXPECT_EQ(kScaleTable[c.scale].index, c.scale);
        use(2, c.scale);
        const int length = (int)c.notes.size() - 1;
        EXPECT_EQ(corrector->scaleLength, length);
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            EXPECT_FLOAT_EQ(corrector->noteTable[i], c.notes[i]) << i;
            EXPECT_EQ(corrector->noteDegree[i], (int)i % length) << i;
        }
    }
}

TEST_F(NoteTable, KeysMoveTheTableByTheirPitchClass)
{
    for (int k = 0; k < kKeyCount; ++k)
    {
        SCOPED_TRACE(kKeyTable[k].name);
        EXPECT_EQ(kKeyTable[k].pitchClass, k);
        use(kKeyTable[k].pitchClass, 0);
        EXPECT_EQ(corrector->noteTable[0], 12.0f + k);
        EXPECT_EQ(corrector->noteTable[7 * 4], 60.0f + k);
    }
}

// A steady note exactly on a table note is chosen from the first hop and its
// evidence settles at 1 / (1 - decay).
TEST_F(NoteChoice, SteadyNoteOnTheTableIsChosenAndItsEvidenceSettles)
{
    corrector->lastInputNote = 64.0f;
    const int e = indexOf(64.0f);
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(correctorChooseNote(corrector, 64.0f), e) << "hop " << i;
    const float limit = 1.0f / (1.0f - corrector->evidenceDecay);
    EXPECT_NEAR(corrector->noteEvidence[e], limit, 1e-3f * limit);
    EXPECT_EQ(corrector->noteEvidence[e - 1], 0.0f);
    EXPECT_EQ(corrector->noteEvidence[e + 1], 0.0f);
}

TEST_F(NoteChoice, HalfwayWithEqualEvidenceGoesUpButEvidenceHoldsANote)
{
    // Fresh table: halfway between C and D the two shares are equal.
    EXPECT_EQ(correctorChooseNote(corrector, 61.0f), indexOf(62.0f));

    // After C has been sung, the same halfway input stays on C.
    correctorSetKey(corrector, 0);
    for (int i = 0; i < 20; ++i)
        correctorChooseNote(corrector, 60.0f);
    EXPECT_EQ(correctorChooseNote(corrector, 61.0f), indexOf(60.0f));
}

// The stability weight: a jump from the previous note adds less evidence,
// down to 0.01 from 0.9 semitone on.
TEST_F(NoteChoice, JumpsAddLittleEvidence)
{
    const struct
    {
        float previous;
        float weight;
    } cases[] = {
        {64.0f, 1.0f}, {64.5f, 0.25f}, {63.8f, 0.64f}, {64.9f, 0.01f}, {64.95f, 0.01f}, {40.0f, 0.01f}, {80.0f, 0.01f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.previous);
        correctorSetKey(corrector, 0);
        corrector->lastInputNote = c.previous;
        correctorChooseNote(corrector, 64.0f);
        EXPECT_NEAR(corrector->noteEvidence[indexOf(64.0f)], c.weight, 1e-5f);
        EXPECT_EQ(corrector->lastInputNote, 64.0f);
    }
}

// A slow glide from C to D: the choice changes once, after the glide has
// passed the midpoint and D's evidence has overtaken C's.
TEST_F(NoteChoice, SlowGlideSwitchesOnlyPastTheMidpoint)
{
    const int c = indexOf(60.0f);
    const int d = indexOf(62.0f);
    corrector->lastInputNote = 60.0f;
    for (int i = 0; i < 50; ++i)
        correctorChooseNote(corrector, 60.0f);

    const int hops = 400;
    float switchedAt = -1.0f;
    for (int i = 0; i <= hops; ++i)
    {
        const float x = 60.0f + 2.0f * (float)i / (float)hops;
        const int chosen = correctorChooseNote(corrector, x);
        ASSERT_TRUE(chosen == c || chosen == d) << x;
        if (switchedAt < 0.0f && chosen == d)
        {
            switchedAt = x;
            EXPECT_GE(corrector->noteEvidence[d], corrector->noteEvidence[c]);
        }
        if (switchedAt >= 0.0f)
        {
            ASSERT_EQ(chosen, d) << "switched back at " << x;
        }
    }
    EXPECT_GT(switchedAt, 61.0f);
    EXPECT_LT(switchedAt, 62.0f);
}

TEST_F(NoteChoice, NotesOutsideTheTableAndNonNumbersAreSafe)
{
    // Far above the last entry: the top two entries are the neighbours.
    use(0, 7);
    const int top = correctorChooseNote(corrector, 200.0f);
    EXPECT_TRUE(top == 126 || top == 127);

    for (float& e : corrector->noteEvidence)
        e = 0.0f;
    corrector->noteEvidence[40] = 2.0f;
    corrector->lastInputNote = 50.0f;
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()})
    {
        // The strongest note is kept and nothing is learned.
        EXPECT_EQ(correctorChooseNote(corrector, bad), 40);
        EXPECT_EQ(corrector->noteEvidence[40], 2.0f);
        EXPECT_EQ(corrector->lastInputNote, 50.0f);
    }
}
