/*
 * Draws a live picture of the engine's pitch work: a scrolling pitch graph, a tuner readout and
 * two level meters, all fed from the engine host. A 30 Hz timer calls poll(), which drains new hop
 * records from the host's ring into a local ring of history, updates the meter levels, reads the
 * MIDI mode and held notes, and repaints only when one of these changed. Before repainting, poll()
 * moves the shown note range with followRange(). Painting then uses only this stored state: the
 * graph, tuner and meters each draw into the rectangles that computeLayout() gave resized().
 */
#include "editor/PitchView.h"

#include <algorithm>
#include <cmath>

#include "engine/tables/ScaleNames.h"
#include "plugin/EngineHost.h"

namespace
{
// Also sets the meters' time step: poll() passes 1/30 s to follow() for each frame.
constexpr int kFramesPerSecond = 30;
// Enough records for the shown seconds at the shortest hop (96 kHz).
constexpr int kHistoryRecords = 2048;
// Records taken per ring read. poll() keeps reading while a read fills all 256, so any backlog is
// drained in one frame.
constexpr int kReadPortion = 256;
// A step of this many semitones or more between two neighbouring hops starts a new sub-path
// instead of drawing a near-vertical line.
constexpr float kLeapSemitones = 2.5f;
// The meters show -60..0 dBFS; a held peak at or below the floor is not drawn.
constexpr float kMeterFloorDb = -60.0f;
// At 30 frames a second the level falls 0.8 dB per frame, and a peak is held for 45 frames before
// it falls.
constexpr float kMeterFallDbPerSecond = 24.0f;
constexpr double kPeakHoldSeconds = 1.5;

constexpr juce::uint32 kPanel = PitchView::kPanelColour;
constexpr juce::uint32 kText = 0xffe8eef0;
constexpr juce::uint32 kDimText = 0xff9fb0b6;
constexpr juce::uint32 kLane = 0x30d8e4e8;
constexpr juce::uint32 kTonicLane = 0x66d8e4e8;
constexpr juce::uint32 kHeldLane = 0x553ca2da;
constexpr juce::uint32 kVoiceColour = 0xccb48cf0;  // violet, as in the renderer's picture
constexpr juce::uint32 kMeterGreen = 0xff3fc46b;
constexpr juce::uint32 kMeterAmber = 0xffe8b339;
constexpr juce::uint32 kMeterRed = 0xffe5484d;

// The octave is midi / 12 - 1, so 60 gives key name index 0 with octave 4; the double modulo keeps
// the index in 0..11 for negative input.
juce::String noteName(int midi)
{
    return juce::String(kKeyNames[((midi % 12) + 12) % 12]) + juce::String(midi / 12 - 1);
}

// Turns a linear peak into dBFS, for example 0.5 into about -6.02; anything at or below 1e-6,
// silence included, reads as -120.
float dbOf(float peak)
{
    return peak > 1e-6f ? 20.0f * std::log10(peak) : -120.0f;
}

// Follows a meter: the level rises at once and falls at the meter's rate;
// the peak mark holds its highest level for a while, then falls with it.
void follow(float& level, float& peak, double& peakAge, float now, double seconds)
{
    // With the 1/30 s frame, fall is 0.8 dB. A level of -10 followed by a reading of -30 becomes
    // -10.8, and -120 is the lowest it can reach.
    const float fall = kMeterFallDbPerSecond * static_cast<float>(seconds);
    level = std::max({ now, level - fall, -120.0f });
    if (now >= peak)
    {
        peak = now;
        peakAge = 0.0;
        return;
    }
    peakAge += seconds;
    // A peak past its hold time falls at the same rate as the level but never goes below it, so
    // the mark comes to rest on top of the bar.
    if (peakAge > kPeakHoldSeconds)
        peak = std::max(level, peak - fall);
}
} // namespace

// Meters take max(48, width/18) and the tuner max(90, width/5), each capped by what is left. For
// width 900 that gives 50, 180 and a 670-wide graph; for width 100 it gives 48, then 52, and the
// graph gets 0.
PitchView::Layout PitchView::computeLayout(int width, int height)
{
    Layout out;
    juce::Rectangle<int> area(0, 0, std::max(0, width), std::max(0, height));
    // Meters on the right, the tuner beside them, the graph takes the rest.
    out.meters = area.removeFromRight(std::min(area.getWidth(), std::max(48, width / 18)));
    out.tuner = area.removeFromRight(std::min(area.getWidth(), std::max(90, width / 5)));
    out.graph = area;
    return out;
}

