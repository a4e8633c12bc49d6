/*
 * Allocates, frees and restarts the per-voice running state that the engine keeps apart from its
 * settings.
 */
#include "engine/core/RunningState.h"

#include <cstdlib>

RunningState* runningStateCreate()
{
    return (RunningState*)std::calloc(1, sizeof(RunningState));
}

void runningStateDestroy(RunningState* running)
{
    std::free(running);
}

void runningStateRestart(RunningState* running, const EngineSettings* committed)
{
    const int listed = activeVoiceCount(committed);
    for (int v = 0; v < kMaxVoices; ++v)
    {
        VoiceRunningState& voice = running->voices[v];
        voice.vibratoTime = 0.0f;
        // Voices past the committed count keep their spectral-EQ and pan state; only their vibrato
        // time restarts.
        if (v >= listed)
            continue;
        voice.eqPhase = 0.0f;
        if (committed->voices[v].panningType > 0)
        {
            voice.panPhase = 0.0f;
            voice.panOffset = 0.0f;
        }
    }
}
