#include "editor/VoicePanels.h"

#include <cmath>
#include <cstdio>

using editorparts::makeRotary;
using editorparts::setRange;
using editorparts::showItemIndex;

// ---- VerticalSliderArray -------------------------------------------------

VerticalSliderArray::VerticalSliderArray(EngineHost& engineHost, int count, Mode arrayMode)
    : host(engineHost), mode(arrayMode)
{
    for (int k = 0; k < count; ++k)
    {
        auto slider = std::make_unique<juce::Slider>();
        auto label = std::make_unique<juce::Label>();
        if (mode == panPattern)
        {
            makeRotary(*slider);
            setRange(*slider, 0.0, 1.0, 0.01, 0.5);
        }
        else
        {
            slider->setSliderStyle(juce::Slider::LinearVertical);
            slider->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 50, 20);
            setRange(*slider, -36.0, 16.0, 1.0, 0.0);
        }
        const juce::String text = mode == harmonicEq ? juce::String(k + 1) : bandLabel(k);
        slider->setName(text);
        label->setText(text, juce::dontSendNotification);
        label->setJustificationType(juce::Justification::centred);
        label->setFont(juce::Font(12.0f));
        label->attachToComponent(slider.get(), false);
        slider->addListener(this);
        addAndMakeVisible(*slider);
        sliders.push_back(std::move(slider));
        labels.push_back(std::move(label));
    }
}

juce::String VerticalSliderArray::bandLabel(int k)
{
    const double hz = 700.0 * std::pow(10.0, k / 40.0) - 700.0;
    return juce::String(static_cast<int>(hz)) + " hz";
}

void VerticalSliderArray::resized()
{
    for (size_t k = 0; k < sliders.size(); ++k)
        sliders[k]->setBounds(5 + 60 * static_cast<int>(k), 35, 60, 100);
}

float* VerticalSliderArray::field(VoiceSettings& voice) const
{
    switch (mode)
    {
    case harmonicEq:
        return voice.harmonicEq;
    case spectralEq:
        return voice.eq;
    case panPattern:
        return voice.panData;
    }
    return nullptr;
}

void VerticalSliderArray::refresh()
{
    VoiceSettings voice {};
    if (!host.isReady() || !host.readVoiceSettings(host.getSelectedVoice(), voice))
        return;
    const float* values = field(voice);
    for (size_t k = 0; k < sliders.size(); ++k)
        sliders[k]->setValue(values[k], juce::dontSendNotification);
}

void VerticalSliderArray::sliderValueChanged(juce::Slider* changed)
{
    for (size_t k = 0; k < sliders.size(); ++k)
    {
        if (sliders[k].get() != changed)
            continue;
        VoiceSettings voice {};
        const int index = host.getSelectedVoice();
        if (!host.isReady() || !host.readVoiceSettings(index, voice))
            return;
        field(voice)[k] = static_cast<float>(changed->getValue());
        host.setVoiceSettings(index, voice);
        return;
    }
}

// ---- TextBoxArray --------------------------------------------------------

class TextBoxArray::HarmonicRetuneEditorListener : public juce::TextEditor::Listener
{
public:
    HarmonicRetuneEditorListener(TextBoxArray& owner, int row) : array(owner), k(row) {}
    void textEditorTextChanged(juce::TextEditor&) override { array.rowEdited(k); }

private:
    TextBoxArray& array;
    int k;
};

TextBoxArray::TextBoxArray(EngineHost& engineHost) : host(engineHost)
{
    for (int k = 0; k < kRows; ++k)
    {
        auto label = std::make_unique<juce::Label>(juce::String(k + 1), juce::String(k + 1));
        auto box = std::make_unique<juce::TextEditor>("ratio " + juce::String(k + 1));
        box->setMultiLine(false);
        box->setInputRestrictions(5, ".0123456789");
        // The first text is set before the listener exists: building writes nothing.
        box->setText(juce::String(k + 1) + ".0", false);
        listeners.push_back(std::make_unique<HarmonicRetuneEditorListener>(*this, k));
        box->addListener(listeners.back().get());
        addAndMakeVisible(*label);
        addAndMakeVisible(*box);
        labels.push_back(std::move(label));
        boxes.push_back(std::move(box));
    }
}

