/*
 * Follows pitch and draws the correction picture. PitchTracker gathers pushed samples into
 * hop-sized blocks, runs each through the engine's framer and analysis stage, and keeps one
 * PitchPoint per hop; finish pads the signal with a window of silence and trims points past its
 * end. HopTrack drains the engine's hop record ring as a render runs and splits the records into
 * sung, corrected and per-voice tracks. inTuneShare scores a track against the key in force or the
 * held pitch classes, and drawPitchPlot paints title, measure line, legend, scale lines, time axis
 * and curves onto a fixed-size image that encodePng turns into bytes.
 */
#include "tools/PitchPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "engine/EngineConfig.h"
#include "engine/core/AnalysisStage.h"
#include "engine/core/InputFramer.h"
#include "engine/core/PhaseTracker.h"
#include "engine/core/PitchDetector.h"
#include "engine/tables/Scales.h"
#include "tools/RenderOptions.h"

// The engine's framer, phase tracker, pitch detector and analysis stage for
// one configuration, as the engine chains them.
struct PitchTracker::Chain
{
    EngineConfig config {};
    InputFramer* framer = nullptr;
    PhaseTracker* tracker = nullptr;
    PitchDetector* detector = nullptr;
    AnalysisStage* stage = nullptr;

    // If the configuration cannot be built, every pointer stays null and ok() is false; the stage
    // is made only when both the tracker and the detector it is built from exist.
    explicit Chain(int sampleRate)
    {
        EngineConfigRequest request {};
        request.config = &config;
        request.sampleRate = sampleRate;
        request.overlap = 2;
        request.maxBlockSize = 512;
        if (engineBuildConfig(&request) != 0)
            return;
        framer = framerCreate(&config);
        tracker = phaseTrackerCreate(&config);
        detector = pitchDetectorCreate(&config);
        if (tracker != nullptr && detector != nullptr)
            stage = analysisCreate(&config, tracker, detector);
    }
    // The stage goes first, before the tracker and detector it was created with.
    ~Chain()
    {
        analysisDestroy(stage);
        pitchDetectorDestroy(detector);
        phaseTrackerDestroy(tracker);
        framerDestroy(framer);
    }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    // A stage exists only when the tracker and detector do, so these two tests cover the whole
    // chain.
    bool ok() const noexcept { return framer != nullptr && stage != nullptr; }
};

