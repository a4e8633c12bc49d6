/*
 * Converts between MIDI files and sample positions for an offline render. readMidiInFile turns the
 * note and all-notes or all-sound-off events of every track into three-byte events stamped with
 * samples and sorted by time. RenderMidiIn hands them out block by block through a cursor that
 * only moves forward, so blocks must be asked for in increasing position. RenderMidiOut builds
 * start and end notes from the engine's sung-note events per block, and finish closes a note still
 * sounding. writeMidiOutFile converts those notes to ticks at one tempo and writes them as a
 * single track.
 */
#include "tools/RenderMidi.h"

#include <algorithm>
#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

#include "tools/RenderFiles.h"

std::optional<std::string> readMidiInFile(const std::string& path, int sampleRate, std::vector<MidiInEvent>& events)
{
    // Cleared before any check, so every error return leaves events empty.
    events.clear();
    const juce::File file(juce::String::fromUTF8(path.c_str()));
    if (!file.existsAsFile())
        return "MIDI file " + path + " cannot be read (no such file)";
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
        return "MIDI file " + path + " cannot be read (" + stream.getStatus().getErrorMessage().toStdString() + ")";
    juce::MidiFile midi;
    int format = 0;
    if (!midi.readFrom(stream, true, &format))
        return "MIDI file " + path + " is not a Standard MIDI File (wrong header or truncated)";
    if (midi.getNumTracks() == 0)
        return "MIDI file " + path + " has no tracks";
    // Ticks to seconds through the file's tempo map.
    midi.convertTimestampTicksToSeconds();
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const juce::MidiMessageSequence& track = *midi.getTrack(t);
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const juce::MidiMessage& message = track.getEventPointer(i)->message;
            // Every other message, a sustain controller for instance, is dropped.
            if (!message.isNoteOnOrOff() && !message.isAllNotesOff() && !message.isAllSoundOff())
                continue;
            const double seconds = message.getTimeStamp();
            if (!std::isfinite(seconds) || seconds < 0.0)
                continue;
            // For example, 1.5 seconds at 48000 Hz lands on sample 72000; bytes the message lacks
            // stay zero.
            MidiInEvent event { std::llround(seconds * sampleRate), {} };
            const std::uint8_t* raw = message.getRawData();
            for (int k = 0; k < 3 && k < message.getRawDataSize(); ++k)
                event.data[static_cast<size_t>(k)] = raw[k];
            events.push_back(event);
        }
    }
    // Tracks are merged in time; at one time, a file's and a track's order is kept.
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiInEvent& a, const MidiInEvent& b) { return a.sample < b.sample; });
    return std::nullopt;
}

void RenderMidiIn::eventsIn(long long position, int n, std::vector<BlockEvent>& out)
{
    out.clear();
    // Events earlier than position that were never handed out still come out here, at offset 0.
    // For example, with position 1024 and n 512, an event at 1500 gets offset 476, and one at 1600
    // waits for the next call.
    for (; next_ < events_.size() && events_[next_].sample < position + n; ++next_)
    {
        const MidiInEvent& e = events_[next_];
        out.push_back(BlockEvent { static_cast<int>(std::max(0LL, e.sample - position)),
                                   { e.data[0], e.data[1], e.data[2] }, 3 });
    }
}

void RenderMidiOut::collect(long long position, int latency, const SungNoteOut* events, int count)
{
    // Event times count from the block's start in the host output, and subtracting the latency
    // maps them onto the input. With position 2048, latency 1024 and time 100, a note lands at
    // 1124.
    const long long blockStart = position - latency;
    for (int i = 0; i < count; ++i)
    {
        const SungNoteOut& e = events[i];
        const long long at = std::max(0LL, blockStart + e.time);
        // Any event ends the note that is sounding, so notes never overlap. The end is never put
        // before the start.
        if (sounding_)
        {
            notes_.back().end = std::max(notes_.back().start, at);
            sounding_ = false;
        }
        // An event with velocity 0 only ends a note.
        if (e.velocity > 0)
        {
            notes_.push_back({ at, at, e.note, e.velocity });
            sounding_ = true;
        }
    }
}

const std::vector<SungNote>& RenderMidiOut::finish(long long frames)
{
    if (sounding_)
        notes_.back().end = std::max(notes_.back().start, frames);
    sounding_ = false;
    return notes_;
}

std::optional<std::string> writeMidiOutFile(const std::string& path, const std::string& shownPath,
                                            const std::vector<SungNote>& notes, int sampleRate, double bpm)
{
    // At 120 bpm and 48000 Hz this is 960 * 2 / 48000 = 0.04 ticks per sample, so one second
    // becomes 1920 ticks.
    const double ticksPerSample = kMidiOutTicksPerQuarter * bpm / 60.0 / sampleRate;
    const auto tick = [&](long long sample) { return std::round(static_cast<double>(sample) * ticksPerSample); };
    juce::MidiMessageSequence track;
    // Microseconds per quarter note: 120 bpm gives 500000.
    track.addEvent(juce::MidiMessage::tempoMetaEvent(static_cast<int>(std::lround(60.0e6 / bpm))), 0.0);
    double last = 0.0;
    for (const SungNote& n : notes)
    {
        track.addEvent(juce::MidiMessage::noteOn(1, n.note, static_cast<juce::uint8>(n.velocity)), tick(n.start));
        track.addEvent(juce::MidiMessage::noteOff(1, n.note), tick(n.end));
        last = std::max(last, tick(n.end));
    }
    // A note ending where the next begins: its off comes first.
    track.sort();
    // last is the latest note-off, so the end-of-track comes after every note.
    track.addEvent(juce::MidiMessage::endOfTrack(), last);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(kMidiOutTicksPerQuarter);
    midi.addTrack(track);
    juce::MemoryOutputStream bytes;
    if (!midi.writeTo(bytes, 0))
        return "cannot write " + shownPath + ": MIDI encoding failed";
    // An encoding failure returns before anything reaches the disk.
    return writeFileSafely(fileFromArgument(path), bytes.getData(), bytes.getDataSize(), shownPath);
}
