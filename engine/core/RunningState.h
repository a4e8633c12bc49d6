// The voices' running state: what the audio thread advances from hop to hop
// and sub-block to sub-block (vibrato time, the spectral-EQ and pan
// modulators). The engine owns it beside its settings, so replacing a voice's
// settings record leaves it running; committing a document restarts the part
// of it a document restarts.
#pragma once

#include "engine/EngineSettings.h"

struct VoiceRunningState
{
    float vibratoTime;   // seconds of vibrato so far
    float panPhase;      // pan modulator phase
    float panOffset;     // pan modulator output, added to the pattern position
    float eqIncrement;   // spectral-EQ modulator advance per sub-block
    float eqOffset;      // spectral-EQ modulator output, added to the pattern position
    float eqPhase;       // spectral-EQ modulator phase
};

struct RunningState
{
    VoiceRunningState voices[kMaxVoices];
};

// All values 0. Null when the allocation fails.
RunningState* runningStateCreate();
void runningStateDestroy(RunningState* running);

// What committing a document restarts, given the settings committed: the
// vibrato time of every voice; the spectral-EQ phase of the voices the
// document lists (the first numVoices); and the pan modulator of those of
// them that pan ("panningType" above 0). Everything else keeps running.
void runningStateRestart(RunningState* running, const EngineSettings* committed);
