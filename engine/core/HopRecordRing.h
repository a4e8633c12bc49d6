// What the engine decided in each hop, for displays: the sung and corrected
// pitch of the lead, the note it is pulled to, every voice's target, the
// input level and the key in force. The audio thread writes one record per
// hop into a fixed ring; readers (the window, the renderer's picture) copy
// records out at their own pace and never write to the ring.
//
// One writer at a time (the audio thread, or a thread processing while no
// audio runs); any number of readers, each with its own cursor. A reader
// that falls more than the ring's capacity behind skips to the oldest record
// still held and counts the ones it missed; a record being overwritten while
// a reader copies it is dropped the same way, never returned torn.
#pragma once

#include <cstdint>

#include "engine/EngineSettings.h"

constexpr float kHopRecordNoPitch = 0.0f;  // a note field with no pitch

struct HopRecord
{
    uint32_t hop;                  // hops since the engine was created
    float seconds;                 // middle of the hop's pitch window, seconds of input since the engine was created
    int32_t voiced;                // the lead sang a pitch this hop
    float sungNote;                // MIDI note (69 = A4), fractional; kHopRecordNoPitch when unvoiced
    float correctedNote;           // the lead's output note as decided; kHopRecordNoPitch when unvoiced
    float targetNote;              // the allowed note the lead's pitch was taken as (before harmony); kHopRecordNoPitch when none
    float inputPeakDb;             // peak of the hop's input, dBFS (-120 for silence)
    int32_t key;                   // pitch class 0..11 in force
    int32_t scale;                 // index into kScaleTable, -1 when not a table scale
    int32_t heldPitchClasses;      // target-mode MIDI notes as bits (bit i: pitch class i), 0 when none
    int32_t voiceCount;            // active voices
    float voiceNotes[kMaxVoices];  // each singing voice's target note; kHopRecordNoPitch when silent
};

struct HopRecordRing;

// Room for capacity records (at least 2). Null when capacity is below 2 or
// the allocation fails.
HopRecordRing* hopRecordRingCreate(int32_t capacity);
void hopRecordRingDestroy(HopRecordRing* ring);

int32_t hopRecordRingCapacity(const HopRecordRing* ring);
// Records written since creation.
uint64_t hopRecordRingWritten(const HopRecordRing* ring);

// Writer: appends one record, overwriting the oldest when the ring is full.
// No allocation, lock or wait.
void hopRecordRingPush(HopRecordRing* ring, const HopRecord* record);

// Reader: copies up to max records from *cursor on (records written since
// creation; start at 0, or at hopRecordRingWritten to see only new ones),
// oldest first, and moves *cursor past them. Records the writer has already
// overwritten are skipped and added to *missed (may be null). Returns the
// number copied.
int32_t hopRecordRingRead(const HopRecordRing* ring, uint64_t* cursor, HopRecord* out, int32_t max,
                          uint64_t* missed);
