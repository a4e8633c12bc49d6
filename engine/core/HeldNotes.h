// The notes held on a MIDI input and what they do to the voices: in target
// mode they replace the key and scale as the notes the voices without
// harmony are corrected to; in harmony mode the voices after the lead sing
// them, lowest note to the first harmony voice, at a level set by velocity.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/EngineSettings.h"
#include "engine/core/HopAnalysis.h"

struct PitchCorrector;


struct HeldNotes
{
    int32_t mode;                        // kMidiModeOff, kMidiModeTarget or kMidiModeHarmony
    int32_t count;                       // notes held, ascending
    int32_t notes[kMaxHeldNotes];        // MIDI note numbers 0..127
    int32_t velocities[kMaxHeldNotes];   // 1..127
    int32_t appliedMask;                 // pitch classes last given to the corrector
    float levelStep;                     // linear level change per hop (full swing in the release time)
    float levels[kMaxVoices];            // each voice's current linear level
    int32_t voiceNotes[kMaxVoices];      // the note each harmony voice sings or fades out on; -1: none yet
};

// The release time of a harmony voice whose note ends (and the attack of one
// whose note starts), in seconds.
constexpr float kHeldNoteReleaseSeconds = 0.05f;

HeldNotes* heldNotesCreate(const EngineConfig* config);
void heldNotesDestroy(HeldNotes* held);

// Replaces the held notes. Notes outside 0..127 and repeated notes are
// dropped, velocities are limited to 1..127, at most kMaxHeldNotes are kept
// (the first ones given). A null list or a count of 0 or less holds nothing.
void heldNotesSet(HeldNotes* held, const int32_t* notes, const int32_t* velocities, int count);
// Unknown modes read as off.
void heldNotesSetMode(HeldNotes* held, int mode);

// Bit i set for every held pitch class i (0..11).
int32_t heldNotesPitchClassMask(const HeldNotes* held);

// Before the corrector picks the hop's targets: gives the corrector the held
// pitch classes in target mode (none in any other mode or with no note).
void heldNotesBeforeHop(HeldNotes* held, PitchCorrector* corrector);

// After the corrector: in harmony mode, voices 1.. take the held notes as
// their targets (ratios of a voiced hop) and move their level toward the
// velocity's level (-12 dB at velocity 1, 0 dB at 127) or toward silence when
// they have no note. gainsDb receives every voice's level in dB: 0 for all
// voices outside harmony mode, kSilentVoiceDb for a silent voice.
void heldNotesAfterHop(HeldNotes* held, const HopAnalysis* hop, const EngineSettings* settings,
                       float ratios[kMaxVoices], float gainsDb[kMaxVoices]);
