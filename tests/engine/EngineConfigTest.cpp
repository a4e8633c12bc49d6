/*
 * Checks engineBuildConfig against tables of expected results. For supported rates and block
 * sizes, every derived EngineConfig field is compared. The requested overlap is clamped and
 * written back into the request. The request's reserved fields are copied across. A block that is
 * too long, zero or negative is refused without output and without touching the config, while an
 * unknown rate prints one line and returns -1. engineMaxAcceptedBlockSize is tied to the builder
 * by checking that its value is accepted and one more is refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/EngineConfig.h"

namespace
{
// One row of expected config values. In the 44100 row, fftSize is twice the frame (2048), hop is
// the frame over overlap 2 (512), pitchWindow is three hops (1536) and binHz is 44100/2048 =
// 21.533203. In every row lastBin is hop − 1. The ring values fit the larger of two frames and
// twice the block rounded up to whole frames: 1025 gives 2050, which rounds up to 3072.
struct ConfigCase
{
    int32_t rate;
    int32_t block;
    int32_t frameSize;
    int32_t fftSize;
    int32_t hop;
    int32_t pitchWindow;
    int32_t ring;
    int32_t lastBin;
    float binHz;
    int32_t maxSynthBin;
};

// The whole request is zeroed, so its reserved fields are 0 unless a test sets them; overlap
// defaults to 2.
EngineConfigRequest makeRequest(EngineConfig* config, int32_t rate, int32_t block, int32_t overlap = 2)
{
    EngineConfigRequest r;
    std::memset(&r, 0, sizeof(r));
    r.config = config;
    r.sampleRate = rate;
    r.maxBlockSize = block;
    r.overlap = overlap;
    return r;
}
} // namespace

TEST(EngineConfig, BuildsEveryFieldForAcceptedRequests)
{
    const ConfigCase cases[] = {
        {44100, 512, 1024, 2048, 512, 1536, 2048, 511, 21.533203f, 789},
        {48000, 4096, 1024, 2048, 512, 1536, 8192, 511, 23.4375f, 725},
        {48000, 1025, 1024, 2048, 512, 1536, 3072, 511, 23.4375f, 725},
        {8000, 799, 256, 512, 128, 384, 1792, 127, 15.625f, 245},
        {11025, 64, 256, 512, 128, 384, 512, 127, 21.533203f, 245},
        {22050, 1, 512, 1024, 256, 768, 1024, 255, 21.533203f, 491},
        {96000, 2048, 2048, 4096, 1024, 3072, 4096, 1023, 23.4375f, 725},
        {192000, 512, 4096, 8192, 2048, 6144, 8192, 2047, 23.4375f, 725},
        {44100, 4409, 1024, 2048, 512, 1536, 9216, 511, 21.533203f, 789},
    };
    for (const ConfigCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.block));
        // config is deliberately left uninitialised, so every expectation below passes only if the
        // builder writes that field.
        EngineConfig config;
        EngineConfigRequest r = makeRequest(&config, c.rate, c.block);
        ASSERT_EQ(engineBuildConfig(&r), 0);
        EXPECT_EQ(config.sampleRate, c.rate);
        EXPECT_EQ(config.maxBlockSize, c.block);
        EXPECT_EQ(config.frameSize, c.frameSize);
        EXPECT_EQ(config.fftSize, c.fftSize);
        // The log2 fields must agree with the sizes, e.g. frameSizeLog2 10 for a 1024 frame.
        EXPECT_EQ(1 << config.frameSizeLog2, c.frameSize);
        EXPECT_EQ(1 << config.fftSizeLog2, c.fftSize);
        EXPECT_EQ(config.overlap, 2);
        EXPECT_EQ(config.hopSize, c.hop);
        EXPECT_EQ(config.pitchWindowSize, c.pitchWindow);
        EXPECT_EQ(config.ringSize, c.ring);
        EXPECT_EQ(config.lastBin, c.lastBin);
        EXPECT_FLOAT_EQ(config.binHz, c.binHz);
        EXPECT_FLOAT_EQ(config.hzToBin, 1.0f / c.binHz);
        // The rates and durations derive from the integer sizes, e.g. 44100/1024 frames per
        // second.
        EXPECT_FLOAT_EQ(config.frameHz, (float)c.rate / c.frameSize);
        EXPECT_FLOAT_EQ(config.frameSeconds, (float)c.frameSize / c.rate);
        EXPECT_FLOAT_EQ(config.hopSeconds, (float)c.hop / c.rate);
        EXPECT_EQ(config.maxSynthBin, c.maxSynthBin);
        EXPECT_EQ(config.reserved0, 0);
    }
}

// The rows show 0 and 1 raised to 2 and 9 lowered to 4, with hop being 1024 divided by the clamped
// overlap and truncated: 1024/3 = 341.
TEST(EngineConfig, ClampsOverlapAndWritesItBack)
{
    const struct
    {
        int32_t requested;
        int32_t clamped;
        int32_t hop;
    } cases[] = {{0, 2, 512}, {1, 2, 512}, {3, 3, 341}, {4, 4, 256}, {9, 4, 256}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.requested);
        EngineConfig config;
        EngineConfigRequest r = makeRequest(&config, 44100, 512, c.requested);
        ASSERT_EQ(engineBuildConfig(&r), 0);
        // The clamped overlap is written back into the request as well as into the config.
        EXPECT_EQ(r.overlap, c.clamped);
        EXPECT_EQ(config.overlap, c.clamped);
        EXPECT_EQ(config.hopSize, c.hop);
    }
}

TEST(EngineConfig, CopiesTheReservedFieldsOfTheRequest)
{
    EngineConfig config;
    EngineConfigRequest r = makeRequest(&config, 48000, 256);
    r.reserved = 77;
    for (int i = 0; i < 8; ++i)
        r.reservedBytes[i] = (uint8_t)(i + 1);
    ASSERT_EQ(engineBuildConfig(&r), 0);
    // reserved becomes reserved1 and the eight reservedBytes become reserved2, byte for byte.
    EXPECT_EQ(config.reserved1, 77);
    EXPECT_EQ(0, std::memcmp(config.reserved2, r.reservedBytes, 8));
}

// The rows place the limit at one tenth of a second: at 44100, 4409 is accepted and 4410 refused;
// at 48000, 4799 is accepted while 4800 and 4801 are refused.
TEST(EngineConfig, RefusesBlocksOfAtLeastOneTenthOfASecondSilently)
{
    const struct
    {
        int32_t rate;
        int32_t block;
        bool accepted;
    } cases[] = {
        {44100, 4409, true}, {44100, 4410, false}, {8000, 799, true},   {8000, 800, false},
        {48000, 4801, false}, {48000, 4800, false}, {48000, 4799, true}, {44100, 0, false},
        {44100, -512, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.block));
        EngineConfig config;
        // Filling the config with 0xAB and keeping a copy lets the memcmp show that a refusal
        // writes nothing into it.
        std::memset(&config, 0xAB, sizeof(config));
        EngineConfig before = config;
        EngineConfigRequest r = makeRequest(&config, c.rate, c.block);
        testing::internal::CaptureStdout();
        const int rc = engineBuildConfig(&r);
        // Refusing a block is silent, unlike an unknown rate, which prints a line.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(rc == 0, c.accepted);
        if (!c.accepted)
        {
            EXPECT_EQ(0, std::memcmp(&config, &before, sizeof(config)));
        }
    }
}

TEST(EngineConfig, ReportsAnUnknownSampleRate)
{
    // Rates outside the supported set, including 0 and negatives, print a line naming the rate and
    // return -1.
    for (int32_t rate : {37800, 44101, 0, -44100})
    {
        EngineConfig config;
        EngineConfigRequest r = makeRequest(&config, rate, 512);
        testing::internal::CaptureStdout();
        EXPECT_EQ(engineBuildConfig(&r), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad sample rate " + std::to_string(rate) + "\n");
    }
}

TEST(EngineConfig, MaxAcceptedBlockSizeIsTheLargestBlockTheBuilderTakes)
{
    EXPECT_EQ(engineMaxAcceptedBlockSize(44100), 4409);
    EXPECT_EQ(engineMaxAcceptedBlockSize(8000), 799);
    // A rate the engine does not support reports 0.
    EXPECT_EQ(engineMaxAcceptedBlockSize(12345), 0);
    for (int32_t rate : kEngineSampleRates)
    {
        SCOPED_TRACE(rate);
        const int32_t largest = engineMaxAcceptedBlockSize(rate);
        EngineConfig config;
        EngineConfigRequest ok = makeRequest(&config, rate, largest);
        EXPECT_EQ(engineBuildConfig(&ok), 0);
        EngineConfigRequest tooLong = makeRequest(&config, rate, largest + 1);
        EXPECT_EQ(engineBuildConfig(&tooLong), -1);
    }
}
