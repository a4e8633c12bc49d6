// Retuning strategies, spectral and harmonic EQ, and panning of partials and
// noise bins.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/synthesis/PanLawTables.h"
#include "engine/synthesis/SpectralShaping.h"
#include "tests/synthesis/SynthesisTestSupport.h"

namespace
{
// Five harmonics of 200 Hz, each measured a little off.
std::vector<Partial> slightlyOffHarmonics()
{
    std::vector<Partial> p;
    for (int k = 1; k <= 5; ++k)
        p.push_back({200.0f * k + 3.0f, 0.0f, (float)k, 0.0f});
    return p;
}

TEST(Retune, StrategiesPlaceThePartials)
{
    // Worked cases: normal gives 203 x 1.5 = 304.5. The harmonic strategy gives 200 x k^stretch x
    // ratio, so 200 x 1 x 1.5 = 300. Manual ratios multiply 200 Hz by the list entry at the
    // partial's position and by the ratio (200 x 3 x 2 = 1200). Partials past the list's three
    // entries fall back to normal (803 x 2 = 1606).
    const struct
    {
        const char* name;
        int strategy;
        float stretch;
        std::vector<float> ratios;
        float ratio;
        std::vector<float> expected;
    } cases[] = {
        {"normal scales the measured frequencies", 0, 1.0f, {}, 1.5f, {304.5f, 604.5f, 904.5f, 1204.5f, 1504.5f}},
        {"stretch 1 lands exactly on the harmonics", 1, 1.0f, {}, 1.5f, {300.0f, 600.0f, 900.0f, 1200.0f, 1500.0f}},
        {"stretch 1.02 spreads the upper harmonics",
         1,
         1.02f,
         {},
         1.0f,
         {200.0f, 200.0f * std::pow(2.0f, 1.02f), 200.0f * std::pow(3.0f, 1.02f), 200.0f * std::pow(4.0f, 1.02f),
          200.0f * std::pow(5.0f, 1.02f)}},
        {"manual ratios by list position, then normal", 2, 1.0f, {1.0f, 3.0f, 2.5f}, 2.0f,
         {400.0f, 1200.0f, 1000.0f, 1606.0f, 2006.0f}},
        {"unknown strategy leaves them", 5, 1.0f, {}, 2.0f, {203.0f, 403.0f, 603.0f, 803.0f, 1003.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        VoiceSettings voice = resetVoice();
        voice.frequencyStrategy = c.strategy;
        voice.stretchCoefficient = c.stretch;
        if (!c.ratios.empty())
        {
            voice.numHarmRatios = (int)c.ratios.size();
            for (size_t i = 0; i < c.ratios.size(); ++i)
                voice.harmRatios[i] = c.ratios[i];
        }
        std::vector<Partial> p = slightlyOffHarmonics();
        // The limit of 17000 Hz is above every retuned partial here (at most 2006 Hz), so retune
        // must report all five.
        ASSERT_EQ(retune(&voice, p.data(), 5, 200.0f, c.ratio, 17000.0f), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(p[i].frequencyHz, c.expected[i]) << "partial " << i;
    }
}

TEST(Retune, APartialAboveTheLimitDropsItselfAndThePartialBefore)
{
    const struct
    {
        float ratio;
        int count;
    } cases[] = {
        {1.0f, 5},
        {1.3f, 2},    // partial 3 (1043.9 Hz) is the first above 1000 Hz: partials 2 and 3 go
        {10.0f, -1},  // the first partial is already above: nothing renders
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.ratio);
        VoiceSettings voice = resetVoice();
        std::vector<Partial> p = slightlyOffHarmonics();
        // With a limit of 1010 Hz and ratio 1.3 the partials become 263.9, 523.9, 783.9 and 1043.9
        // Hz. Index 3 is the first above the limit, so it and index 2 are dropped and the count is
        // 2. At ratio 10 even index 0 (2030 Hz) is above, giving -1.
        const int count = retune(&voice, p.data(), 5, 200.0f, c.ratio, 1010.0f);
        EXPECT_EQ(count, c.count);
        if (c.count < 5)
        {
            // count + 1 is the index of the first partial over the limit (3 at ratio 1.3, 0 at
            // ratio 10), whose frequency must read 0 afterwards.
            EXPECT_EQ(p[c.count + 1].frequencyHz, 0.0f);
        }
    }
}

TEST(SpectralEq, FlatCurveWithTheLowTaperOfTheMovingTypes)
{
    // Position x(f) = 40 log10(1 + f / 700): 1.0 at about 41 Hz, 5.5 at
    // about 264 Hz, 30 at about 3.7 kHz.
    auto hzAt = [](float x) { return 700.0f * (std::pow(10.0f, x / 40.0f) - 1.0f); };
    // With every point at 6 dB, types 0 and 3 add the full 6 dB at each tested position. Types 1
    // and 2 add nothing at the lowest positions (1.0 and 1.5), only part of it in between, and the
    // full 6 dB by position 30.
    const struct
    {
        int type;
        float position;
        float gainDb;
    } cases[] = {
        {0, 1.0f, 6.0f}, {0, 5.5f, 6.0f},  {0, 30.0f, 6.0f}, {3, 1.0f, 6.0f},   {3, 5.5f, 6.0f},
        {1, 1.0f, 0.0f}, {1, 5.5f, 1.2f},  {1, 9.5f, 4.5f},  {1, 30.0f, 6.0f},  {2, 2.5f, 0.3f},
        {2, 1.5f, 0.0f}, {2, 30.0f, 6.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.position);
        VoiceSettings voice = resetVoice();
        voice.spectralEqType = c.type;
        // The range loop also covers the extra copy slot after the last point, so the whole curve
        // is flat.
        for (float& g : voice.eq)
            g = 6.0f;
        Partial p = {hzAt(c.position), -10.0f, 1.0f, 0.0f};
        // Offset 0 and one partial whose level starts at -10 dB, so the added gain is the
        // difference from -10.
        applySpectralEq(&voice, 0.0f, &p, 1);
        EXPECT_NEAR(p.levelDb, -10.0f + c.gainDb, 1e-4f);
    }
}

TEST(SpectralEq, ASinglePointAnywhereIsNotAFlatCurve)
{
    // All points 0 but one (the first, one in the middle, or the last, the
    // copy read between position 59 and 60): a partial halfway to the point
    // takes half of it.
    auto hzAt = [](float x) { return 700.0f * (std::pow(10.0f, x / 40.0f) - 1.0f); };
    const struct
    {
        int point;
        float position;
    } cases[] = {{0, 0.5f}, {33, 32.5f}, {kEqPoints, 59.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.point);
        VoiceSettings voice = resetVoice();
        voice.spectralEqType = 0;
        for (float& g : voice.eq)
            g = 0.0f;
        voice.eq[c.point] = 6.0f;
        Partial p = {hzAt(c.position), -10.0f, 1.0f, 0.0f};
        applySpectralEq(&voice, 0.0f, &p, 1);
        EXPECT_NEAR(p.levelDb, -7.0f, 1e-3f);
    }
}

TEST(SpectralEq, OffsetShiftsThePatternAndWraps)
{
    auto hzAt = [](float x) { return 700.0f * (std::pow(10.0f, x / 40.0f) - 1.0f); };
    VoiceSettings voice = resetVoice();
    for (int j = 0; j < kEqPoints; ++j)
        voice.eq[j] = (float)j;
    // Copying the first point into the slot after the last closes the pattern, so position 59.5
    // reads halfway between the values 59 and 0, which is 29.5.
    voice.eq[kEqPoints] = voice.eq[0];
    const struct
    {
        float offset;
        float position;
        float gainDb;
    } cases[] = {
        {0.0f, 20.25f, 20.25f},
        {5.0f, 20.0f, 25.0f},
        {-25.0f, 20.0f, 55.0f},  // wraps below 0
        {45.0f, 20.0f, 5.0f},    // wraps above 60
        {0.0f, 59.5f, 29.5f},    // between the last point and the copy of the first
    };
    // Each point's gain equals its index, so the expected gain is the shifted, wrapped position:
    // 20 + 5 = 25; 20 - 25 = -5 wraps to 55; 20 + 45 = 65 wraps to 5.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.offset);
        Partial p = {hzAt(c.position), 0.0f, 1.0f, 0.0f};
        applySpectralEq(&voice, c.offset, &p, 1);
        EXPECT_NEAR(p.levelDb, c.gainDb, 2e-3f);
    }
}

TEST(HarmonicEq, StopsAtTheFirstHarmonicAbove31)
{
    VoiceSettings voice = resetVoice();
    for (int k = 0; k < kHarmonicEqPoints; ++k)
        voice.harmonicEq[k] = 100.0f + k;
    // Slot 2.2 reads point 2 (102 dB), so only the slot's whole part counts. Slot 32 lies past the
    // last point and stops the loop, so the 3.0 after it keeps 0 dB even though point 3 exists.
    const std::vector<float> slots = {1.0f, 2.2f, 31.0f, 32.0f, 3.0f};
    std::vector<Partial> p;
    for (float s : slots)
        p.push_back({100.0f, 0.0f, s, 0.0f});
    applyHarmonicEq(&voice, p.data(), (int)p.size());
    EXPECT_EQ(p[0].levelDb, 101.0f);
    EXPECT_EQ(p[1].levelDb, 102.0f);
    EXPECT_EQ(p[2].levelDb, 131.0f);
    EXPECT_EQ(p[3].levelDb, 0.0f);
    EXPECT_EQ(p[4].levelDb, 0.0f);

    // Only the first 32 partials of a longer list.
    std::vector<Partial> many(40, Partial{100.0f, 0.0f, 1.0f, 0.0f});
    // Every slot here is 1, so the cap at 32 partials holds even when no slot exceeds 31.
    applyHarmonicEq(&voice, many.data(), (int)many.size());
    EXPECT_EQ(many[31].levelDb, 101.0f);
    EXPECT_EQ(many[32].levelDb, 0.0f);
}

TEST(HarmonicEq, AnyNonZeroPointCountsAndBothZerosAreFlat)
{
    // One point set, anywhere in the curve (its first, a middle and its
    // last, past the groups of four it is read in): the harmonic on that
    // point takes it, however small, and the others keep 0 dB; a curve of
    // zeros of either sign leaves every level as it was.
    const float denormal = 1e-40f;
    const struct
    {
        int point;
        float value;
    } cases[] = {{0, 3.0f}, {15, denormal}, {29, -2.0f}, {31, denormal}, {31, NAN}, {30, -0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "point " << c.point << " value " << c.value);
        VoiceSettings voice = resetVoice();
        for (int k = 0; k < kHarmonicEqPoints; ++k)
            voice.harmonicEq[k] = 0.0f;
        voice.harmonicEq[c.point] = c.value;
        std::vector<Partial> p;
        for (int k = 0; k < kHarmonicEqPoints; ++k)
            p.push_back({100.0f, 0.0f, (float)k, 0.0f});
        applyHarmonicEq(&voice, p.data(), (int)p.size());
        for (int k = 0; k < kHarmonicEqPoints; ++k)
        {
            // -0.0f compares equal to 0.0f, so the -0.0 case expects every level unchanged; NaN
            // compares unequal and falls through to its own check.
            if (k != c.point || c.value == 0.0f)
                EXPECT_EQ(p[k].levelDb, 0.0f) << k;
            else if (std::isnan(c.value))
                EXPECT_TRUE(std::isnan(p[k].levelDb)) << k;
            else
                EXPECT_EQ(p[k].levelDb, c.value) << k;
        }
    }
}

TEST(Pan, SpectralPanSpreadsLowLeftAndHighRight)
{
    PanLawTables* laws = panLawsCreate();
    VoiceSettings voice = resetVoice();
    for (int j = 0; j < kPanPoints; ++j)
        voice.panData[j] = (float)j / (kPanPoints - 1);
    // The extra slot repeats the last value, so the ramp does not fall back between the last point
    // and the copy.
    voice.panData[kPanPoints] = voice.panData[kPanPoints - 1];
    const float frequencies[] = {100.0f, 1000.0f, 4000.0f, 15000.0f};
    for (int type = 0; type <= 4; ++type)
    {
        SCOPED_TRACE(type);
        voice.panningType = type;
        std::vector<Partial> p;
        for (float f : frequencies)
            p.push_back({f, 0.0f, 7.0f, 0.0f});
        applyPan(&voice, 0.0f, p.data(), (int)p.size());
        // Starting at 2 lets the first partial pass; each later one must have a smaller noise left
        // gain as frequencies rise from 100 Hz to 15 kHz.
        float previousLeft = 2.0f;
        for (size_t i = 0; i < p.size(); ++i)
        {
            const float x = melPositionOf(frequencies[i]);
            float left, right;
            noisePan(&voice, 0.0f, laws, x, &left, &right);
            if (type == 0)
            {
                EXPECT_EQ(p[i].slot, 0.0f);
                EXPECT_EQ(left, laws->compromise[0]);
                continue;
            }
            // The pattern rises linearly, so the pan position is x / 59.
            EXPECT_NEAR(p[i].slot, x / 59.0f, 1e-4f);
            // The noise gain uses the nearest point: x rounds to a point index, and its pattern
            // value v picks compromise[128 - (int)(v x 128)], so v = 0.5 gives index 64.
            EXPECT_NEAR(right, laws->compromise[128 - (int)(voice.panData[(int)(x + 0.5f)] * 128.0f)], 1e-6f);
            EXPECT_LT(left, previousLeft);
            previousLeft = left;
        }
    }
    panLawsDestroy(laws);
}

TEST(PanLaws, TablesAndLookup)
{
    PanLawTables* laws = panLawsCreate();
    EXPECT_FLOAT_EQ(laws->cosine[0], 1.0f);
    EXPECT_NEAR(laws->cosine[64], std::sqrt(0.5f), 1e-6f);
    // Both tables hold indices 0 to 128, and index 128 repeats 127, so a full pan reads the same
    // gain as one step short of it.
    EXPECT_EQ(laws->cosine[128], laws->cosine[127]);
    EXPECT_EQ(laws->compromise[128], laws->compromise[127]);
    EXPECT_NEAR(laws->compromise[64], std::sqrt(0.5f * std::sqrt(0.5f)), 1e-6f);
    const struct
    {
        float position;
        int leftIndex;
    } cases[] = {{0.0f, 0}, {0.5f, 64}, {0.999f, 127}, {1.0f, 128}, {-3.0f, 0}, {7.0f, 128}, {NAN, 0}};
    for (const auto& c : cases)
    {
        float left, right;
        panGains(laws->cosine, c.position, &left, &right);
        EXPECT_EQ(left, laws->cosine[c.leftIndex]) << c.position;
        EXPECT_EQ(right, laws->cosine[128 - c.leftIndex]) << c.position;
    }
    // A hard pan leaves about -40 dB in the far channel.
    float left, right;
    panGains(laws->cosine, 1.0f, &left, &right);
    // Because cosine[128] repeats cosine[127], the far channel keeps about 0.0123, matching
    // cos(127/128 x 90 degrees), so the left channel sits near -38.2 dB instead of silence.
    EXPECT_NEAR(20.0f * std::log10(left), -38.2f, 0.5f);
    panLawsDestroy(laws);
}
} // namespace
