// Low-latency pitch shifting of the incoming voice, sample by sample: grains
// of two analysis periods are cut from the input history around the input's
// own pulses (the latest hop's pitch marks, followed from grain to grain by
// matching the waveform a period on), and laid at the target period of each
// voice. A grain is laid only where the input it reads has already arrived,
// so the delay is a fixed latency (a quarter frame) instead of a frame.
// Unvoiced stretches pass the input through, delayed by the same latency.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/EngineSettings.h"

constexpr int kLiveGrainSlots = 12;    // grains sounding at once per voice
constexpr int kLiveHannSize = 1024;    // points of the grain window table

struct LiveShifterParams
{
    int32_t latency;       // samples from input to output
    int32_t fadeSamples;   // voiced / unvoiced crossfade
    int32_t gainSamples;   // glide of a voice's level and pan to its hop value
};

struct LiveGrain
{
    int32_t inputStart;    // input time of the grain's first sample
    int32_t outputStart;   // output time of the grain's first sample
    int32_t length;        // samples
    float windowStep;      // window table points per sample
    float gain;
};

struct LiveVoice
{
    int32_t group;         // 0 or 1; -1 while the voice is not active
    int32_t laying;        // 1 while grains are laid (voiced)
    int32_t markWhole;     // next synthesis mark: markWhole + markFraction
    float markFraction;
    int32_t rampFrom;      // the voiced share starts moving at this time
    float period;          // target period in samples
    int32_t lastAnalysis;  // input time of the previous grain's analysis mark
    int32_t following;     // 1 once lastAnalysis holds a grain's mark
    int32_t unshifted;     // 1 while the target is the input's own pitch
    float voicedShare;     // 0 (input passed through) .. 1 (grains)
    float voicedTarget;
    float passGain;        // 1 when the voice passes unvoiced input, else 0
    float gainLeft, gainRight;      // current level and pan
    float targetLeft, targetRight;  // this hop's level and pan
    LiveGrain grains[kLiveGrainSlots];
    int32_t grainCount;
};

// What the shifter takes from one hop: the decision, the analysis marks'
// grid and every voice's target and placement.
struct LiveHopInputs
{
    int32_t voiced;
    float f0Hz;
    int32_t markTime;                 // input time of the latest analysis mark
    float ratios[kMaxVoices];         // target over f0 per voice
    int32_t groups[kMaxVoices];       // 0, 1, or -1 for a voice that is not active
    int32_t passesUnvoiced[kMaxVoices];
    float gainLeft[kMaxVoices];       // level times pan law; 0 for a voice gated off
    float gainRight[kMaxVoices];
};

struct LiveShifter
{
    const EngineConfig* config;
    LiveShifterParams params;
    float* history;              // historyLength: the input, by time modulo its length
    int32_t historyLength;       // a power of two
    int32_t clock;               // time of the next input sample
    int32_t markTime;            // latest analysis mark
    float analysisPeriod;        // samples
    int32_t voiced;
    LiveVoice voices[kMaxVoices];
    float window[kLiveHannSize + 1];  // Hann, with the first point repeated at the end
};

// Params for a config: latency a quarter frame (256 samples at 44.1 and
// 48 kHz), fades of about 3 ms.
LiveShifterParams liveShifterDefaultParams(const EngineConfig* config);

// Null when an allocation fails.
LiveShifter* liveShifterCreate(const EngineConfig* config, const LiveShifterParams* params);
void liveShifterDestroy(LiveShifter* shifter);
// Silence: history, grains and voices cleared, time back to 0.
void liveShifterReset(LiveShifter* shifter);

// Every voice off at once (the history and the clock go on).
void liveShifterClearVoices(LiveShifter* shifter);

// Takes a hop's decision at the current time (the hop boundary).
void liveShifterHop(LiveShifter* shifter, const LiveHopInputs* in);

// Takes count input samples into the history and adds every active voice's
// output into its group's left and right buffers (outLeft[g], outRight[g],
// count samples each; a null pair is skipped). With no voice active it only
// keeps the history, so that voices can start from a full one.
void liveShifterProcess(LiveShifter* shifter, const float* input, int count, float* const outLeft[2],
                        float* const outRight[2]);
