// Shared stereo delay fed by the sends of both buses, with feedback per side
// and crossover feedback between the sides. Delay times are musical (a note
// table in beats) and glide to new values over 100 sub-blocks.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/EngineSettings.h"

constexpr int32_t kDelayLineLength = 176640;
// Bound on the values a delay line holds (about +30 dBFS).
constexpr float kDelayLineLimit = 32.0f;
constexpr int kDelayNoteCount = 13;
extern const float kDelayNoteBeats[kDelayNoteCount];

struct StereoDelayState
{
    int32_t bypassed;        // no bus has an active send
    int32_t sampleRate;
    int32_t rampingLeft;
    int32_t rampingRight;
    float secondsPerBeat;
    int32_t maxBlockSize;    // longest sub-block the block loop hands over
    double stepLeft;
    double stepRight;
    double currentLeft;      // delay lengths in samples
    double currentRight;
    double targetLeft;
    double targetRight;
    float feedbackLeft;
    float feedbackRight;
    float sendBus1;
    float sendBus2;
    float crossover;
    int32_t writeLeft;
    int32_t writeRight;
    int32_t rampBlocks;      // 100
    int32_t rampCountLeft;
    int32_t rampCountRight;
    float* lineLeft;         // kDelayLineLength each
    float* lineRight;
};

StereoDelayState* delayCreate(const EngineConfig* config);
void delayDestroy(StereoDelayState* delay);

void delaySetTempo(StereoDelayState* delay, float secondsPerBeat);
// Delay length in samples for a time setting x in 0..1 (13 musical values).
double delayLength(const StereoDelayState* delay, float x);
// Sends, feedbacks, crossover and new target lengths (ramped). bypassed is
// the "no bus sends to the delay" flag.
void applyDelaySettings(StereoDelayState* delay, const EngineSettings* settings, int32_t bypassed);
// Runs n samples. g0*/g1* are the bus signals after waveshaper and gate; a
// null pair stands for a group without voices. Writes the wet signal to out.
void delayProcess(StereoDelayState* delay, const float* g0Left, const float* g0Right, const float* g1Left,
                  const float* g1Right, float* outLeft, float* outRight, int n);