PitchView::PitchView(EngineHost& engineHost)
    : host(engineHost), incoming(kReadPortion), history(kHistoryRecords)
{
    // paint() fills every pixel, so nothing behind the view needs drawing.
    setOpaque(true);
    // The view takes no mouse input, for itself or its children, so clicks reach whatever is under
    // it.
    setInterceptsMouseClicks(false, false);
    // Only what arrives from now on: the records of a closed window's time
    // are not drawn as if they had just been sung.
    if (const HopRecordRing* ring = host.hopRecords())
        cursor = hopRecordRingWritten(ring);
    // No reading happens before the first timer tick; until then the graph shows the host's key
    // and scale lanes and empty meters.
    startTimerHz(kFramesPerSecond);
}

PitchView::~PitchView()
{
    // Stopped here in the view's own destructor, before its members are destroyed.
    stopTimer();
}

void PitchView::timerCallback()
{
    // Nothing is read while the view is hidden. The cursor stays put, so the next poll while
    // showing reads on from it.
    if (isShowing())
        poll();
}

void PitchView::clear()
{
    // Only the history is dropped. Meters, the shown range and the MIDI state are kept, and newest
    // = -1 makes the next record land at index 0.
    newest = -1;
    held = 0;
}

const HopRecord& PitchView::at(int age) const noexcept
{
    const int size = static_cast<int>(history.size());
    // age counts back from newest around the ring; for example newest 2 and age 5 in 2048 slots
    // gives (-3 % 2048 + 2048) % 2048 = 2045. Callers keep age below held.
    return history[static_cast<size_t>(((newest - age) % size + size) % size)];
}

const HopRecord* PitchView::latest() const noexcept
{
    // Null until the first record arrives and again after clear().
    return held > 0 ? &at(0) : nullptr;
}

void PitchView::poll()
{
    bool moved = false;
    float inputPeak = -120.0f;
    const HopRecordRing* ring = host.hopRecords();
    if (ring != nullptr)
    {
        for (;;)
        {
            // Copies up to incoming.size() records after the cursor and moves the cursor past
            // them; got is how many were copied.
            const int32_t got =
                hopRecordRingRead(ring, &cursor, incoming.data(), static_cast<int32_t>(incoming.size()), nullptr);
            for (int32_t i = 0; i < got; ++i)
            {
                const HopRecord& r = incoming[static_cast<size_t>(i)];
                // A new engine starts its clock again: so does the graph.
                if (held > 0 && r.seconds < at(0).seconds)
                    clear();
                // Writes into the next slot. Once held reaches the ring size, this overwrites the
                // oldest record.
                newest = (newest + 1) % static_cast<int>(history.size());
                history[static_cast<size_t>(newest)] = r;
                held = std::min(held + 1, static_cast<int>(history.size()));
                // The loudest input among this frame's records. With no records it stays at -120,
                // so the input meter falls.
                inputPeak = std::max(inputPeak, r.inputPeakDb);
            }
            moved = moved || got > 0;
            // A read that did not fill the buffer means the ring is drained for now.
            if (got < static_cast<int32_t>(incoming.size()))
                break;
        }
    }
    const double frame = 1.0 / kFramesPerSecond;
    // The meters keep moving after the voice stops (falling bars, expiring peaks), so a change in
    // any of them must also cause a repaint.
    const float inBefore = inLevel, outBefore = outLevel, inPeakBefore = inPeak, outPeakBefore = outPeak;
    follow(inLevel, inPeak, inPeakAge, inputPeak, frame);
    follow(outLevel, outPeak, outPeakAge, dbOf(host.takeOutputPeak()), frame);
    moved = moved || inLevel != inBefore || outLevel != outBefore || inPeak != inPeakBefore || outPeak != outPeakBefore;

    // Mode 0 is used while the host is not ready, and then the held notes are treated as empty.
    const int mode = host.isReady() ? host.getMidiMode() : 0;
    const std::bitset<128> notes = mode != 0 ? host.heldNoteSet() : std::bitset<128> {};
    moved = moved || mode != midiMode || notes != heldNotes;
    midiMode = mode;
    heldNotes = notes;
    if (moved)
    {
        // The range must be settled before the repaint, since every y position is computed from
        // it.
        followRange();
        repaint();
    }
}

