// Public operations of the voice engine. The engine is procedural and free of
// any framework: one create, one destroy, plain functions taking the engine.
// No operation allocates, locks or throws once engineCreate has returned.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/core/DiagnosticQueue.h"
#include "engine/core/RunningState.h"
#include "engine/core/HopRecordRing.h"
#include "engine/core/SungNotes.h"
#include "engine/EngineSettings.h"
#include "engine/tables/Scales.h"

struct VoiceEngine;

// Builds an engine for config (which must outlive it). Returns null when an
// allocation fails.
VoiceEngine* engineCreate(const EngineConfig* config);
void engineDestroy(VoiceEngine* engine);

// Processes one block. input (mono) is overwritten with its DC-blocked copy.
// The output is the input delayed by exactly frameSize samples (the reported
// latency) whatever the block lengths. A count above config->maxBlockSize is
// run in slices of maxBlockSize; a count of 0 or less does nothing.
void engineProcess(VoiceEngine* engine, float* input, float* outLeft, float* outRight, int count);

// Scales with a length outside 1..12 and keys outside 0..11 are ignored.
void engineSetScale(VoiceEngine* engine, const ScaleDefinition* scale);
const ScaleDefinition* engineGetScale(const VoiceEngine* engine);
void engineSetKey(VoiceEngine* engine, const KeyDefinition* key);
int engineGetKey(const VoiceEngine* engine);
// Displays: from the next hop on the engine writes one record of what the hop
// decided into ring (engine/core/HopRecordRing.h); null stops it. The ring
// must outlive the engine or be detached first.
void engineAttachHopRecords(VoiceEngine* engine, HopRecordRing* ring);
// Tempo in whole bpm; values outside 1..1000 are ignored. engineGetTempo
// reads back the value set.
void engineSetTempo(VoiceEngine* engine, int bpm);
int engineGetTempo(const VoiceEngine* engine);
void engineSetGlobalStrength(VoiceEngine* engine, float strength);
float engineGetGlobalStrength(const VoiceEngine* engine);
void engineSetTransportStopped(VoiceEngine* engine, int stopped);
int engineGetTransportStopped(const VoiceEngine* engine);
// Host position in quarter notes: beat = floor(pos) mod 32, tick = the
// fraction in hundredths. A non-finite position is ignored.
void engineSetPosition(VoiceEngine* engine, float positionBeats);
// The musical clock: beat 0..31 and tick (1/100 beat) 0..99.
int engineGetBeat(const VoiceEngine* engine);
int engineGetTick(const VoiceEngine* engine);

// Copies scratch (settings read by the preset reader, presets/PresetLoading.h,
// off the engine's threads) into the live settings and applies them, then
// restarts the running state a document restarts (runningStateRestart).
void engineCommitSettings(VoiceEngine* engine, const EngineSettings* scratch);

// Pushes the settings into the engine's stages (strengths, voice maps, key,
// synthesis and analysis values, buses, delay with the stored no-send flag).
// A record other than the engine's own is copied into it first.
void engineApplySettings(VoiceEngine* engine, EngineSettings* settings);
void engineApplyBusSettings(VoiceEngine* engine);
void engineApplyDelaySettings(VoiceEngine* engine);
EngineSettings* engineGetSettings(VoiceEngine* engine);
const EngineSettings* engineGetSettingsConst(const VoiceEngine* engine);
// A voice's running state (vibrato time, modulator phases), advanced by the
// audio thread and kept when the voice's settings are replaced. Null for a
// voice outside 0..kMaxVoices-1.
const VoiceRunningState* engineGetVoiceRunning(const VoiceEngine* engine, int voice);
// The delay from input to output in samples: one frame in the full mode, a
// quarter frame in live mode (256 at 44.1 and 48 kHz). It answers for the
// mode asked for last, which the output reaches after a short fade.
int engineGetLatency(const VoiceEngine* engine);
// The same figure for a config and a mode, without an engine.
int engineLatencyFor(const EngineConfig* config, int live);

// Live mode (on != 0): every voice is shifted from the input in the time
// domain, pitch-synchronously, at the live latency; the note decisions, the
// buses, the delay and the rest are those of the full mode. A change fades
// from one path's output to the other's; nothing is rebuilt or allocated.
void engineSetLiveMode(VoiceEngine* engine, int on);
int engineGetLiveMode(const VoiceEngine* engine);

// MIDI: the notes held now (note numbers 0..127 with velocities 1..127, at
// most 16 kept, a null velocity list reading as 100) and the mode they act
// in: 0 off, 1 target notes, 2 harmony (engine/core/HeldNotes.h). Both are
// read at the next hop. The held notes are kept when the mode changes.
void engineSetHeldNotes(VoiceEngine* engine, const int32_t* notes, const int32_t* velocities, int count);
void engineSetMidiMode(VoiceEngine* engine, int mode);
int engineGetMidiMode(const VoiceEngine* engine);

// MIDI out: the lead's sung notes (engine/core/SungNotes.h). The output
// clock counts the samples engineProcess has produced since creation,
// modulo 2^32; output sample t carries the input of sample t - latency.
// engineTakeSungNotes moves up to max events due so far into out, oldest
// first, each with its time on the output clock (before engineGetOutputTime),
// lined up with the output audio. A note is known only once it has held, so
// its note-on is due earlier than the block in which it is taken: a live
// host places it at the block's start, an offline one where it belongs.
// engineResetSungNotes forgets the sounding note and the waiting events
// (a sound that goes on starts a new note once it has held again).
int32_t engineGetOutputTime(const VoiceEngine* engine);
int engineTakeSungNotes(VoiceEngine* engine, SungNoteEvent* out, int max);
void engineResetSungNotes(VoiceEngine* engine);
int engineGetVersion();

// Restarts what runs on with time whatever the input: the hop grid starts at
// the next sample with empty input and output rings, the voices' modulators
// and vibrato from 0, the sequencer clock at its first step, the live path
// and the pitch tracking afresh. The settings are kept. The output from here
// on is that of a new engine given the same settings and the same input.
// What was in flight (up to one frame of output) is dropped.
void engineRestart(VoiceEngine* engine);
// The largest magnitude in the input history and the output not yet read:
// below an inaudible level, engineRestart cuts nothing anyone hears.
float engineInFlightPeak(const VoiceEngine* engine);


// The engine's reports (an invalid hop's spectrum, an unknown formant
// strategy) wait in a queue instead of being printed on the audio thread.
// engineDrainDiagnostics passes each waiting report's text, in order, to
// sink and returns how many it passed. Call it from one thread other than
// the audio thread; it may run while engineProcess runs, never together with
// engineDestroy.
int engineDrainDiagnostics(VoiceEngine* engine, DiagnosticSink sink, void* context);
// Reports lost because nobody drained the queue in time, since creation.
int engineGetDroppedDiagnostics(const VoiceEngine* engine);
