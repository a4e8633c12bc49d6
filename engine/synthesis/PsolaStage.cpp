#include "engine/synthesis/PsolaStage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/EngineMath.h"

namespace
{
// Length of the crossfade that replaces samples missing at a window edge.
constexpr int kEdgeFade = 32;

enum GrainKind
{
    kGrainInside = 0,
    kGrainBeforeStart = 1,
    kGrainPastEnd = 2
};

int roundToInt(float x)
{
    return (int)std::lround(x);
}

float sampleAt(const float* window, int count, int i)
{
    return i >= 0 && i < count ? window[i] : 0.0f;
}

} // namespace

namespace
{
// psolaCutGrain with only the first `used` samples cleared beforehand (the
// ones the caller reads; the cut writes from the start).
void cutGrain(float* grain, const float* window, int32_t count, int kind, int32_t mark, float period, int32_t used)
{
    std::memset(grain, 0, (size_t)(used < count ? used : count) * sizeof(float));
    const int rT = roundToInt(period);
    if (kind == kGrainInside)
    {
        const int begin = roundToInt((float)mark - period);
        const int end = roundToInt((float)mark + period);
        for (int i = begin; i < end && i - begin < count; ++i)
            grain[i - begin] = sampleAt(window, count, i);
        return;
    }
    const int begin = mark - rT;
    for (int i = begin; i < mark + rT && i - begin < count; ++i)
    {
        float s, later, q;
        if (kind == kGrainBeforeStart)
        {
            s = sampleAt(window, count, i);
            later = i + rT < count ? sampleAt(window, count, i + rT) : 0.0f;
            q = i < 0 ? 0.0f : (i < kEdgeFade ? (float)i / kEdgeFade : 1.0f);
        }
        else
        {
            s = sampleAt(window, count, i);
            int j = i - rT;
            while (j >= count && rT > 0)
                j -= rT;
            later = j > 0 ? sampleAt(window, count, j) : 0.0f;
            q = i < count - kEdgeFade ? 1.0f : (i < count ? (float)(count - i) / kEdgeFade : 0.0f);
        }
        grain[i - begin] = (1.0f - q) * later + q * s;
    }
}

} // namespace

void psolaCutGrain(float* grain, const float* window, int32_t count, int kind, int32_t mark, float period)
{
    cutGrain(grain, window, count, kind, mark, period, count);
}

int psolaGrainKind(int32_t mark, float period, int32_t count)
{
    if ((int)((float)mark - period) < 0)
        return kGrainBeforeStart;
    if ((int)(period + 1.0f + (float)mark) >= count)
        return kGrainPastEnd;
    return kGrainInside;
}

namespace
{

// Adds the grain, under a Hann window stretched to round(2 T) samples,
// centred on position f; samples outside the buffer are dropped.
void layGrain(float* out, int outLength, const float* grain, int grainLength, const float* hann, int n,
              float f, float period, int32_t reverse)
{
    int length = roundToInt(2.0f * period);
    if (length > grainLength)
        length = grainLength;
    if (length < 1)
        return;
    const int begin = roundToInt(f - period);
    const float step = (float)n / (float)length;
    for (int k = 0; k < length; ++k)
    {
        const int at = begin + k;
        if (at < 0)
            continue;
        if (at >= outLength)
            break;
        const float position = (float)k * step;
        int i = (int)position;
        if (i > n - 1)
            i = n - 1;
        const float frac = position - (float)i;
        const float w = hann[i] + frac * (hann[i + 1] - hann[i]);
        out[at] += w * (reverse ? grain[length - 1 - k] : grain[k]);
    }
}
} // namespace

PsolaStage* psolaCreate(const EngineConfig* config)
{
    if (config == nullptr || config->frameSize < 16 || config->pitchWindowSize < config->frameSize)
        return nullptr;
    PsolaStage* s = (PsolaStage*)std::calloc(1, sizeof(PsolaStage));
    if (s == nullptr)
        return nullptr;
    s->config = config;
    s->window = windowsCreate(config);
    s->grain = allocFloats((size_t)config->pitchWindowSize);
    bool ok = s->window != nullptr && s->grain != nullptr;
    for (int v = 0; v < kMaxVoices && ok; ++v)
    {
        s->output[v] = allocFloats(3 * (size_t)config->frameSize);
        ok = s->output[v] != nullptr;
    }
    if (!ok)
    {
        psolaDestroy(s);
        return nullptr;
    }
    return s;
}

