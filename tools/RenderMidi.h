// quavel-render --midi-in FILE.mid: the notes of a Standard MIDI File held
// on the engine's MIDI input during the render, each event at its sample
// (the file's tempo map turned into seconds, then into samples of the input).
// --midi-out FILE.mid: the lead's sung notes, as the plug-in sends them on
// its MIDI output, in a type-0 Standard MIDI File lined up with the input.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin/BlockRunner.h"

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

    // The events of the block of n samples starting at position (and any
    // earlier one not yet given), at their samples in the block.
    void eventsIn(long long position, int n, std::vector<BlockEvent>& out);

private:
    std::vector<MidiInEvent> events_;
    size_t next_ = 0;
};

// A sung note of the render, in samples of the input.
struct SungNote
{
    long long start;
    long long end;
    int note;
    int velocity;
};

class RenderMidiOut
{
public:
    // Takes the sung-note events of a block that began at sample position
    // of the host's output; latency: the host's. Each event lands where it
    // belongs in the input (a note-on is known only once the note has held,
    // a block or more after its place).
    void collect(long long position, int latency, const SungNoteOut* events, int count);
    // Ends a note still sounding at the input's end (frames samples) and
    // returns the notes in order.
    const std::vector<SungNote>& finish(long long frames);

private:
    std::vector<SungNote> notes_;
    bool sounding_ = false;
};

// Ticks a quarter note in the written file.
constexpr int kMidiOutTicksPerQuarter = 960;

// The notes as a type-0 Standard MIDI File at bpm (its tempo event at the
// start), channel 1, written through a temporary file and a rename; a
// one-line message naming shownPath when it cannot be written.
std::optional<std::string> writeMidiOutFile(const std::string& path, const std::string& shownPath,
                                            const std::vector<SungNote>& notes, int sampleRate, double bpm);
