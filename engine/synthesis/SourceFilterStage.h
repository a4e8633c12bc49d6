// Glottal-source voices: per voice a source at the voice's target pitch (LF
// glottal pulses from Rd, or one of seven FM patches), and for the group a
// vocal-tract filter, in the spectral domain, that lays the singer's own
// vocal-tract response (as the analysis split it from the source) over the
// summed sources.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/EngineSettings.h"
#include "engine/core/AnalysisWindows.h"
#include "engine/core/HopAnalysis.h"
#include "engine/synthesis/FmVoice.h"
#include "engine/synthesis/LfPulseGenerator.h"
#include "engine/synthesis/SineTable.h"

struct AkRealFft;

struct SourceFilterStage
{
    const EngineConfig* config;
    float* voiceFrame[kMaxVoices];     // frameSize: the voice's source frame of this hop
    float* voiceRing[kMaxVoices];      // 2 frameSize
    int32_t ringWrite[kMaxVoices];
    int32_t ringLength;
    LfPulseGenerator pulse[kMaxVoices];
    FmVoice fm[kMaxVoices];
    AnalysisWindows* window;           // its own; the filter uses hann and hannGainDb
    float* smoothedTract;              // frameSize / 2
    float* filterDb;                   // frameSize / 2, and zeros after it for wide loads
    float postEqBreakHz[kPostVtfEqPoints];
    float postEqGainDb[kPostVtfEqPoints];
    float* postEqCurve;                // frameSize / 2
    int32_t vtfAlterationAlgo;
    float vtfMultiplier;
    float maxNoiseJitter;
    float* sumBuffer;                  // fftSize: the summed sources in frameSize, zero padding after
    int32_t sumEmpty;                  // no voice added since the sum was cleared
    float* output;                     // fftSize: the filtered frame in its first frameSize
    float* zeroMask;                   // fftSize / 2 zeros: the noise mask of a run without one
    float* levelPairs;                 // the dB-to-linear table's entries, each next to its rise to the next
    float* magnitude;                  // fftSize / 2: |X| of the source's bins
    float* levelDb;                    // fftSize / 2: the source's level in dB
    float* re;                         // fftSize / 2: packed spectrum, filtered in place
    float* im;
    AkRealFft* fft;                    // fftSize
    GlottalRandom random;              // jitter, shimmer, Rd wiggle and phase randomization
};

// Per-call values of one voice's source, from the hop and the voice.
struct GlottalVoiceInputs
{
    float targetF0Hz;                  // pitch ratio times the hop's f0
    int32_t onset;
    float rd;
    float levelDb;                     // the hop's level
    float firstPeakDb;                 // the level of the hop's first peak
    float stepGainDb;
};

SourceFilterStage* sourceFilterCreate(const EngineConfig* config, const SineTable* sineTable);
void sourceFilterDestroy(SourceFilterStage* stage);

// Settings copied when a preset is applied (off the audio thread).
void sourceFilterApplySettings(SourceFilterStage* stage, float maxNoiseJitter, int32_t vtfAlterationAlgo,
                               float vtfMultiplier);
// Sets one band (0..6) of the post-filter EQ and recomputes its curve.
void sourceFilterSetPostEq(SourceFilterStage* stage, int band, float gainDb);

// Takes a voice's four LFO settings (every sub-block and at tempo changes).
void sourceFilterConfigureLfo(SourceFilterStage* stage, int voice, const VoiceSettings* settings);
// Advances the eight LFOs by one hop at the song position.
void sourceFilterAdvanceLfos(SourceFilterStage* stage, int32_t beat, int32_t tick);

// Fills the voice's source frame (frameSize samples; frameSize new samples
// at an onset, hopSize otherwise, sliding through the voice's ring).
void sourceFilterGenerate(SourceFilterStage* stage, int voice, const GlottalSettings* glottal,
                          const GlottalVoiceInputs* in);
const float* sourceFilterVoiceFrame(const SourceFilterStage* stage, int voice);

// Empties sumBuffer, the input of sourceFilterRun (its first frameSize
// samples; the rest is padding that stays zero).
void sourceFilterClearSum(SourceFilterStage* stage);
// Adds gain times the voice's source frame into sumBuffer.
void sourceFilterAddVoice(SourceFilterStage* stage, int voice, float gain);
// Filters sumBuffer by the hop's vocal tract into the output, whose first
// frameSize samples are then the filtered frame. noiseMask: the analysis' per-bin distance
// from the noise threshold (null: none).
void sourceFilterRun(SourceFilterStage* stage, const HopAnalysis* hop, const float* noiseMask);
const float* sourceFilterOutput(const SourceFilterStage* stage);

// The filter curve (frameSize / 2 bins) the last run applied.
const float* sourceFilterCurve(const SourceFilterStage* stage);
