// The engine's output stage: per bus the waveshaper and the sequenced gate,
// the shared stereo delay fed by the bus sends, then the dry buses at their
// gains.
#pragma once

#include <cstdint>

#include "engine/EngineSettings.h"
#include "engine/effects/SequencedGate.h"
#include "engine/effects/StereoDelay.h"

// The records the stage runs: per voice group its bus settings ("group1"
// for group 0, "group2" for group 1) and its gate, and the shared delay.
struct OutputBuses
{
    const BusSettings* bus[2];
    SequencedGateState* gate[2];
    StereoDelayState* delay;
};

// One sub-block of the voice groups, count samples each, processed in place
// and mixed into outLeft/outRight. A group whose used flag is 0 is left out
// entirely: its buffers are neither read nor written.
struct OutputBlock
{
    float* groupLeft[2];
    float* groupRight[2];
    int32_t groupUsed[2];
};

void outputStage(const OutputBuses* buses, const OutputBlock* block, float* outLeft, float* outRight, int count);