void psolaDestroy(PsolaStage* s)
{
    if (s == nullptr)
        return;
    windowsDestroy(s->window);
    std::free(s->grain);
    for (int v = 0; v < kMaxVoices; ++v)
        std::free(s->output[v]);
    std::free(s);
}

void psolaReset(PsolaStage* s)
{
    for (int v = 0; v < kMaxVoices; ++v)
    {
        std::memset(s->output[v], 0, 3 * (size_t)s->config->frameSize * sizeof(float));
        s->nextMark[v] = 0.0f;
    }
}

const float* psolaOutput(const PsolaStage* s, int voice)
{
    return s->output[voice];
}

void psolaSynthesize(PsolaStage* s, const PsolaInputs* in, int v, float ratio, int32_t reverseGrain)
{
    const EngineConfig* c = s->config;
    const int n = c->frameSize;
    const int hop = c->hopSize;
    const int windowSize = c->pitchWindowSize;
    const int length = 3 * n;
    float* out = s->output[v];
    const PitchMarkFinder* pm = in->marks;

    const float period = (float)c->sampleRate / in->f0Hz;
    const float target = period / ratio;
    // Slide by one hop (an onset starts from silence).
    if (in->onset)
        std::memset(out, 0, (size_t)length * sizeof(float));
    else
    {
        std::memmove(out, out + hop, (size_t)(length - hop) * sizeof(float));
        std::memset(out + length - hop, 0, (size_t)hop * sizeof(float));
    }
    // Without a usable period, target period or mark range nothing is laid:
    // a ratio of zero or below would never move on, a huge one would lay
    // thousands of grains.
    const bool marksValid = pm->firstMark >= 0 && pm->lastMark < kMaxPitchMarks && pm->firstMark <= pm->lastMark;
    if (!std::isfinite(period) || period < 2.0f || !std::isfinite(target) || target < 2.0f || !marksValid)
    {
        s->nextMark[v] = in->onset ? (float)n : s->nextMark[v] - (float)hop;
        return;
    }

    // 1. The first synthesis mark: at an onset on the first analysis mark.
    float f = in->onset ? (float)(pm->marks[pm->firstMark] - (windowSize - n)) : s->nextMark[v] + target - (float)hop;
    // 2. The analysis mark nearest to it.
    int u = pm->firstMark;
    while (u + 1 <= pm->lastMark &&
           std::fabs((float)(pm->marks[u + 1] - hop) - f) <= std::fabs((float)(pm->marks[u] - hop) - f))
        ++u;
    // 4. No synthesis mark in this frame.
    const float limit = (float)n + target;
    if (f >= limit)
    {
        s->nextMark[v] -= (float)hop;
        return;
    }
    // 5. The synthesis marks of this frame share the analysis marks from u on.
    const int count = (int)std::ceil((limit - f) / target);
    const float indexStep = (float)(pm->lastMark - u + 1) / (float)(count > 0 ? count : 1);
    float x = (float)u;
    // 6. One grain per synthesis mark.
    while (f < limit)
    {
        int w = roundToInt(x);
        if (w > pm->lastMark)
            w = pm->lastMark;
        const int mark = pm->marks[w];
        const int kind = psolaGrainKind(mark, period, windowSize);
        // The grain is read up to twice the period (see layGrain).
        const int used = roundToInt(2.0f * period);
        cutGrain(s->grain, in->pitchWindow, windowSize, kind, mark, period, used > 0 ? used : 0);
        layGrain(out, length, s->grain, windowSize, s->window->hann, n, f, period, reverseGrain);
        s->nextMark[v] = f;
        x += indexStep;
        if (x > (float)pm->lastMark)
            x = (float)pm->lastMark;
        f += target;
    }
}