void PitchView::followRange()
{
    // The graph follows the voice: the shown range covers the voiced notes of
    // the last seconds with a little room, at least an octave (more where the
    // graph is tall), and moves only when a note leaves it.
    const float span = std::max(12.0f, std::round(static_cast<float>(layout.graph.getHeight()) / 18.0f));
    float lo = 1e9f, hi = -1e9f;
    if (held > 0)
    {
        const double from = at(0).seconds - kShownSeconds;
        // Scans back from the newest record only while records are within kShownSeconds of it, the
        // same window the graph draws.
        for (int age = 0; age < held && at(age).seconds >= from; ++age)
        {
            const HopRecord& r = at(age);
            if (!r.voiced)
                continue;
            lo = std::min({ lo, r.sungNote, r.correctedNote });
            hi = std::max({ hi, r.sungNote, r.correctedNote });
        }
    }
    // No voiced record in the window leaves the range as it was.
    if (lo > hi)
        return;
    // The range stays put while every note is at least half a semitone inside both edges and the
    // range is no wider than needed. It also re-centres when the graph has shrunk.
    if (lo >= lowNote + 0.5f && hi <= highNote - 0.5f && highNote - lowNote <= std::max(span, hi - lo + 4.0f))
        return;
    // Example: span 20, lo 57.3 and hi 64.8 give needed = max(20, 8 + 4) = 20 and middle 61, so
    // the range becomes 51..71. needed is a whole number, so the range width is too.
    const float needed = std::max(span, std::ceil(hi - lo) + 4.0f);
    const float middle = std::round(0.5f * (lo + hi));
    lowNote = middle - std::floor(needed / 2.0f);
    highNote = lowNote + needed;
}

PitchView::Tuner PitchView::tuner() const noexcept
{
    Tuner t;
    const HopRecord* r = latest();
    // The default Tuner has sounding false, which paintTuner shows as "-" and "no pitch".
    if (r == nullptr || !r->voiced || r->targetNote == kHopRecordNoPitch)
        return t;
    t.sounding = true;
    t.note = static_cast<int>(std::lround(r->targetNote));
    // A tuner's needle settles: the mean over the last tenth of a second
    // sung toward the same note.
    double off = 0.0, pull = 0.0;
    int count = 0;
    // Walks back from the newest record and stops at the first one that is unvoiced, aims at
    // another target, or is more than 0.1 s older.
    for (int age = 0; age < held; ++age)
    {
        const HopRecord& h = at(age);
        if (!h.voiced || h.targetNote != r->targetNote || r->seconds - h.seconds > 0.1f)
            break;
        off += h.sungNote - h.targetNote;
        pull += h.correctedNote - h.sungNote;
        ++count;
    }
    // count is at least 1, because age 0 is r itself and passes every test. For example, sung
    // 60.12 against target 60 gives +12 cents.
    t.centsOff = static_cast<float>(100.0 * off / count);
    t.pullCents = static_cast<float>(100.0 * pull / count);
    return t;
}

std::vector<float> PitchView::laneNotes(int key, int scale, float lo, float hi)
{
    std::vector<float> notes;
    // An unknown scale index gives no lanes rather than reading outside kScaleTable.
    if (scale < 0 || scale >= kScaleCount)
        return notes;
    const ScaleDefinition& s = kScaleTable[scale];
    // Starts an octave below lo and runs until octave*12 passes hi + 12, so key and scale offsets
    // added on top can still reach every note in [lo, hi].
    for (int octave = static_cast<int>(std::floor(lo / 12.0f)) - 1; octave * 12 <= hi + 12.0f; ++octave)
        for (int i = 0; i < s.length; ++i)
        {
            const float note = static_cast<float>(octave * 12 + key) + s.offsets[i];
            if (note >= lo && note <= hi)
                notes.push_back(note);
        }
    // The sort makes the lowest-first order hold whatever order the scale's offsets are in.
    std::sort(notes.begin(), notes.end());
    return notes;
}

float PitchView::yOfNote(float note) const noexcept
{
    const auto& g = layout.graph;
    // lowNote sits at the graph's bottom and highNote at its top. For a range of 48..72 and a 240
    // px graph starting at 0, note 60 lands at y 120.
    return static_cast<float>(g.getBottom()) -
           (note - lowNote) / (highNote - lowNote) * static_cast<float>(g.getHeight());
}

float PitchView::xOfSeconds(double seconds) const noexcept
{
    const auto& g = layout.graph;
    const double now = held > 0 ? static_cast<double>(at(0).seconds) : 0.0;
    // The newest record sits at the right edge and kShownSeconds before it at the left. For a 400
    // px graph starting at 0, newest at 10.0 s, a record at 8.0 s lands at x 200. With no records,
    // 0 s is taken as now.
    return static_cast<float>(g.getRight()) -
           static_cast<float>((now - seconds) / kShownSeconds) * static_cast<float>(g.getWidth());
}

