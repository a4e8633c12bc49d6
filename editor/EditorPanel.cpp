#include "editor/EditorPanel.h"

#include <cmath>

namespace editorparts
{
void makeRotary(juce::Slider& slider, bool valueBox)
{
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(valueBox ? juce::Slider::TextBoxBelow : juce::Slider::NoTextBox, false, 80, 20);
    slider.setRotaryParameters(1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi, false);
}

void setRange(juce::Slider& slider, double min, double max, double step, double initial, double skewMid)
{
    slider.setRange(min, max, step);
    if (skewMid > min && skewMid < max)
        slider.setSkewFactorFromMidPoint(skewMid);
    slider.setValue(initial, juce::dontSendNotification);
}

double gainToDb(double gain)
{
    return gain > 0.0 ? 20.0 * std::log10(gain) : -120.0;
}

double dbToGain(double db)
{
    return std::pow(10.0, db * 0.05);
}

void showItemIndex(juce::ComboBox& box, int index)
{
    if (index >= 0 && index < box.getNumItems())
        box.setSelectedItemIndex(index, juce::dontSendNotification);
    else
        box.setSelectedId(0, juce::dontSendNotification);
}
} // namespace editorparts

EditorPanel::EditorPanel(EngineHost& engineHost, const juce::String& title)
    : juce::GroupComponent(title, title), host(engineHost)
{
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
    label.attachToComponent(&slider, false);
    addAndMakeVisible(slider);
}

void EditorPanel::addLabel(juce::Label& label, const juce::String& name, const juce::String& text)
{
    label.setName(name);
    label.setText(text, juce::dontSendNotification);
    addAndMakeVisible(label);
}
