#include "engine/effects/OutputStage.h"

#include <cmath>

#include "engine/effects/FiniteGuard.h"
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

void outputStage(const OutputBuses* buses, const OutputBlock* block, float* outL, float* outR, int count)
{
    for (int g = 0; g < 2; ++g)
    {
        if (block->groupUsed[g] == 0)
            continue;
        waveshaperProcess(buses->bus[g], block->groupLeft[g], block->groupRight[g], count);
        gateProcess(buses->gate[g], block->groupLeft[g], block->groupRight[g], count);
    }

    if (buses->delay->bypassed)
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
        const bool use0 = block->groupUsed[0] != 0;
        const bool use1 = block->groupUsed[1] != 0;
        delayProcess(buses->delay, use0 ? block->groupLeft[0] : nullptr, use0 ? block->groupRight[0] : nullptr,
                     use1 ? block->groupLeft[1] : nullptr, use1 ? block->groupRight[1] : nullptr, outL, outR, count);
    }

    for (int g = 0; g < 2; ++g)
        if (block->groupUsed[g] != 0)
            addBus(buses->bus[g], block->groupLeft[g], block->groupRight[g], outL, outR, count);

    // Last line of defence for extreme preset values (gains of thousands of
    // dB and the like): the host never receives a non-finite sample.
    zeroNonFinite(outL, count);
    zeroNonFinite(outR, count);
}
