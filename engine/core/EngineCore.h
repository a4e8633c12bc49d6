// The block loop, in sub-blocks of at most one hop: musical clock, framing,
// and per hop analysis, the voices' targets and synthesis; then ring read-out
// and the output stage.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/EngineSettings.h"
#include "engine/core/AnalysisStage.h"
#include "engine/core/HeldNotes.h"
#include "engine/core/HopRecordRing.h"
#include "engine/core/InputFramer.h"
#include "engine/core/PhaseTracker.h"
#include "engine/core/PitchCorrector.h"
#include "engine/core/PitchMarkFinder.h"
#include "engine/core/SungNotes.h"
#include "engine/effects/OutputStage.h"
#include "engine/effects/SequencedGate.h"
#include "engine/effects/StereoDelay.h"
#include "engine/synthesis/LiveShifter.h"
#include "engine/synthesis/SynthesisStage.h"

struct EngineCore
{
    const EngineConfig* config;
    AnalysisStage* analysis;
    SynthesisStage* synthesis;
    InputFramer* framer;
    StereoDelayState* delay;
    SequencedGateState* bus1;    // fed by voice group 0
    SequencedGateState* bus2;    // fed by voice group 1
    int32_t tickRemainder;       // samples toward the next tick while stopped
    double samplesPerTick;       // 60 / bpm / 100 * sampleRate
    int32_t beat;                // 0..31
    int32_t tick;                // 0..99
    float* group0Left;           // maxBlockSize each: group output before the buses
    float* group0Right;
    float* group1Left;
    float* group1Right;
    int32_t transportStopped;
    EngineSettings* settings;    // the engine's live settings
    RunningState* running;       // the voices' running state
    PhaseTracker* phaseTracker;  // reset after an invalid hop
    PitchMarkFinder* pitchMarks; // tracked per hop while a voice is PSOLA
    PitchCorrector* corrector;   // the voices' targets, once per hop
    float voiceRatios[kMaxVoices];  // this hop's targets, read by synthesis
    HeldNotes* heldNotes;        // MIDI notes, read once per hop
    float voiceGainsDb[kMaxVoices]; // this hop's voice levels from the held notes
    OutputBuses outputBuses;     // the output stage's buses and delay
    // The live path: the voices shifted from the input at a quarter frame's
    // delay instead of resynthesised a frame late. While the mode changes
    // both paths run and the output fades from one to the other.
    LiveShifter* live;           // null until attached
    PitchMarkFinder* liveMarks;  // the live path's own marks
    float* liveGroups[4];        // hopSize each: group 0 left, right, group 1 left, right
    int32_t liveTarget;          // 1 while live mode is asked for
    int32_t liveRunning;         // the live path runs (asked for, or fading out)
    int32_t fullRunning;         // the full path synthesises (asked for, or fading out)
    int32_t fullWarm;            // samples the full path has synthesised since it restarted
    float liveMix;               // share of the live path in the output, 0..1
    int32_t started;             // 1 once a block has been processed
    SungNotes* sungNotes;        // follows the lead's notes from each hop's analysis; null: not followed
    // What each hop decided, for displays: one record per hop once attached.
    HopRecordRing* hopRecords;   // null: none written
    uint32_t hopCount;           // hops run since creation
    int32_t scaleIndex;          // index of the scale in force in kScaleTable, -1 for another scale
};

EngineCore* coreCreate(const EngineConfig* config, AnalysisStage* analysis, SynthesisStage* synthesis,
                       InputFramer* framer, StereoDelayState* delay, SequencedGateState* bus1,
                       SequencedGateState* bus2, EngineSettings* settings, RunningState* running,
                       PhaseTracker* phaseTracker,
                       PitchMarkFinder* pitchMarks, PitchCorrector* corrector, HeldNotes* heldNotes);
void coreDestroy(EngineCore* core);
// Gives the core its live path (both outlive it). Until then it runs the full
// path only.
void coreAttachLive(EngineCore* core, LiveShifter* live, PitchMarkFinder* liveMarks);
// Gives the core a ring to write one record per hop into (null: none). The
// ring outlives the core or is detached first.
void coreAttachHopRecords(EngineCore* core, HopRecordRing* ring);
// Asks for the live path (on != 0) or the full one; the output fades over.
void coreSetLive(EngineCore* core, int on);

// Sequencer step 0..15 of the current beat and tick.
int32_t clockStep(int32_t beat, int32_t tick);
// Free-running advance by len samples (used while the transport is stopped).
void clockAdvance(EngineCore* core, int len);

// Processes one block of count <= maxBlockSize samples.
void coreProcess(EngineCore* core, float* input, float* outLeft, float* outRight, int count);
