// The lead's sung notes as note events: sequences of hops with known pitch
// (steady notes, glides, a pitch wavering at a boundary, short blips,
// unvoiced gaps) give the notes sung, starting within a hop of where the
// pitch reached them, none shorter than the hold.
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "CorrectionFixture.h"
#include "engine/core/SungNotes.h"

namespace
{
// Any negative note counts as unvoiced, since notesOf tests note >= 0.
constexpr float kUnvoiced = -1.0f;

// A stretch of singing: the sung note (fractional; kUnvoiced for none) as a
// function of the time within the stretch, its length and level.
struct Stretch
{
    std::function<float(double)> note;
    double seconds;
    float levelDb = -20.0f;
};

Stretch steady(float note, double seconds, float levelDb = -20.0f)
{
    // The lambda ignores the time, so the note holds for the whole stretch.
    return {[note](double) { return note; }, seconds, levelDb};
}

Stretch glide(float from, float to, double seconds)
{
    // Linear from the start of the stretch; it would reach to at t = seconds, but the half-open
    // stretch ends just before that.
    return {[=](double t) { return from + (to - from) * (float)(t / seconds); }, seconds};
}

Stretch wobble(float centre, float depth, double hz, double seconds)
{
    // Starts on the centre, because sin(0) is 0, then swings depth semitones to either side at hz
    // cycles per second.
    return {[=](double t) { return centre + depth * (float)std::sin(2.0 * M_PI * hz * t); }, seconds};
}

Stretch silence(double seconds)
{
    return steady(kUnvoiced, seconds);
}

struct Note
{
    int note;
    // Both are event sample times divided by the rate; end stays -1 until a note-off pairs with
    // the note.
    double start;  // seconds on the hop-centre timeline
    double end;
    int velocity;
};

// Feeds the stretches hop by hop (a hop's centre is its time) and pairs up
// the events taken at the end.
std::vector<Note> notesOf(const EngineConfig& config, const std::vector<Stretch>& stretches)
{
    const SungNotesParams params = sungNotesDefaultParams();
    SungNotes* tracker = sungNotesCreate(&config, &params);
    EXPECT_NE(tracker, nullptr);
    if (tracker == nullptr)
        return {};
    HopAnalysis hop;
    std::memset(&hop, 0, sizeof(hop));
    const double rate = config.sampleRate;
    double total = 0.0;
    for (const Stretch& s : stretches)
        total += s.seconds;
    // Trailing silence closes the last note.
    const double end = total + 0.2;
    for (int k = 1;; ++k)
    {
        // The hop's time is half a frame before sample k x hopSize. Early hops can fall before 0,
        // match no stretch and stay unvoiced at -120 dB.
        const double centre = (k * config.hopSize - config.frameSize / 2) / rate;
        if (centre >= end)
            break;
        float note = kUnvoiced;
        float level = -120.0f;
        double from = 0.0;
        for (const Stretch& s : stretches)
        {
            // Stretches are half-open, so a hop centred exactly on a boundary belongs to the later
            // stretch.
            if (centre >= from && centre < from + s.seconds)
            {
                note = s.note(centre - from);
                level = s.levelDb;
                break;
            }
            from += s.seconds;
        }
        // f0Hz is written only for voiced hops; an unvoiced hop carries the last voiced frequency,
        // or the 0 from the memset.
        hop.voiced = note >= 0.0f ? 1 : 0;
        if (hop.voiced)
            hop.f0Hz = noteToHz(note);
        hop.levelDb = level;
        sungNotesHop(tracker, &hop);
    }
    SungNoteEvent events[kSungNoteQueueLength];
    // hopEnd is passed as the current time so that events up to the last hop are due; the array
    // can hold a full queue.
    const int count = sungNotesTake(tracker, events, kSungNoteQueueLength, tracker->hopEnd);
    sungNotesDestroy(tracker);

    std::vector<Note> notes;
    int open = -1;
    // Pairs events in order: a positive velocity opens a note and velocity 0 closes it. The checks
    // fail on overlapping notes, a mismatched note-off, or a note still open after the trailing
    // silence.
    for (int i = 0; i < count; ++i)
    {
        const SungNoteEvent& e = events[i];
        const double t = e.time / rate;
        if (i > 0)
        {
            EXPECT_GE(e.time, events[i - 1].time) << "events out of order";
        }
        if (e.velocity > 0)
        {
            EXPECT_EQ(open, -1) << "a note-on while another note sounds";
            notes.push_back({e.note, t, -1.0, e.velocity});
            open = e.note;
        }
        else
        {
            EXPECT_EQ(e.note, open) << "note-off for a note not sounding";
            if (!notes.empty())
                notes.back().end = t;
            open = -1;
        }
    }
    EXPECT_EQ(open, -1) << "a note left sounding";
    return notes;
}
} // namespace

