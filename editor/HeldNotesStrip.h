// A strip under the pitch knob showing the MIDI notes held now: an octave of
// keys with every held note's pitch class lit, and the held notes by name.
// It shows what the correction follows ("Target notes") or what the harmony
// voices sing ("Harmony"), and hides itself while MIDI Mode is off.
#pragma once

#include <bitset>
#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

class EngineHost;

class HeldNotesStrip : public juce::Component, private juce::Timer
{
public:
    /** What the strip shows: the MIDI mode (0 off) and the held note numbers. */
    struct Reading
    {
        int midiMode = 0;
        std::bitset<128> notes;
    };
    /** Reads the engine host's view; called on the message thread, never writes. */
    using Source = std::function<Reading()>;

    /** The engine host's MIDI mode and held notes; nothing while no engine exists. */
    static Source readingOf(EngineHost& host);

    /** Polls source about 15 times a second, from construction on. */
    explicit HeldNotesStrip(Source source);
    ~HeldNotesStrip() override;

    /** Reads the source once; shows, hides and repaints on a change. */
    void poll();
    /** The held notes by name, lowest first ("C4 E4 G4", middle C is C4), or "none". */
    static juce::String describe(const std::bitset<128>& notes);
    /** The reading shown now. */
    const Reading& shown() const noexcept { return reading; }

    void paint(juce::Graphics& g) override;

private:
    // Reads only while the page it sits on is on screen (the full editor's
    // strip waits while the simple page shows).
    void timerCallback() override;

    Source source;
    Reading reading;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HeldNotesStrip)
};
