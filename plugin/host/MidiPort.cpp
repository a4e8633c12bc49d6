/*
 * stage copies notes without touching the engine. deliver hands the latest staged set to the
 * engine once and mirrors it into two 64-bit atomics for heldNoteSet. takeSungNotes rebases the
 * engine's event times to the block just processed.
 */
#include "plugin/host/MidiPort.h"

#include <algorithm>

void MidiPort::stage(const int32_t* notes, const int32_t* velocities, int count) noexcept
{
    // The count is clamped to 0..kMaxHeldNotes, and a null notes array stages an empty set, which
    // deliver still hands over as zero notes.
    count_ = notes == nullptr ? 0 : std::max(0, std::min(count, kMaxHeldNotes));
    for (int i = 0; i < count_; ++i)
    {
        notes_[static_cast<size_t>(i)] = notes[i];
        velocities_[static_cast<size_t>(i)] = velocities != nullptr ? velocities[i] : 100;
    }
    staged_ = true;
}

void MidiPort::deliver(VoiceEngine* engine) noexcept
{
    if (!staged_)
        return;
    engineSetHeldNotes(engine, notes_.data(), velocities_.data(), count_);
    staged_ = false;
    std::uint64_t low = 0, high = 0;
    for (int i = 0; i < count_; ++i)
    {
        const int note = notes_[static_cast<size_t>(i)];
        // Notes outside 0..127 still reach the engine but are left out of the shown set.
        if (note >= 0 && note < 64)
            low |= std::uint64_t { 1 } << note;
        else if (note >= 64 && note < 128)
            high |= std::uint64_t { 1 } << (note - 64);
    }
    low_.store(low, std::memory_order_relaxed);
    high_.store(high, std::memory_order_relaxed);
}

void MidiPort::clear() noexcept
{
    count_ = 0;
    staged_ = false;
    low_.store(0, std::memory_order_relaxed);
    high_.store(0, std::memory_order_relaxed);
}

std::bitset<128> MidiPort::heldNoteSet() const noexcept
{
    const std::uint64_t low = low_.load(std::memory_order_relaxed);
    const std::uint64_t high = high_.load(std::memory_order_relaxed);
    return (std::bitset<128>(high) << 64) | std::bitset<128>(low);
}

int MidiPort::takeSungNotes(VoiceEngine* engine, SungNoteEvent* out, int max, int blockLength) noexcept
{
    const int taken = engineTakeSungNotes(engine, out, max);
    // Unsigned arithmetic keeps the difference right across clock wrap. An output time of 1000
    // after a 256-sample block gives a start of 744, and an event at 740 becomes -4.
    const auto blockStart =
        static_cast<std::uint32_t>(engineGetOutputTime(engine)) - static_cast<std::uint32_t>(blockLength);
    for (int i = 0; i < taken; ++i)
        out[i].time = static_cast<int32_t>(static_cast<std::uint32_t>(out[i].time) - blockStart);
    return taken;
}
