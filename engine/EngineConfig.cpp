#include "engine/EngineConfig.h"

#include <cstdio>
#include <cstring>

const int32_t kEngineSampleRates[kEngineSampleRateCount] = {
    8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000,
};

namespace
{
// Frame size N per row of kEngineSampleRates; the FFT size is 2N.
const int32_t kFrameSizes[kEngineSampleRateCount] = {
    256, 256, 512, 512, 512, 1024, 1024, 1024, 2048, 2048, 4096, 4096,
};

int rateRow(int32_t sampleRate)
{
    for (int i = 0; i < kEngineSampleRateCount; ++i)
        if (kEngineSampleRates[i] == sampleRate)
            return i;
    return -1;
}

// Fixed mapping of the powers of two 64..8192 onto 6..13. The table above
// only ever yields such sizes; the fallback is never reached.
int32_t sizeLog2(int32_t size)
{
    switch (size)
    {
    case 64: return 6;
    case 128: return 7;
    case 256: return 8;
    case 512: return 9;
    case 1024: return 10;
    case 2048: return 11;
    case 4096: return 12;
    case 8192: return 13;
    default: return 1024;
    }
}

// The block length rule: the quotient is formed in single precision and
// compared in double, so a block of exactly 0.1 s (whose float quotient lies
// just above 0.1) is refused. Non-positive blocks are refused as well.
bool blockAccepted(int32_t blockSize, int32_t sampleRate)
{
    if (blockSize < 1)
        return false;
    const float seconds = (float)blockSize / (float)sampleRate;
    return !((double)seconds > 0.1);
}
} // namespace

int engineBuildConfig(EngineConfigRequest* request)
{
    if (request == nullptr || request->config == nullptr)
        return -1;
    const int row = rateRow(request->sampleRate);
    if (row < 0)
    {
        std::printf("Bad sample rate %d\n", (int)request->sampleRate);
        std::fflush(stdout);
        return -1;
    }
    if (!blockAccepted(request->maxBlockSize, request->sampleRate))
        return -1;

    if (request->overlap < 2)
        request->overlap = 2;
    if (request->overlap > 4)
        request->overlap = 4;

    const int32_t n = kFrameSizes[row];
    const int32_t f = 2 * n;
    EngineConfig c;
    std::memset(&c, 0, sizeof(c));
    c.sampleRate = request->sampleRate;
    c.maxBlockSize = request->maxBlockSize;
    c.frameSize = n;
    c.frameSizeLog2 = sizeLog2(n);
    c.fftSize = f;
    c.fftSizeLog2 = sizeLog2(f);
    c.overlap = request->overlap;
    c.hopSize = n / c.overlap;
    c.pitchWindowSize = n + n / 2;
    // Smallest g >= 2 with N * g >= 2 * maxBlockSize. The block rule keeps
    // maxBlockSize below 0.1 s, so this never overflows.
    int32_t g = 2;
    while ((int64_t)n * g < 2 * (int64_t)c.maxBlockSize)
        ++g;
    c.ringSize = n * g;
    c.reserved0 = 0;
    c.reserved1 = request->reserved;
    std::memcpy(c.reserved2, request->reservedBytes, sizeof(c.reserved2));
    c.lastBin = n / 2 - 1;
    c.binHz = (float)c.sampleRate / (float)f;
    c.frameHz = (float)c.sampleRate / (float)n;
    c.hzToBin = 1.0f / c.binHz;
    c.frameSeconds = 1.0f / c.frameHz;
    float top = (float)c.sampleRate * 0.48f;
    if (top > 17000.0f)
        top = 17000.0f;
    c.maxSynthBin = (int32_t)(top / c.binHz);
    c.hopSeconds = (float)c.hopSize / (float)c.sampleRate;
    *request->config = c;
    return 0;
}

int32_t engineMaxAcceptedBlockSize(int32_t sampleRate)
{
    if (rateRow(sampleRate) < 0)
        return 0;
    int32_t b = sampleRate / 10 + 1;
    while (b > 0 && !blockAccepted(b, sampleRate))
        --b;
    return b;
}
