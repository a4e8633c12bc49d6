// The notes held on a MIDI input, kept from raw MIDI messages in a fixed
// array: the processor and the renderer both feed the engine from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/EngineSettings.h"

/** Notes held now, in the order they were pressed, with their velocities; any channel. */
class HeldNoteList
{
public:
    /** Applies one MIDI message; returns true when the held notes changed. No allocation. */
    bool apply(const std::uint8_t* data, int size) noexcept
    {
        if (data == nullptr || size < 3)
            return false;
        const int status = data[0] & 0xf0;
        const int note = data[1] & 0x7f;
        const int value = data[2] & 0x7f;
        if (status == 0x90 && value > 0)
            return press(note, value);
        if (status == 0x80 || status == 0x90)
            return release(note);
        // All sound off, all notes off.
        if (status == 0xb0 && (data[1] == 120 || data[1] == 123) && count_ > 0)
        {
            count_ = 0;
            return true;
        }
        return false;
    }

    /** Releases every note. */
    void clear() noexcept { count_ = 0; }

    const std::int32_t* notes() const noexcept { return notes_.data(); }
    const std::int32_t* velocities() const noexcept { return velocities_.data(); }
    int count() const noexcept { return count_; }

private:
    bool press(int note, int velocity) noexcept
    {
        for (int i = 0; i < count_; ++i)
            if (notes_[static_cast<size_t>(i)] == note)
            {
                velocities_[static_cast<size_t>(i)] = velocity;
                return true;
            }
        // Beyond the engine's limit a new note is not kept.
        if (count_ >= kMaxHeldNotes)
            return false;
        notes_[static_cast<size_t>(count_)] = note;
        velocities_[static_cast<size_t>(count_)] = velocity;
        ++count_;
        return true;
    }

    bool release(int note) noexcept
    {
        for (int i = 0; i < count_; ++i)
            if (notes_[static_cast<size_t>(i)] == note)
            {
                for (int j = i + 1; j < count_; ++j)
                {
                    notes_[static_cast<size_t>(j - 1)] = notes_[static_cast<size_t>(j)];
                    velocities_[static_cast<size_t>(j - 1)] = velocities_[static_cast<size_t>(j)];
                }
                --count_;
                return true;
            }
        return false;
    }

    std::array<std::int32_t, kMaxHeldNotes> notes_ {};
    std::array<std::int32_t, kMaxHeldNotes> velocities_ {};
    int count_ = 0;
};
