#include "engine/core/PitchMarkFinder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/EngineMath.h"

namespace
{
constexpr float kMarkFilterHz = 1000.0f;
// Share of a period searched on either side of the expected mark.
constexpr float kSearchShare = 0.15f;
// Cost of one unit of low-passed amplitude against a period's deviation.
constexpr float kAmplitudeCost = 5.0f;

void designLowPass(MarkFilter* f, float sampleRate)
{
    // Bilinear-transform low-pass, Q = 1 (alpha = sin(w) / 2).
    const double w = 2.0 * M_PI * kMarkFilterHz / sampleRate;
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / 2.0;
    const double a0 = 1.0 + alpha;
    f->b0 = (float)((1.0 - cw) / 2.0 / a0);
    f->b1 = (float)((1.0 - cw) / a0);
    f->b2 = f->b0;
    f->a1 = (float)(-2.0 * cw / a0);
    f->a2 = (float)((1.0 - alpha) / a0);
}

// The state lives in locals during the run: kept in the record, every
// sample's result would make a round trip through memory on the filter's
// chain of dependent steps.
void runLowPass(MarkFilter* f, float* samples, int32_t count)
{
    const float b0 = f->b0, b1 = f->b1, b2 = f->b2, a1 = f->a1, a2 = f->a2;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        const float x = samples[i];
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[i] = y;
    }
    f->x1 = x1;
    f->x2 = x2;
    f->y1 = y1;
    f->y2 = y2;
}

// Adds marks after lastMark, one period apart, up to index 127.
void extendForward(PitchMarkFinder* p, float period, int32_t count)
{
    while (p->lastMark < kMaxPitchMarks - 1)
    {
        const int32_t m = findNextMark(p->marks[p->lastMark], period, p->filtered, count, 1);
        if (m == -1)
            break;
        p->lastMark += 1;
        p->marks[p->lastMark] = m;
    }
}

// Slides the marks by one hop and extends them; 0 when none are left.
int slideAndExtend(PitchMarkFinder* p, float period, int32_t count, int32_t hopSize)
{
    int32_t leaving = 0;
    for (int32_t i = p->firstMark; i <= p->lastMark; ++i)
        leaving += p->marks[i] < hopSize ? 1 : 0;
    if (p->lastMark - leaving < p->firstMark)
        return 0;
    for (int32_t i = p->firstMark; i <= p->lastMark - leaving; ++i)
        p->marks[i] = p->marks[i + leaving] - hopSize;
    p->lastMark -= leaving;
    extendForward(p, period, count);
    return 1;
}

void anchorAfresh(PitchMarkFinder* p, float period, int32_t count, int32_t hopSize)
{
    const int32_t anchor = lowestDip(p->filtered, count);
    if (anchor == -1)
        return;
    p->marks[kAnchorMark] = anchor;
    p->firstMark = kAnchorMark;
    p->lastMark = kAnchorMark;
    extendForward(p, period, count);
    int32_t n = kAnchorMark;
    int32_t previous = anchor;
    while (n > 1)
    {
        const int32_t m = findNextMark(previous, period, p->filtered, count, 0);
        // A mark that leaves the window before the next hop's first period
        // is not needed.
        if (m == -1 || (float)m + period < (float)hopSize)
            break;
        n -= 1;
        p->marks[n] = m;
        previous = m;
    }
    p->firstMark = n;
}
} // namespace

PitchMarkFinder* pitchMarksCreate(const EngineConfig* config)
{
    if (config == nullptr || config->pitchWindowSize < 4 || config->sampleRate <= 0)
        return nullptr;
    PitchMarkFinder* p = (PitchMarkFinder*)std::calloc(1, sizeof(PitchMarkFinder));
    if (p == nullptr)
        return nullptr;
    p->config = config;
    p->filtered = allocFloats((size_t)config->pitchWindowSize);
    if (p->filtered == nullptr)
    {
        pitchMarksDestroy(p);
        return nullptr;
    }
    designLowPass(&p->markFilter, (float)config->sampleRate);
    pitchMarksReset(p);
    return p;
}

void pitchMarksDestroy(PitchMarkFinder* finder)
{
    if (finder == nullptr)
        return;
    std::free(finder->filtered);
    std::free(finder);
}

void pitchMarksReset(PitchMarkFinder* p)
{
    std::memset(p->marks, 0, sizeof(p->marks));
    p->firstMark = kAnchorMark;
    p->lastMark = kAnchorMark;
}

void findPitchMarks(PitchMarkFinder* p, const float* pitchWindow, const HopAnalysis* hop)
{
    if (!hop->voiced)
        return;
    const int32_t count = p->config->pitchWindowSize;
    const float period = (float)p->config->sampleRate / hop->f0Hz;
    // A period the search cannot work with (no pitch, or one longer than
    // the window) leaves the marks as they are.
    if (!std::isfinite(period) || period < 2.0f || period >= (float)count)
        return;
    std::memcpy(p->filtered, pitchWindow, (size_t)count * sizeof(float));
    runLowPass(&p->markFilter, p->filtered, count);

    const bool validRange = p->firstMark >= 0 && p->firstMark < kMaxPitchMarks && p->lastMark >= 0 &&
                            p->lastMark < kMaxPitchMarks;
    if (!hop->onset && !hop->pitchJump && validRange &&
        slideAndExtend(p, period, count, p->config->hopSize))
        return;
    anchorAfresh(p, period, count, p->config->hopSize);
}

int32_t findNextMark(int32_t from, float period, const float* values, int32_t count, int forward)
{
    const float expected = forward ? (float)from + period : (float)from - period;
    if (expected < 0.0f || expected > (float)count)
        return -1;
    int32_t begin = (int32_t)(expected - kSearchShare * period + 0.5f);
    if (begin < 0)
        begin = 0;
    int32_t end = (int32_t)(expected + kSearchShare * period + 0.5f);
    if (end > count)
        end = count;
    int32_t best = 0;
    float bestCost = 0.0f;
    for (int32_t k = begin; k < end; ++k)
    {
        const float spacing = std::fabs((float)(k - from)) / period;
        const float cost = std::fabs(spacing - 1.0f) + kAmplitudeCost * values[k];
        if (k == begin || cost < bestCost)
        {
            best = k;
            bestCost = cost;
        }
    }
    if (best == 0 || best == count - 1)
        return -1;
    // A mark whose downhill neighbour is the window's edge lies on a slope
    // cut off by the edge, not on a peak.
    int32_t edge = best;
    if (values[best] > values[best - 1])
        edge = best - 1;
    else if (values[best] > values[best + 1])
        edge = best + 1;
    if (edge == 1 || edge == count - 2)
        return -1;
    return best;
}

int32_t lowestDip(const float* values, int32_t count)
{
    if (count - 1 <= 1)
        return -1;
    float best = 1.0f;
    int32_t position = -1;
    for (int32_t i = 1; i <= count - 2; ++i)
    {
        const float v = values[i];
        if (v < best && v < values[i - 1] && v < values[i + 1])
        {
            best = v;
            position = i;
        }
    }
    return position;
}
