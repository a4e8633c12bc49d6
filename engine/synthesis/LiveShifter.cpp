#include "engine/synthesis/LiveShifter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/EngineMath.h"

namespace
{
// Times are 32-bit sample counts; once the clock passes this, every stored
// time moves back by kRebaseStep (a multiple of any history length), which
// keeps the history's indices where they were.
constexpr int32_t kRebaseAt = 1 << 30;
constexpr int32_t kRebaseStep = 1 << 29;
// The lowest pitch the detector reports (MIDI 36) bounds the period; marks
// are only laid for periods up to this many seconds.
constexpr float kLongestPeriodSeconds = 1.0f / 60.0f;
// A grain's level over the overlap of its neighbours: laid closer together
// than its period (pitch raised), the grains sum to more than the input.
constexpr float kLeastGrainGain = 0.5f;
constexpr float kMostGrainGain = 1.5f;
// A voice shifted by less than this (about a cent) keeps the input's own
// periods: each grain is cut exactly one latency before it is laid, so the
// output is the input delayed by the latency, whatever the marks do.
constexpr float kUnshiftedRatio = 0.0006f;
// Shifts beyond two octaves either way are held there (the grains per period
// would run out of slots).
constexpr float kLowestRatio = 0.25f;
constexpr float kHighestRatio = 4.0f;

int32_t roundToInt(float x)
{
    return (int32_t)std::floor(x + 0.5f);
}

void clearVoice(LiveVoice* v)
{
    std::memset(v, 0, sizeof(LiveVoice));
    v->group = -1;
}

// The synthesis mark as a whole sample and a fraction in 0..1.
void setMark(LiveVoice* v, int32_t whole, float fraction)
{
    const float carry = std::floor(fraction);
    v->markWhole = whole + (int32_t)carry;
    v->markFraction = fraction - carry;
}

// The first synthesis mark of a voiced stretch: one latency after an
// analysis mark, late enough that its grain starts now or later. At the
// input's own pitch every later grain then keeps exactly that delay.
void startLaying(LiveShifter* s, LiveVoice* v, int32_t now)
{
    const float period = s->analysisPeriod;
    const int32_t half = roundToInt(period);
    const float earliest = (float)(now + half - s->params.latency - s->markTime);
    const float k = std::ceil(earliest / period);
    const float at = k * period;
    const float whole = std::floor(at);
    setMark(v, s->markTime + (int32_t)whole + s->params.latency, at - whole);
    v->laying = 1;
    v->grainCount = 0;
    v->rampFrom = v->markWhole;
    v->following = 0;
}

// The pulse search's buffers: samples matched and lags tried per pass.
constexpr int32_t kMatchSamples = 80;
constexpr int32_t kMatchLags = 32;

// How well the input before c matches the input before last: their product
// from `before` samples ahead of each to `after` samples past it (every
// stride-th), over the energy around c.
float pulseMatch(const LiveShifter* s, int32_t last, int32_t c, int32_t before, int32_t after, int32_t stride)
{
    const float* h = s->history;
    const int32_t mask = s->historyLength - 1;
    float xy = 0.0f, yy = 0.0f;
    for (int32_t i = -before; i <= after; i += stride)
    {
        const float y = h[(c + i) & mask];
        xy += h[(last + i) & mask] * y;
        yy += y * y;
    }
    return yy > 0.0f ? xy / std::sqrt(yy) : 0.0f;
}

// The input's own pulse for a grain. The grid extrapolates the latest hop's
// mark at the mean period, so under jitter its marks wander off the pulses
// and each grain carries its own offset into the output: the input's period
// jitter comes through, and reads sharp. Instead the mark steps from the
// previous grain's mark by whole periods, each landing where the waveform
// leading up to it matches the one leading up to the previous mark best
// (within a tenth of a period). Only input up to known (the launch) is read:
// where a step's input has not arrived the mark takes one step fewer (for
// a low voice the grain then sits up to a period further back), and with no
// step possible it repeats the previous mark. The grid's own mark stands
// when it lies behind the previous one or more than three periods on.
int32_t followPulse(const LiveShifter* s, const LiveVoice* v, int32_t grid, int32_t known)
{
    const float period = s->analysisPeriod;
    const int32_t last = v->lastAnalysis;
    float steps = std::floor((float)(grid - last) / period + 0.5f);
    if (steps == 0.0f)
        return last;
    if (steps < 0.0f || steps > 3.0f)
        return grid;
    const int32_t reach = (int32_t)(0.1f * period);
    const int32_t before = (int32_t)(0.4f * period);
    const int32_t after = (int32_t)(0.1f * period);
    // The previous mark's waveform must still be in the history, clear of
    // the block written ahead.
    if (known - (last - before) > s->historyLength - s->config->maxBlockSize - 1)
        return grid;
    int32_t predicted = last + roundToInt(steps * period);
    while (steps > 0.0f && predicted + reach + after > known)
    {
        steps -= 1.0f;
        predicted = last + roundToInt(steps * period);
    }
    if (steps == 0.0f)
        return last;
    // A coarse pass on every q-th lag and sample (q keeps it to some thirty
    // samples and fifteen lags whatever the period), each lag a lane of its
    // own, then the lags beside its best at full resolution.
    const int32_t q = period >= 128.0f ? (int32_t)(period / 64.0f) : 1;
    const int32_t count = (before + after) / q + 1;
    const int32_t lags = 2 * reach / q + 1;
    const float* h = s->history;
    const int32_t mask = s->historyLength - 1;
    float shape[kMatchSamples];
    float region[kMatchSamples + kMatchLags];
    float products[kMatchLags];
    float energies[kMatchLags];
    for (int32_t j = 0; j < count; ++j)
        shape[j] = h[(last - before + j * q) & mask];
    for (int32_t j = 0; j < count + lags - 1; ++j)
        region[j] = h[(predicted - reach - before + j * q) & mask];
    for (int32_t k = 0; k < lags; ++k)
        products[k] = energies[k] = 0.0f;
    for (int32_t j = 0; j < count; ++j)
    {
        const float x = shape[j];
        const float* y = region + j;
        for (int32_t k = 0; k < lags; ++k)
        {
            products[k] += x * y[k];
            energies[k] += y[k] * y[k];
        }
    }
    int32_t best = predicted;
    float bestScore = -1.0f;
    for (int32_t k = 0; k < lags; ++k)
    {
        const float score = energies[k] > 0.0f ? products[k] / std::sqrt(energies[k]) : 0.0f;
        if (score > bestScore)
        {
            bestScore = score;
            best = predicted - reach + k * q;
        }
    }
    if (q > 1)
    {
        const int32_t coarse = best;
        bestScore = pulseMatch(s, last, coarse, before, after, 1);
        for (int32_t c = coarse - q + 1; c < coarse + q; ++c)
        {
            if (c == coarse || c < predicted - reach || c > predicted + reach)
                continue;
            const float score = pulseMatch(s, last, c, before, after, 1);
            if (score > bestScore)
            {
                bestScore = score;
                best = c;
            }
        }
    }
    return best;
}

bool launchGrain(LiveShifter* s, LiveVoice* v, int32_t now)
{
    const float period = s->analysisPeriod;
    const int32_t half = roundToInt(period);
    const int32_t latency = s->params.latency;
    const int32_t synthesis = v->markWhole + (v->markFraction >= 0.5f ? 1 : 0);
    int32_t analysis = synthesis - latency;
    if (!v->unshifted)
    {
        const float sinceMark = (float)(v->markWhole - s->markTime) + v->markFraction;
        float at = std::floor((sinceMark - (float)latency) / period + 0.5f) * period;
        while (at > sinceMark)
            at -= period;
        analysis = s->markTime + roundToInt(at);
        if (analysis > synthesis)
            analysis = synthesis;
        if (v->following)
            analysis = followPulse(s, v, analysis, now);
        v->lastAnalysis = analysis;
        v->following = 1;
    }

    const int32_t inputStart = analysis - half;
    const int32_t outputStart = synthesis - half;
    bool laid = false;
    // The grain's input must still be in the history when it is read: its
    // delay leaves room for the block written ahead.
    if (outputStart - inputStart <= s->historyLength - s->config->maxBlockSize - 1)
    {
        if (v->grainCount == kLiveGrainSlots)
        {
            std::memmove(v->grains, v->grains + 1, sizeof(LiveGrain) * (kLiveGrainSlots - 1));
            --v->grainCount;
        }
        LiveGrain* g = &v->grains[v->grainCount++];
        g->inputStart = inputStart;
        g->outputStart = outputStart;
        g->length = 2 * half;
        g->windowStep = (float)kLiveHannSize / (float)(2 * half);
        float gain = v->period / period;
        g->gain = gain < kLeastGrainGain ? kLeastGrainGain : (gain > kMostGrainGain ? kMostGrainGain : gain);
        laid = true;
    }
    setMark(v, v->markWhole, v->markFraction + v->period);
    return laid;
}

void rebase(LiveShifter* s)
{
    s->clock -= kRebaseStep;
    s->markTime -= kRebaseStep;
    for (LiveVoice& v : s->voices)
    {
        v.markWhole -= kRebaseStep;
        v.lastAnalysis -= kRebaseStep;
        v.rampFrom -= kRebaseStep;
        for (int32_t g = 0; g < v.grainCount; ++g)
        {
            v.grains[g].inputStart -= kRebaseStep;
            v.grains[g].outputStart -= kRebaseStep;
        }
    }
}

float moveToward(float value, float target, float step)
{
    const float d = target - value;
    return d > step ? value + step : (d < -step ? value - step : target);
}

// Samples a voice is run over at a time, and the grains one such stretch
// can see: the twelve it starts with and those launched in it (a launch per
// target period, never shorter than a few samples).
constexpr int kLiveChunk = 64;
constexpr int kLiveSpans = 96;

// A grain and the samples of the current stretch it sounds in.
struct GrainSpan
{
    LiveGrain grain;
    int32_t from;  // first sample it is in the voice's list
    int32_t to;    // first sample it is not (evicted or cleared), else the stretch's end
};

// The grains over a stretch, one grain at a time: each span adds its
// windowed input into sum in the order the grains were laid, which is the
// order the voice's list holds them in at every sample.
void addSpans(const LiveShifter* s, const GrainSpan* spans, int count, int32_t t0, int m, float* sum)
{
    const float* h = s->history;
    const int32_t mask = s->historyLength - 1;
    for (int i = 0; i < m; ++i)
        sum[i] = 0.0f;
    for (int n = 0; n < count; ++n)
    {
        const LiveGrain& grain = spans[n].grain;
        int32_t from = spans[n].from > grain.outputStart ? spans[n].from : grain.outputStart;
        int32_t to = grain.outputStart + grain.length;
        if (spans[n].to < to)
            to = spans[n].to;
        if (from < t0)
            from = t0;
        if (to > t0 + m)
            to = t0 + m;
        for (int32_t t = from; t < to; ++t)
        {
            const int32_t pos = t - grain.outputStart;
            const float x = (float)pos * grain.windowStep;
            const int32_t k = (int32_t)x;
            const float w = s->window[k] + (x - (float)k) * (s->window[k + 1] - s->window[k]);
            sum[t - t0] += w * grain.gain * h[(grain.inputStart + pos) & mask];
        }
    }
}

// One voice over m samples (at most kLiveChunk) from time t0, added into
// left and right. The list of grains moves as it would sample by sample
// (launches, ended grains dropped, the oldest evicted when full, all cleared
// when the voiced share has faded out); the sums are then made grain by grain.
void runStretch(LiveShifter* s, LiveVoice* v, int32_t t0, int m, float* left, float* right)
{
    const float* h = s->history;
    const int32_t mask = s->historyLength - 1;
    const int32_t latency = s->params.latency;
    const float shareStep = 1.0f / (float)s->params.fadeSamples;
    const float gainStep = 1.0f / (float)s->params.gainSamples;
    const bool laid = v->laying != 0;

    GrainSpan spans[kLiveSpans];
    int spanCount = 0;
    int32_t spanOf[kLiveGrainSlots];  // the span of each grain in the list
    for (int32_t g = 0; g < v->grainCount; ++g)
    {
        spans[spanCount] = { v->grains[g], t0, t0 + m };
        spanOf[g] = spanCount++;
    }
    // Drops the grains that ended before t, keeping the others' order.
    const auto dropEnded = [&](int32_t t) {
        int32_t kept = 0;
        for (int32_t g = 0; g < v->grainCount; ++g)
        {
            if (t - v->grains[g].outputStart >= v->grains[g].length)
                continue;
            if (kept != g)
            {
                v->grains[kept] = v->grains[g];
                spanOf[kept] = spanOf[g];
            }
            ++kept;
        }
        v->grainCount = kept;
    };

    float share[kLiveChunk];
    for (int i = 0; i < m; ++i)
    {
        const int32_t t = t0 + i;
        if (v->laying)
        {
            while (t >= v->markWhole - roundToInt(s->analysisPeriod))
            {
                // The list as the previous sample left it.
                dropEnded(t - 1);
                const bool full = v->grainCount == kLiveGrainSlots;
                if (!launchGrain(s, v, t))
                    continue;
                if (full)
                {
                    spans[spanOf[0]].to = t;
                    std::memmove(spanOf, spanOf + 1, sizeof(int32_t) * (kLiveGrainSlots - 1));
                }
                // Never reached with the detector's periods (a stretch sees a few
                // dozen grains at most); a grain beyond the spans goes unheard.
                if (spanCount == kLiveSpans)
                {
                    --v->grainCount;
                    continue;
                }
                spans[spanCount] = { v->grains[v->grainCount - 1], t, t0 + m };
                spanOf[v->grainCount - 1] = spanCount++;
            }
        }
        if (t >= v->rampFrom)
            v->voicedShare = moveToward(v->voicedShare, v->voicedTarget, shareStep);
        share[i] = v->voicedShare;
        if (v->voicedShare == 0.0f && v->voicedTarget == 0.0f)
        {
            for (int32_t g = 0; g < v->grainCount; ++g)
                spans[spanOf[g]].to = t + 1;
            v->laying = 0;
            v->grainCount = 0;
        }
    }
    if (v->laying)
        dropEnded(t0 + m - 1);

    float grains[kLiveChunk];
    if (laid)
        addSpans(s, spans, spanCount, t0, m, grains);
    else
        for (int i = 0; i < m; ++i)
            grains[i] = 0.0f;

    for (int i = 0; i < m; ++i)
    {
        const int32_t t = t0 + i;
        const float dry = v->passGain * h[(t - latency) & mask];
        const float y = dry + share[i] * (grains[i] - dry);
        v->gainLeft = moveToward(v->gainLeft, v->targetLeft, gainStep);
        v->gainRight = moveToward(v->gainRight, v->targetRight, gainStep);
        left[i] += y * v->gainLeft;
        right[i] += y * v->gainRight;
    }
}

// One voice over count samples from time start, added into left and right.
void runVoice(LiveShifter* s, LiveVoice* v, int32_t start, int count, float* left, float* right)
{
    for (int done = 0; done < count; done += kLiveChunk)
    {
        const int m = count - done < kLiveChunk ? count - done : kLiveChunk;
        runStretch(s, v, start + done, m, left + done, right + done);
    }
}
} // namespace

