// The engine host's MIDI port: the held notes staged on the audio thread for
// the engine's next block, the set the window shows (what the engine holds),
// and the sung-note clock that turns the engine's sung-note times into
// samples of the block just processed.
//
// Threads: everything but heldNoteSet runs on the audio thread, the engine
// held by the caller; heldNoteSet reads atomics from any thread.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>

#include "engine/Engine.h"

class MidiPort
{
public:
    // Keeps the notes held now for the next block; no allocation.
    void stage(const int32_t* notes, const int32_t* velocities, int count) noexcept;
    // Engine held: hands staged notes to it, and shows them to the window.
    void deliver(VoiceEngine* engine) noexcept;
    // Forgets what is staged and shown (a new engine holds nothing).
    void clear() noexcept;
    // The notes the engine holds, as a set of note numbers. Any thread, no
    // lock: the two halves are read one after the other, so a refresh may
    // mix two moments; the next one shows the settled set.
    std::bitset<128> heldNoteSet() const noexcept;

    // Engine held, after a block of blockLength samples: moves up to max
    // sung-note events into out, each time counted from the block's first
    // output sample (negative for a note-on due before it).
    static int takeSungNotes(VoiceEngine* engine, SungNoteEvent* out, int max, int blockLength) noexcept;

private:
    std::array<int32_t, kMaxHeldNotes> notes_ {};
    std::array<int32_t, kMaxHeldNotes> velocities_ {};
    int count_ = 0;
    bool staged_ = false;
    // The held notes as bits (notes 0..63, 64..127), written by deliver.
    std::atomic<std::uint64_t> low_ { 0 };
    std::atomic<std::uint64_t> high_ { 0 };
};