void PitchView::resized()
{
    // The range's minimum span depends on the graph height, so it is recomputed with each new
    // layout.
    layout = computeLayout(getWidth(), getHeight());
    followRange();
}

void PitchView::paint(juce::Graphics& g)
{
    // One fill for the three panels, their 2-pixel margins drawn over it:
    // each pixel is filled once.
    g.fillAll(juce::Colour(kPanel));
    g.setColour(juce::Colour(kBackground));
    for (const auto& part : { layout.graph, layout.tuner, layout.meters })
        g.drawRect(part, 2);
    paintGraph(g);
    paintTuner(g);
    paintMeters(g);
}

void PitchView::paintGraph(juce::Graphics& g)
{
    // Drawing stays inside the 2-pixel margin, and the clip cuts off lines and curves that start
    // beyond the left edge.
    const juce::Rectangle<int> area = layout.graph.reduced(2);
    if (area.isEmpty())
        return;
    juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(area);

    const float left = static_cast<float>(area.getX());
    const float right = static_cast<float>(area.getRight());
    // Pixels per semitone, from the same graph height yOfNote uses.
    const float laneSpacing = static_cast<float>(layout.graph.getHeight()) / (highNote - lowNote);

    // Held MIDI notes: their lanes lit across the graph. Target notes count
    // in every octave, harmony notes where they are held.
    if (midiMode != 0)
    {
        // Folds the 128 held notes into 12 pitch classes, for the mode that lights a class in
        // every octave.
        bool heldClass[12] = {};
        for (int note = 0; note < 128; ++note)
            heldClass[note % 12] = heldClass[note % 12] || heldNotes.test(static_cast<size_t>(note));
        g.setColour(juce::Colour(kHeldLane));
        // Only whole notes inside both the shown range and MIDI's 0..127 are tested. Each lit band
        // is 0.8 of a lane, centred on the note.
        for (int note = std::max(0, static_cast<int>(std::ceil(lowNote))); note <= std::min(127, static_cast<int>(highNote)); ++note)
            if (midiMode == 1 ? heldClass[note % 12] : heldNotes.test(static_cast<size_t>(note)))
                g.fillRect(left, yOfNote(static_cast<float>(note)) - laneSpacing * 0.4f, right - left,
                           laneSpacing * 0.8f);
    }

    // Lanes of the key and scale in force, each from the time it took over;
    // before any record, the host's key and scale.
    struct Span
    {
        int key, scale;
        float x0, x1;
    };
    // spans[0] is the newest run, at the right. The loop stores at most 15 runs, leaving room for
    // the final push, so 16 slots always suffice; older changes past that merge into the last
    // span.
    Span spans[16];
    int spanCount = 0;
    if (held == 0)
        spans[spanCount++] = { host.isReady() ? host.getTonic() : 0, host.isReady() ? host.getScaleIndex() : 0, left,
                               right };
    else
    {
        // From the newest record back: a span per run of one key and scale.
        const double from = at(0).seconds - kShownSeconds;
        Span current { at(0).key, at(0).scale, left, right };
        for (int age = 1; age < held && at(age).seconds >= from; ++age)
        {
            const HopRecord& r = at(age);
            if (r.key == current.key && r.scale == current.scale)
                continue;
            // The newer run starts at its own oldest record; the older run built next ends there
            // and starts at the left edge until an even older change cuts it.
            current.x0 = xOfSeconds(at(age - 1).seconds);
            if (spanCount < 15)
                spans[spanCount++] = current;
            current = { r.key, r.scale, left, current.x0 };
        }
        spans[spanCount++] = current;
    }
    // Label size follows lane spacing but stays readable and inside the lane: 9 to 14.
    g.setFont(juce::Font(std::clamp(laneSpacing * 0.9f, 9.0f, 14.0f)));
    for (int s = 0; s < spanCount; ++s)
    {
        const Span& span = spans[s];
        for (const float note : laneNotes(span.key, span.scale, lowNote, highNote))
        {
            const int midi = static_cast<int>(std::lround(note));
            // The double modulo keeps the pitch class non-negative for notes below the key.
            const bool tonic = ((midi - span.key) % 12 + 12) % 12 == 0;
            const float y = yOfNote(note);
            g.setColour(juce::Colour(tonic ? kTonicLane : kLane));
            g.drawHorizontalLine(static_cast<int>(std::lround(y)), std::max(left, span.x0), std::min(right, span.x1));
            // The newest span's lanes are named at the graph's left edge.
            if (s == 0 && (laneSpacing >= 9.0f || tonic))
            {
                g.setColour(juce::Colour(tonic ? kText : kDimText));
                g.drawText(noteName(midi), area.getX() + 3, static_cast<int>(y) - 7, 40, 14,
                           juce::Justification::centredLeft, false);
            }
        }
    }

    if (held == 0)
        return;

    // The curves: harmony voices thin, then the sung pitch, the corrected
    // pitch over it. Unvoiced hops and leaps break a line.
    const double from = at(0).seconds - kShownSeconds - 0.1;
    int oldest = 0;
    // oldest becomes the largest age still in that window; the curves are then drawn from it
    // forward in time.
    while (oldest + 1 < held && at(oldest + 1).seconds >= from)
        ++oldest;
    auto curve = [&](auto noteOf, juce::Colour colour, float thickness) {
        // The shared path is cleared, not reallocated, for each curve.
        path.clear();
        bool joined = false;
        float previous = 0.0f;
        for (int age = oldest; age >= 0; --age)
        {
            const HopRecord& r = at(age);
            const float note = noteOf(r);
            // A record with no pitch for this curve breaks the line, and the next pitched point
            // starts a new sub-path.
            if (!r.voiced || note == kHopRecordNoPitch)
            {
                joined = false;
                continue;
            }
            const juce::Point<float> p(xOfSeconds(r.seconds), yOfNote(note));
            if (joined && std::fabs(note - previous) < kLeapSemitones)
                path.lineTo(p);
            else
                path.startNewSubPath(p);
            joined = true;
            previous = note;
        }
        g.setColour(colour);
        // Mitred joints: at one point per hop the line is smooth without
        // the cost of rounding every joint.
        g.strokePath(path, juce::PathStrokeType(thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    };
    // Curves are 2 px up to a 240 px tall area, 3 px from 360 px, and scale in between.
    const float thick = std::clamp(static_cast<float>(area.getHeight()) / 120.0f, 2.0f, 3.0f);
    // Voice 0 is not drawn here. A voice gets a curve only if at least one record in the window
    // has a pitch for it.
    for (int v = 1; v < kMaxVoices; ++v)
    {
        bool any = false;
        for (int age = 0; age <= oldest && !any; ++age)
            any = at(age).voiceNotes[v] != kHopRecordNoPitch;
        if (any)
            curve([v](const HopRecord& r) { return r.voiceNotes[v]; }, juce::Colour(kVoiceColour), 1.2f);
    }
    // Drawn in order of increasing importance: the corrected curve, painted last, lies over the
    // sung one where they coincide.
    curve([](const HopRecord& r) { return r.sungNote; }, juce::Colour(kSungColour), thick);
    curve([](const HopRecord& r) { return r.correctedNote; }, juce::Colour(kCorrectedColour), thick);
}

void PitchView::paintTuner(juce::Graphics& g)
{
    const juce::Rectangle<int> box = layout.tuner.reduced(2);
    if (box.isEmpty())
        return;
    auto area = box.reduced(4);
    const Tuner reading = tuner();
    const bool sounding = reading.sounding;

    // Name, bar and two lines of text, centred in the box at any size.
    const float big = std::clamp(static_cast<float>(area.getHeight()) * 0.3f,
                                 14.0f, std::max(14.0f, static_cast<float>(area.getWidth()) * 0.4f));
    const int nameHeight = static_cast<int>(big * 1.1f);
    // With the same area, line = clamp(28, 12, 16) = 16. The content then needs 66 + 3*16 + 4 =
    // 118 px, and the area is trimmed to that, centred.
    const int line = std::clamp(area.getHeight() / 7, 12, std::max(12, area.getWidth() / 9));
    area = area.withSizeKeepingCentre(area.getWidth(), std::min(area.getHeight(), nameHeight + 3 * line + 4));
    g.setColour(juce::Colour(sounding ? kText : kDimText));
    g.setFont(juce::Font(big, juce::Font::bold));
    g.drawText(sounding ? noteName(reading.note) : juce::String("-"), area.removeFromTop(nameHeight),
               juce::Justification::centred, false);

    // The cents bar: -50 .. +50 around the note, the needle at the sung
    // pitch, the correction's pull drawn from the needle toward the note.
    const float off = reading.centsOff;
    const float pull = reading.pullCents;
    // One text line's height holds the bar, inset so it stays thinner than the line; at least 8 px
    // is taken.
    auto bar = area.removeFromTop(std::max(8, line)).reduced(2, line / 6 + 2).toFloat();
    area.removeFromTop(4);
    g.setColour(juce::Colour(0xff22393d));
    g.fillRect(bar);
    g.setColour(juce::Colour(kDimText));
    g.drawVerticalLine(static_cast<int>(bar.getCentreX()), bar.getY() - 2.0f, bar.getBottom() + 2.0f);
    auto xOfCents = [&bar](float cents) {
        // ±50 cents reach the bar's ends, and larger values are pinned there. For a bar centred at
        // 100 and 120 wide, +25 cents maps to 130.
        return bar.getCentreX() + std::clamp(cents, -50.0f, 50.0f) / 50.0f * bar.getWidth() * 0.5f;
    };
    if (sounding)
    {
        const float needle = xOfCents(off);
        const float pulled = xOfCents(off + pull);
        g.setColour(juce::Colour(kCorrectedColour).withAlpha(0.6f));
        // The pull band spans from the needle to where off + pull lands, whichever side that is
        // on.
        g.fillRect(juce::Rectangle<float>(std::min(needle, pulled), bar.getY() + bar.getHeight() * 0.3f,
                                          std::fabs(pulled - needle), bar.getHeight() * 0.4f));
        g.setColour(juce::Colour(kSungColour));
        g.fillRect(needle - 1.5f, bar.getY() - 2.0f, 3.0f, bar.getHeight() + 4.0f);
    }

    g.setFont(juce::Font(static_cast<float>(line) * 0.8f));
    auto text = [&](const juce::String& what, juce::uint32 colour) {
        g.setColour(juce::Colour(colour));
        g.drawText(what, area.removeFromTop(line), juce::Justification::centred, false);
    };
    // The "+" is only for values that round to 1 or more; for example 0.4 shows "0 ct", 12.6 shows
    // "+13 ct", and negatives carry their own minus.
    auto cents = [](float c) { return (c >= 0.5f ? "+" : "") + juce::String(juce::roundToInt(c)) + " ct"; };
    text(sounding ? "sung " + cents(off) : juce::String("no pitch"), kSungColour);
    text(sounding ? "pull " + cents(pull) : juce::String(), kCorrectedColour);
}

void PitchView::paintMeters(juce::Graphics& g)
{
    const juce::Rectangle<int> box = layout.meters.reduced(2);
    if (box.isEmpty())
        return;
    auto area = box.reduced(3);
    // A 14 px row under both columns holds the IN and OUT labels.
    const auto labels = area.removeFromBottom(14);
    const int half = area.getWidth() / 2;
    const struct
    {
        float level, peak;
        const char* name;
    } meters[] = { { inLevel, inPeak, "IN" }, { outLevel, outPeak, "OUT" } };
    g.setFont(juce::Font(9.5f));
    for (int m = 0; m < 2; ++m)
    {
        const juce::Rectangle<float> column =
            juce::Rectangle<int>(area.getX() + m * half, area.getY(), half, area.getHeight()).reduced(2, 0).toFloat();
        g.setColour(juce::Colour(0xff0a1012));
        g.fillRect(column);
        auto yOf = [&column](float db) {
            // -60 dB and below is the column's bottom and 0 dB its top; -15 dB fills three
            // quarters.
            const float share = std::clamp((db - kMeterFloorDb) / -kMeterFloorDb, 0.0f, 1.0f);
            return column.getBottom() - share * column.getHeight();
        };
        const float level = meters[m].level;
        const float y = yOf(level);
        if (y < column.getBottom())
        {
            // Red above -1 dB, amber above -12 dB, green otherwise.
            g.setColour(juce::Colour(level > -1.0f ? kMeterRed : level > -12.0f ? kMeterAmber : kMeterGreen));
            g.fillRect(juce::Rectangle<float>(column.getX(), y, column.getWidth(), column.getBottom() - y));
        }
        if (meters[m].peak > kMeterFloorDb)
        {
            g.setColour(juce::Colour(meters[m].peak > -1.0f ? kMeterRed : kText));
            g.fillRect(column.getX(), yOf(meters[m].peak) - 1.0f, column.getWidth(), 2.0f);
        }
        g.setColour(juce::Colour(kDimText));
        g.drawText(meters[m].name, labels.getX() + m * half, labels.getY(), half, labels.getHeight(),
                   juce::Justification::centred, false);
    }
}
