// The pitch-mark finder: marks one period apart on the negative peaks of the
// low-passed window, kept on the same cycles from hop to hop, rebuilt at
// onsets and pitch jumps, and left alone when nothing can anchor them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "TestConfig.h"
#include "engine/core/PitchMarkFinder.h"

namespace
{
constexpr int kRate = 44100;

// A falling sawtooth of frequency f sampled from sample start on (so that
// consecutive windows of one signal line up); amplitude may change with t.
float sawtooth(long t, float f, float amplitude = 0.5f)
{
    const double cycles = (double)t * f / kRate;
    return (float)(amplitude * (1.0 - 2.0 * (cycles - std::floor(cycles))));
}

class PitchMarkFinderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        config = makeConfig(kRate, 512);
        finder = pitchMarksCreate(&config);
        ASSERT_NE(finder, nullptr);
        std::memset(&hop, 0, sizeof(hop));
        window.resize(config.pitchWindowSize);
    }
    void TearDown() override { pitchMarksDestroy(finder); }

    // Fills the pitch window that ends at sample end of signal and runs the
    // finder on it.
    void runHop(long end, const std::function<float(long)>& signal, float f0, int onset, int pitchJump = 0)
    {
        for (int i = 0; i < config.pitchWindowSize; ++i)
            window[i] = signal(end - config.pitchWindowSize + i);
        hop.voiced = 1;
        hop.f0Hz = f0;
        hop.onset = onset;
        hop.pitchJump = pitchJump;
        findPitchMarks(finder, window.data(), &hop);
    }

    std::vector<int> marks() const
    {
        return std::vector<int>(finder->marks + finder->firstMark, finder->marks + finder->lastMark + 1);
    }

    EngineConfig config;
    PitchMarkFinder* finder = nullptr;
    HopAnalysis hop;
    std::vector<float> window;
};
} // namespace

TEST_F(PitchMarkFinderTest, SawtoothMarksSitOnTheNegativePeaksOnePeriodApartAndStayOnTheirCycles)
{
    const auto saw = [](long t) { return sawtooth(t, 200.0f); };
    const float period = kRate / 200.0f;
    runHop(8 * 512, saw, 200.0f, 1);
    const std::vector<int> first = marks();
    ASSERT_GE(first.size(), 5u);
    for (size_t i = 1; i < first.size(); ++i)
        EXPECT_NEAR(first[i] - first[i - 1], period, 2.0) << "mark " << i;
    // Each mark is the lowest point of the low-passed wave within half a
    // period around it.
    const float* f = finder->filtered;
    for (int m : first)
    {
        float lowest = f[m];
        for (int k = std::max(0, m - 110); k < std::min(config.pitchWindowSize, m + 110); ++k)
            lowest = std::min(lowest, f[k]);
        EXPECT_NEAR(f[m], lowest, 0.01f) << "mark at " << m;
        EXPECT_LT(f[m], -0.2f);
    }
    // The marks cover the window: the first within a period or so of the
    // hop boundary, the last within a period of the end.
    EXPECT_GE(first.front() + period, config.hopSize);
    EXPECT_GT(first.back() + 1.2f * period, config.pitchWindowSize);

    // Next hop: the window moved by one hop, and the marks of the cycles
    // still inside moved with it.
    runHop(9 * 512, saw, 200.0f, 0);
    const std::vector<int> second = marks();
    int kept = 0;
    for (int m : first)
    {
        if (m < config.hopSize)
            continue;
        bool found = false;
        for (int n : second)
            found = found || n == m - config.hopSize;
        EXPECT_TRUE(found) << "the cycle marked at " << m << " lost its mark";
        ++kept;
    }
    EXPECT_GE(kept, 3);
    for (size_t i = 1; i < second.size(); ++i)
        EXPECT_NEAR(second[i] - second[i - 1], period, 2.0);
    EXPECT_GT(second.back() + 1.2f * period, config.pitchWindowSize);
}

