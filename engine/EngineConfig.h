// Engine configuration: the sizes and derived constants one engine instance is
// built for. Filled once by engineBuildConfig and never changed afterwards.
#pragma once

#include <cstdint>

struct EngineConfig
{
    int32_t sampleRate;
    int32_t maxBlockSize;
    int32_t frameSize;       // N
    int32_t frameSizeLog2;
    int32_t fftSize;         // 2N
    int32_t fftSizeLog2;
    int32_t overlap;         // 2..4
    int32_t hopSize;         // N / overlap
    int32_t pitchWindowSize; // 1.5 N
    int32_t ringSize;        // N * g, g >= 2, N * g >= 2 * maxBlockSize
    int32_t reserved0;       // left 0 by the builder
    int32_t reserved1;       // copy of the request's reserved int
    uint8_t reserved2[8];    // copy of the request's reserved bytes
    int32_t lastBin;         // N / 2 - 1
    float binHz;             // sampleRate / fftSize
    float frameHz;           // sampleRate / N
    float hzToBin;           // 1 / binHz
    float frameSeconds;      // 1 / frameHz
    int32_t maxSynthBin;     // min(17000, 0.48 sampleRate) / binHz
    float hopSeconds;        // hopSize / sampleRate
};

struct EngineConfigRequest
{
    EngineConfig* config;  // record to fill
    int32_t sampleRate;
    int32_t overlap;       // clamped to 2..4 and written back
    int32_t maxBlockSize;
    int32_t reserved;
    uint8_t reservedBytes[8];
};

// Number of rows in the sample-rate table.
constexpr int kEngineSampleRateCount = 12;
// The supported sample rates, ascending.
extern const int32_t kEngineSampleRates[kEngineSampleRateCount];

// Fills request->config. Returns 0 on success; -1 when the rate is not in the
// table (prints "Bad sample rate %d\n") or the block is longer than the engine
// accepts (silently). On failure the config record is left untouched.
int engineBuildConfig(EngineConfigRequest* request);

// Largest block size engineBuildConfig accepts at this sample rate (0 when the
// rate is not in the table).
int32_t engineMaxAcceptedBlockSize(int32_t sampleRate);
