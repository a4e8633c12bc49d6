/*
 * Shared helpers for the full editor's panels. They style and range sliders, convert between
 * linear gain and decibels, and show combo box selections without notification. Overloads route
 * each record type to its matching host reader or writer. The file also holds the selection's
 * bounds checks and the base panel's chooser layout and knob setup. Each read is gated on the host
 * having an engine, and the delay and mastering overloads ignore their index.
 */
#include "editor/EditorPanel.h"

#include <cmath>

namespace editorparts
{
void makeRotary(juce::Slider& slider, bool valueBox)
{
    // Dragging either horizontally or vertically turns the knob.
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    // The value box is 80 by 20 and editable (read-only is false).
    slider.setTextBoxStyle(valueBox ? juce::Slider::TextBoxBelow : juce::Slider::NoTextBox, false, 80, 20);
    // The sweep runs from 1.2 pi to 2.8 pi, 1.6 pi or 288 degrees, with a gap at the bottom. The
    // false lets the knob jump rather than stop at its ends.
    slider.setRotaryParameters(1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi, false);
}

void setRange(juce::Slider& slider, double min, double max, double step, double initial, double skewMid)
{
    slider.setRange(min, max, step);
    // The skew is set after the range because it is computed from the current range. A midpoint
    // strictly inside the range skews the knob so that value sits at mid travel. For -32 .. 12
    // with skewMid 0, 0 dB moves from about 73% of travel (32/44) to the middle. A midpoint at or
    // outside an end leaves the knob linear.
    if (skewMid > min && skewMid < max)
        slider.setSkewFactorFromMidPoint(skewMid);
    // Set last, so the value is clamped into the new range.
    slider.setValue(initial, juce::dontSendNotification);
}

double gainToDb(double gain)
{
    // For example, a gain of 0.5 gives about -6.02 dB. Zero and negative gains, which have no
    // logarithm, show as the -120 dB floor.
    return gain > 0.0 ? 20.0 * std::log10(gain) : -120.0;
}

double dbToGain(double db)
{
    // 10^(dB/20): -6 dB gives about 0.501. The -120 dB floor maps back to 1e-6, not to 0.
    return std::pow(10.0, db * 0.05);
}

void showItemIndex(juce::ComboBox& box, int index)
{
    // Item indices are 0-based. Selecting id 0 deselects every item, leaving the box empty.
    if (index >= 0 && index < box.getNumItems())
        box.setSelectedItemIndex(index, juce::dontSendNotification);
    else
        box.setSelectedId(0, juce::dontSendNotification);
}

bool readRecord(EngineHost& host, int index, VoiceSettings& out)
{
    // isReady is checked first, so the host is never asked for a record without an engine.
    return host.isReady() && host.readVoiceSettings(index, out);
}

bool readRecord(EngineHost& host, int index, BusSettings& out)
{
    return host.isReady() && host.readBusSettings(index, out);
}

// The delay and the mastering records are single records, so the index is ignored.
bool readRecord(EngineHost& host, int, EngineHost::DelaySettings& out)
{
    return host.isReady() && host.readDelaySettings(out);
}

bool readRecord(EngineHost& host, int, EngineHost::MasteringRecords& out)
{
    return host.isReady() && host.readMasteringRecords(out);
}

// Writes are not gated on isReady. editRecord only reaches them after a successful read.
void writeRecord(EngineHost& host, int index, const VoiceSettings& record)
{
    host.setVoiceSettings(index, record);
}

void writeRecord(EngineHost& host, int index, const BusSettings& record)
{
    host.setBusSettings(index, record);
}

void writeRecord(EngineHost& host, int, const EngineHost::DelaySettings& record)
{
    host.setDelaySettings(record);
}

void writeRecord(EngineHost& host, int, const EngineHost::MasteringRecords& record)
{
    host.setMasteringRecords(record);
}
} // namespace editorparts

void EditorSelection::selectVoice(int index) noexcept
{
    // An out-of-range index keeps the previous voice rather than clamping.
    if (index >= 0 && index < kMaxVoices)
        voice_ = index;
}

void EditorSelection::selectBus(int index) noexcept
{
    // Any other value keeps the previous bus.
    if (index == 0 || index == 1)
        bus_ = index;
}

// The panel keeps references to the context's host and selection, so the context must outlive
// every panel built on it.
EditorPanel::EditorPanel(EditorContext& context, const juce::String& title)
    : juce::GroupComponent(title, title), host(context.host), selection(context.selection)
{
}

void EditorPanel::layOutChooser(const ChooserRows& rows, juce::Label* label, int labelWidth, juce::Component& box,
                                int boxWidth, juce::Component* button)
{
    // Every part starts at x 5 and is 30 high; the button is 100 wide.
    constexpr int kLeft = 5, kRowHeight = 30;
    if (label != nullptr)
        label->setBounds(kLeft, rows.labelY, labelWidth, kRowHeight);
    box.setBounds(kLeft, rows.boxY, boxWidth, kRowHeight);
    if (button != nullptr)
        button->setBounds(kLeft, rows.buttonY, 100, kRowHeight);
}

void EditorPanel::addKnob(juce::Slider& slider, juce::Label& label, const juce::String& labelName,
                          const juce::String& text, double min, double max, double step, double initial,
                          double skewMid)
{
    editorparts::makeRotary(slider);
    editorparts::setRange(slider, min, max, step, initial, skewMid);
    slider.setName(text);
    label.setName(labelName);
    label.setText(text, juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centred);
    // false places the label above the slider rather than to its left, and the label follows the
    // slider when it moves.
    label.attachToComponent(&slider, false);
    // The range and initial value were set without notification beforehand, so building a knob
    // queues no edit.
    addAndMakeVisible(slider);
}

void EditorPanel::addLabel(juce::Label& label, const juce::String& name, const juce::String& text)
{
    label.setName(name);
    label.setText(text, juce::dontSendNotification);
    addAndMakeVisible(label);
}