TextBoxArray::~TextBoxArray()
{
    for (size_t k = 0; k < boxes.size(); ++k)
        boxes[k]->removeListener(listeners[k].get());
}

void TextBoxArray::resized()
{
    for (int k = 0; k < kRows; ++k)
    {
        labels[static_cast<size_t>(k)]->setBounds(5, 40 * k, 40, 30);
        boxes[static_cast<size_t>(k)]->setBounds(55, 40 * k, 60, 30);
    }
}

void TextBoxArray::refresh()
{
    VoiceSettings voice {};
    if (!host.isReady() || !host.readVoiceSettings(host.getSelectedVoice(), voice))
        return;
    const int count = juce::jlimit(0, kRows, static_cast<int>(voice.numHarmRatios));
    for (int k = 0; k < kRows; ++k)
    {
        juce::String text;
        if (k < count)
        {
            char printed[64];
            std::snprintf(printed, sizeof(printed), "%f", static_cast<double>(voice.harmRatios[k]));
            text = juce::String(printed).substring(0, 5);
        }
        else
            text = juce::String(k + 1);
        boxes[static_cast<size_t>(k)]->setText(text, false);
    }
}

void TextBoxArray::rowEdited(int k)
{
    if (k < 0 || k >= kRows)
        return;
    VoiceSettings voice {};
    const int index = host.getSelectedVoice();
    if (!host.isReady() || !host.readVoiceSettings(index, voice))
        return;
    voice.harmRatios[k] = boxes[static_cast<size_t>(k)]->getText().getFloatValue();
    if (voice.numHarmRatios < k + 1)
        voice.numHarmRatios = k + 1;
    host.setVoiceSettings(index, voice);
}

// ---- ToggleArray ---------------------------------------------------------

ToggleArray::ToggleArray(EngineHost& engineHost) : host(engineHost)
{
    for (int k = 0; k < kSteps; ++k)
    {
        auto label = std::make_unique<juce::Label>(juce::String(k + 1), juce::String(k + 1));
        label->setJustificationType(juce::Justification::centred);
        auto button = std::make_unique<juce::ToggleButton>();
        button->setName("step " + juce::String(k + 1));
        button->onClick = [this, k] {
            BusSettings bus {};
            const int index = host.getSelectedBus();
            if (!host.isReady() || !host.readBusSettings(index, bus))
                return;
            bus.gateSequencer[k] = buttons[static_cast<size_t>(k)]->getToggleState() ? 1 : 0;
            host.setBusSettings(index, bus);
        };
        addAndMakeVisible(*label);
        addAndMakeVisible(*button);
        labels.push_back(std::move(label));
        buttons.push_back(std::move(button));
    }
}

void ToggleArray::resized()
{
    for (int k = 0; k < kSteps; ++k)
    {
        // 20 high, so that the number ends where its toggle begins.
        labels[static_cast<size_t>(k)]->setBounds(5 + 35 * k, 25, 35, 20);
        buttons[static_cast<size_t>(k)]->setBounds(5 + 35 * k, 45, 35, 45);
    }
}

void ToggleArray::refresh()
{
    BusSettings bus {};
    if (!host.isReady() || !host.readBusSettings(host.getSelectedBus(), bus))
        return;
    for (int k = 0; k < kSteps; ++k)
        buttons[static_cast<size_t>(k)]->setToggleState(bus.gateSequencer[k] == 1, juce::dontSendNotification);
}

// ---- PitchCorrectionParams ----------------------------------------------

PitchCorrectionParams::PitchCorrectionParams(EngineHost& h) : EditorPanel(h, "Pitch Correction")
{
    addKnob(strength, strengthLabel, "clamp_factor", "Strength", 0.0, 1.0, 0.01, 0.8);
    addKnob(speed, speedLabel, "pd_speed", "Speed", 0.0, 1.0, 0.01, 0.5);
    strength.addListener(this);
    speed.addListener(this);
}

void PitchCorrectionParams::resized()
{
    strength.setBounds(5, 35, 100, 100);
    speed.setBounds(110, 35, 100, 100);
}

