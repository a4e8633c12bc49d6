/*
 * Polls a reading source on a timer, only while its parent page is showing, and keeps the last
 * reading it saw. A poll that finds a different MIDI mode or note set stores it, shows the strip
 * for any non-zero mode, hides it for zero, and repaints. Painting puts a title on top when there
 * is room, the held notes by name along the bottom, and one octave of keys between them in which
 * every held note lights its pitch class.
 */
#include "editor/HeldNotesStrip.h"

#include "engine/tables/ScaleNames.h"
#include "plugin/EngineHost.h"

namespace
{
constexpr juce::uint32 kWhiteKey = 0xffd8e4ea;
constexpr juce::uint32 kBlackKey = 0xff1a2a2d;
constexpr juce::uint32 kLitKey = 0xff3ca2da;
constexpr juce::uint32 kLabelColour = 0xff3ca2da;
constexpr int kPollHz = 15;
// Below this height the strip leaves out its title, keeping keys and names.
constexpr int kTitledHeight = 60;

// Black keys of an octave by pitch class; white keys' order along the strip.
constexpr bool kIsBlack[12] = { false, true, false, true, false, false, true, false, true, false, true, false };
constexpr int kWhiteIndex[12] = { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6 };
} // namespace

HeldNotesStrip::HeldNotesStrip(Source readingSource) : source(std::move(readingSource))
{
    // Mouse clicks pass through the strip and its children to whatever lies beneath.
    setInterceptsMouseClicks(false, false);
    setVisible(false);
    // Hidden while MIDI Mode is off, so it keeps polling to learn when to show.
    startTimerHz(kPollHz);
}

HeldNotesStrip::~HeldNotesStrip()
{
    stopTimer();
}

HeldNotesStrip::Source HeldNotesStrip::readingOf(EngineHost& host)
{
    // The lambda holds the host by reference, so the host must outlive every copy of the source;
    // while the host is not ready it returns a default Reading (mode 0, no notes), which hides the
    // strip.
    return [&host] {
        Reading reading;
        if (host.isReady())
        {
            reading.midiMode = host.getMidiMode();
            reading.notes = host.heldNoteSet();
        }
        return reading;
    };
}

void HeldNotesStrip::timerCallback()
{
    if (const juce::Component* page = getParentComponent(); page != nullptr && page->isShowing())
        poll();
}

void HeldNotesStrip::poll()
{
    // An empty source reads as a default Reading, which hides the strip.
    const Reading now = source ? source() : Reading {};
    // An unchanged reading returns early, so the strip repaints only on a change, not on every
    // tick.
    if (now.midiMode == reading.midiMode && now.notes == reading.notes)
        return;
    reading = now;
    setVisible(reading.midiMode != 0);
    repaint();
}

juce::String HeldNotesStrip::describe(const std::bitset<128>& notes)
{
    juce::StringArray names;
    // Names run from note 0 upward; note 60 takes name index 60 % 12 = 0 and octave 60 / 12 - 1 =
    // 4, and note 0 gets octave -1.
    for (int note = 0; note < 128; ++note)
        if (notes.test(static_cast<size_t>(note)))
            names.add(juce::String(kKeyNames[note % 12]) + juce::String(note / 12 - 1));
    return names.isEmpty() ? juce::String("none") : names.joinIntoString(" ");
}

void HeldNotesStrip::paint(juce::Graphics& g)
{
    auto area = getLocalBounds().reduced(4);
    g.setColour(juce::Colour(kLabelColour));
    g.setFont(13.0f);
    // The title where the strip has room for it; the names always.
    if (area.getHeight() >= kTitledHeight)
        g.drawText("MIDI NOTES", area.removeFromTop(16), juce::Justification::centredLeft);
    const auto namesArea = area.removeFromBottom(16);
    g.drawText(describe(reading.notes), namesArea, juce::Justification::centredLeft, true);
    area.removeFromBottom(2);

    // Keys light by pitch class, so notes 48 and 60 held together light the same key.
    bool lit[12] = {};
    for (int note = 0; note < 128; ++note)
        if (reading.notes.test(static_cast<size_t>(note)))
            lit[note % 12] = true;

    const float keyWidth = static_cast<float>(area.getWidth()) / 7.0f;
    const auto keys = area.toFloat();
    for (int pc = 0; pc < 12; ++pc)
        if (!kIsBlack[pc])
        {
            const juce::Rectangle<float> key(keys.getX() + keyWidth * static_cast<float>(kWhiteIndex[pc]),
                                             keys.getY(), keyWidth - 1.0f, keys.getHeight());
            g.setColour(juce::Colour(lit[pc] ? kLitKey : kWhiteKey));
            g.fillRect(key);
        }
    for (int pc = 0; pc < 12; ++pc)
        if (kIsBlack[pc])
        {
            // Each black key is centred on the right edge of the white key kWhiteIndex gives it:
            // pitch class 6 has index 3, so it spans 3.7 to 4.3 key widths, 0.6 of the height;
            // black keys are drawn after the white ones so they lie on top.
            const float x = keys.getX() + keyWidth * static_cast<float>(kWhiteIndex[pc] + 1) - keyWidth * 0.3f;
            const juce::Rectangle<float> key(x, keys.getY(), keyWidth * 0.6f, keys.getHeight() * 0.6f);
            g.setColour(juce::Colour(lit[pc] ? kLitKey : kBlackKey));
            g.fillRect(key);
        }
}
