#include "engine/core/InputFramer.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Copies count ring samples ending at ring position end (exclusive).
void copyEndingAt(const float* ring, int32_t length, int32_t end, float* out, int32_t count)
{
    int32_t idx = (end - count) % length;
    if (idx < 0)
        idx += length;
    for (int32_t j = 0; j < count; ++j)
    {
        out[j] = ring[idx];
        if (++idx == length)
            idx = 0;
    }
}
} // namespace

InputFramer* framerCreate(const EngineConfig* config)
{
    InputFramer* f = (InputFramer*)std::calloc(1, sizeof(InputFramer));
    if (f == nullptr)
        return nullptr;
    const size_t ring = (size_t)config->ringSize;
    f->config = config;
    f->inputRing = (float*)std::calloc(ring, sizeof(float));
    f->group0RingLeft = (float*)std::calloc(ring, sizeof(float));
    f->group0RingRight = (float*)std::calloc(ring, sizeof(float));
    f->group1RingLeft = (float*)std::calloc(ring, sizeof(float));
    f->group1RingRight = (float*)std::calloc(ring, sizeof(float));
    f->pitchWindow = (float*)std::calloc((size_t)config->pitchWindowSize, sizeof(float));
    f->frame = (float*)std::calloc((size_t)config->frameSize, sizeof(float));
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

int framerPush(InputFramer* f, float* samples, int len)
{
    const int32_t hop = f->config->hopSize;
    for (int i = 0; i < len; ++i)
    {
        // NaN and infinite samples enter as 0: either would leave the filter
        // state non-finite, and every later sample NaN.
        float x = samples[i];
        if (!std::isfinite(x))
            x = 0.0f;
        const float y = f->dcCoefficient * f->dcPrevOut + (x - f->dcPrevIn);
        samples[i] = y;
        f->dcPrevIn = x;
        f->dcPrevOut = y;
        f->inputRing[f->inputIndex] = y;
        f->inputIndex = f->inputIndex + 1 == f->ringLength ? 0 : f->inputIndex + 1;
    }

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
    int32_t idx = f->readPos;
    for (int k = 0; k < len; ++k)
    {
        outLeft[k] = left[idx];
        outRight[k] = right[idx];
        left[idx] = 0.0f;
        right[idx] = 0.0f;
        if (++idx == f->ringLength)
            idx = 0;
    }
}
