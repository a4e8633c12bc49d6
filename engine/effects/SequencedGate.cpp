#include "engine/effects/SequencedGate.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{
// Envelope length in samples: sampleRate * secondsPerBeat * min(1, fraction)^2.
// Saturates instead of overflowing for absurd settings.
int32_t envelopeSamples(const SequencedGateState* g, float fraction)
{
    const float f = fraction < 1.0f ? fraction : 1.0f;
    const double samples = (double)g->sampleRate * (double)g->secondsPerBeat * (double)(f * f);
    if (!(samples > 0.0))
        return 0;
    if (samples >= (double)(INT_MAX / 2))
        return INT_MAX / 2;
    return (int32_t)samples;
}
} // namespace

SequencedGateState* gateCreate(const EngineConfig* config)
{
    SequencedGateState* g = (SequencedGateState*)std::calloc(1, sizeof(SequencedGateState));
    if (g == nullptr)
        return nullptr;
    g->stepCount = kGateSteps;
    g->sampleRate = config->sampleRate;
    g->secondsPerBeat = 0.5f;
    g->gain = 1.0f;
    for (int k = 0; k < kGateSteps; ++k)
        g->pattern[k] = 1;
    return g;
}

void gateDestroy(SequencedGateState* gate)
{
    std::free(gate);
}

void gateSetSecondsPerBeat(SequencedGateState* gate, float secondsPerBeat)
{
    gate->secondsPerBeat = secondsPerBeat;
}

void applyBusSettings(SequencedGateState* g, const BusSettings* bus)
{
    g->enabled = bus->chopperOn != 0 ? 1 : 0;
    for (int k = 0; k < kGateSteps; ++k)
        g->pattern[k] = bus->gateSequencer[k];
    g->attackSamples = envelopeSamples(g, 0.5f * bus->gateAttackTime + 0.01f);
    g->holdSamples = envelopeSamples(g, 0.5f * bus->gateHoldTime + 0.01f);
    g->releaseSamples = envelopeSamples(g, bus->gateReleaseTime + 0.01f);
    // An envelope phase shorter than one sample jumps the whole way at once.
    g->attackStep = g->attackSamples > 0 ? 1.0f / (float)g->attackSamples : 1.0f;
    g->releaseStep = g->releaseSamples > 0 ? -1.0f / (float)g->releaseSamples : -1.0f;
}

void stepGate(SequencedGateState* g, int step)
{
    if (step == g->currentStep || step < 0 || step >= kGateSteps)
        return;
    g->currentStep = step;
    if (g->pattern[step] == 1)
        g->position = 0;
}

void gateProcess(SequencedGateState* g, float* left, float* right, int n)
{
    if (!g->enabled)
        return;
    // One envelope segment per sub-block. Once past the hold the envelope
    // keeps falling: a release shorter than a sub-block would otherwise be
    // skipped and leave the gate open until the next restart.
    const int64_t p = g->position;
    if (p < g->attackSamples)
        g->increment = g->attackStep;
    else if (p < (int64_t)g->attackSamples + g->holdSamples)
        g->increment = 0.0f;
    else
        g->increment = g->releaseStep;

    float gain = g->gain;
    for (int i = 0; i < n; ++i)
    {
        gain += g->increment;
        gain = gain < 0.0f ? 0.0f : (gain > 1.0f ? 1.0f : gain);
        left[i] *= gain;
        right[i] *= gain;
    }
    g->gain = gain;
    g->position = g->position > INT_MAX - n ? INT_MAX : g->position + n;
}
