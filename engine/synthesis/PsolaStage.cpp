#include "engine/synthesis/PsolaStage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audiokit/dsp/AkMath.h"
#include "audiokit/dsp/AkVector.h"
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
// psolaCutGrain with only the first `used` samples cleared (the ones the
// caller reads; the cut writes from the start).
void cutGrain(float* grain, const float* window, int32_t count, int kind, int32_t mark, float period, int32_t used)
{
    const int32_t cleared = used < count ? used : count;
    const int rT = roundToInt(period);
    if (kind == kGrainInside)
    {
        // Samples begin .. end - 1 of the window (0 outside it) in straight
        // runs, then the rest of the cleared length.
        const int begin = roundToInt((float)mark - period);
        const int end = roundToInt((float)mark + period);
        const int stop = end < begin + count ? end : begin + count;
        int i = begin;
        for (; i < stop && i < 0; ++i)
            grain[i - begin] = 0.0f;
        if (i < stop && i < count)
        {
            const int copyEnd = stop < count ? stop : count;
            std::memcpy(grain + (i - begin), window + i, (size_t)(copyEnd - i) * sizeof(float));
            i = copyEnd;
        }
        for (; i < stop; ++i)
            grain[i - begin] = 0.0f;
        const int written = stop > begin ? stop - begin : 0;
        if (written < cleared)
            std::memset(grain + written, 0, (size_t)(cleared - written) * sizeof(float));
        return;
    }
    std::memset(grain, 0, (size_t)cleared * sizeof(float));
    const int begin = mark - rT;
    const int stop = mark + rT < begin + count ? mark + rT : begin + count;
    const bool beforeStart = kind == kGrainBeforeStart;
    // Each sample of the grain as the crossfade makes it.
    auto edgeSample = [&](int i) {
        float s, later, q;
        if (beforeStart)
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
    };
    // Away from the crossfade (q = 1, the sample inside the window) that is
    // 0 later + window[i], with later the sample one period on (before the
    // start) or back (past the end) where it exists, else 0: straight runs.
    int wholeFrom = beforeStart ? kEdgeFade : 0;
    int wholeTo = beforeStart ? count : count - kEdgeFade;
    // Where the other sample exists: i + offset within 1 .. count - 1 past the
    // end (j > 0), within 0 .. count - 1 before the start.
    const int offset = beforeStart ? rT : -rT;
    int laterFrom = (beforeStart ? 0 : 1) - offset;
    int laterTo = count - offset;
    wholeFrom = wholeFrom > begin ? wholeFrom : begin;
    wholeFrom = wholeFrom < stop ? wholeFrom : stop;
    wholeTo = wholeTo < stop ? wholeTo : stop;
    wholeTo = wholeTo > wholeFrom ? wholeTo : wholeFrom;
    laterFrom = laterFrom > wholeFrom ? (laterFrom < wholeTo ? laterFrom : wholeTo) : wholeFrom;
    laterTo = laterTo < wholeTo ? (laterTo > laterFrom ? laterTo : laterFrom) : wholeTo;
    for (int i = begin; i < wholeFrom; ++i)
        edgeSample(i);
    float* out = grain - begin;
    for (int i = wholeFrom; i < laterFrom; ++i)
        out[i] = 0.0f * 0.0f + window[i];
    for (int i = laterFrom; i < laterTo; ++i)
        out[i] = 0.0f * window[i + offset] + window[i];
    for (int i = laterTo; i < wholeTo; ++i)
        out[i] = 0.0f * 0.0f + window[i];
    for (int i = wholeTo; i < stop; ++i)
        edgeSample(i);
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
// centred on position f; samples outside the buffer are dropped. Forward
// grains go four samples at a time, each lane computing what one sample of
// the scalar loop does (the window's rise from the pairs table).
AK_WIDER_VECTORS
void layGrain(float* __restrict out, int outLength, const float* __restrict grain, int grainLength,
              const float* __restrict hann, const float* __restrict hannPairs, int n, float f, float period,
              int32_t reverse)
{
    int length = roundToInt(2.0f * period);
    if (length > grainLength)
        length = grainLength;
    if (length < 1)
        return;
    const int begin = roundToInt(f - period);
    const float step = (float)n / (float)length;
    // The samples that land inside the buffer.
    const int from = begin < 0 ? -begin : 0;
    const int to = outLength - begin < length ? outLength - begin : length;
    int k = from;
    if (!reverse)
    {
        const Int4 last = splatInt4(n - 1);
        for (; k + 4 <= to; k += 4)
        {
            const Int4 index = {k, k + 1, k + 2, k + 3};
            const Float4 position = __builtin_convertvector(index, Float4) * splat4(step);
            Int4 i = __builtin_convertvector(position, Int4);
            i = (i & ~(i > last)) | (last & (i > last));
            Float4 value, rise;
            gatherPairs(hannPairs, i, &value, &rise);
            const Float4 frac = position - __builtin_convertvector(i, Float4);
            const Float4 w = value + frac * rise;
            store4(out + begin + k, load4(out + begin + k) + w * load4(grain + k));
        }
    }
    for (; k < to; ++k)
    {
        const int at = begin + k;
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
    s->hannPairs = allocFloats(2 * (size_t)config->frameSize);
    bool ok = s->window != nullptr && s->grain != nullptr && s->hannPairs != nullptr;
    for (int v = 0; v < kMaxVoices && ok; ++v)
    {
        s->output[v] = allocFloats(kPsolaBufferFrames * (size_t)config->frameSize);
        ok = s->output[v] != nullptr;
    }
    if (!ok)
    {
        psolaDestroy(s);
        return nullptr;
    }
    for (int i = 0; i < config->frameSize; ++i)
    {
        s->hannPairs[2 * i] = s->window->hann[i];
        s->hannPairs[2 * i + 1] = s->window->hann[i + 1] - s->window->hann[i];
    }
    return s;
}

void psolaDestroy(PsolaStage* s)
{
    if (s == nullptr)
        return;
    windowsDestroy(s->window);
    std::free(s->grain);
    std::free(s->hannPairs);
    for (int v = 0; v < kMaxVoices; ++v)
        std::free(s->output[v]);
    std::free(s);
}

void psolaReset(PsolaStage* s)
{
    for (int v = 0; v < kMaxVoices; ++v)
    {
        std::memset(s->output[v], 0, kPsolaBufferFrames * (size_t)s->config->frameSize * sizeof(float));
        s->outputAt[v] = 0;
        s->nextMark[v] = 0.0f;
    }
}

const float* psolaOutput(const PsolaStage* s, int voice)
{
    return s->output[voice] + s->outputAt[voice];
}

void psolaSynthesize(PsolaStage* s, const PsolaInputs* in, int v, float ratio, int32_t reverseGrain)
{
    const EngineConfig* c = s->config;
    const int n = c->frameSize;
    const int hop = c->hopSize;
    const int windowSize = c->pitchWindowSize;
    const int length = 3 * n;
    const PitchMarkFinder* pm = in->marks;

    const float period = (float)c->sampleRate / in->f0Hz;
    const float target = period / ratio;
    // Slide by one hop (an onset starts from silence): the buffer moves along
    // its room and back to the start when it reaches the end.
    if (in->onset)
    {
        s->outputAt[v] = 0;
        std::memset(s->output[v], 0, (size_t)length * sizeof(float));
    }
    else
    {
        int32_t at = s->outputAt[v] + hop;
        if (at + length > kPsolaBufferFrames * n)
        {
            std::memmove(s->output[v], s->output[v] + at, (size_t)(length - hop) * sizeof(float));
            at = 0;
        }
        s->outputAt[v] = at;
        std::memset(s->output[v] + at + length - hop, 0, (size_t)hop * sizeof(float));
    }
    float* out = s->output[v] + s->outputAt[v];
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
        layGrain(out, length, s->grain, windowSize, s->window->hann, s->hannPairs, n, f, period, reverseGrain);
        s->nextMark[v] = f;
        x += indexStep;
        if (x > (float)pm->lastMark)
            x = (float)pm->lastMark;
        f += target;
    }
}