TEST_F(PitchMarkFinderTest, OnsetsAndPitchJumpsRebuildTheMarksAroundTheDeepestDip)
{
    const struct
    {
        const char* name;
        int onset;
        int pitchJump;
        float newF0;
    } cases[] = {
        {"onset at the same pitch", 1, 0, 200.0f},
        {"octave jump up", 0, 1, 400.0f},
        {"octave jump down", 0, 1, 100.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        pitchMarksReset(finder);
        runHop(8 * 512, [](long t) { return sawtooth(t, 200.0f); }, 200.0f, 1);
        // A slightly louder stretch makes one dip the deepest.
        const float f = c.newF0;
        const auto signal = [f](long t) { return sawtooth(t, f, 0.4f + 0.1f * (float)(t % 2000) / 2000.0f); };
        runHop(20 * 512, signal, f, c.onset, c.pitchJump);
        const float period = kRate / f;
        EXPECT_EQ(finder->marks[kAnchorMark], lowestDip(finder->filtered, config.pitchWindowSize));
        EXPECT_LE(finder->firstMark, kAnchorMark);
        const std::vector<int> rebuilt = marks();
        ASSERT_GE(rebuilt.size(), 3u);
        for (size_t i = 1; i < rebuilt.size(); ++i)
            EXPECT_NEAR(rebuilt[i] - rebuilt[i - 1], period, 0.16 * period) << "mark " << i;
        // Backward until a mark would leave before the next hop's first
        // period; forward to the end of the window.
        EXPECT_GE(rebuilt.front() + period, config.hopSize);
        EXPECT_LT(rebuilt.front(), config.hopSize + 1.2f * period);
        EXPECT_GT(rebuilt.back() + 1.2f * period, config.pitchWindowSize);
    }
}

TEST_F(PitchMarkFinderTest, WindowsWithoutADipBelowOneLeaveTheMarksAsTheyWere)
{
    // The filter starts from rest, so a constant window still rings once at
    // its start: only windows whose every dip stays at or above 1 (or that
    // have none) cannot anchor.
    const struct
    {
        const char* name;
        std::function<float(long)> signal;
        int voiced;
    } cases[] = {
        {"digital silence", [](long) { return 0.0f; }, 1},
        {"constant above one", [](long) { return 2.0f; }, 1},
        {"rising ramp above one", [](long t) { return 1.5f + 0.001f * (float)(t % 100000); }, 1},
        {"unvoiced sawtooth", [](long t) { return sawtooth(t, 300.0f); }, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        runHop(8 * 512, [](long t) { return sawtooth(t, 200.0f); }, 200.0f, 1);
        const std::vector<int> before = marks();
        const int first = finder->firstMark, last = finder->lastMark;
        for (int i = 0; i < config.pitchWindowSize; ++i)
            window[i] = c.signal(9 * 512 - config.pitchWindowSize + i);
        hop.voiced = c.voiced;
        hop.f0Hz = 200.0f;
        hop.onset = 1;
        findPitchMarks(finder, window.data(), &hop);
        EXPECT_EQ(finder->firstMark, first);
        EXPECT_EQ(finder->lastMark, last);
        EXPECT_EQ(marks(), before);
    }
}

TEST_F(PitchMarkFinderTest, ForwardExtensionStopsAtTheLastMarkIndex)
{
    // 2 kHz: about 70 periods in the window. Falling amplitude puts the
    // deepest dip near the start, so more than 63 marks follow the anchor.
    const auto signal = [](long t) {
        const float amplitude = 0.9f - 0.5f * (float)(t % 1536) / 1536.0f;
        return sawtooth(t, 2000.0f, amplitude);
    };
    runHop(1536, signal, 2000.0f, 1);
    EXPECT_LT(finder->marks[kAnchorMark], 200);
    EXPECT_EQ(finder->lastMark, kMaxPitchMarks - 1);
    // Sliding and extending keeps to the limit too.
    runHop(1536 + 512, signal, 2000.0f, 0);
    EXPECT_LE(finder->lastMark, kMaxPitchMarks - 1);
    EXPECT_GE(finder->firstMark, 0);
    for (int i = finder->firstMark + 1; i <= finder->lastMark; ++i)
        EXPECT_GT(finder->marks[i], finder->marks[i - 1]);
}

TEST(PitchMarkSearch, NextMarkAndLowestDipOnSmallArrays)
{
    // A wave with dips at 10, 20 and 30 on 41 samples.
    std::vector<float> wave(41);
    for (int i = 0; i < 41; ++i)
        wave[i] = (float)std::cos(2.0 * M_PI * (i - 10) / 10.0) * -0.5f;
    const struct
    {
        const char* name;
        int from;
        float period;
        int forward;
        int expected;
    } cases[] = {
        {"forward one period", 10, 10.0f, 1, 20},
        {"backward one period", 30, 10.0f, 0, 20},
        {"a slightly long period still finds the dip", 10, 11.0f, 1, 20},
        {"expected position before the start", 5, 10.0f, 0, -1},
        {"expected position past the end", 35, 10.0f, 1, -1},
        {"a mark at the first sample is refused", 10, 10.0f, 0, -1},
        {"a search reaching only the last sample is refused", 30, 10.0f, 1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findNextMark(c.from, c.period, wave.data(), 41, c.forward), c.expected) << c.name;

    EXPECT_EQ(lowestDip(wave.data(), 41), 10) << "the first of equal dips is kept unless a lower one follows";
    wave[30] = -0.6f;
    EXPECT_EQ(lowestDip(wave.data(), 41), 30);
    const std::vector<float> flat(10, 0.5f), high = {3.0f, 2.0f, 3.0f}, two = {0.0f, -1.0f};
    EXPECT_EQ(lowestDip(flat.data(), 10), -1);
    EXPECT_EQ(lowestDip(high.data(), 3), -1) << "a dip must lie below 1";
    EXPECT_EQ(lowestDip(two.data(), 2), -1);
}
