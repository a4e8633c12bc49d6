// The engine object behind the operations of engine/Engine.h. Internal to
// the engine (and its tests); everyone else holds it as an opaque pointer.
#pragma once

#include "engine/Engine.h"
#include "engine/core/AnalysisStage.h"
#include "engine/core/DiagnosticQueue.h"
#include "engine/core/EngineCore.h"
#include "engine/core/InputFramer.h"
#include "engine/core/PhaseTracker.h"
#include "engine/core/PitchCorrector.h"
#include "engine/core/PitchDetector.h"
#include "engine/core/PitchMarkFinder.h"
#include "engine/core/SungNotes.h"
#include "engine/effects/SequencedGate.h"
#include "engine/effects/StereoDelay.h"
#include "engine/synthesis/SynthesisStage.h"

struct VoiceEngine
{
    const ScaleDefinition* currentScale;
    EngineCore* core;
    PitchCorrector* pitchCorrector;
    HeldNotes* heldNotes;
    PitchDetector* pitchDetector;
    AnalysisStage* analysis;
    SynthesisStage* synthesis;
    PhaseTracker* phaseTracker;
    SequencedGateState* bus1;
    SequencedGateState* bus2;
    StereoDelayState* delay;
    InputFramer* framer;
    PitchMarkFinder* pitchMarks;
    LiveShifter* live;             // the live path's shifter
    PitchMarkFinder* liveMarks;    // and its pitch marks
    EngineSettings* settings;
    RunningState* running;         // the voices' running state, beside their settings
    const EngineConfig* config;
    DiagnosticQueue* diagnostics;  // the engine's reports, drained by another thread
    SungNotes* sungNotes;          // the lead's sung notes for the MIDI output
    int32_t outputTime;            // samples produced since creation, modulo 2^32
};
