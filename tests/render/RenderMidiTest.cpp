// --midi-in and --midi-mode: notes read from a Standard MIDI File through its
// tempo map, clear errors for files that are not one, a warning for a file
// without notes, and a render whose corrected notes follow the held ones.
#include <cmath>
#include <string>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "tests/render/RenderFixture.h"
#include "tests/support/PitchWindow.h"
#include "tools/RenderMidi.h"

namespace
{
using RenderMidiTest = RenderFixture;

// A note of a test file: key, velocity, start and end in ticks.
struct FileNote
{
    int note;
    int velocity;
    int startTick;
    int endTick;
};

// A type-1 file at 960 ticks a quarter note: a tempo track with the given
// changes (tick, beats per minute), and one track of notes.
juce::File writeMidi(const juce::File& file, const std::vector<std::pair<int, double>>& tempos,
                     const std::vector<FileNote>& notes)
{
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(960);
    juce::MidiMessageSequence tempoTrack;
    for (const auto& [tick, bpm] : tempos)
    {
        auto tempo = juce::MidiMessage::tempoMetaEvent(static_cast<int>(std::lround(60.0e6 / bpm)));
        tempo.setTimeStamp(tick);
        tempoTrack.addEvent(tempo);
    }
    midi.addTrack(tempoTrack);
    juce::MidiMessageSequence noteTrack;
    for (const FileNote& n : notes)
    {
        noteTrack.addEvent(juce::MidiMessage::noteOn(1, n.note, static_cast<juce::uint8>(n.velocity)), n.startTick);
        noteTrack.addEvent(juce::MidiMessage::noteOff(1, n.note), n.endTick);
    }
    noteTrack.updateMatchedPairs();
    midi.addTrack(noteTrack);
    file.deleteFile();
    juce::FileOutputStream stream(file);
    midi.writeTo(stream, 1);
    return file;
}
} // namespace

TEST_F(RenderMidiTest, EventsFollowTheTempoMap)
{
    // 60 bpm for two beats (2 s), then 120 bpm: a beat is 1 s, then 0.5 s.
    const juce::File file = writeMidi(folder.getChildFile("tempo.mid"), { { 0, 60.0 }, { 1920, 120.0 } },
                                      { { 60, 100, 960, 1920 }, { 64, 30, 2880, 3840 } });
    std::vector<MidiInEvent> events;
    const auto error = readMidiInFile(file.getFullPathName().toStdString(), 48000, events);
    ASSERT_FALSE(error) << *error;
    const struct
    {
        long long sample;
        int status;
        int note;
        int velocity;
    } expected[] = {
        { 48000, 0x90, 60, 100 },  // beat 1 at 60 bpm
        { 96000, 0x80, 60, 0 },    // beat 2: the tempo changes here
        { 120000, 0x90, 64, 30 },  // beat 3: 2 s + 0.5 s
        { 144000, 0x80, 64, 0 },   // beat 4
    };
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].sample, expected[i].sample);
        EXPECT_EQ(events[i].data[0], expected[i].status);
        EXPECT_EQ(events[i].data[1], expected[i].note);
        if (expected[i].status == 0x90)
        {
            EXPECT_EQ(events[i].data[2], expected[i].velocity);
        }
    }
}

