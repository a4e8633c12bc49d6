// Key, scale and the table of allowed target notes shared by all voices, plus
// the derivation of every voice's correction strength.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/EngineSettings.h"
#include "engine/core/HopAnalysis.h"
#include "engine/core/RunningState.h"
#include "engine/tables/Scales.h"

constexpr int kNoteTableSize = 128;

struct PitchCorrector
{
    float evidenceDecay;              // per note choice: 0.9 per 0.01163 s of audio
    float lastInputNote;              // detected note of the previous choice
    float noteTable[kNoteTableSize];  // allowed target notes, ascending
    int32_t noteDegree[kNoteTableSize];
    float noteEvidence[kNoteTableSize];
    float scaleOffsets[12];           // semitones above the key
    int32_t scaleLength;              // 1..12 once a scale is set
    int32_t key;                      // pitch class 0..11
    float globalStrength;
    // Notes held on a MIDI input in target mode: the held pitch classes in
    // every octave, replacing the scale for the voices without harmony.
    float heldTable[kNoteTableSize];  // ascending; used while heldLength > 0
    float heldEvidence[kNoteTableSize];
    float heldLastInputNote;
    int32_t heldLength;               // held pitch classes, 0 when none
    // Unvoiced time since the last voiced hop. A note sung after a gap of
    // kNoteGapSeconds or more starts without the evidence of the one before.
    float unvoicedSeconds;
};

constexpr float kNoteGapSeconds = 0.03f;

PitchCorrector* correctorCreate(const EngineConfig* config);
void correctorDestroy(PitchCorrector* corrector);

// Copies the scale's length and offsets and rebuilds the note table with the
// current key. A scale whose length lies outside 1..12 is ignored.
void correctorSetScale(PitchCorrector* corrector, const ScaleDefinition* scale);
// Stores the key and rebuilds the note table (clearing all evidence).
void correctorSetKey(PitchCorrector* corrector, int32_t pitchClass);

// Rebuilds the held-note table from a mask of pitch classes (bit i for
// pitch class i) and clears its evidence; a mask of 0 returns every voice to
// the key and scale.
void correctorSetHeldPitchClasses(PitchCorrector* corrector, int32_t mask);

// Derives effectiveStrength and correctionTime of the active voices from
// their clampFactor and the global strength.
void applyStrengths(const PitchCorrector* corrector, EngineSettings* settings);

// Chooses the allowed note for the detected note (MIDI, float): decays all
// evidence, adds evidence to the two neighbouring table notes, and returns
// the index of the chosen entry of noteTable (ties go to the upper note).
int correctorChooseNote(PitchCorrector* corrector, float note);

// Pitch-shift ratio (target frequency over hop->f0Hz) for one voice in one
// voiced hop: note choice, strength and correction time, harmony interval and
// vibrato. Advances the voice's running vibratoTime by hopSeconds when it has
// vibrato. May return NaN (for example with f0Hz 0); callers treat NaN as 1.
float voiceTargetPitch(PitchCorrector* corrector, const HopAnalysis* hop, VoiceSettings* voice,
                       VoiceRunningState* running, float hopSeconds);

// Forgets the notes sung before a gap: clears the evidence of both tables
// and takes note as the previous input, so the first choice after the gap
// weighs the new note fully and picks the note nearest it.
void correctorStartAfterGap(PitchCorrector* corrector, float note);

// The pitch-shift ratios of one hop, before any voice is synthesized. An
// unvoiced hop adds to the corrector's unvoiced time; the first voiced hop
// after kNoteGapSeconds of them starts its note afresh
// (correctorStartAfterGap). In a voiced hop every active voice that sings (group 0 or 1, its sequencer above
// the gate at step) takes its target from voiceTargetPitch, the voices of
// group 0 first, each group in index order; NaN reads as 1. The entries of
// all other voices, and all entries of an unvoiced hop, are 1.
void correctorHopTargets(PitchCorrector* corrector, const HopAnalysis* hop, EngineSettings* settings,
                         RunningState* running, int32_t step, float hopSeconds, float ratios[kMaxVoices]);
