// The lead's sung notes as note-on/note-off events, for the MIDI output.
// Fed once per hop from the hop's analysis (it reads the analysis and
// nothing reads it back): a note starts once the sung pitch has stayed on
// one note for the hold time, and ends when voicing ends or another note
// has held long enough to take over. The note's start is dated back to the
// hop where the pitch reached it, so a note is never shorter than the hold.
// Events wait in a fixed queue owned by the record until they are taken.
#pragma once

#include <cstdint>

#include "engine/EngineConfig.h"
#include "engine/core/HopAnalysis.h"

// One event. time: input samples since the engine started (modulo 2^32) at
// the centre of the frame where the note started or ended; the engine's
// take adds its latency to it. velocity 0 is a note-off.
struct SungNoteEvent
{
    int32_t time;
    int32_t note;      // MIDI note number 0..127
    int32_t velocity;  // 1..127, or 0 for note-off
};

struct SungNotesParams
{
    float holdSeconds;          // a note sounds only after the pitch stayed on it this long
    float hysteresisSemitones;  // how far past the half-semitone boundary the pitch must go to leave a note
    float silentDb;             // frame RMS (dBFS) of velocity 1
    float loudDb;               // frame RMS (dBFS) of velocity 127
};

// 60 ms hold, 0.2 semitone hysteresis, -48 dBFS -> 1 up to 0 dBFS -> 127.
SungNotesParams sungNotesDefaultParams();

constexpr int32_t kSungNoteQueueLength = 64;

struct SungNotes
{
    SungNotesParams params;
    int32_t hopSize;
    int32_t holdHops;         // hops a run needs before its note starts
    int32_t centreOffset;     // from a hop's frame end back to its centre
    int32_t hopEnd;           // input time of the latest hop's frame end
    int32_t sounding;         // the note on now, or -1
    int32_t candidate;        // the note of the current run of hops, or -1
    int32_t runStart;         // time of the run's first hop
    int32_t runHops;          // hops in the run so far
    float runLevelDb;         // loudest frame of the run
    SungNoteEvent queue[kSungNoteQueueLength];
    int32_t head;             // oldest waiting event
    int32_t count;            // events waiting
    int32_t dropped;          // note-ons refused for want of room, since creation
};

// Null when the allocation fails or params are unusable (hold below zero,
// hysteresis outside 0..0.5, loudDb not above silentDb).
SungNotes* sungNotesCreate(const EngineConfig* config, const SungNotesParams* params);
void sungNotesDestroy(SungNotes* notes);

// Forgets the sounding note, the run and the waiting events; the clock goes
// on, so later events keep their place in time.
void sungNotesReset(SungNotes* notes);

// One hop. The framer's hops end at whole multiples of the hop size from
// the first input sample, so the record keeps the time by counting them.
void sungNotesHop(SungNotes* notes, const HopAnalysis* hop);

// Moves the waiting events with time before `before` (input time, modulo
// 2^32), oldest first, into out; at most max. Returns how many.
int sungNotesTake(SungNotes* notes, SungNoteEvent* out, int max, int32_t before);

// Velocity 1..127 of a frame level in dBFS: linear in dB from silentDb to loudDb.
int32_t sungNotesVelocity(const SungNotesParams* params, float levelDb);