LiveShifterParams liveShifterDefaultParams(const EngineConfig* config)
{
    LiveShifterParams p;
    p.latency = config->frameSize / 4;
    p.fadeSamples = config->frameSize / 8;
    p.gainSamples = config->frameSize / 16;
    return p;
}

LiveShifter* liveShifterCreate(const EngineConfig* config, const LiveShifterParams* params)
{
    if (config == nullptr || params == nullptr || params->latency < 0 || params->fadeSamples < 1 ||
        params->gainSamples < 1)
        return nullptr;
    LiveShifter* s = (LiveShifter*)std::calloc(1, sizeof(LiveShifter));
    if (s == nullptr)
        return nullptr;
    s->config = config;
    s->params = *params;
    // Room for the latency, three of the longest periods and a block ahead.
    const int32_t needed = params->latency + 3 * (int32_t)(kLongestPeriodSeconds * (float)config->sampleRate) +
                           config->maxBlockSize + 2;
    int32_t length = 1024;
    while (length < needed)
        length *= 2;
    s->historyLength = length;
    s->history = allocFloats((size_t)length);
    if (s->history == nullptr)
    {
        liveShifterDestroy(s);
        return nullptr;
    }
    for (int k = 0; k <= kLiveHannSize; ++k)
        s->window[k] = 0.5f - 0.5f * std::cos(kTwoPi * (float)k / (float)kLiveHannSize);
    s->window[kLiveHannSize] = s->window[0];
    liveShifterReset(s);
    return s;
}

