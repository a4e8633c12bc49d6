/*
 * Turns each hop's pitch analysis into queued MIDI note-on and note-off events. sungNotesHop
 * advances a clock counted in hops, rounds the sung frequency to a MIDI note and keeps a run of
 * hops on one candidate note. Once the run has lasted holdHops, it ends the sounding note and
 * queues the candidate's note-on, both dated at the run's start. Events wait in a ring of
 * kSungNoteQueueLength slots, described by head and count, until sungNotesTake moves out those
 * older than a given time. sungNotesReset empties notes, run and queue but leaves hopEnd and
 * dropped as they are.
 */
#include "engine/core/SungNotes.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Modular time arithmetic: the clock wraps at 2^32.
int32_t timeAdd(int32_t t, int32_t d)
{
    // Unsigned addition wraps by definition, so the clock stays defined past 2^31, where signed
    // overflow would not.
    return (int32_t)((uint32_t)t + (uint32_t)d);
}

int32_t timeDiff(int32_t a, int32_t b)
{
    // A negative result means a lies before b, even across the wrap, provided the two are less
    // than 2^31 samples apart.
    return (int32_t)((uint32_t)a - (uint32_t)b);
}

bool push(SungNotes* s, int32_t time, int32_t note, int32_t velocity)
{
    // A full queue refuses the event and returns false; sungNotesHop checks for room for two
    // events before it queues a note-on.
    if (s->count >= kSungNoteQueueLength)
        return false;
    // The tail slot lies count places after head, modulo the ring length: with head 62 and count
    // 3, the event goes into slot 1.
    SungNoteEvent& e = s->queue[(s->head + s->count) % kSungNoteQueueLength];
    e.time = time;
    e.note = note;
    e.velocity = velocity;
    ++s->count;
    return true;
}

void endSounding(SungNotes* s, int32_t time)
{
    if (s->sounding < 0)
        return;
    // A note-on is only queued with room left for its note-off.
    push(s, time, s->sounding, 0);
    s->sounding = -1;
}

bool paramsUsable(const SungNotesParams* p)
{
    return p->holdSeconds >= 0.0f && p->hysteresisSemitones >= 0.0f && p->hysteresisSemitones <= 0.5f &&
           p->loudDb > p->silentDb;
}
} // namespace

SungNotesParams sungNotesDefaultParams()
{
    return {0.06f, 0.2f, -48.0f, 0.0f};
}

SungNotes* sungNotesCreate(const EngineConfig* config, const SungNotesParams* params)
{
    if (config == nullptr || params == nullptr || config->hopSize < 1 || !paramsUsable(params))
        return nullptr;
    SungNotes* s = (SungNotes*)std::calloc(1, sizeof(SungNotes));
    if (s == nullptr)
        return nullptr;
    s->params = *params;
    s->hopSize = config->hopSize;
    const double hold = (double)params->holdSeconds * config->sampleRate;
    // Hold in samples divided by the hop size, rounded up; the small epsilon keeps an exact
    // quotient from gaining a hop. For example, 0.06 s at 48000 Hz is 2880 samples, which is 11.25
    // hops of 256, so 12.
    const int32_t hops = (int32_t)std::ceil(hold / config->hopSize - 1e-9);
    // At least one hop, so a zero hold still needs one pitched hop before a note starts.
    s->holdHops = hops < 1 ? 1 : hops;
    // Event times refer to the centre of each frame, half a frame before the hop's frame end.
    s->centreOffset = config->frameSize / 2;
    // calloc has already zeroed hopEnd and dropped; reset sets every other field.
    sungNotesReset(s);
    return s;
}

void sungNotesDestroy(SungNotes* notes)
{
    std::free(notes);
}

void sungNotesReset(SungNotes* s)
{
    s->sounding = -1;
    s->candidate = -1;
    s->runStart = 0;
    s->runHops = 0;
    s->runLevelDb = -120.0f;
    s->head = 0;
    s->count = 0;
}

int32_t sungNotesVelocity(const SungNotesParams* p, float levelDb)
{
    // The negated test also sends NaN to velocity 1.
    if (!(levelDb > p->silentDb))
        return 1;
    if (levelDb >= p->loudDb)
        return 127;
    const float share = (levelDb - p->silentDb) / (p->loudDb - p->silentDb);
    // With the defaults, -24 dBFS gives share 24/48 = 0.5, so 1 + 63 = 64.
    const int32_t v = 1 + (int32_t)std::lround(share * 126.0f);
    return v > 127 ? 127 : v;
}

void sungNotesHop(SungNotes* s, const HopAnalysis* hop)
{
    // hopEnd starts at 0, so the first hop ends at hopSize.
    s->hopEnd = timeAdd(s->hopEnd, s->hopSize);
    const int32_t now = timeDiff(s->hopEnd, s->centreOffset);
    const bool pitched = hop->voiced && !hop->invalid && hop->f0Hz > 0.0f && std::isfinite(hop->f0Hz);
    if (!pitched)
    {
        endSounding(s, now);
        s->candidate = -1;
        s->runHops = 0;
        return;
    }

    // MIDI note from frequency: 440 Hz is 69, with 12 notes per octave, so 220 Hz gives 57.
    const float sung = 69.0f + 12.0f * std::log2(hop->f0Hz / 440.0f);
    // The run goes on while the pitch stays within the note's half semitone
    // plus the hysteresis; a pitch wavering around a boundary stays put.
    const bool stays = s->candidate >= 0 && std::fabs(sung - (float)s->candidate) <= 0.5f + s->params.hysteresisSemitones;
    if (!stays)
    {
        long nearest = std::lround(sung);
        // A new run starts on the nearest note, clamped to 0..127.
        nearest = nearest < 0 ? 0 : (nearest > 127 ? 127 : nearest);
        s->candidate = (int32_t)nearest;
        s->runStart = now;
        s->runHops = 0;
        // The loudest level is measured over this run only, and it sets the note-on velocity.
        s->runLevelDb = -120.0f;
    }
    ++s->runHops;
    if (hop->levelDb > s->runLevelDb)
        s->runLevelDb = hop->levelDb;

    // Nothing is queued while the run is the note already sounding, or while it is shorter than
    // holdHops.
    if (s->candidate == s->sounding || s->runHops < s->holdHops)
        return;
    // The run has held: it takes over from the sounding note where it began.
    endSounding(s, s->runStart);
    // Both this note-on and its later note-off must fit. Otherwise the note-on is refused and
    // counted, nothing sounds, and each later hop of the run tries again.
    if (s->count + 2 > kSungNoteQueueLength)
    {
        ++s->dropped;
        return;
    }
    push(s, s->runStart, s->candidate, sungNotesVelocity(&s->params, s->runLevelDb));
    s->sounding = s->candidate;
}

int sungNotesTake(SungNotes* s, SungNoteEvent* out, int max, int32_t before)
{
    int taken = 0;
    while (taken < max && s->count > 0)
    {
        const SungNoteEvent& e = s->queue[s->head];
        // Stops at the first waiting event that is not strictly before `before`; that event and
        // all after it stay queued.
        if (timeDiff(e.time, before) >= 0)
            break;
        out[taken++] = e;
        s->head = (s->head + 1) % kSungNoteQueueLength;
        --s->count;
    }
    return taken;
}