TEST_F(RenderMidiTest, FilesThatAreNotMidiFailWithOneLine)
{
    const juce::File in = writeWav("in.wav", 44100.0, vowel(220.0, 0.5, 44100.0));
    const juce::File out = folder.getChildFile("out.wav");
    const juce::File good = writeMidi(folder.getChildFile("good.mid"), { { 0, 120.0 } }, { { 60, 100, 0, 960 } });
    juce::MemoryBlock bytes;
    ASSERT_TRUE(good.loadFileAsData(bytes));
    const std::string whole(static_cast<const char*>(bytes.getData()), bytes.getSize());
    // A header that announces no track at all.
    const std::string noTracks("MThd\0\0\0\6\0\1\0\0\3\xc0", 14);
    const struct
    {
        const char* name;
        std::string content;
        const char* message;
    } cases[] = {
        { "wrong-header.mid", "RIFF" + whole.substr(4), "is not a Standard MIDI File" },
        { "truncated.mid", whole.substr(0, 20), "is not a Standard MIDI File" },
        { "header-only.mid", whole.substr(0, 10), "is not a Standard MIDI File" },
        { "zero-tracks.mid", noTracks, "has no tracks" },
        { "missing.mid", "", "cannot be read (no such file)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const juce::File midi = folder.getChildFile(c.name);
        if (std::string(c.name) != "missing.mid")
        {
            ASSERT_TRUE(midi.replaceWithData(c.content.data(), c.content.size()));
        }
        const RenderRun run = render(path(in) + " " + path(out) + " --midi-in " + path(midi));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(lineCount(run.err), 1u) << run.err;
        EXPECT_TRUE(contains(run.err, "MIDI file " + midi.getFullPathName().toStdString() + " " + c.message))
            << run.err;
        EXPECT_FALSE(out.exists());
    }
}

TEST_F(RenderMidiTest, CommandLineChecksTheMidiOptions)
{
    const juce::File in = writeWav("in.wav", 44100.0, vowel(220.0, 0.5, 44100.0));
    const juce::File out = folder.getChildFile("out.wav");
    const juce::File quiet = writeMidi(folder.getChildFile("quiet.mid"), { { 0, 90.0 } }, {});
    const juce::File notes = writeMidi(folder.getChildFile("notes.mid"), { { 0, 120.0 } }, { { 60, 90, 0, 480 } });
    const struct
    {
        std::string args;
        int exitCode;
        const char* message;  // in standard error
    } cases[] = {
        { "--midi-in " + path(quiet), 0, "warning: MIDI file " },
        { "--midi-in " + path(notes) + " --midi-mode harmony", 0, "" },
        { "--midi-in " + path(notes) + " --midi-mode target", 0, "" },
        { "--midi-in " + path(notes) + " --midi-mode chords", 2, "bad --midi-mode 'chords'" },
        { "--midi-mode harmony", 2, "--midi-mode needs --midi-in" },
        { "--midi-in ''", 2, "--midi-in needs a non-empty path" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        out.deleteFile();
        const RenderRun run = render(path(in) + " " + path(out) + " " + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        EXPECT_EQ(out.exists(), c.exitCode == 0);
    }
}

TEST_F(RenderMidiTest, HeldNotesMoveTheCorrectedPitchWhileHeld)
{
    // A steady A3 (in C major) with a C held from 1 s to 2 s at 120 bpm: in
    // target mode the voice sings C4 while the note is held (3 semitones up,
    // the nearest C) and A3 before and after.
    const juce::File in = writeWav("a3.wav", 44100.0, vowel(220.0, 3.0, 44100.0), 24);
    const juce::File midi = writeMidi(folder.getChildFile("c.mid"), { { 0, 120.0 } }, { { 72, 100, 1920, 3840 } });
    const juce::File out = folder.getChildFile("out.wav");
    const RenderRun run =
        render(path(in) + " " + path(out) + " --key C --scale major --strength 1 --midi-in " + path(midi));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<float> rendered = readFirstChannel(out);
    const auto track = trackPitch(rendered.data(), static_cast<int>(rendered.size()), 44100);
    const struct
    {
        double from;
        double to;
        float note;
    } stretches[] = { { 0.3, 0.95, 57.0f }, { 1.15, 1.95, 60.0f }, { 2.15, 2.9, 57.0f } };
    for (size_t s = 0; s < std::size(stretches); ++s)
    {
        SCOPED_TRACE(stretches[s].from);
        int voiced = 0, onNote = 0;
        for (const PitchPoint& p : framesBetween(track, stretches[s].from, stretches[s].to))
        {
            if (!p.voiced)
                continue;
            ++voiced;
            onNote += std::fabs(p.note - stretches[s].note) <= 0.1f ? 1 : 0;
        }
        ASSERT_GT(voiced, 20);
        EXPECT_GE(static_cast<double>(onNote) / voiced, 0.9);
    }
}