void liveShifterDestroy(LiveShifter* s)
{
    if (s == nullptr)
        return;
    std::free(s->history);
    std::free(s);
}

void liveShifterReset(LiveShifter* s)
{
    std::memset(s->history, 0, sizeof(float) * (size_t)s->historyLength);
    s->clock = 0;
    s->markTime = 0;
    s->analysisPeriod = (float)s->config->sampleRate / 200.0f;
    s->voiced = 0;
    liveShifterClearVoices(s);
}

void liveShifterClearVoices(LiveShifter* s)
{
    for (LiveVoice& v : s->voices)
        clearVoice(&v);
}

void liveShifterHop(LiveShifter* s, const LiveHopInputs* in)
{
    const int32_t now = s->clock;
    const float longest = kLongestPeriodSeconds * (float)s->config->sampleRate;
    const bool voiced = in->voiced != 0 && in->f0Hz > 0.0f && (float)s->config->sampleRate / in->f0Hz <= longest;
    if (voiced)
    {
        s->analysisPeriod = (float)s->config->sampleRate / in->f0Hz;
        s->markTime = in->markTime;
    }
    s->voiced = voiced ? 1 : 0;
    for (int32_t i = 0; i < kMaxVoices; ++i)
    {
        LiveVoice* v = &s->voices[i];
        const int32_t group = in->groups[i] == 0 || in->groups[i] == 1 ? in->groups[i] : -1;
        if (group < 0)
        {
            clearVoice(v);
            continue;
        }
        if (v->group != group)
        {
            // A voice joining (or moving) starts silent and glides in.
            clearVoice(v);
            v->group = group;
        }
        v->targetLeft = in->gainLeft[i];
        v->targetRight = in->gainRight[i];
        v->passGain = in->passesUnvoiced[i] ? 1.0f : 0.0f;
        if (voiced)
        {
            const float ratio = in->ratios[i];
            float r = ratio > 0.0f && std::isfinite(ratio) ? ratio : 1.0f;
            r = r < kLowestRatio ? kLowestRatio : (r > kHighestRatio ? kHighestRatio : r);
            v->period = s->analysisPeriod / r;
            v->unshifted = std::fabs(r - 1.0f) < kUnshiftedRatio ? 1 : 0;
            if (!v->laying)
                startLaying(s, v, now);
            else if (v->voicedTarget == 0.0f)
                v->rampFrom = now;
            v->voicedTarget = 1.0f;
        }
        else if (v->voicedTarget != 0.0f)
        {
            v->voicedTarget = 0.0f;
            v->rampFrom = now;
        }
    }
}

void liveShifterProcess(LiveShifter* s, const float* input, int count, float* const outLeft[2],
                        float* const outRight[2])
{
    if (count <= 0)
        return;
    if (s->clock >= kRebaseAt)
        rebase(s);
    const int32_t mask = s->historyLength - 1;
    const int32_t start = s->clock;
    for (int i = 0; i < count; ++i)
        s->history[(start + i) & mask] = input[i];
    for (LiveVoice& v : s->voices)
    {
        if (v.group < 0 || outLeft[v.group] == nullptr || outRight[v.group] == nullptr)
            continue;
        runVoice(s, &v, start, count, outLeft[v.group], outRight[v.group]);
    }
    s->clock = start + count;
}
