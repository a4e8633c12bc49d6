/*
 * Runs a two-sided delay: each side's line is fed by both bus sends, its own feedback and
 * crossover from the other side. delayCreate allocates the lines and sets the defaults.
 * applyDelaySettings sets the gains and new target lengths, and starts a per-sample glide toward
 * them. delayProcess then reads, writes and glides sample by sample, snapping to the targets after
 * rampBlocks calls. A tempo change reaches the lengths only through the next applyDelaySettings.
 */
#include "engine/effects/StereoDelay.h"

#include <cmath>
#include <cstdlib>

#include "engine/core/EngineMath.h"

// Note lengths in beats, ascending, indexed by delayLength.
const float kDelayNoteBeats[kDelayNoteCount] = {
    1.0f / 16, 3.0f / 32, 1.0f / 8, 3.0f / 16, 1.0f / 4, 3.0f / 8, 1.0f / 2, 3.0f / 4, 1.0f, 3.0f / 2, 2.0f, 3.0f, 4.0f,
};

StereoDelayState* delayCreate(const EngineConfig* config)
{
    StereoDelayState* d = (StereoDelayState*)std::calloc(1, sizeof(StereoDelayState));
    if (d == nullptr)
        return nullptr;
    d->lineLeft = allocFloats((size_t)kDelayLineLength);
    d->lineRight = allocFloats((size_t)kDelayLineLength);
    if (d->lineLeft == nullptr || d->lineRight == nullptr)
    {
        // The state is zero-filled, so a line that failed to allocate is null here, and freeing
        // null does nothing.
        delayDestroy(d);
        return nullptr;
    }
    d->sampleRate = config->sampleRate;
    // Sub-blocks never exceed one hop, so a ramp spread over rampBlocks
    // sub-blocks of this length reaches its target before the snap.
    d->maxBlockSize = config->maxBlockSize < config->hopSize ? config->maxBlockSize : config->hopSize;
    // Keeps the ramp span in applyDelaySettings above zero, so its division cannot be by zero.
    if (d->maxBlockSize < 1)
        d->maxBlockSize = 1;
    d->secondsPerBeat = 0.5f;
    d->crossover = 0.3f;
    d->rampBlocks = 100;
    return d;
}

void delayDestroy(StereoDelayState* d)
{
    if (d == nullptr)
        return;
    std::free(d->lineLeft);
    std::free(d->lineRight);
    std::free(d);
}

void delaySetTempo(StereoDelayState* d, float secondsPerBeat)
{
    d->secondsPerBeat = secondsPerBeat;
}

double delayLength(const StereoDelayState* d, float x)
{
    // Index min(12, int(12 x + 0.5)); out-of-range and NaN settings are held
    // inside the note table.
    const float scaled = 12.0f * x + 0.5f;
    int index = 0;
    // Example: x = 0.5 gives scaled 6.5 and index 6, half a beat; at 48000 Hz and 0.5 s per beat
    // that is 12000 samples. NaN fails both tests and takes index 0.
    if (scaled >= (float)(kDelayNoteCount - 1))
        index = kDelayNoteCount - 1;
    else if (scaled > 0.0f)
        index = (int)scaled;
    return (double)d->sampleRate * (double)kDelayNoteBeats[index] * (double)d->secondsPerBeat;
}

