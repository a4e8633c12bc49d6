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

namespace
{
// A sung line of known notes (note -1: silence), each for its seconds.
struct SungStretch
{
    int note;
    double seconds;
};

std::vector<float> sing(const std::vector<SungStretch>& line, double rate)
{
    std::vector<float> x;
    for (const SungStretch& s : line)
    {
        const std::vector<float> part = s.note >= 0 ? vowel(440.0 * std::pow(2.0, (s.note - 69) / 12.0), s.seconds, rate)
                                                    : std::vector<float>(static_cast<size_t>(s.seconds * rate), 0.0f);
        x.insert(x.end(), part.begin(), part.end());
    }
    return x;
}

// The notes of a written file, through the reader --midi-in uses (its tempo
// map honoured): start and end in samples, note, velocity.
struct WrittenNote
{
    long long start;
    long long end;
    int note;
    int velocity;
};

std::vector<WrittenNote> readWrittenNotes(const juce::File& file, int rate)
{
    std::vector<MidiInEvent> events;
    const auto error = readMidiInFile(file.getFullPathName().toStdString(), rate, events);
    EXPECT_FALSE(error) << *error;
    std::vector<WrittenNote> notes;
    for (const MidiInEvent& e : events)
    {
        EXPECT_EQ(e.data[0] & 0x0f, 0) << "channel 1 only";
        if ((e.data[0] & 0xf0) == 0x90 && e.data[2] > 0)
            notes.push_back({ e.sample, -1, e.data[1], e.data[2] });
        else if (!notes.empty() && notes.back().note == e.data[1] && notes.back().end < 0)
            notes.back().end = e.sample;
    }
    return notes;
}
} // namespace

TEST_F(RenderMidiTest, MidiOutWritesTheSungNotes)
{
    // A3, a rest, C4 straight into E4, a rest, a short G3: the written notes
    // are these, each starting within 60 ms of where it was sung.
    constexpr int kRate = 44100;
    const std::vector<SungStretch> line = { { -1, 0.3 }, { 57, 0.5 }, { -1, 0.25 }, { 60, 0.4 }, { 64, 0.4 },
                                            { -1, 0.3 }, { 55, 0.25 }, { -1, 0.4 } };
    const juce::File in = writeWav("line.wav", kRate, sing(line, kRate), 24);
    const juce::File out = folder.getChildFile("out.wav");
    const juce::File notesFile = folder.getChildFile("notes.mid");
    const RenderRun run = render(path(in) + " " + path(out) + " --midi-out " + path(notesFile));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // One track of a type-0 file at 120 bpm.
    juce::FileInputStream stream(notesFile);
    juce::MidiFile midi;
    int format = -1;
    ASSERT_TRUE(midi.readFrom(stream, true, &format));
    EXPECT_EQ(format, 0);
    ASSERT_EQ(midi.getNumTracks(), 1);
    juce::MidiMessageSequence tempos;
    midi.findAllTempoEvents(tempos);
    ASSERT_EQ(tempos.getNumEvents(), 1);
    EXPECT_NEAR(tempos.getEventPointer(0)->message.getTempoSecondsPerQuarterNote(), 0.5, 1e-6);

    const std::vector<WrittenNote> notes = readWrittenNotes(notesFile, kRate);
    std::vector<std::pair<int, double>> sung;  // note, onset in seconds
    double at = 0.0;
    for (const SungStretch& s : line)
    {
        if (s.note >= 0)
            sung.push_back({ s.note, at });
        at += s.seconds;
    }
    ASSERT_EQ(notes.size(), sung.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes[i].note, sung[i].first);
        EXPECT_NEAR(static_cast<double>(notes[i].start) / kRate, sung[i].second, 0.06);
        EXPECT_GE(static_cast<double>(notes[i].end - notes[i].start) / kRate, 0.06);
        // The vowel's level (-19 dBFS RMS) gives a middling velocity.
        EXPECT_GT(notes[i].velocity, 40);
        EXPECT_LT(notes[i].velocity, 110);
    }
}

TEST_F(RenderMidiTest, MidiOutErrorsAndEmptyRenders)
{
    const juce::File in = writeWav("in.wav", 44100.0, sing({ { 57, 0.5 } }, 44100.0));
    const juce::File quiet = writeWav("quiet.wav", 44100.0, breath(0.5, 44100.0, 0.01f));
    const juce::File out = folder.getChildFile("out.wav");
    const juce::File notes = folder.getChildFile("notes.mid");
    ASSERT_TRUE(folder.getChildFile("a-folder.mid").createDirectory());
    const struct
    {
        const char* name;
        std::string args;
        int exitCode;
        const char* message;  // in standard error
        bool written;         // the WAV and the notes file
    } cases[] = {
        { "no sung notes", path(quiet) + " " + path(out) + " --midi-out " + path(notes), 0,
          "warning: no sung notes found; ", true },
        { "missing folder", path(in) + " " + path(out) + " --midi-out " + path(folder.getChildFile("no/notes.mid")), 1,
          "does not exist", false },
        { "a folder", path(in) + " " + path(out) + " --midi-out " + path(folder.getChildFile("a-folder.mid")), 1,
          "it is a folder", false },
        { "unwritable folder", path(in) + " " + path(out) + " --midi-out /proc/quavel-notes.mid", 1,
          "/proc/quavel-notes.mid", false },
        { "the output's own path", path(in) + " " + path(out) + " --midi-out " + path(out), 1, "would overwrite",
          false },
        { "with --bench", path(in) + " --bench --midi-out " + path(notes), 2, "--midi-out writes the notes of one render",
          false },
        { "several inputs", path(in) + " " + path(quiet) + " --out-dir " + path(folder) + " --midi-out " + path(notes),
          2, "--midi-out writes the notes of one render", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        out.deleteFile();
        notes.deleteFile();
        const RenderRun run = render(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
        if (c.exitCode == 1)
        {
            EXPECT_EQ(lineCount(run.err), 1u) << run.err;
        }
        EXPECT_EQ(out.exists(), c.written);
        EXPECT_EQ(notes.existsAsFile(), c.written);
        // No temporary file is left behind.
        EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles, "*_temp*"), 0);
        if (c.written)
        {
            EXPECT_TRUE(readWrittenNotes(notes, 44100).empty());
        }
    }
}
