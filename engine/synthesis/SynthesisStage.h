// Resynthesis of the voice groups, hop by hop, into the groups' output rings:
// per voice a sinusoidal part (partials rendered in the frequency domain), a
// noise part (the analysis spectrum re-weighted), each shaped by the voice's
// formant, spectral and pan settings, and a direct time-domain part (PSOLA
// grains, or a glottal source through the singer's vocal tract).
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/EngineSettings.h"
#include "engine/core/AnalysisWindows.h"
#include "engine/core/HopAnalysis.h"
#include "engine/core/InputFramer.h"
#include "engine/core/PitchMarkFinder.h"
#include "engine/core/RunningState.h"
#include "engine/synthesis/AdditiveSynth.h"
#include "engine/synthesis/PanLawTables.h"
#include "engine/synthesis/PsolaStage.h"
#include "engine/synthesis/SourceFilterStage.h"
#include "engine/synthesis/SineTable.h"

struct NoiseFloor;
struct AkRealFft;

struct SynthesisStage
{
    const EngineConfig* config;
    AdditiveSynth* additive;
    PsolaStage* psola;
    const AnalysisWindows* windows;  // its hann table and hannGainDb
    SourceFilterStage* sourceFilter;
    EngineSettings* settings;        // the engine's live settings (shared)
    RunningState* running;           // the voices' running state (shared)
    SineTable* sineTable;
    PanLawTables* panLaws;
    int32_t beat;                    // clock copies, refreshed every sub-block
    int32_t tick;
    int32_t step;                    // tick / 25 + (beat mod 4) 4, 0..15
    int32_t tempo;                   // bpm, 120 at creation
    StereoSpectrum sinesSpectrum;    // frameSize / 2 bins per array
    int32_t sinesSetBins[2];         // left, right: sines bins from there up are clear
    StereoSpectrum noiseSpectrum;    // fftSize / 2 bins per array
    int32_t noiseSetBins[2];         // left, right: noise bins from there up are clear
    float* sinesFrame[2];            // frameSize samples, left and right
    float* noiseFrame[2];            // fftSize samples
    float* directFrame[2];           // frameSize samples (time-domain voices)
    Partial partials[kMaxPartials];  // working list of the voice being synthesized
    float* melPosition;              // frameSize: 40 log10(1 + i binHz / 700) per FFT bin
    AkRealFft* frameFft;             // frameSize, for the sinusoidal part
    AkRealFft* fftFft;               // fftSize, for the noise part
    int32_t formantErrorVoices;      // voices whose "formantStrategy" is unknown (last apply)
    float* phaseCos;                 // fftSize / 2: cos and sin of the hop's bin phases,
    float* phaseSin;                 //   filled once per hop for the noise parts
    int32_t phaseRotationsReady;     // 1 once filled this hop; cleared by synthesisEndHop
    int32_t phaseRotationsFrom;      // the lowest bin filled this hop
    float* frameEndCos;              // frameSize / 2: 1 + cos(2 pi k / frameSize), and
    float* frameEndSin;              //   sin(2 pi k / frameSize): a sines frame's end offset from its bins
    Partial hopPeaks[kMaxPartials];  // the hop's peak partials, shared by the voices that use them
    int32_t hopPeakCount;            // their count; -1 until made this hop (reset by synthesisEndHop)
};

SynthesisStage* synthesisCreate(const EngineConfig* config, const AnalysisWindows* windows);
void synthesisDestroy(SynthesisStage* stage);

// The engine's settings record the voices are read from and the running
// state their modulators advance; set once, before the first hop.
void synthesisAttachSettings(SynthesisStage* stage, EngineSettings* settings, RunningState* running);

// Renders one hop of a voice group (0 or 1) and overlap-adds its frameSize
// samples into that group's rings at (writeAt + k) modulo ringSize. Each
// voice that sings in a voiced hop is shifted by its entry of voiceRatios
// (kMaxVoices entries, the hop's targets from the corrector). PSOLA
// voices read the pitch window and its marks (found once per hop before the
// groups are synthesized); both may be null when no voice is PSOLA. Both
// groups of a hop get the same hop record: what is derived from it alone is
// kept until synthesisEndHop.
void synthesizeGroup(SynthesisStage* stage, const HopAnalysis* hop, const float* voiceRatios, const float* voiceGainsDb,
                     const NoiseFloor* noiseFloor, const float* pitchWindow, const PitchMarkFinder* marks,
                     InputFramer* framer, int32_t writeAt, int group);

// After all groups of a hop: the partials rendered this hop become the ones
// the next hop continues, and the phase rotations the groups shared (taken
// from the first group's hop record) are recomputed for the next hop.
void synthesisEndHop(SynthesisStage* stage);

// The musical clock of the current sub-block; also advances the voices'
// spectral-EQ and pan modulators.
void clockToSynthesis(SynthesisStage* stage, int32_t beat, int32_t tick, int32_t step);
void synthesisSetTempo(SynthesisStage* stage, int32_t bpm);
// Called when settings are applied (off the audio thread). Also reports, once
// per voice, a "formantStrategy" the engine does not know.
// postVtfEq: the seven gains of the post-vocal-tract EQ.
void synthesisApplySettings(SynthesisStage* stage, float maxNoiseJitter, int32_t vtfAlterationAlgo,
                            float vtfMultiplier, const float* postVtfEq);
