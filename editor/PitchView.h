// The voice as the engine hears and corrects it: a scrolling graph of the
// last few seconds of sung pitch (orange) and corrected pitch (cyan), and the
// harmony voices' targets (thin violet lines), over
// lanes for the notes of the key and scale in force, a tuner (the note the
// voice is pulled to, how many cents the singing is off it, how far the
// correction pulls) and input and output level meters with peak hold.
//
// It reads the engine host's hop records (one per hop, written by the audio
// thread) and its output peak about 30 times a second while it is on screen,
// and writes nothing to the engine. Everything it keeps is allocated when it
// is built.
#pragma once

#include <bitset>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/core/HopRecordRing.h"

class EngineHost;

class PitchView : public juce::Component, private juce::Timer
{
public:
    /** Colours of the two curves, as in the renderer's picture. */
    static constexpr juce::uint32 kSungColour = 0xffff8a3d;
    static constexpr juce::uint32 kCorrectedColour = 0xff35d0f0;
    static constexpr juce::uint32 kBackground = 0xff11181c;
    /** Fill of the graph, the tuner and the meters. */
    static constexpr juce::uint32 kPanelColour = 0xff172227;
    /** Seconds of history the graph shows. */
    static constexpr double kShownSeconds = 4.0;

    /** Where the parts go for the view's size; never negative. */
    struct Layout
    {
        juce::Rectangle<int> graph, tuner, meters;
    };
    static Layout computeLayout(int width, int height);

    explicit PitchView(EngineHost& host);
    ~PitchView() override;

    /** Takes the records and the output peak that arrived since the last call, and repaints when something moved. */
    void poll();
    /** Forgets the history (the meters fall from where they are). */
    void clear();

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Readings, for the tests.
    /** The graph's vertical position of a note (MIDI, fractional), in the view's coordinates. */
    float yOfNote(float note) const noexcept;
    /** The graph's horizontal position of a record's time, in the view's coordinates. */
    float xOfSeconds(double seconds) const noexcept;
    /** The newest record taken, or null before any. */
    const HopRecord* latest() const noexcept;
    /** What the tuner shows: the note the voice is pulled to, how far the singing is off it and how far the
        correction pulls, in cents, averaged over the last tenth of a second on that note. */
    struct Tuner
    {
        bool sounding = false;
        int note = 0;
        float centsOff = 0.0f;
        float pullCents = 0.0f;
    };
    Tuner tuner() const noexcept;
    /** The notes the lanes show for key and scale between lo and hi (inclusive), lowest first. */
    static std::vector<float> laneNotes(int key, int scale, float lo, float hi);
    /** Meter levels shown now, dBFS: input and output, and their held peaks. */
    float inputLevelDb() const noexcept { return inLevel; }
    float outputLevelDb() const noexcept { return outLevel; }
    float inputPeakDb() const noexcept { return inPeak; }
    float outputPeakDb() const noexcept { return outPeak; }
    const Layout& getLayout() const noexcept { return layout; }

private:
    void timerCallback() override;
    void followRange();
    void paintGraph(juce::Graphics& g);
    void paintTuner(juce::Graphics& g);
    void paintMeters(juce::Graphics& g);
    const HopRecord& at(int age) const noexcept;  // 0: newest

    EngineHost& host;
    uint64_t cursor = 0;
    std::vector<HopRecord> incoming;  // one read's worth
    std::vector<HopRecord> history;   // ring of the shown seconds
    int newest = -1;                  // index in history of the newest record
    int held = 0;                     // records held in history
    float lowNote = 48.0f, highNote = 72.0f;  // the graph's range
    float inLevel = -120.0f, outLevel = -120.0f, inPeak = -120.0f, outPeak = -120.0f;
    double inPeakAge = 0.0, outPeakAge = 0.0;  // seconds each peak has been held
    int midiMode = 0;
    std::bitset<128> heldNotes;
    juce::Path path;  // reused by every curve
    Layout layout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PitchView)
};