void PitchCorrectionParams::refresh()
{
    VoiceSettings voice {};
    if (!selectedVoice(voice))
        return;
    strength.setValue(voice.effectiveStrength, juce::dontSendNotification);
    speed.setValue(1.0 - voice.correctionTime * 0.125, juce::dontSendNotification);
}

void PitchCorrectionParams::sliderValueChanged(juce::Slider* slider)
{
    const float value = static_cast<float>(slider->getValue());
    if (slider == &strength)
        editVoice([&](VoiceSettings& v) { v.effectiveStrength = value; });
    else if (slider == &speed)
        editVoice([&](VoiceSettings& v) { v.correctionTime = (1.0f - value) * 8.0f; });
}

// ---- VoiceLevelParams ----------------------------------------------------

VoiceLevelParams::VoiceLevelParams(EngineHost& h) : EditorPanel(h, "Voice Levels")
{
    addKnob(overall, overallLabel, "voice_level", "Overall gain", -90.0, 12.0, 1.0, 0.0, -6.0);
    addKnob(unvoiced, unvoicedLabel, "unvoiced_level", "Unvoiced gain", -90.0, 12.0, 1.0, 0.0, -6.0);
    addKnob(sibilance, sibilanceLabel, "hi_freq", "Sibilance gain", -90.0, 12.0, 1.0, 0.0, -6.0);
    overall.addListener(this);
    unvoiced.addListener(this);
    sibilance.addListener(this);
}

void VoiceLevelParams::resized()
{
    overall.setBounds(5, 35, 100, 100);
    unvoiced.setBounds(110, 35, 100, 100);
    sibilance.setBounds(215, 35, 100, 100);
}

void VoiceLevelParams::refresh()
{
    VoiceSettings voice {};
    if (!selectedVoice(voice))
        return;
    overall.setValue(voice.voiceAdjustmentDb, juce::dontSendNotification);
    unvoiced.setValue(voice.unvoicedGainDb, juce::dontSendNotification);
    sibilance.setValue(voice.hiPassNoiseGainDb, juce::dontSendNotification);
    sibilance.setVisible(voice.synthesisType != 2);
}

void VoiceLevelParams::sliderValueChanged(juce::Slider* slider)
{
    const float value = static_cast<float>(slider->getValue());
    editVoice([&](VoiceSettings& v) {
        if (slider == &overall)
            v.voiceAdjustmentDb = value;
        else if (slider == &unvoiced)
            v.unvoicedGainDb = value;
        else if (slider == &sibilance)
            v.hiPassNoiseGainDb = value;
        if (slider != &overall)
            v.skipNoise = (v.unvoicedGainDb < -89.0f || v.hiPassNoiseGainDb < -89.0f) ? 1 : 0;
    });
}

// ---- VibratoParams -------------------------------------------------------

VibratoParams::VibratoParams(EngineHost& h) : EditorPanel(h, "Vibrato")
{
    addAndMakeVisible(resetOnNote);
    resetOnNote.onClick = [this] { toggled(); };
    addKnob(frequency, frequencyLabel, "vibrato_freq", "Frequency", 0.0, 12.0, 0.01, 0.0, 2.0);
    addKnob(amplitude, amplitudeLabel, "vibrato_amp", "Amp. semitones", 0.0, 3.0, 0.02, 0.0);
    addKnob(attack, attackLabel, "vibrato_speed", "Attack sec.", 0.0, 4.0, 0.1, 0.5);
    frequency.addListener(this);
    amplitude.addListener(this);
    attack.addListener(this);
}

void VibratoParams::resized()
{
    resetOnNote.setBounds(5, 35, 100, 80);
    frequency.setBounds(110, 35, 100, 100);
    amplitude.setBounds(215, 35, 100, 100);
    attack.setBounds(320, 35, 100, 100);
}

void VibratoParams::refresh()
{
    VoiceSettings voice {};
    if (!selectedVoice(voice))
        return;
    resetOnNote.setToggleState(voice.vibratoStrategy == 1, juce::dontSendNotification);
    frequency.setValue(voice.vibratoFrequency, juce::dontSendNotification);
    amplitude.setValue(voice.vibratoAmplitude, juce::dontSendNotification);
    attack.setValue(voice.vibratoAttackSec, juce::dontSendNotification);
}

