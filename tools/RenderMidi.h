// quavel-render --midi-in FILE.mid: the notes of a Standard MIDI File held
// on the engine's MIDI input during the render, each event at its sample
// (the file's tempo map turned into seconds, then into samples of the input).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin/HeldNoteList.h"

class EngineHost;

struct MidiInEvent
{
    long long sample;                 // position in the input
    std::array<std::uint8_t, 3> data; // note on, note off, or a controller
};

// Reads the note events of every track, in time order. A file that cannot be
// read as a Standard MIDI File (missing, truncated, a wrong header, no track)
// gives a one-line message naming it; a file without notes gives no events.
std::optional<std::string> readMidiInFile(const std::string& path, int sampleRate, std::vector<MidiInEvent>& events);

class RenderMidiIn
{
public:
    explicit RenderMidiIn(std::vector<MidiInEvent> events) : events_(std::move(events)) {}

    // Where the next slice of a block starting at position must end so that
    // no event falls inside it: at most position + n.
    long long nextBoundary(long long position, int n) const noexcept;
    // Hands the engine host the held notes after every event due by position.
    void applyUpTo(EngineHost& host, long long position);

private:
    std::vector<MidiInEvent> events_;
    size_t next_ = 0;
    HeldNoteList held_;
};
