/*
 * Tests the input framer: each push DC-blocks the caller's samples in place and stores them in an
 * input ring, reports whether a hop boundary was crossed, and refreshes the frame and pitch window
 * from the filtered history at that boundary. Separately, each output group has its own left and
 * right rings that framerReadGroup drains, clearing what it reads. Tests that run several cases
 * destroy and recreate the framer, so each case starts from empty filter and ring state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TestConfig.h"
#include "engine/core/InputFramer.h"

namespace
{
class FramerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        config = makeConfig(44100, 512);
        // ASSERT_NE in SetUp ends the test before any body runs, so tests may use the framer
        // without checking it.
        framer = framerCreate(&config);
        ASSERT_NE(framer, nullptr);
    }
    void TearDown() override { framerDestroy(framer); }

    EngineConfig config;
    InputFramer* framer = nullptr;
};

float testSignal(int t)
{
    // The constant 0.3 gives the DC blocker an offset to remove, and the two sines keep the
    // samples varied.
    return 0.3f + 0.5f * std::sin(0.013f * t) + 0.2f * std::sin(0.31f * t + 1.0f);
}
} // namespace

// Hops complete exactly in the pushes that carry the sample count past a
// multiple of the hop size (including the wrap of the input ring), and the
// pitch window and frame then hold the filtered input ending at that boundary.
TEST_F(FramerTest, CompletesHopsAtBoundariesForEveryBlockLength)
{
    for (int block : {512, 256, 300, 1, 511})
    {
        SCOPED_TRACE("block " + std::to_string(block));
        // Each block length starts from a fresh framer, so earlier pushes leave no filter or ring
        // history.
        framerDestroy(framer);
        framer = framerCreate(&config);
        ASSERT_NE(framer, nullptr);

        const int hop = config.hopSize;
        const int n = config.frameSize;
        const int pw = config.pitchWindowSize;
        std::vector<float> filtered;  // every filtered sample, in time order
        int hops = 0;
        int total = 0;
        // The input runs past three ring lengths, so hop boundaries fall before, at and after
        // several wraps of the input ring.
        while (total < 3 * config.ringSize + 100)
        {
            std::vector<float> chunk(block);
            for (int i = 0; i < block; ++i)
                chunk[i] = testSignal(total + i);
            const int before = total;
            const int crossed = framerPush(framer, chunk.data(), block);
            // The chunk is appended after the push, because framerPush leaves the filtered samples
            // in the caller's buffer.
            filtered.insert(filtered.end(), chunk.begin(), chunk.end());
            total += block;
            // A hop is expected when the push moves total into a new multiple of hop; with hop
            // 512, pushes of 300 end at 300, 600 and 900, and only the one ending at 600 crosses
            // 512. The closing check that hops equals total / hop holds only if no push crosses
            // two boundaries.
            const bool expectHop = before / hop != total / hop;
            ASSERT_EQ(crossed == 1, expectHop) << "at sample " << total;
            if (!crossed)
                continue;
            ++hops;
            // The frame ends at the boundary, not at total; the samples pushed past the boundary
            // belong to the next hop.
            const int boundary = (total / hop) * hop;
            for (int j = 0; j < n; ++j)
            {
                const int t = boundary - n + j;
                // Positions before the first sample read as zero.
                ASSERT_EQ(framer->frame[j], t < 0 ? 0.0f : filtered[t]) << "frame " << j;
            }
            for (int j = 0; j < pw; ++j)
            {
                const int t = boundary - pw + j;
                ASSERT_EQ(framer->pitchWindow[j], t < 0 ? 0.0f : filtered[t]) << "window " << j;
            }
        }
        EXPECT_EQ(hops, total / hop);
    }
}

TEST_F(FramerTest, NonFiniteSamplesEnterAsZeroWithoutPoisoningTheFilter)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf})
    {
        SCOPED_TRACE(bad);
        InputFramer* reference = framerCreate(&config);
        ASSERT_NE(reference, nullptr);
        std::vector<float> a(400), b(400);
        for (int i = 0; i < 400; ++i)
            a[i] = b[i] = testSignal(i);
        // b puts 0 where a holds the bad sample, so after both pushes the two framers must agree
        // sample for sample and in filter state.
        a[100] = bad;
        b[100] = 0.0f;
        framerPush(framer, a.data(), 400);
        framerPush(reference, b.data(), 400);
        for (int i = 0; i < 400; ++i)
        {
            ASSERT_TRUE(std::isfinite(a[i])) << i;
            ASSERT_EQ(a[i], b[i]) << i;
        }
        EXPECT_EQ(framer->dcPrevOut, reference->dcPrevOut);
        framerDestroy(reference);
        framerDestroy(framer);
        // The framer's filter state changed, so the next bad value starts from a fresh framer.
        framer = framerCreate(&config);
    }
}

// The filter runs in two passes (input differences, then the recurrence);
// its output must equal the one-pass y = a y[-1] + (x - x[-1]) bit for bit,
// across pushes of any length, the ring's wrap (where a run ends mid-push)
// and non-finite samples on the first and last sample of a push or run.
TEST_F(FramerTest, FilterMatchesTheOnePassRecurrenceAcrossPushesAndTheRingWrap)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int block : {1, 2, 5, 64, 333, 512, 1000})
    {
        SCOPED_TRACE("block " + std::to_string(block));
        framerDestroy(framer);
        framer = framerCreate(&config);
        ASSERT_NE(framer, nullptr);
        // The extra 3 * block + 7 samples make the final push end away from a ring boundary.
        const int total = 2 * config.ringSize + 3 * block + 7;
        std::vector<float> input(total);
        for (int t = 0; t < total; ++t)
            input[t] = testSignal(t) + 0.25f * std::sin(1.7f * t);
        // Bad samples at push edges, at the ring's end and start, and in a row.
        for (int t : {0, block - 1, block, config.ringSize - 1, config.ringSize, config.ringSize + 1,
                      2 * config.ringSize - 1, total - 1})
            if (t >= 0 && t < total)
                input[t] = t % 3 == 0 ? nan : (t % 3 == 1 ? inf : -inf);

        const float a = framer->dcCoefficient;
        float prevIn = 0.0f, prevOut = 0.0f;
        std::vector<float> expected(total);
        for (int t = 0; t < total; ++t)
        {
            // A non-finite sample counts as 0 both as input and as the next step's previous input,
            // as the framer must do.
            const float x = std::isfinite(input[t]) ? input[t] : 0.0f;
            expected[t] = a * prevOut + (x - prevIn);
            prevIn = x;
            prevOut = expected[t];
        }

        for (int at = 0; at < total; at += block)
        {
            const int len = std::min(block, total - at);
            std::vector<float> chunk(input.begin() + at, input.begin() + at + len);
            framerPush(framer, chunk.data(), len);
            for (int j = 0; j < len; ++j)
            {
                const int t = at + j;
                ASSERT_EQ(chunk[j], expected[t]) << "sample " << t;
                // The ring is checked right after each push, at the slot for sample t modulo the
                // ring size.
                ASSERT_EQ(framer->inputRing[t % config.ringSize], expected[t]) << "ring at sample " << t;
            }
        }
        EXPECT_EQ(framer->dcPrevOut, expected[total - 1]);
        // total - 1 was set to a non-finite value, so the previous input held is 0.
        EXPECT_EQ(framer->dcPrevIn, 0.0f);  // the last sample was non-finite
    }
}

TEST_F(FramerTest, BlocksDcAndLeavesTheFilteredSamplesInTheCallersBuffer)
{
    std::vector<float> block(256, 1.0f);
    // For a constant 1, y0 = 1 - 0 = 1; after that the input difference is 0, so each sample is
    // 0.995 times the one before.
    framerPush(framer, block.data(), 256);
    EXPECT_FLOAT_EQ(block[0], 1.0f);
    EXPECT_FLOAT_EQ(block[1], 0.995f);
    EXPECT_FLOAT_EQ(block[2], 0.995f * 0.995f);
    float last = block[255];
    for (int k = 0; k < 12; ++k)
    {
        std::fill(block.begin(), block.end(), 1.0f);
        framerPush(framer, block.data(), 256);
        // Later pushes of 1 add no new input difference, so the decay continues and every push
        // ends lower.
        EXPECT_LT(block[255], last);
        last = block[255];
    }
    // 13 * 256 samples of a constant: 0.995^3327 is far below audibility.
    EXPECT_GT(last, 0.0f);
    EXPECT_LT(last, 1e-6f);
}

TEST_F(FramerTest, ReadingClearsTheCellsReadWithoutMovingTheReadPosition)
{
    for (int group : {0, 1})
    {
        SCOPED_TRACE(group);
        float* left;
        float* right;
        framerGroupRings(framer, group, &left, &right);
        // Starting 100 cells before the end makes the 300-cell read wrap, taking 200 cells from
        // the ring's start.
        framer->readPos = config.ringSize - 100;  // the read wraps the ring
        for (int k = 0; k < 300; ++k)
        {
            const int idx = (framer->readPos + k) % config.ringSize;
            // Values k + 1 are never zero, so a cleared cell is distinguishable from a copied one.
            left[idx] = (float)(k + 1);
            right[idx] = -(float)(k + 1);
        }
        std::vector<float> outL(300), outR(300);
        framerReadGroup(framer, outL.data(), outR.data(), 300, group);
        for (int k = 0; k < 300; ++k)
        {
            ASSERT_EQ(outL[k], (float)(k + 1));
            ASSERT_EQ(outR[k], -(float)(k + 1));
        }
        EXPECT_EQ(framer->readPos, config.ringSize - 100);
        // The read position did not move, so a second read covers the same cells; zeros show they
        // were cleared.
        framerReadGroup(framer, outL.data(), outR.data(), 300, group);
        for (int k = 0; k < 300; ++k)
        {
            ASSERT_EQ(outL[k], 0.0f);
            ASSERT_EQ(outR[k], 0.0f);
        }
    }
}

TEST_F(FramerTest, GroupsHaveSeparateRings)
{
    float* l0;
    float* r0;
    float* l1;
    float* r1;
    framerGroupRings(framer, 0, &l0, &r0);
    framerGroupRings(framer, 1, &l1, &r1);
    l1[0] = 5.0f;
    // The outputs start at 1.0, so a 0 shows the read wrote them from group 0's own empty ring,
    // not from group 1's cell.
    float outL = 1.0f, outR = 1.0f;
    framerReadGroup(framer, &outL, &outR, 1, 0);
    EXPECT_EQ(outL, 0.0f);
    EXPECT_EQ(l1[0], 5.0f);
}