void VibratoParams::toggled()
{
    const bool on = resetOnNote.getToggleState();
    editVoice([&](VoiceSettings& v) { v.vibratoStrategy = on ? 1 : 2; });
}

void VibratoParams::sliderValueChanged(juce::Slider* slider)
{
    const float value = static_cast<float>(slider->getValue());
    const bool on = resetOnNote.getToggleState();
    editVoice([&](VoiceSettings& v) {
        if (slider == &frequency)
        {
            v.vibratoFrequency = value;
            v.vibratoStrategy = value == 0.0f ? 0 : (on ? 1 : 2);
        }
        else if (slider == &amplitude)
            v.vibratoAmplitude = value;
        else if (slider == &attack)
            v.vibratoAttackSec = value;
    });
}

// ---- HarmonicEQ ----------------------------------------------------------

HarmonicEQ::HarmonicEQ(EngineHost& h)
    : EditorPanel(h, "Harmonic EQ"), bands(h, kHarmonicEqPoints, VerticalSliderArray::harmonicEq)
{
    addAndMakeVisible(reset);
    bands.setBounds(0, 0, 1930, 160);
    viewport.setViewedComponent(&bands, false);
    addAndMakeVisible(viewport);
    reset.onClick = [this] {
        editVoice([](VoiceSettings& v) { std::fill(std::begin(v.harmonicEq), std::end(v.harmonicEq), 0.0f); });
        bands.refresh();
    };
}

void HarmonicEQ::resized()
{
    reset.setBounds(5, 20, 100, 30);
    viewport.setBounds(105, 0, 885, 160);
}

void HarmonicEQ::refresh()
{
    bands.refresh();
}

// ---- SpectralEQ ----------------------------------------------------------

SpectralEQ::SpectralEQ(EngineHost& h)
    : EditorPanel(h, "Spectral EQ"), bands(h, kEqPoints, VerticalSliderArray::spectralEq)
{
    addLabel(typeLabel, "eq_lfo_type_label", "EQ Motion");
    type.addItemList({ "None", "LFO Sine", "Always up", "Always down" }, 1);
    type.setSelectedItemIndex(0, juce::dontSendNotification);
    type.onChange = [this] {
        const int index = type.getSelectedItemIndex();
        if (index < 0)
            return;
        editVoice([&](VoiceSettings& v) { v.spectralEqType = index; });
        shownType = index;
        resized();
    };
    addAndMakeVisible(type);
    addKnob(speed, speedLabel, "eq_lfo_freq_label", "LFO Freq", 0.0, 30.0, 0.01, 0.0);
    addKnob(amount, amountLabel, "eq_lfo_amount", "LFO Amount", 0.0, 30.0, 0.01, 0.0);
    speed.addListener(this);
    amount.addListener(this);
    addAndMakeVisible(reset);
    reset.onClick = [this] {
        editVoice([](VoiceSettings& v) { std::fill(std::begin(v.eq), std::end(v.eq), 0.0f); });
        bands.refresh();
    };
    viewport.setViewedComponent(&bands, false);
    addAndMakeVisible(viewport);
}

void SpectralEQ::resized()
{
    typeLabel.setBounds(5, 10, 100, 30);
    type.setBounds(5, 40, 150, 30);
    reset.setBounds(5, 75, 100, 30);
    int x0 = 160;
    speed.setVisible(shownType == 1 || shownType == 2 || shownType == 3);
    amount.setVisible(shownType == 1);
    if (shownType == 1)
    {
        speedLabel.setText("LFO Freq", juce::dontSendNotification);
        speed.setBounds(160, 35, 100, 100);
        amount.setBounds(265, 35, 100, 100);
        x0 = 370;
    }
    else if (shownType == 2 || shownType == 3)
    {
        speedLabel.setText("Speed", juce::dontSendNotification);
        speed.setBounds(160, 35, 100, 100);
        x0 = 265;
    }
    bands.setBounds(0, 0, 3610, getHeight());
    viewport.setBounds(x0, 0, juce::jmax(0, getWidth() - x0 - 10), getHeight());
}

