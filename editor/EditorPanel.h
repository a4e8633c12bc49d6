// What the full editor's panels share: a titled group with labelled knobs,
// and the edit path through the engine host. An edit reads a copy of the
// record from the host's view, changes it and hands it back; the audio
// thread copies it in at its next block. Refreshes only show: they set
// controls without notification and write nothing.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/EngineHost.h"

namespace editorparts
{
/** Rotary with the value box below, turning from 1.2 pi to 2.8 pi without stopping at the ends. */
void makeRotary(juce::Slider& slider, bool valueBox = true);
/** Range, step and skew (skewMid <= min: linear); the initial value is set without notification. */
void setRange(juce::Slider& slider, double min, double max, double step, double initial, double skewMid = 0.0);
/** 20 log10(gain), with -120 dB for a gain of 0 or less. */
double gainToDb(double gain);
double dbToGain(double db);
/** Selects the item with this 0-based index without notification; an index outside the box clears it. */
void showItemIndex(juce::ComboBox& box, int index);
} // namespace editorparts

class EditorPanel : public juce::GroupComponent
{
public:
    EditorPanel(EngineHost& host, const juce::String& title);

    /** Shows the engine's values; writes nothing. */
    virtual void refresh() = 0;

protected:
    /** A rotary knob with its label attached above it. */
    void addKnob(juce::Slider& slider, juce::Label& label, const juce::String& labelName, const juce::String& text,
                 double min, double max, double step, double initial, double skewMid = 0.0);
    void addLabel(juce::Label& label, const juce::String& name, const juce::String& text);

    /** Runs edit on a copy of the selected voice's record and queues it; nothing without an engine. */
    template <typename Edit>
    void editVoice(Edit edit)
    {
        VoiceSettings voice {};
        const int index = host.getSelectedVoice();
        if (!host.isReady() || !host.readVoiceSettings(index, voice))
            return;
        edit(voice);
        host.setVoiceSettings(index, voice);
    }
    /** The same for the selected bus. */
    template <typename Edit>
    void editBus(Edit edit)
    {
        BusSettings bus {};
        const int index = host.getSelectedBus();
        if (!host.isReady() || !host.readBusSettings(index, bus))
            return;
        edit(bus);
        host.setBusSettings(index, bus);
    }
    /** Copies of the selected voice's and bus's records; false without an engine. */
    bool selectedVoice(VoiceSettings& out)
    {
        return host.isReady() && host.readVoiceSettings(host.getSelectedVoice(), out);
    }
    bool selectedBus(BusSettings& out)
    {
        return host.isReady() && host.readBusSettings(host.getSelectedBus(), out);
    }

    EngineHost& host;
};
