// The picture of a correction: the lead's sung pitch and corrected pitch
// over time as the engine decided them hop by hop (its hop records), and the
// harmony voices' targets, drawn against the notes of the key's scale.
// PitchTracker follows the pitch of any signal with the engine's own
// analysis (the framer's DC blocker and pitch window, the voicing gate and
// the pitch detector), for measuring a rendered output.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <juce_graphics/juce_graphics.h>

#include "engine/core/HopRecordRing.h"

// One analysis hop: time of the middle of its pitch window, and its pitch.
struct PitchPoint
{
    double seconds;
    bool voiced;
    float note;  // MIDI note (69 = A4 = 440 Hz); meaningful only when voiced
    // Pitch classes held on the MIDI input in target mode at this time (bit
    // i: pitch class i): while any are held the note counts against them
    // instead of the scale.
    int heldPitchClasses = 0;
};

// Runs the engine's hop analysis over a mono signal at an engine rate, as
// the signal arrives: only the track is kept, not the audio.
class PitchTracker
{
public:
    explicit PitchTracker(int sampleRate);
    ~PitchTracker();
    PitchTracker(const PitchTracker&) = delete;
    PitchTracker& operator=(const PitchTracker&) = delete;

    void push(const float* samples, int count);
    // Ends the signal and returns its track; empty when the rate has no
    // engine configuration.
    std::vector<PitchPoint> finish();

private:
    void runHop();

    struct Chain;
    std::unique_ptr<Chain> chain_;
    std::vector<float> hop_;
    size_t filled_ = 0;
    int64_t hopsRun_ = 0;
    int64_t pushed_ = 0;
    std::vector<PitchPoint> track_;
};

// Collects an engine's hop records as a render runs (take after each block:
// the ring holds about a thousand hops) and turns them into the picture's
// tracks.
class HopTrack
{
public:
    // Starts at the records written from now on.
    explicit HopTrack(const HopRecordRing* ring);
    void take();

    struct Tracks
    {
        std::vector<PitchPoint> sung, corrected;
        // Each harmony voice's targets (voices 2 to 8; empty for a voice
        // that never sang).
        std::vector<std::vector<PitchPoint>> voices;
        uint64_t missed = 0;  // records the ring dropped before they were taken
    };
    // The tracks up to endSeconds (the input's length).
    Tracks finish(double endSeconds);

private:
    const HopRecordRing* ring_;
    uint64_t cursor_ = 0;
    uint64_t missed_ = 0;
    std::vector<HopRecord> portion_;
    std::vector<HopRecord> records_;
};

// The track of a whole signal at once.
std::vector<PitchPoint> trackPitch(const float* samples, int count, int sampleRate);

// Distance in semitones from note to the nearest note of scale (index into
// the scale table) in key (pitch class).
float semitonesFromScale(float note, int key, int scale);
// Distance in semitones from note to the nearest note of the pitch classes
// (bit i: pitch class i); 12 with none.
float semitonesFromPitchClasses(float note, int pitchClasses);

struct InTuneShare
{
    int voicedFrames = 0;
    int inTuneFrames = 0;  // within 10 cents of a scale note (or a held note)
    int heldFrames = 0;    // voiced frames measured against held MIDI notes
    double percent() const noexcept { return voicedFrames > 0 ? 100.0 * inTuneFrames / voicedFrames : 0.0; }
};

constexpr float kInTuneSemitones = 0.10f;  // 10 cents

// A key or scale change during the render (automation): from this time on
// the scale notes are those of key and scale.
struct KeyChange
{
    double fromSeconds;
    int key;
    int scale;
};

// Frames count against the key in force at their time: key and scale, then
// each change in time order from its time on; frames with held MIDI notes
// (target mode) count against those notes instead.
InTuneShare inTuneShare(const std::vector<PitchPoint>& track, int key, int scale,
                        const std::vector<KeyChange>& changes = {});

// The printed line: "in tune (within 10 cents of a C major note): input ...,
// output ...".
// With key changes: "in tune (within 10 cents of a note of the key in force:
// C major, F# major from 2.00 s): ...".
std::string inTuneLine(const InTuneShare& input, const InTuneShare& output, int key, int scale,
                       const std::vector<KeyChange>& changes = {});

struct PlotInfo
{
    std::string fileName;
    std::string preset;
    int key = 0;
    int scale = 0;
    std::vector<KeyChange> keyChanges;  // changes after the start, in time order
    double seconds = 0.0;  // length of the audio
};

// Size and layout of the picture, and the colours of the two curves (the
// tests look for these).
namespace plotlayout
{
constexpr int kWidth = 1600;
constexpr int kHeight = 600;
constexpr int kLeft = 84;     // note labels
constexpr int kRight = 24;
constexpr int kTop = 96;      // title, measure line, legend
constexpr int kBottom = 58;   // time labels and axis label
constexpr uint32_t kInputColour = 0xffff8a3d;   // orange
constexpr uint32_t kOutputColour = 0xff35d0f0;  // cyan
constexpr uint32_t kVoiceColour = 0xffb48cf0;   // harmony voices' targets: violet
inline juce::Rectangle<int> plotArea()
{
    return { kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom };
}
} // namespace plotlayout

// voices: the harmony voices' targets, drawn as thinner lines under the two
// curves.
juce::Image drawPitchPlot(const std::vector<PitchPoint>& input, const std::vector<PitchPoint>& output,
                          const PlotInfo& info, const std::vector<std::vector<PitchPoint>>& voices = {});

// The picture as PNG bytes; false when encoding fails.
bool encodePng(const juce::Image& image, juce::MemoryBlock& png);
