#include "engine/core/InputFramer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audiokit/dsp/AkVector.h"
#include "engine/core/EngineMath.h"

namespace
{
// Copies count ring samples ending at ring position end (exclusive), as at
// most two straight runs (count <= length).
void copyEndingAt(const float* ring, int32_t length, int32_t end, float* out, int32_t count)
{
    int32_t idx = (end - count) % length;
    if (idx < 0)
        idx += length;
    const int32_t first = count < length - idx ? count : length - idx;
    std::memcpy(out, ring + idx, sizeof(float) * (size_t)first);
    std::memcpy(out + first, ring, sizeof(float) * (size_t)(count - first));
}

// NaN and infinite samples enter as 0: either would leave the filter state
// non-finite, and every later sample NaN.
inline float finiteOrZero(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7fffffffu) < 0x7f800000u ? x : 0.0f;
}

// finiteOrZero on four samples (the masked bits compare as non-negative
// integers; a lane cleared by the mask is +0, as 0.0f).
inline Float4 finiteOrZero4(Float4 x)
{
    const Int4 bits = (Int4)x;
    return (Float4)(bits & ((bits & splatInt4(0x7fffffff)) < splatInt4(0x7f800000)));
}

// The filter's input differences x[j] - x[j-1] of count finite-or-zero
// samples into d (x[-1] is previous), four at a time: no sample depends on
// another's result. Returns the last finite-or-zero sample.
float inputDifferences(const float* __restrict x, int count, float previous, float* __restrict d)
{
    d[0] = finiteOrZero(x[0]) - previous;
    int j = 1;
    for (; j + 4 <= count; j += 4)
        store4(d + j, finiteOrZero4(load4(x + j)) - finiteOrZero4(load4(x + j - 1)));
    for (; j < count; ++j)
        d[j] = finiteOrZero(x[j]) - finiteOrZero(x[j - 1]);
    return finiteOrZero(x[count - 1]);
}

// The DC blocker's recurrence y = a y[-1] + d over count differences, in
// place in ring and copied to out: the same operations in the same order as
// y = a y[-1] + (x - x[-1]). Four steps per turn to spare loop overhead.
// Returns the last output.
float dcBlockRun(float a, float previous, float* __restrict ring, float* __restrict out, int count)
{
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        const float y0 = a * previous + ring[j];
        const float y1 = a * y0 + ring[j + 1];
        const float y2 = a * y1 + ring[j + 2];
        const float y3 = a * y2 + ring[j + 3];
        ring[j] = out[j] = y0;
        ring[j + 1] = out[j + 1] = y1;
        ring[j + 2] = out[j + 2] = y2;
        ring[j + 3] = out[j + 3] = y3;
        previous = y3;
    }
    for (; j < count; ++j)
    {
        const float y = a * previous + ring[j];
        ring[j] = y;
        out[j] = y;
        previous = y;
    }
    return previous;
}
} // namespace

InputFramer* framerCreate(const EngineConfig* config)
{
    InputFramer* f = (InputFramer*)std::calloc(1, sizeof(InputFramer));
    if (f == nullptr)
        return nullptr;
    const size_t ring = (size_t)config->ringSize;
    f->config = config;
    f->inputRing = allocFloats(ring);
    f->group0RingLeft = allocFloats(ring);
    f->group0RingRight = allocFloats(ring);
    f->group1RingLeft = allocFloats(ring);
    f->group1RingRight = allocFloats(ring);
    f->pitchWindow = allocFloats((size_t)config->pitchWindowSize);
    f->frame = allocFloats((size_t)config->frameSize);
    if (f->inputRing == nullptr || f->group0RingLeft == nullptr || f->group0RingRight == nullptr ||
        f->group1RingLeft == nullptr || f->group1RingRight == nullptr || f->pitchWindow == nullptr ||
        f->frame == nullptr)
    {
        framerDestroy(f);
        return nullptr;
    }
    f->dcCoefficient = 0.995f;
    f->ringLength = config->ringSize;
    return f;
}

void framerDestroy(InputFramer* f)
{
    if (f == nullptr)
        return;
    std::free(f->inputRing);
    std::free(f->group0RingLeft);
    std::free(f->group0RingRight);
    std::free(f->group1RingLeft);
    std::free(f->group1RingRight);
    std::free(f->pitchWindow);
    std::free(f->frame);
    std::free(f);
}

void framerRestart(InputFramer* f)
{
    const size_t ring = sizeof(float) * (size_t)f->config->ringSize;
    float* const rings[] = {f->inputRing, f->group0RingLeft, f->group0RingRight, f->group1RingLeft, f->group1RingRight};
    for (float* r : rings)
        std::memset(r, 0, ring);
    std::memset(f->pitchWindow, 0, sizeof(float) * (size_t)f->config->pitchWindowSize);
    std::memset(f->frame, 0, sizeof(float) * (size_t)f->config->frameSize);
    f->dcPrevIn = 0.0f;
    f->dcPrevOut = 0.0f;
    f->writePos = 0;
    f->readPos = 0;
    f->inputIndex = 0;
    f->lastHopCount = 0;
    f->hopEnd = 0;
}

int framerPush(InputFramer* f, float* samples, int len)
{
    const int32_t hop = f->config->hopSize;
    // The filter state lives in locals for the loop; the ring is written in
    // straight runs up to its end: first the input differences (which
    // vectorise), then the serial recurrence over them.
    const float a = f->dcCoefficient;
    float prevIn = f->dcPrevIn;
    float prevOut = f->dcPrevOut;
    int32_t index = f->inputIndex;
    int i = 0;
    while (i < len)
    {
        const int32_t room = f->ringLength - index;
        const int run = len - i < room ? len - i : (int)room;
        float* ring = f->inputRing + index;
        prevIn = inputDifferences(samples + i, run, prevIn, ring);
        prevOut = dcBlockRun(a, prevOut, ring, samples + i, run);
        i += run;
        index += run;
        if (index == f->ringLength)
            index = 0;
    }
    f->dcPrevIn = prevIn;
    f->dcPrevOut = prevOut;
    f->inputIndex = index;

    const int32_t hopCount = f->inputIndex / hop;
    if (hopCount == f->lastHopCount)
        return 0;
    f->hopEnd = hopCount * hop;
    copyEndingAt(f->inputRing, f->ringLength, f->hopEnd, f->pitchWindow, f->config->pitchWindowSize);
    copyEndingAt(f->inputRing, f->ringLength, f->hopEnd, f->frame, f->config->frameSize);
    f->lastHopCount = hopCount;
    return 1;
}

void framerGroupRings(InputFramer* f, int group, float** left, float** right)
{
    if (group == 0)
    {
        *left = f->group0RingLeft;
        *right = f->group0RingRight;
    }
    else
    {
        *left = f->group1RingLeft;
        *right = f->group1RingRight;
    }
}

void framerReadGroup(InputFramer* f, float* outLeft, float* outRight, int len, int group)
{
    float* left;
    float* right;
    framerGroupRings(f, group, &left, &right);
    // At most two straight runs: up to the end of the ring, then from its start.
    int32_t idx = f->readPos;
    int k = 0;
    while (k < len)
    {
        const int32_t room = f->ringLength - idx;
        const int run = len - k < room ? len - k : (int)room;
        float* l = left + idx;
        float* r = right + idx;
        for (int j = 0; j < run; ++j)
        {
            outLeft[k + j] = l[j];
            outRight[k + j] = r[j];
            l[j] = 0.0f;
            r[j] = 0.0f;
        }
        k += run;
        idx += run;
        if (idx == f->ringLength)
            idx = 0;
    }
}