TEST(SungNotes, NotesFollowTheSungPitch)
{
    const EngineConfig config = makeConfig(44100, 512);
    const double hop = config.hopSeconds;
    // In the slow glide, 2 semitones over 0.4 s is 5 per second: 61 takes over at 60.7, which is
    // 0.14 s in, so at 0.24; 62 takes over at 61.7, so at 0.44. In the quick glide each semitone
    // lasts 37.5 ms, and only 60 and 64 sound, switching at 63.7. Both wobbles stay within the 0.7
    // past a note's centre: 60.5 +/- 0.15 keeps 61, and 67 +/- 0.6 keeps 67.
    const struct
    {
        const char* name;
        std::vector<Stretch> sung;
        std::vector<Note> notes;  // velocity 0: not checked
    } cases[] = {
        {"one steady note", {silence(0.2), steady(60.0f, 1.0)}, {{60, 0.2, 1.2, 0}}},
        {"slightly flat and sharp notes round to the nearest",
         {silence(0.1), steady(61.35f, 0.3), steady(63.6f, 0.3)},
         {{61, 0.1, 0.4, 0}, {64, 0.4, 0.7, 0}}},
        // A note is left 0.2 semitone past its half-semitone boundary.
        {"a quick glide sounds only its ends",
         {silence(0.1), steady(60.0f, 0.3), glide(60.0f, 64.0f, 0.15), steady(64.0f, 0.4)},
         {{60, 0.1, 0.4 + 0.15 * 3.7 / 4.0, 0}, {64, 0.4 + 0.15 * 3.7 / 4.0, 0.95, 0}}},
        {"a slow glide sounds each note it stays on", {silence(0.1), glide(60.0f, 62.0f, 0.4), steady(62.0f, 0.3)},
         {{60, 0.1, 0.24, 0}, {61, 0.24, 0.44, 0}, {62, 0.44, 0.8, 0}}},
        {"a pitch wavering across a boundary keeps its note", {silence(0.1), wobble(60.5f, 0.15f, 5.0, 1.0)},
         {{61, 0.1, 1.1, 0}}},
        {"vibrato keeps its note", {silence(0.1), wobble(67.0f, 0.6f, 5.5, 1.0)}, {{67, 0.1, 1.1, 0}}},
        {"a blip under the hold leaves the note on",
         {silence(0.1), steady(60.0f, 0.4), steady(67.0f, 0.04), steady(60.0f, 0.4)}, {{60, 0.1, 0.94, 0}}},
        {"a voiced blip under the hold sounds nothing", {silence(0.1), steady(60.0f, 0.05), silence(0.3)}, {}},
        {"a note just over the hold sounds", {silence(0.1), steady(60.0f, 0.075), silence(0.3)},
         {{60, 0.1, 0.175, 0}}},
        {"an unvoiced gap ends the note", {silence(0.1), steady(60.0f, 0.4), silence(0.1), steady(60.0f, 0.4)},
         {{60, 0.1, 0.5, 0}, {60, 0.6, 1.0, 0}}},
        {"another note takes over where it began", {silence(0.1), steady(57.0f, 0.3), steady(59.0f, 0.3)},
         {{57, 0.1, 0.4, 0}, {59, 0.4, 0.7, 0}}},
        {"velocity from the level", {steady(60.0f, 0.3, -24.0f), silence(0.1), steady(62.0f, 0.3, -3.0f),
                                     silence(0.1), steady(64.0f, 0.3, -70.0f)},
         {{60, 0.0, 0.3, 64}, {62, 0.4, 0.7, 119}, {64, 0.8, 1.1, 1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<Note> notes = notesOf(config, c.sung);
        ASSERT_EQ(notes.size(), c.notes.size());
        for (size_t i = 0; i < notes.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(notes[i].note, c.notes[i].note);
            // Hops are the tracker's resolution.
            EXPECT_NEAR(notes[i].start, c.notes[i].start, hop * 1.01);
            EXPECT_NEAR(notes[i].end, c.notes[i].end, hop * 1.01);
            // No note may be shorter than 60 ms, whatever the case.
            EXPECT_GE(notes[i].end - notes[i].start, 0.06);
            if (c.notes[i].velocity > 0)
            {
                EXPECT_EQ(notes[i].velocity, c.notes[i].velocity);
            }
        }
    }
}

TEST(SungNotes, VelocityIsLinearInDecibels)
{
    const SungNotesParams params = sungNotesDefaultParams();
    // The rows fit a line from 1 at -48 dB to 127 at 0 dB, which is 126 / 48 = 2.625 per dB,
    // rounded. So -47 gives 3.6, rounded to 4; -24 gives 64; -3 gives 119.1, rounded to 119.
    // Levels outside the range clamp to 1 or 127, and NaN gives 1.
    const struct
    {
        float levelDb;
        int velocity;
    } cases[] = {{-120.0f, 1}, {-48.0f, 1}, {-47.0f, 4}, {-24.0f, 64}, {-0.5f, 126}, {0.0f, 127}, {6.0f, 127},
                 {NAN, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(sungNotesVelocity(&params, c.levelDb), c.velocity) << c.levelDb;
}

TEST(SungNotes, EventsWaitUntilDueAndResetForgetsTheNote)
{
    const EngineConfig config = makeConfig(48000, 512);
    const SungNotesParams params = sungNotesDefaultParams();
    SungNotes* tracker = sungNotesCreate(&config, &params);
    ASSERT_NE(tracker, nullptr);
    // Start just short of the clock's wrap, which events cross.
    tracker->hopEnd = INT32_MAX - 4 * config.hopSize;
    HopAnalysis hop;
    std::memset(&hop, 0, sizeof(hop));
    hop.voiced = 1;
    hop.f0Hz = noteToHz(69.0f);
    for (int k = 0; k < 20; ++k)
        sungNotesHop(tracker, &hop);
    hop.voiced = 0;
    sungNotesHop(tracker, &hop);
    ASSERT_EQ(tracker->count, 2);
    // The queue is a ring: the off follows the on at head + 1, modulo its length.
    const int32_t onTime = tracker->queue[tracker->head].time;
    const int32_t offTime = tracker->queue[(tracker->head + 1) % kSungNoteQueueLength].time;

    SungNoteEvent out[4];
    // Nothing before the note-on's time; the note-on alone before the off's.
    EXPECT_EQ(sungNotesTake(tracker, out, 4, onTime), 0);
    // Adding in unsigned arithmetic lets the time wrap past INT32_MAX without signed overflow. An
    // event is taken only once the time given is past its own.
    ASSERT_EQ(sungNotesTake(tracker, out, 4, (int32_t)((uint32_t)onTime + 1u)), 1);
    EXPECT_EQ(out[0].note, 69);
    EXPECT_GT(out[0].velocity, 0);
    EXPECT_EQ(sungNotesTake(tracker, out, 4, offTime), 0);
    ASSERT_EQ(sungNotesTake(tracker, out, 1, (int32_t)((uint32_t)offTime + 1u)), 1);
    EXPECT_EQ(out[0].velocity, 0);
    // The on and the off lie exactly 20 hops apart, the length of the voiced run, even across the
    // wrap.
    EXPECT_EQ((int32_t)((uint32_t)offTime - (uint32_t)onTime), 20 * config.hopSize);

    // A reset mid-note drops the waiting events and the note: the sound
    // going on starts a new note once it has held again, later in time.
    hop.voiced = 1;
    for (int k = 0; k < 10; ++k)
        sungNotesHop(tracker, &hop);
    ASSERT_EQ(tracker->sounding, 69);
    sungNotesReset(tracker);
    EXPECT_EQ(tracker->count, 0);
    EXPECT_EQ(tracker->sounding, -1);
    // After the reset, holdHops voiced hops are enough to queue a new note-on.
    for (int k = 0; k < tracker->holdHops; ++k)
        sungNotesHop(tracker, &hop);
    ASSERT_EQ(tracker->count, 1);
    // The new note-on comes more than the 10 pre-reset hops after the old off, so it is not dated
    // back before the reset.
    EXPECT_GT((int32_t)((uint32_t)tracker->queue[tracker->head].time - (uint32_t)offTime), 10 * config.hopSize);
    sungNotesDestroy(tracker);
}

TEST(SungNotes, RefusesUnusableParams)
{
    const EngineConfig config = makeConfig(48000, 512);
    // Each copy breaks one rule: a negative hold, a hysteresis of 0.6 semitone, or no range
    // between the silent and loud levels. Creation must return null for each.
    SungNotesParams bad[3] = {sungNotesDefaultParams(), sungNotesDefaultParams(), sungNotesDefaultParams()};
    bad[0].holdSeconds = -0.01f;
    bad[1].hysteresisSemitones = 0.6f;
    bad[2].loudDb = bad[2].silentDb;
    for (const SungNotesParams& p : bad)
        EXPECT_EQ(sungNotesCreate(&config, &p), nullptr);
}
