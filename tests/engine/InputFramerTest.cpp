#include <gtest/gtest.h>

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
        framer = framerCreate(&config);
        ASSERT_NE(framer, nullptr);
    }
    void TearDown() override { framerDestroy(framer); }

    EngineConfig config;
    InputFramer* framer = nullptr;
};

float testSignal(int t)
{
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
        framerDestroy(framer);
        framer = framerCreate(&config);
        ASSERT_NE(framer, nullptr);

        const int hop = config.hopSize;
        const int n = config.frameSize;
        const int pw = config.pitchWindowSize;
        std::vector<float> filtered;  // every filtered sample, in time order
        int hops = 0;
        int total = 0;
        while (total < 3 * config.ringSize + 100)
        {
            std::vector<float> chunk(block);
            for (int i = 0; i < block; ++i)
                chunk[i] = testSignal(total + i);
            const int before = total;
            const int crossed = framerPush(framer, chunk.data(), block);
            filtered.insert(filtered.end(), chunk.begin(), chunk.end());
            total += block;
            const bool expectHop = before / hop != total / hop;
            ASSERT_EQ(crossed == 1, expectHop) << "at sample " << total;
            if (!crossed)
                continue;
            ++hops;
            const int boundary = (total / hop) * hop;
            for (int j = 0; j < n; ++j)
            {
                const int t = boundary - n + j;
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
        framer = framerCreate(&config);
    }
}

TEST_F(FramerTest, BlocksDcAndLeavesTheFilteredSamplesInTheCallersBuffer)
{
    std::vector<float> block(256, 1.0f);
    framerPush(framer, block.data(), 256);
    EXPECT_FLOAT_EQ(block[0], 1.0f);
    EXPECT_FLOAT_EQ(block[1], 0.995f);
    EXPECT_FLOAT_EQ(block[2], 0.995f * 0.995f);
    float last = block[255];
    for (int k = 0; k < 12; ++k)
    {
        std::fill(block.begin(), block.end(), 1.0f);
        framerPush(framer, block.data(), 256);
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
        framer->readPos = config.ringSize - 100;  // the read wraps the ring
        for (int k = 0; k < 300; ++k)
        {
            const int idx = (framer->readPos + k) % config.ringSize;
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
    float outL = 1.0f, outR = 1.0f;
    framerReadGroup(framer, &outL, &outR, 1, 0);
    EXPECT_EQ(outL, 0.0f);
    EXPECT_EQ(l1[0], 5.0f);
}
