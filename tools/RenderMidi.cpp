#include "tools/RenderMidi.h"

#include <algorithm>
#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

#include "plugin/EngineHost.h"
#include "tools/RenderFiles.h"

std::optional<std::string> readMidiInFile(const std::string& path, int sampleRate, std::vector<MidiInEvent>& events)
{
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
            if (!message.isNoteOnOrOff() && !message.isAllNotesOff() && !message.isAllSoundOff())
                continue;
            const double seconds = message.getTimeStamp();
            if (!std::isfinite(seconds) || seconds < 0.0)
                continue;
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

long long RenderMidiIn::nextBoundary(long long position, int n) const noexcept
{
    const long long end = position + n;
    if (next_ < events_.size() && events_[next_].sample > position && events_[next_].sample < end)
        return events_[next_].sample;
    return end;
}

void RenderMidiIn::applyUpTo(EngineHost& host, long long position)
{
    bool changed = false;
    for (; next_ < events_.size() && events_[next_].sample <= position; ++next_)
        changed |= held_.apply(events_[next_].data.data(), 3);
    if (changed)
        host.setHeldNotes(held_.notes(), held_.velocities(), held_.count());
}

void RenderMidiOut::collect(EngineHost& host, long long position, int n, int latency, bool bypassed)
{
    const long long blockStart = position - latency;
    if (bypassed)
    {
        host.resetSungNotes();
        if (sounding_)
            notes_.back().end = std::max(notes_.back().start, blockStart);
        sounding_ = false;
        return;
    }
    SungNoteEvent events[kSungNoteQueueLength];
    const int taken = host.takeSungNotes(events, kSungNoteQueueLength, n);
    for (int i = 0; i < taken; ++i)
    {
        const SungNoteEvent& e = events[i];
        const long long at = std::max(0LL, blockStart + e.time);
        if (sounding_ && (e.velocity > 0 || e.note == notes_.back().note))
        {
            notes_.back().end = std::max(notes_.back().start, at);
            sounding_ = false;
        }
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
    const double ticksPerSample = kMidiOutTicksPerQuarter * bpm / 60.0 / sampleRate;
    const auto tick = [&](long long sample) { return std::round(static_cast<double>(sample) * ticksPerSample); };
    juce::MidiMessageSequence track;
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
    track.addEvent(juce::MidiMessage::endOfTrack(), last);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(kMidiOutTicksPerQuarter);
    midi.addTrack(track);
    juce::MemoryOutputStream bytes;
    if (!midi.writeTo(bytes, 0))
        return "cannot write " + shownPath + ": MIDI encoding failed";
    return writeFileSafely(fileFromArgument(path), bytes.getData(), bytes.getDataSize(), shownPath);
}