namespace
{
// Pitch class names for the note labels.
std::string noteName(int midi)
{
    // The pitch class is folded into 0..11 even for negative notes; the octave is midi / 12 - 1,
    // so 69 gives pitch class 9 in octave 4.
    return keyName(((midi % 12) + 12) % 12) + std::to_string(midi / 12 - 1);
}

juce::String percentText(const InTuneShare& share)
{
    return juce::String(juce::roundToInt(share.percent())) + "%";
}

// Seconds between labelled ticks: the smallest step that keeps labels at
// least minPixels apart.
double tickStep(double seconds, int pixels, int minPixels)
{
    // Example: 10 s over the 1492 px plot with 90 px minimum: 0.5 s gives 74.6 px, too close, so 1
    // s (149.2 px) is chosen. A non-positive length takes the first step.
    static const double steps[] = { 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200, 3600 };
    for (const double step : steps)
        if (seconds <= 0.0 || pixels * step / seconds >= minPixels)
            return step;
    return 3600.0;
}

std::string secondsLabel(double t, double step)
{
    char text[32];
    // Steps of 0.1 and 0.2 need one decimal, 0.25 and 0.5 need two, whole steps none.
    if (step < 1.0)
        std::snprintf(text, sizeof text, step < 0.25 ? "%.1f" : "%.2f", t);
    else
        std::snprintf(text, sizeof text, "%.0f", t);
    std::string s = text;
    // 0.50 -> 0.5, 1.00 -> 1
    if (s.find('.') != std::string::npos)
    {
        // Trimming runs only when there is a decimal point, so "10" printed with %.0f keeps its
        // zero.
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    return s;
}

// Note range shown: the voiced notes of both curves (without the rarest
// outliers) with some room, at least an octave.
std::pair<float, float> noteRange(const std::vector<PitchPoint>& a, const std::vector<PitchPoint>& b,
                                  const std::vector<std::vector<PitchPoint>>& others)
{
    std::vector<float> notes;
    std::vector<const std::vector<PitchPoint>*> tracks { &a, &b };
    for (const auto& track : others)
        tracks.push_back(&track);
    for (const auto* track : tracks)
        for (const auto& p : *track)
            if (p.voiced)
                notes.push_back(p.note);
    // With no voiced note anywhere, the range is the two octaves from 48 to 72.
    if (notes.empty())
        return { 48.0f, 72.0f };
    std::sort(notes.begin(), notes.end());
    // One percent of the sorted notes is dropped at each end; with fewer than 100 notes nothing is
    // dropped.
    const size_t cut = notes.size() / 100;
    // Example: notes 60.2 to 61.8 give 58 to 64, only 6 semitones, so the range is widened around
    // 61 to 55..67.
    float lo = std::floor(notes[cut]) - 2.0f;
    float hi = std::ceil(notes[notes.size() - 1 - cut]) + 2.0f;
    if (hi - lo < 12.0f)
    {
        const float mid = 0.5f * (lo + hi);
        lo = std::floor(mid - 6.0f);
        hi = lo + 12.0f;
    }
    return { lo, hi };
}

// Pitch jumps of at least this many semitones between neighbouring hops break the drawn line.
constexpr float kLeapSemitones = 2.5f;

void drawCurve(juce::Graphics& g, const std::vector<PitchPoint>& track, juce::Colour colour, float thickness,
               const std::function<juce::Point<float>(const PitchPoint&)>& toScreen, double hopSeconds)
{
    g.setColour(colour);
    juce::Path path;
    // Set once any run has started, so a track with no voiced hop strokes nothing.
    bool open = false;
    const PitchPoint* previous = nullptr;
    for (const auto& p : track)
    {
        if (!p.voiced)
        {
            // An unvoiced hop ends the run: the next voiced hop starts a new one.
            previous = nullptr;
            continue;
        }
        const auto at = toScreen(p);
        // Hops next to each other are joined, unless the pitch leaps (an
        // octave error, another voice of a chorus): a vertical stroke there
        // would read as a sung glide.
        const bool joined = previous != nullptr && p.seconds - previous->seconds < 1.5 * hopSeconds &&
                            std::fabs(p.note - previous->note) < kLeapSemitones;
        if (!joined)
        {
            // A lone voiced hop is a dot; a run becomes a line.
            g.fillEllipse(at.x - thickness * 0.6f, at.y - thickness * 0.6f, thickness * 1.2f, thickness * 1.2f);
            path.startNewSubPath(at);
            open = true;
        }
        else
            path.lineTo(at);
        previous = &p;
    }
    if (open)
        g.strokePath(path, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

// hop_ stays empty when the chain failed, and push and finish treat an empty hop_ as "no
// configuration".
PitchTracker::PitchTracker(int sampleRate) : chain_(std::make_unique<Chain>(sampleRate))
{
    if (chain_->ok())
        hop_.resize(static_cast<size_t>(chain_->config.hopSize));
}

PitchTracker::~PitchTracker() = default;

void PitchTracker::runHop()
{
    // filled_ is reset here so the next push starts a new hop; end is the sample count after this
    // hop.
    filled_ = 0;
    const int hop = chain_->config.hopSize;
    const int64_t end = ++hopsRun_ * hop;
    // When the framer returns zero no analysis is run and no point is kept for this hop.
    if (framerPush(chain_->framer, hop_.data(), hop) == 0)
        return;
    const HopAnalysis* analysis = analysisRun(chain_->stage, chain_->framer->pitchWindow, chain_->framer->frame);
    // The middle of the pitch window; hops past the signal's end are
    // dropped when it is known.
    const double middle = static_cast<double>(end) - 0.5 * chain_->config.pitchWindowSize;
    if (middle < 0.0)
        return;
    // A hop counts as voiced only with the voicing flag, no invalid flag and a positive frequency.
    const bool voiced = analysis->voiced != 0 && analysis->invalid == 0 && analysis->f0Hz > 0.0f;
    track_.push_back({ middle / chain_->config.sampleRate, voiced, voiced ? detectorNoteOf(analysis->f0Hz) : 0.0f });
}

void PitchTracker::push(const float* samples, int count)
{
    if (hop_.empty())
        return;
    // Counts every sample, including those still waiting in an unfinished hop.
    pushed_ += count;
    while (count > 0)
    {
        // Example: hop 256 with 200 filled and 100 pushed: 56 complete the hop and run it, the
        // other 44 start the next.
        const size_t take = std::min(hop_.size() - filled_, static_cast<size_t>(count));
        std::copy(samples, samples + take, hop_.begin() + static_cast<std::ptrdiff_t>(filled_));
        filled_ += take;
        samples += take;
        count -= static_cast<int>(take);
        if (filled_ == hop_.size())
            runHop();
    }
}

std::vector<PitchPoint> PitchTracker::finish()
{
    if (hop_.empty() || pushed_ <= 0)
        return {};
    // The signal is followed by a window of silence so its last notes are
    // analysed too; a last partial hop is not.
    const int hop = chain_->config.hopSize;
    // Example: 10000 samples, window 1024, hop 256: (10000 + 1024) / 256 = 43 hops in all; the
    // remainder never runs.
    const int64_t hops = (pushed_ + chain_->config.pitchWindowSize) / hop;
    while (hopsRun_ < hops)
    {
        // On the first pass the pushed tail stays and only the rest of the hop is zeroed; runHop
        // resets filled_, so later passes are all silence.
        std::fill(hop_.begin() + static_cast<std::ptrdiff_t>(filled_), hop_.end(), 0.0f);
        runHop();
    }
    // Both sides divided by the same rate: the same test as on samples.
    const double endSeconds = static_cast<double>(pushed_) / chain_->config.sampleRate;
    // Points are in time order, so everything from the first point past the end is removed.
    track_.erase(std::find_if(track_.begin(), track_.end(), [&](const PitchPoint& p) { return p.seconds > endSeconds; }),
                 track_.end());
    return std::move(track_);
}

std::vector<PitchPoint> trackPitch(const float* samples, int count, int sampleRate)
{
    PitchTracker tracker(sampleRate);
    tracker.push(samples, count);
    return tracker.finish();
}

// The cursor starts at the count already written, so earlier records are skipped; reads go through
// a 256-record buffer. A null ring yields empty tracks.
HopTrack::HopTrack(const HopRecordRing* ring)
    : ring_(ring), cursor_(ring != nullptr ? hopRecordRingWritten(ring) : 0), portion_(256)
{
}

// Reads full portions until one comes back short, which means the ring has nothing more; missed_
// is handed to each read so dropped records add up.
void HopTrack::take()
{
    if (ring_ == nullptr)
        return;
    for (;;)
    {
        const int32_t got =
            hopRecordRingRead(ring_, &cursor_, portion_.data(), static_cast<int32_t>(portion_.size()), &missed_);
        records_.insert(records_.end(), portion_.begin(), portion_.begin() + got);
        if (got < static_cast<int32_t>(portion_.size()))
            return;
    }
}

HopTrack::Tracks HopTrack::finish(double endSeconds)
{
    // Takes what the ring still holds before building the tracks.
    take();
    Tracks t;
    t.missed = missed_;
    // Voice v from 1 up is kept at slot v - 1; slot 0 of the record's voice notes is not read.
    t.voices.resize(kMaxVoices - 1);
    std::vector<bool> sang(kMaxVoices, false);
    for (const HopRecord& r : records_)
    {
        const double seconds = static_cast<double>(r.seconds);
        // The engine's last hops cover the silence after the input.
        if (seconds < 0.0 || seconds > endSeconds)
            continue;
        const bool voiced = r.voiced != 0;
        // Unvoiced hops keep note 0 but still carry the held pitch classes; voice points carry
        // none.
        t.sung.push_back({ seconds, voiced, voiced ? r.sungNote : 0.0f, r.heldPitchClasses });
        t.corrected.push_back({ seconds, voiced, voiced ? r.correctedNote : 0.0f, r.heldPitchClasses });
        for (int v = 1; v < kMaxVoices; ++v)
        {
            // A voice sings only on voiced hops where its note is not the no-pitch marker.
            const bool sings = voiced && r.voiceNotes[v] != kHopRecordNoPitch;
            sang[static_cast<size_t>(v)] = sang[static_cast<size_t>(v)] || sings;
            t.voices[static_cast<size_t>(v - 1)].push_back({ seconds, sings, sings ? r.voiceNotes[v] : 0.0f });
        }
    }
    // Voices that never sang are emptied, which hides their legend entry and curve.
    for (int v = 1; v < kMaxVoices; ++v)
        if (!sang[static_cast<size_t>(v)])
            t.voices[static_cast<size_t>(v - 1)].clear();
    return t;
}

float semitonesFromScale(float note, int key, int scale)
{
    // An out-of-range scale index is clamped to the first or last table entry.
    const ScaleDefinition& s = kScaleTable[std::clamp(scale, 0, kScaleCount - 1)];
    float best = 12.0f;
    for (int i = 0; i < s.length; ++i)
    {
        // Distance to the nearest octave of this scale note.
        const float d = note - (static_cast<float>(key) + s.offsets[i]);
        // Example: note 61.9 in key 0 against offset 2: d = 59.9, rounded 5 octaves, folded -0.1,
        // so 0.1 semitones. Folding keeps each distance within 6, below the starting 12.
        const float folded = d - 12.0f * std::round(d / 12.0f);
        best = std::min(best, std::fabs(folded));
    }
    return best;
}

float semitonesFromPitchClasses(float note, int pitchClasses)
{
    float best = 12.0f;
    // Only bits 0 to 11 are read; with none set the result stays 12.
    for (int pc = 0; pc < 12; ++pc)
        if ((pitchClasses & (1 << pc)) != 0)
        {
            const float d = note - static_cast<float>(pc);
            best = std::min(best, std::fabs(d - 12.0f * std::round(d / 12.0f)));
        }
    return best;
}

InTuneShare inTuneShare(const std::vector<PitchPoint>& track, int key, int scale,
                        const std::vector<KeyChange>& changes)
{
    InTuneShare share;
    size_t next = 0;
    for (const auto& p : track)
    {
        // Changes must be in time order, as the track is; a change at exactly a point's time
        // already applies to it.
        for (; next < changes.size() && changes[next].fromSeconds <= p.seconds; ++next)
        {
            key = changes[next].key;
            scale = changes[next].scale;
        }
        if (p.voiced)
        {
            ++share.voicedFrames;
            // Any voiced frame with held notes is a held frame, whether in tune or not.
            if (p.heldPitchClasses != 0)
                ++share.heldFrames;
            const float off = p.heldPitchClasses != 0 ? semitonesFromPitchClasses(p.note, p.heldPitchClasses)
                                                      : semitonesFromScale(p.note, key, scale);
            // The small margin lets a note exactly 10 cents off count despite float rounding.
            if (off <= kInTuneSemitones + 1e-6f)
                ++share.inTuneFrames;
        }
    }
    return share;
}

namespace
{
std::string keyText(int key, int scale)
{
    return std::string(keyName(key)) + " " + scaleShortName(scale);
}

// "C major, F# major from 2.00 s".
std::string keysInForce(int key, int scale, const std::vector<KeyChange>& changes)
{
    std::string text = keyText(key, scale);
    for (const KeyChange& change : changes)
    {
        char from[48];
        std::snprintf(from, sizeof from, " from %.2f s", change.fromSeconds);
        text += ", " + keyText(change.key, change.scale) + from;
    }
    return text;
}
} // namespace

std::string inTuneLine(const InTuneShare& input, const InTuneShare& output, int key, int scale,
                       const std::vector<KeyChange>& changes)
{
    // A share with no voiced frames says so instead of a percentage.
    auto part = [](const char* what, const InTuneShare& share) {
        if (share.voicedFrames == 0)
            return std::string(what) + " no voiced frames";
        char text[96];
        std::snprintf(text, sizeof text, "%s %.0f%% of %d voiced frames", what, share.percent(), share.voicedFrames);
        return std::string(text);
    };
    // In MIDI target mode the notes held count instead of the scale.
    const std::string held = input.heldFrames > 0 || output.heldFrames > 0 ? ", or of the held MIDI notes while held"
                                                                            : "";
    if (!changes.empty())
        return "in tune (within 10 cents of a note of the key in force: " + keysInForce(key, scale, changes) + held +
               "): " + part("input", input) + ", " + part("output", output);
    // "an A minor note", "an F major note", "a C major note".
    const std::string name = keyName(key);
    // Key names starting with A, E or F are spoken with a vowel sound and take "an".
    const bool vowelSound = name[0] == 'A' || name[0] == 'E' || name[0] == 'F';
    return std::string("in tune (within 10 cents of ") + (vowelSound ? "an " : "a ") + name + " " +
           scaleShortName(scale) + " note" + held + "): " +
           part("input", input) + ", " + part("output", output);
}

juce::Image drawPitchPlot(const std::vector<PitchPoint>& input, const std::vector<PitchPoint>& output,
                          const PlotInfo& info, const std::vector<std::vector<PitchPoint>>& voices)
{
    using namespace plotlayout;
    // Created cleared, then filled with the background.
    juce::Image image(juce::Image::ARGB, kWidth, kHeight, true);
    juce::Graphics g(image);

    const juce::Colour background(0xff11181c);
    const juce::Colour panel(0xff172227);
    const juce::Colour text(0xffe8eef0);
    const juce::Colour dimText(0xff9fb0b6);
    const juce::Colour inputColour(kInputColour);
    const juce::Colour outputColour(kOutputColour);
    g.fillAll(background);

    const juce::Rectangle<int> area = plotArea();
    g.setColour(panel);
    g.fillRect(area);

    // Title and the measure line.
    g.setColour(text);
    g.setFont(juce::Font(26.0f, juce::Font::bold));
    const juce::String title = juce::String::fromUTF8(info.fileName.c_str()) + "   |   " +
                               juce::String::fromUTF8(info.preset.c_str()) + "   |   key " +
                               juce::String::fromUTF8(keysInForce(info.key, info.scale, info.keyChanges).c_str());
    // The title stops 420 px before the right edge to leave room for the legend.
    g.drawText(title, kLeft, 14, kWidth - kLeft - 420, 32, juce::Justification::centredLeft, true);

    const InTuneShare inShare = inTuneShare(input, info.key, info.scale, info.keyChanges);
    const InTuneShare outShare = inTuneShare(output, info.key, info.scale, info.keyChanges);
    g.setFont(juce::Font(18.0f));
    g.setColour(dimText);
    const bool held = inShare.heldFrames > 0 || outShare.heldFrames > 0;
    juce::String measure = held ? "Within 10 cents of a scale or held MIDI note:  sung "
                                : "Within 10 cents of a scale note:  sung ";
    measure += inShare.voicedFrames > 0 ? percentText(inShare) : juce::String("-");
    measure += "   corrected ";
    measure += outShare.voicedFrames > 0 ? percentText(outShare) : juce::String("-");
    measure += "   (of voiced frames)";
    g.drawText(measure, kLeft, 52, kWidth - kLeft - 420, 26, juce::Justification::centredLeft, true);

    // Legend, top right.
    {
        // The legend column starts 380 px in from the right margin, at x 1196.
        const int x = kWidth - kRight - 380;
        g.setFont(juce::Font(19.0f));
        const struct
        {
            juce::Colour colour;
            const char* label;
            int y;
        } items[] = { { inputColour, "Input: sung pitch", 12 },
                      { outputColour, "Output: corrected pitch", 38 },
                      { juce::Colour(kVoiceColour), "Harmony voices' targets", 64 } };
        const bool anyVoice = std::any_of(voices.begin(), voices.end(), [](const auto& v) { return !v.empty(); });
        for (const auto& item : items)
        {
            // The voice entry, the one at y 64, is drawn only when some voice track has points.
            if (item.y == 64 && !anyVoice)
                continue;
            g.setColour(item.colour);
            g.fillRoundedRectangle(static_cast<float>(x), static_cast<float>(item.y + 10), 44.0f, 6.0f, 3.0f);
            g.setColour(text);
            g.drawText(item.label, x + 56, item.y, 320, 26, juce::Justification::centredLeft, false);
        }
    }

    const auto [lo, hi] = noteRange(input, output, voices);
    // Floored at one millisecond so xOf never divides by zero.
    const double seconds = std::max(info.seconds, 1e-3);
    // Note lo sits on the plot's bottom edge and hi on its top; with 55..67 on the 446 px plot a
    // semitone is about 37 px.
    auto yOf = [&](float note) {
        return static_cast<float>(area.getBottom()) - (note - lo) / (hi - lo) * static_cast<float>(area.getHeight());
    };
    auto xOf = [&](double t) {
        return static_cast<float>(area.getX()) + static_cast<float>(t / seconds) * static_cast<float>(area.getWidth());
    };

    // The scale's notes: faint lines, the key's own note a little stronger,
    // labelled with their names where there is room. After a key change the
    // lines of the new key run from the change on; the labels name the
    // first key's notes.
    std::vector<KeyChange> spans { KeyChange { 0.0, info.key, info.scale } };
    // The first span is the starting key from time 0; each change opens the next.
    spans.insert(spans.end(), info.keyChanges.begin(), info.keyChanges.end());
    // Pixels per semitone: decides whether tonics may be labelled closer together.
    const float spacing = static_cast<float>(area.getHeight()) / (hi - lo);
    g.setFont(juce::Font(15.0f));
    for (size_t k = 0; k < spans.size(); ++k)
    {
        const KeyChange& span = spans[k];
        const float x0 = std::max(xOf(span.fromSeconds), static_cast<float>(area.getX()));
        const float x1 = k + 1 < spans.size() ? std::min(xOf(spans[k + 1].fromSeconds), static_cast<float>(area.getRight()))
                                               : static_cast<float>(area.getRight());
        // A span that starts at or past the next change, or beyond the plot's right edge, draws
        // nothing.
        if (x1 <= x0)
            continue;
        const ScaleDefinition& scale = kScaleTable[std::clamp(span.scale, 0, kScaleCount - 1)];
        std::vector<float> lines;
        // Starting an octave below lo and running past hi reaches every scale note in range
        // whatever the key offset.
        for (int octave = static_cast<int>(std::floor(lo / 12.0f)) - 1; octave * 12 <= hi + 12; ++octave)
            for (int i = 0; i < scale.length; ++i)
            {
                const float note = static_cast<float>(octave * 12 + span.key) + scale.offsets[i];
                if (note >= lo && note <= hi)
                    lines.push_back(note);
            }
        // Ascending notes give descending y; lastLabelY starts far below so the lowest line is
        // always labelled.
        std::sort(lines.begin(), lines.end());
        float lastLabelY = 1e9f;
        for (const float note : lines)
        {
            const float y = yOf(note);
            const int midi = static_cast<int>(std::lround(note));
            // Tonic means the rounded note lands on the span's key pitch class.
            const bool tonic = ((midi - span.key) % 12 + 12) % 12 == 0;
            g.setColour(tonic ? juce::Colour(0x66d8e4e8) : juce::Colour(0x30d8e4e8));
            g.drawHorizontalLine(static_cast<int>(std::lround(y)), x0, x1);
            // Only the first span is labelled; a label needs 15 px from the last, or 10 px for a
            // tonic when semitones are at least 8 px apart.
            if (k == 0 && (lastLabelY - y >= 15.0f || (tonic && spacing >= 8.0f && lastLabelY - y >= 10.0f)))
            {
                g.setColour(tonic ? text : dimText);
                g.drawText(noteName(midi), area.getX() - 52, static_cast<int>(y) - 9, 44, 18,
                           juce::Justification::centredRight, false);
                lastLabelY = y;
            }
        }
    }

    // Time axis.
    const double step = tickStep(seconds, area.getWidth(), 90);
    g.setFont(juce::Font(15.0f));
    // The tiny margin lets a tick fall on the exact end despite rounding.
    for (int k = 0; k * step <= seconds + 1e-9; ++k)
    {
        const double t = k * step;
        const float x = xOf(t);
        g.setColour(juce::Colour(0x20d8e4e8));
        g.drawVerticalLine(static_cast<int>(std::lround(x)), static_cast<float>(area.getY()),
                           static_cast<float>(area.getBottom()));
        g.setColour(dimText);
        g.drawText(secondsLabel(t, step), static_cast<int>(x) - 40, area.getBottom() + 6, 80, 18,
                   juce::Justification::centred, false);
    }
    g.setColour(text);
    g.setFont(juce::Font(17.0f));
    g.drawText("Time (s)", area.getX(), kHeight - 28, area.getWidth(), 22, juce::Justification::centred, false);
    {
        // The vertical axis label, turned to run upwards.
        juce::Graphics::ScopedSaveState state(g);
        // Rotated a quarter turn backwards about x 16 at mid height; the 200 px text box is
        // centred on that point.
        g.addTransform(juce::AffineTransform::rotation(-juce::MathConstants<float>::halfPi, 16.0f,
                                                       static_cast<float>(area.getCentreY())));
        g.drawText("Note", 16 - 100, area.getCentreY() - 11, 200, 22, juce::Justification::centred, false);
    }

    // The curves, clipped to the plot: input first, the output over it.
    {
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(area);
        // The hop length comes from the first two input points; with fewer than two none is known
        // and no curve is joined.
        const double hopSeconds = input.size() > 1 ? input[1].seconds - input[0].seconds : 0.0;
        auto toScreen = [&](const PitchPoint& p) { return juce::Point<float>(xOf(p.seconds), yOf(p.note)); };
        // Voices go first so the input and output curves are drawn over them.
        for (const auto& voice : voices)
            drawCurve(g, voice, juce::Colour(kVoiceColour), 2.0f, toScreen, hopSeconds);
        drawCurve(g, input, inputColour, 3.0f, toScreen, hopSeconds);
        drawCurve(g, output, outputColour, 3.0f, toScreen, hopSeconds);
    }

    // Shown only when neither the input nor the output has a voiced frame.
    if (inShare.voicedFrames == 0 && outShare.voicedFrames == 0)
    {
        g.setColour(text);
        g.setFont(juce::Font(24.0f));
        g.drawText("No pitched voice found (unvoiced: whisper, noise or silence)", area,
                   juce::Justification::centred, false);
    }

    g.setColour(juce::Colour(0x50d8e4e8));
    g.drawRect(area, 1);
    return image;
}

bool encodePng(const juce::Image& image, juce::MemoryBlock& png)
{
    // The block is emptied and the stream writes into it from the start rather than appending.
    png.reset();
    juce::MemoryOutputStream stream(png, false);
    juce::PNGImageFormat format;
    const bool ok = format.writeImageToStream(image, stream);
    // Flushed before the size test so all written bytes are counted; an empty result counts as
    // failure.
    stream.flush();
    return ok && png.getSize() > 0;
}