void SpectralEQ::refresh()
{
    VoiceSettings voice {};
    if (!selectedVoice(voice))
        return;
    shownType = voice.spectralEqType;
    showItemIndex(type, voice.spectralEqType);
    speed.setValue(voice.eqSpeed, juce::dontSendNotification);
    amount.setValue(voice.eqAmount, juce::dontSendNotification);
    bands.refresh();
    resized();
}

void SpectralEQ::sliderValueChanged(juce::Slider* slider)
{
    const float value = static_cast<float>(slider->getValue());
    editVoice([&](VoiceSettings& v) { (slider == &speed ? v.eqSpeed : v.eqAmount) = value; });
}

// ---- Panning -------------------------------------------------------------

Panning::Panning(EngineHost& h) : EditorPanel(h, "Panning"), pattern(h, kPanPoints, VerticalSliderArray::panPattern)
{
    addLabel(typeLabel, "pan_type_label", "Panning Type");
    fillTypes(false);
    type.onChange = [this] {
        const int index = type.getSelectedItemIndex();
        if (index < 0)
            return;
        editVoice([&](VoiceSettings& v) { v.panningType = index; });
        shownType = index;
        resized();
    };
    addAndMakeVisible(type);
    addAndMakeVisible(reset);
    reset.onClick = [this] {
        editVoice([](VoiceSettings& v) { std::fill(std::begin(v.panData), std::end(v.panData), 0.5f); });
        refresh();
    };
    addKnob(leftRight, leftRightLabel, "simple_pan_label", "Left/Right", 0.0, 1.0, 0.01, 0.5);
    addKnob(lfoFreq, lfoFreqLabel, "LFO Freq", "LFO Freq", 0.0, 30.0, 0.01, 0.0);
    addKnob(lfoAmount, lfoAmountLabel, "LFO Amount", "LFO Amount", 0.0, 30.0, 0.01, 0.0);
    leftRight.addListener(this);
    lfoFreq.addListener(this);
    lfoAmount.addListener(this);
    viewport.setViewedComponent(&pattern, false);
    addAndMakeVisible(viewport);
}

void Panning::fillTypes(bool allTypes)
{
    type.clear(juce::dontSendNotification);
    type.addItem("Regular pan", 1);
    if (allTypes)
        type.addItemList({ "Static spectral pan", "Spectral offset up", "Spectral offset down", "Spectral offset LFO" },
                         2);
}

void Panning::resized()
{
    typeLabel.setBounds(5, 10, 100, 30);
    type.setBounds(5, 40, 150, 30);
    reset.setBounds(5, 75, 100, 30);
    int x0 = 160;
    switch (shownType)
    {
    case 0:
        leftRight.setVisible(true);
        lfoFreq.setVisible(false);
        lfoAmount.setVisible(false);
        leftRight.setBounds(160, 35, 100, 100);
        viewport.setVisible(false);
        x0 = 260;
        break;
    case 1:
        leftRight.setVisible(false);
        lfoFreq.setVisible(false);
        lfoAmount.setVisible(false);
        viewport.setVisible(true);
        break;
    case 2:
    case 3:
        leftRight.setVisible(false);
        lfoFreq.setVisible(true);
        lfoAmount.setVisible(false);
        lfoFreqLabel.setText("Speed", juce::dontSendNotification);
        lfoFreq.setBounds(160, 35, 100, 100);
        viewport.setVisible(true);
        x0 = 260;
        break;
    case 4:
        leftRight.setVisible(false);
        lfoFreq.setVisible(true);
        lfoAmount.setVisible(true);
        lfoFreqLabel.setText("LFO Offset Freq", juce::dontSendNotification);
        lfoFreq.setBounds(160, 35, 100, 100);
        lfoAmount.setBounds(260, 35, 100, 100);
        viewport.setVisible(true);
        x0 = 360;
        break;
    default:
        break;
    }
    pattern.setBounds(0, 0, 3610, getHeight());
    viewport.setBounds(x0, 0, juce::jmax(0, getWidth() - x0 - 10), getHeight());
}

