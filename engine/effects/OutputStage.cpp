#include "engine/effects/OutputStage.h"

#include <cmath>

#include "engine/core/EngineCore.h"
#include "engine/effects/Waveshaper.h"

namespace
{
void addBus(const BusSettings* bus, const float* left, const float* right, float* outLeft, float* outRight, int n)
{
    const float gain = std::pow(10.0f, bus->busGain / 20.0f);
    for (int i = 0; i < n; ++i)
    {
        outLeft[i] += gain * left[i];
        outRight[i] += gain * right[i];
    }
}
} // namespace

void outputStage(EngineCore* core, float* outLeft, float* outRight, int offset, int count)
{
    const EngineSettings* s = core->settings;
    const bool use0 = s->group0Used != 0;
    const bool use1 = s->group1Used != 0;
    float* g0L = core->group0Left + offset;
    float* g0R = core->group0Right + offset;
    float* g1L = core->group1Left + offset;
    float* g1R = core->group1Right + offset;
    float* outL = outLeft + offset;
    float* outR = outRight + offset;

    if (use0)
    {
        waveshaperProcess(&s->group1, g0L, g0R, count);
        gateProcess(core->bus1, g0L, g0R, count);
    }
    if (use1)
    {
        waveshaperProcess(&s->group2, g1L, g1R, count);
        gateProcess(core->bus2, g1L, g1R, count);
    }

    if (core->delay->bypassed)
    {
        for (int i = 0; i < count; ++i)
        {
            outL[i] = 0.0f;
            outR[i] = 0.0f;
        }
    }
    else
    {
        // The buffers of a group without voices hold stale samples: that
        // group sends silence.
        delayProcess(core->delay, use0 ? g0L : nullptr, use0 ? g0R : nullptr, use1 ? g1L : nullptr,
                     use1 ? g1R : nullptr, outL, outR, count);
    }

    if (use0)
        addBus(&s->group1, g0L, g0R, outL, outR, count);
    if (use1)
        addBus(&s->group2, g1L, g1R, outL, outR, count);

    // Last line of defence for extreme preset values (gains of thousands of
    // dB and the like): the host never receives a non-finite sample.
    for (int i = 0; i < count; ++i)
    {
        if (!std::isfinite(outL[i]))
            outL[i] = 0.0f;
        if (!std::isfinite(outR[i]))
            outR[i] = 0.0f;
    }
}