void applyDelaySettings(StereoDelayState* d, const EngineSettings* s, int32_t bypassed)
{
    d->bypassed = bypassed;
    d->sendBus1 = s->group1.stereoDelaySend > 0.0f ? s->group1.stereoDelaySend : 0.0f;
    d->sendBus2 = s->group2.stereoDelaySend > 0.0f ? s->group2.stereoDelaySend : 0.0f;
    d->feedbackLeft = s->delayFBLeft;
    d->feedbackRight = s->delayFBRight;
    d->crossover = s->crossoverFB;
    // Span of rampBlocks full sub-blocks, e.g. 100 * 64 = 6400 samples. Shorter sub-blocks leave
    // the glide short of the target, and the snap after the 100th call closes the gap.
    const double span = (double)d->rampBlocks * (double)d->maxBlockSize;
    d->targetLeft = delayLength(d, s->delayTimeLeft);
    // currentLeft starts at 0 from the zero-filled state, so the first settings glide up from no
    // delay.
    d->stepLeft = (d->targetLeft - d->currentLeft) / span;
    d->rampingLeft = 1;
    d->rampCountLeft = 0;
    d->targetRight = delayLength(d, s->delayTimeRight);
    d->stepRight = (d->targetRight - d->currentRight) / span;
    d->rampingRight = 1;
    d->rampCountRight = 0;
}

namespace
{
// writeIndex - round(length), modulo the line; lengths beyond the line wrap.
int32_t readIndex(int32_t writeIndex, double length)
{
    // Example: a length of 176640.4 rounds to the line length and wraps to 0.
    const long long back = std::llround(length) % kDelayLineLength;
    long long r = ((long long)writeIndex - back) % kDelayLineLength;
    if (r < 0)
        r += kDelayLineLength;
    return (int32_t)r;
}
} // namespace

namespace
{
// Feedback and crossover whose loop gain reaches 1 or more make the echoes
// grow without end. The lines are held within +-32 (about +30 dBFS) and a
// non-finite value is dropped, so such settings saturate instead of filling
// the lines, and every later block, with infinities.
inline float lineGuard(float x)
{
    if (!(x == x))
        return 0.0f;
    return x > kDelayLineLimit ? kDelayLineLimit : (x < -kDelayLineLimit ? -kDelayLineLimit : x);
}
} // namespace

void delayProcess(StereoDelayState* d, const float* g0Left, const float* g0Right, const float* g1Left,
                  const float* g1Right, float* outLeft, float* outRight, int n)
{
    float* L = d->lineLeft;
    float* R = d->lineRight;
    for (int i = 0; i < n; ++i)
    {
        if (d->rampingLeft)
            d->currentLeft += d->stepLeft;
        if (d->rampingRight)
            d->currentRight += d->stepRight;
        // The write position advances before the read. A length of 0 therefore reads the slot
        // about to be overwritten, which holds the sample from one full line ago.
        d->writeLeft = d->writeLeft + 1 == kDelayLineLength ? 0 : d->writeLeft + 1;
        d->writeRight = d->writeRight + 1 == kDelayLineLength ? 0 : d->writeRight + 1;
        const float a = L[readIndex(d->writeLeft, d->currentLeft)];
        const float b = R[readIndex(d->writeRight, d->currentRight)];
        // A null input contributes silence to the line.
        const float in0L = g0Left != nullptr ? g0Left[i] : 0.0f;
        const float in0R = g0Right != nullptr ? g0Right[i] : 0.0f;
        const float in1L = g1Left != nullptr ? g1Left[i] : 0.0f;
        const float in1R = g1Right != nullptr ? g1Right[i] : 0.0f;
        L[d->writeLeft] = lineGuard(d->sendBus1 * in0L + d->sendBus2 * in1L + d->feedbackLeft * a + d->crossover * b);
        // The crossover terms use the other side's sample read in this same step, so both sides
        // feed each other symmetrically.
        R[d->writeRight] = lineGuard(d->sendBus2 * in1R + d->sendBus1 * in0R + d->feedbackRight * b + d->crossover * a);
        outLeft[i] = a;
        outRight[i] = b;
    }
    // Counts calls, not samples. Setting the exact target ends the glide and drops the rounding
    // that built up in the steps.
    if (d->rampingLeft && ++d->rampCountLeft >= d->rampBlocks)
    {
        d->currentLeft = d->targetLeft;
        d->rampingLeft = 0;
    }
    if (d->rampingRight && ++d->rampCountRight >= d->rampBlocks)
    {
        d->currentRight = d->targetRight;
        d->rampingRight = 0;
    }
}