void Panning::refresh()
{
    VoiceSettings voice {};
    const bool ready = selectedVoice(voice);
    fillTypes(ready && voice.synthesisType != 2);
    if (!ready)
        return;
    shownType = voice.panningType;
    showItemIndex(type, voice.panningType);
    resized();
    pattern.refresh();
    leftRight.setValue(voice.panData[0], juce::dontSendNotification);
    lfoFreq.setValue(voice.panLfoSpeed, juce::dontSendNotification);
    lfoAmount.setValue(voice.panLfoAmount, juce::dontSendNotification);
}

void Panning::sliderValueChanged(juce::Slider* slider)
{
    const float value = static_cast<float>(slider->getValue());
    editVoice([&](VoiceSettings& v) {
        if (slider == &leftRight)
            v.panData[0] = value;
        else if (slider == &lfoFreq)
            v.panLfoSpeed = value;
        else if (slider == &lfoAmount)
            v.panLfoAmount = value;
    });
}

// ---- FormantProcessing ---------------------------------------------------

FormantProcessing::FormantProcessing(EngineHost& h) : EditorPanel(h, "Formant Processing")
{
    addKnob(ratio, ratioLabel, "Formant shift", "Ratio", 0.5, 2.0, 0.01, 1.0, 1.0);
    ratio.addListener(this);
}

void FormantProcessing::resized()
{
    ratio.setBounds(35, 35, 100, 100);
}

void FormantProcessing::refresh()
{
    VoiceSettings voice {};
    if (selectedVoice(voice))
        ratio.setValue(voice.formantMul, juce::dontSendNotification);
}

void FormantProcessing::sliderValueChanged(juce::Slider*)
{
    const float value = static_cast<float>(ratio.getValue());
    editVoice([&](VoiceSettings& v) {
        v.formantMul = value;
        v.formantStrategy = value == 1.0f ? 0 : 1;
    });
}

// ---- HarmonicRetuning ----------------------------------------------------

HarmonicRetuning::HarmonicRetuning(EngineHost& h) : EditorPanel(h, "Harmonic Retuning"), ratios(h)
{
    addLabel(typeLabel, "harmonic_tuning", "Retuning preset");
    type.addItemList({ "Normal", "Exponential stretch", "Manual edit" }, 1);
    type.setSelectedItemIndex(0, juce::dontSendNotification);
    type.onChange = [this] {
        const int index = type.getSelectedItemIndex();
        if (index < 0)
            return;
        editVoice([&](VoiceSettings& v) { v.frequencyStrategy = index; });
        shownStrategy = index;
        ratios.refresh();
        resized();
    };
    addAndMakeVisible(type);
    addKnob(stretch, stretchLabel, "stretch_label", "Stretch ratio", 0.8, 1.2, 0.005, 1.0);
    stretch.addListener(this);
    ratios.setSize(150, TextBoxArray::kRows * 40);
    viewport.setViewedComponent(&ratios, false);
    addAndMakeVisible(viewport);
}

void HarmonicRetuning::resized()
{
    typeLabel.setBounds(5, 10, 150, 30);
    type.setBounds(5, 40, 150, 30);
    stretch.setBounds(35, 105, 100, 100);
    stretch.setVisible(shownStrategy == 1);
    ratios.setBounds(0, 0, juce::jmax(0, getWidth() - viewport.getScrollBarThickness() - 4), 1280);
    viewport.setBounds(0, 80, getWidth(), juce::jmax(0, getHeight() - 85));
    viewport.setVisible(shownStrategy == 2);
}

void HarmonicRetuning::refresh()
{
    VoiceSettings voice {};
    if (!selectedVoice(voice))
        return;
    shownStrategy = voice.frequencyStrategy;
    if (voice.frequencyStrategy == 2)
        ratios.refresh();
    showItemIndex(type, voice.frequencyStrategy);
    if (voice.frequencyStrategy == 1)
        stretch.setValue(voice.stretchCoefficient, juce::dontSendNotification);
    resized();
}

void HarmonicRetuning::sliderValueChanged(juce::Slider*)
{
    const float value = static_cast<float>(stretch.getValue());
    editVoice([&](VoiceSettings& v) { v.stretchCoefficient = value; });
}
