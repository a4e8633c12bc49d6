// Tempo-synced sequenced gate of one post-effect bus: a 16-step pattern whose
// steps with value 1 restart an attack-hold-release envelope.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/EngineSettings.h"

struct SequencedGateState
{
    int32_t enabled;             // "chopperOn" != 0
    int32_t pattern[kGateSteps];
    int32_t stepCount;           // 16
    int32_t sampleRate;
    int32_t position;            // samples since the envelope was last restarted
    int32_t currentStep;         // step last seen, 0..15
    int32_t attackSamples;
    int32_t holdSamples;
    int32_t releaseSamples;
    float secondsPerBeat;
    float gain;                  // envelope value 0..1
    float increment;             // per-sample change chosen for the current sub-block
    float attackStep;            // 1 / attackSamples
    float releaseStep;           // -1 / releaseSamples
};

SequencedGateState* gateCreate(const EngineConfig* config);
void gateDestroy(SequencedGateState* gate);

// Takes a bus's pattern, switch and envelope times (scaled by the beat length).
void applyBusSettings(SequencedGateState* gate, const BusSettings* bus);
// Beat length from the tempo; the envelope times follow at the next
// applyBusSettings.
void gateSetSecondsPerBeat(SequencedGateState* gate, float secondsPerBeat);
// Sequencer step 0..15 of the current sub-block: on a change the step is
// stored and, where the pattern holds 1, the envelope restarts.
void stepGate(SequencedGateState* gate, int step);
// Gates n samples of both channels in place (only while enabled).
void gateProcess(SequencedGateState* gate, float* left, float* right, int n);
