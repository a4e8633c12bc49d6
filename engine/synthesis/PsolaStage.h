// Pitch-synchronous overlap-add: two-period grains cut from the singer's own
// waveform around the analysis pitch marks and laid down again one target
// period apart, into a per-voice output buffer that slides by one hop per
// call.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/EngineSettings.h"
#include "engine/core/AnalysisWindows.h"
#include "engine/core/PitchMarkFinder.h"

struct PsolaStage
{
    const EngineConfig* config;
    AnalysisWindows* window;       // its own; grains use the hann table
    float* output[kMaxVoices];     // kPsolaBufferFrames frameSize per voice; the voice's
    int32_t outputAt[kMaxVoices];  //   3 frameSize buffer starts at outputAt and slides along it
    float nextMark[kMaxVoices];    // last synthesis mark, in output-buffer samples
    float* grain;                  // pitchWindowSize: the grain being laid
    float* hannPairs;              // 2 frameSize: hann[i] and hann[i + 1] - hann[i]
};

// Frames of room per voice for its 3-frame buffer to slide in before it is
// moved back to the start.
constexpr int kPsolaBufferFrames = 6;

// What one call of one voice reads: the hop's pitch and onset flag, the
// marks of the current pitch window and the window itself.
struct PsolaInputs
{
    float f0Hz;
    int32_t onset;
    const PitchMarkFinder* marks;
    const float* pitchWindow;      // pitchWindowSize samples
};

PsolaStage* psolaCreate(const EngineConfig* config);
void psolaDestroy(PsolaStage* stage);
// Clears every voice's buffer and next mark.
void psolaReset(PsolaStage* stage);

// One hop of voice (0..7) at the pitch ratio; reverseGrain plays every grain
// backwards. Afterwards psolaOutput(voice) holds the voice's frame in its
// first frameSize samples.
void psolaSynthesize(PsolaStage* stage, const PsolaInputs* in, int voice, float ratio, int32_t reverseGrain);
const float* psolaOutput(const PsolaStage* stage, int voice);

// Grain kinds: 0 inside the window, 1 starting before it, 2 running past its
// end (count samples).
int psolaGrainKind(int32_t mark, float period, int32_t count);
// Cuts the grain of that kind around mark into grain (count floats, cleared
// first): 2 round(period) samples, with the samples missing at an edge taken
// one period further in and crossfaded over 32 samples.
void psolaCutGrain(float* grain, const float* window, int32_t count, int kind, int32_t mark, float period);
