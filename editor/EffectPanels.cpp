#include "editor/EffectPanels.h"

#include "mastering/MasteringPresetTable.h"

using editorparts::dbToGain;
using editorparts::gainToDb;
using editorparts::makeRotary;
using editorparts::setRange;
using editorparts::showItemIndex;

// ---- VoiceMap ------------------------------------------------------------

VoiceMap::VoiceMap(EngineHost& h) : EditorPanel(h, "Voice Bus Assignment")
{
    for (int v = 0; v < kMaxVoices; ++v)
    {
        auto& label = labels[static_cast<size_t>(v)];
        auto& box = boxes[static_cast<size_t>(v)];
        label.setName("Voice " + juce::String(v + 1));
        label.setText("Voice " + juce::String(v + 1), juce::dontSendNotification);
        box.setName("ComboBox " + juce::String(v + 1));
        box.addItemList({ "Bus 1", "Bus 2" }, 1);
        box.setSelectedItemIndex(0, juce::dontSendNotification);
        box.onChange = [this, v] {
            const int item = boxes[static_cast<size_t>(v)].getSelectedItemIndex();
            VoiceSettings voice {};
            if (item < 0 || !host.isReady() || !host.readVoiceSettings(v, voice))
                return;
            voice.resynthesisGroup = item == 1 ? 1 : 0;
            host.setVoiceSettings(v, voice);
        };
        addChildComponent(label);
        addChildComponent(box);
    }
}

void VoiceMap::resized()
{
    for (int v = 0; v < kMaxVoices; ++v)
    {
        // 80 wide, so that the label ends where its box begins.
        labels[static_cast<size_t>(v)].setBounds(5, 20 + 72 * v, 80, 30);
        boxes[static_cast<size_t>(v)].setBounds(85, 20 + 72 * v, 100, 30);
        labels[static_cast<size_t>(v)].setVisible(v < shownVoices);
        boxes[static_cast<size_t>(v)].setVisible(v < shownVoices);
    }
}

void VoiceMap::refresh()
{
    if (!host.isReady())
        return;
    shownVoices = juce::jlimit(0, kMaxVoices, host.getVoiceCount());
    for (int v = 0; v < shownVoices; ++v)
    {
        VoiceSettings voice {};
        if (host.readVoiceSettings(v, voice))
            showItemIndex(boxes[static_cast<size_t>(v)], voice.resynthesisGroup != 0 ? 1 : 0);
    }
    resized();
}

// ---- WaveShaping ---------------------------------------------------------

WaveShaping::WaveShaping(EngineHost& h) : EditorPanel(h, "Waveshaping")
{
    addLabel(functionLabel, "function_label", "Transfer function");
    function.addItemList({ "Bypass", "Arctan" }, 1);
    function.setSelectedItemIndex(0, juce::dontSendNotification);
    function.onChange = [this] {
        const int item = function.getSelectedItemIndex();
        if (item >= 0)
            editBus([&](BusSettings& b) { b.distortionOn = item; });
    };
    addAndMakeVisible(function);
    addKnob(preGain, preGainLabel, "pregain", "Pre-gain Db", -32.0, 32.0, 1.0, 0.0);
    addKnob(postGain, postGainLabel, "postgain", "Post-gain Db", -32.0, 32.0, 1.0, 0.0);
    preGain.addListener(this);
    postGain.addListener(this);
}

void WaveShaping::resized()
{
    functionLabel.setBounds(5, 20, 120, 30);
    function.setBounds(5, 55, 150, 30);
    preGain.setBounds(170, 35, 100, 100);
    postGain.setBounds(285, 35, 100, 100);
}

void WaveShaping::refresh()
{
    BusSettings bus {};
    if (!selectedBus(bus))
        return;
    showItemIndex(function, bus.distortionOn != 0 ? 1 : 0);
    // The stored gains show whether the shaper is on or off: what shows is
    // what sounds once it is switched on.
    preGain.setValue(gainToDb(bus.distortionMultiplier), juce::dontSendNotification);
    postGain.setValue(gainToDb(bus.distortionPostGain), juce::dontSendNotification);
}

void WaveShaping::sliderValueChanged(juce::Slider* slider)
{
    const float gain = static_cast<float>(dbToGain(slider->getValue()));
    editBus([&](BusSettings& b) { (slider == &preGain ? b.distortionMultiplier : b.distortionPostGain) = gain; });
}

// ---- SequencedGate -------------------------------------------------------

SequencedGate::SequencedGate(EngineHost& h) : EditorPanel(h, "Sequenced gate"), steps(h)
{
    effect.addItemList({ "Bypass", "On" }, 1);
    effect.setSelectedItemIndex(0, juce::dontSendNotification);
    effect.onChange = [this] {
        const int item = effect.getSelectedItemIndex();
        if (item >= 0)
            editBus([&](BusSettings& b) { b.chopperOn = item; });
    };
    addAndMakeVisible(effect);
    addKnob(attack, attackLabel, "attack time", "Attack time", 0.01, 1.0, 0.01, 0.25);
    addKnob(sustain, sustainLabel, "sustain time", "Sustain time", 0.01, 1.0, 0.01, 0.25);
    addKnob(release, releaseLabel, "release time", "Release time", 0.01, 1.0, 0.01, 0.25);
    attack.addListener(this);
    sustain.addListener(this);
    release.addListener(this);
    addLabel(stepLabel, "step_label", "Step");
    addAndMakeVisible(steps);
}

void SequencedGate::resized()
{
    effect.setBounds(5, 55, 100, 30);
    attack.setBounds(110, 35, 100, 100);
    sustain.setBounds(215, 35, 100, 100);
    release.setBounds(320, 35, 100, 100);
    stepLabel.setBounds(5, 170, 33, 30);
    steps.setBounds(38, 150, juce::jmax(0, getWidth() - 43), 160);
}

void SequencedGate::refresh()
{
    BusSettings bus {};
    if (!selectedBus(bus))
        return;
    showItemIndex(effect, bus.chopperOn);
    attack.setValue(bus.gateAttackTime, juce::dontSendNotification);
    sustain.setValue(bus.gateHoldTime, juce::dontSendNotification);
    release.setValue(bus.gateReleaseTime, juce::dontSendNotification);
    steps.refresh();
}

void SequencedGate::sliderValueChanged(juce::Slider* slider)
{
    const float value = static_cast<float>(slider->getValue());
    editBus([&](BusSettings& b) {
        if (slider == &attack)
            b.gateAttackTime = value;
        else if (slider == &sustain)
            b.gateHoldTime = value;
        else if (slider == &release)
            b.gateReleaseTime = value;
    });
}

// ---- StereoDelaySend -----------------------------------------------------

StereoDelaySend::StereoDelaySend(EngineHost& h) : EditorPanel(h, "Delay send")
{
    bypass.addItemList({ "Bypass delay", "On" }, 1);
    bypass.setSelectedItemIndex(0, juce::dontSendNotification);
    bypass.onChange = [this] {
        const int item = bypass.getSelectedItemIndex();
        if (item >= 0)
            editBus([&](BusSettings& b) { b.sendActive = item; });
    };
    addAndMakeVisible(bypass);
    addKnob(send, sendLabel, "", "", -64.0, 6.0, 1.0, 0.0, -6.0);
    send.setName("Delay send level");
    send.addListener(this);
}

void StereoDelaySend::resized()
{
    bypass.setBounds(5, 55, 150, 30);
    send.setBounds(165, 35, 100, 100);
}

void StereoDelaySend::refresh()
{
    BusSettings bus {};
    if (!selectedBus(bus))
        return;
    send.setValue(gainToDb(bus.stereoDelaySend), juce::dontSendNotification);
    showItemIndex(bypass, bus.sendActive != 0 ? 1 : 0);
}

void StereoDelaySend::sliderValueChanged(juce::Slider*)
{
    const float gain = static_cast<float>(dbToGain(send.getValue()));
    editBus([&](BusSettings& b) { b.stereoDelaySend = gain; });
}

// ---- BusGain -------------------------------------------------------------

BusGain::BusGain(EngineHost& h) : EditorPanel(h, "Bus gain")
{
    addKnob(gain, gainLabel, "Bus gain", "Gain", -32.0, 12.0, 1.0, 0.0);
    gain.addListener(this);
}

void BusGain::resized()
{
    gain.setBounds(25, 35, 100, 100);
}

void BusGain::refresh()
{
    BusSettings bus {};
    if (selectedBus(bus))
        gain.setValue(bus.busGain, juce::dontSendNotification);
}

void BusGain::sliderValueChanged(juce::Slider*)
{
    const float value = static_cast<float>(gain.getValue());
    editBus([&](BusSettings& b) { b.busGain = value; });
}

// ---- BusParams -----------------------------------------------------------

BusParams::BusParams(EngineHost& h)
    : EditorPanel(h, "Post-FX Bus Params"), waveShaping(h), gate(h), delaySend(h), busGain(h)
{
    addLabel(busLabel, "bus_to_edit", "Bus to edit");
    busSelection.addItemList({ "Bus 1", "Bus 2" }, 1);
    busSelection.setSelectedItemIndex(0, juce::dontSendNotification);
    busSelection.onChange = [this] {
        const int item = busSelection.getSelectedItemIndex();
        if (item < 0)
            return;
        host.selectBus(item);
        showSelectedBus();
    };
    addAndMakeVisible(busSelection);
    addAndMakeVisible(waveShaping);
    addAndMakeVisible(gate);
    addAndMakeVisible(delaySend);
    addAndMakeVisible(busGain);
}

void BusParams::resized()
{
    const int w = getWidth();
    busLabel.setBounds(5, 20, 100, 30);
    busSelection.setBounds(110, 20, 150, 30);
    const int left = static_cast<int>(0.4 * w - 10);
    waveShaping.setBounds(5, 65, static_cast<int>(0.6 * w - 10), 160);
    gate.setBounds(5, 225, w - 10, 320);
    delaySend.setBounds(5, 545, left + 10, 160);
    busGain.setBounds(left + 15, 545, 160, 160);
}

void BusParams::showSelectedBus()
{
    waveShaping.refresh();
    gate.refresh();
    delaySend.refresh();
    busGain.refresh();
}

void BusParams::refresh()
{
    if (!host.isReady())
        return;
    busSelection.setSelectedItemIndex(0, juce::dontSendNotification);
    host.selectBus(0);
    showSelectedBus();
}

// ---- StereoDelay ---------------------------------------------------------

StereoDelay::StereoDelay(EngineHost& h) : EditorPanel(h, "Stereo Delay")
{
    addKnob(leftTime, leftTimeLabel, "left delay time", "Left delay time", 0.0, 1.0, 0.01, 0.5);
    addKnob(rightTime, rightTimeLabel, "right delay time", "Right delay time", 0.0, 1.0, 0.01, 0.5);
    addKnob(leftFeedback, leftFeedbackLabel, "left delay fb", "Left feedback", 0.0, 1.0, 0.01, 0.2);
    addKnob(rightFeedback, rightFeedbackLabel, "right delay fb", "Right feedback", 0.0, 1.0, 0.01, 0.2);
    addKnob(crossover, crossoverLabel, "crossover fb", "X-over feedback", 0.0, 1.0, 0.01, 0.1);
    for (juce::Slider* s : { &leftTime, &rightTime, &leftFeedback, &rightFeedback, &crossover })
        s->addListener(this);
}

void StereoDelay::resized()
{
    leftTime.setBounds(5, 50, 100, 100);
    rightTime.setBounds(140, 50, 100, 100);
    leftFeedback.setBounds(5, 190, 100, 100);
    rightFeedback.setBounds(140, 190, 100, 100);
    crossover.setBounds(5, 330, 100, 100);
}

void StereoDelay::refresh()
{
    EngineHost::DelaySettings d {};
    if (!host.isReady() || !host.readDelaySettings(d))
        return;
    leftTime.setValue(d.delayTimeLeft, juce::dontSendNotification);
    rightTime.setValue(d.delayTimeRight, juce::dontSendNotification);
    leftFeedback.setValue(d.delayFBLeft, juce::dontSendNotification);
    rightFeedback.setValue(d.delayFBRight, juce::dontSendNotification);
    crossover.setValue(d.crossoverFB, juce::dontSendNotification);
}

void StereoDelay::sliderValueChanged(juce::Slider* slider)
{
    EngineHost::DelaySettings d {};
    if (!host.isReady() || !host.readDelaySettings(d))
        return;
    const float value = static_cast<float>(slider->getValue());
    if (slider == &leftTime)
        d.delayTimeLeft = value;
    else if (slider == &rightTime)
        d.delayTimeRight = value;
    else if (slider == &leftFeedback)
        d.delayFBLeft = value;
    else if (slider == &rightFeedback)
        d.delayFBRight = value;
    else if (slider == &crossover)
        d.crossoverFB = value;
    host.setDelaySettings(d);
}

// ---- MasteringPanel ------------------------------------------------------

namespace
{
juce::StringArray presetItems(const char* const (&names)[kMasteringPresetRows])
{
    juce::StringArray items;
    for (const char* name : names)
        items.add(name);
    items.add("<Custom>");
    return items;
}
} // namespace

MasteringPanel::MasteringPanel(EngineHost& h, const juce::String& title, const juce::String& boxLabelName,
                               const juce::String& boxLabelText, const juce::String& boxName,
                               const juce::StringArray& presetNames)
    : EditorPanel(h, title)
{
    addLabel(boxLabel, boxLabelName, boxLabelText);
    presets.setName(boxName);
    presets.addItemList(presetNames, 1);
    presets.onChange = [this] { presetChosen(); };
    addAndMakeVisible(presets);
}

void MasteringPanel::addKnobs(const std::vector<KnobSpec>& specs)
{
    for (const KnobSpec& spec : specs)
    {
        knobs.push_back(std::make_unique<juce::Slider>());
        knobLabels.push_back(std::make_unique<juce::Label>());
        addKnob(*knobs.back(), *knobLabels.back(), spec.labelName, spec.text, spec.min, spec.max, spec.step,
                spec.initial, spec.skewMid);
        knobs.back()->addListener(this);
    }
}

void MasteringPanel::resized()
{
    boxLabel.setBounds(5, 20, 120, 30);
    presets.setBounds(5, 55, 150, 30);
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds(160 + 105 * static_cast<int>(i), 35, 100, 100);
}

void MasteringPanel::refresh()
{
    EngineHost::MasteringRecords records {};
    if (!host.isReady() || !host.readMasteringRecords(records))
        return;
    showItemIndex(presets, presetIndex(records));
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->setValue(knobValue(records, static_cast<int>(i)), juce::dontSendNotification);
}

void MasteringPanel::presetChosen()
{
    const int index = presets.getSelectedItemIndex();
    EngineHost::MasteringRecords records {};
    if (index < 0 || !host.isReady() || !host.readMasteringRecords(records))
        return;
    // "<Custom>" keeps the record's own values.
    if (index < kMasteringPresetRows)
        copyPresetRow(records, index);
    host.setMasteringRecords(records);
    refresh();
}

void MasteringPanel::sliderValueChanged(juce::Slider* slider)
{
    EngineHost::MasteringRecords records {};
    if (!host.isReady() || !host.readMasteringRecords(records))
        return;
    for (size_t i = 0; i < knobs.size(); ++i)
        if (knobs[i].get() == slider)
            setKnobValue(records, static_cast<int>(i), static_cast<float>(slider->getValue()));
    markPreset(records, kCustomIndex);
    host.setMasteringRecords(records);
    presets.setSelectedItemIndex(kCustomIndex, juce::dontSendNotification);
}

// ---- Compression ---------------------------------------------------------

Compression::Compression(EngineHost& h)
    : MasteringPanel(h, "Compression", "Compression preset", "Compression preset", "Preset combo box",
                     presetItems(kCompressionPresetNames))
{
    addKnobs({ { "Input gain label", "Input gain", -24.0, 24.0, 0.5, 0.0, 0.0 },
               { "Output gain label", "Output gain", -24.0, 24.0, 0.5, 0.0, 0.0 },
               { "attack", "Attack sec", 0.001, 1.0, 0.001, 0.003, 0.1 },
               { "release", "Release sec", 0.1, 4.0, 0.01, 0.3, 0.3 },
               { "Wet dry label", "Wet/dry", 0.0, 1.0, 0.01, 1.0, 0.0 },
               { "ratio label", "Ratio", 1.5, 10.0, 0.1, 3.0, 0.0 },
               { "Threshold dB", "Threshold dB", -40.0, 0.0, 0.5, 0.0, 0.0 },
               { "Hi pass cutoff", "Hi pass cutoff", 1.0, 10000.0, 10.0, 1.0, 2000.0 } });
    presets.setSelectedItemIndex(1, juce::dontSendNotification);
}

int Compression::presetIndex(const EngineHost::MasteringRecords& r) const
{
    return r.compression.preset_idx;
}

float Compression::knobValue(const EngineHost::MasteringRecords& r, int knob) const
{
    const CompressionSettings& c = r.compression;
    const float values[] = { c.input_gain, c.output_gain, c.attack_sec, c.release,
                             c.wet_dry,    c.ratio,       c.threshold_db, c.hp_cutoff };
    return values[knob];
}

void Compression::setKnobValue(EngineHost::MasteringRecords& r, int knob, float value) const
{
    CompressionSettings& c = r.compression;
    float* fields[] = { &c.input_gain, &c.output_gain, &c.attack_sec, &c.release,
                        &c.wet_dry,    &c.ratio,       &c.threshold_db, &c.hp_cutoff };
    *fields[knob] = value;
}

void Compression::copyPresetRow(EngineHost::MasteringRecords& r, int row) const
{
    r.compression = kMasteringPresetTable.compression[row];
}

void Compression::markPreset(EngineHost::MasteringRecords& r, int index) const
{
    r.compression.preset_idx = index;
}

// ---- EQ ------------------------------------------------------------------

EQ::EQ(EngineHost& h)
    : MasteringPanel(h, "EQ", "EQ preset", "EQ preset", "EQ Preset combo box", presetItems(kEqPresetNames))
{
    addKnobs({ { "band1 label", "100 hz", -24.0, 12.0, 1.0, 0.0, 0.0 },
               { "band2 label", "400 hz", -24.0, 12.0, 1.0, 0.0, 0.0 },
               { "band3 label", "850 hz", -24.0, 12.0, 1.0, 0.0, 0.0 },
               { "band4 label", "1500 hz", -24.0, 12.0, 1.0, 0.0, 0.0 },
               { "band5 label", "3000 hz", -24.0, 12.0, 1.0, 0.0, 0.0 },
               { "band6 label", "9000 hz", -24.0, 12.0, 1.0, 0.0, 0.0 } });
    presets.setSelectedItemIndex(1, juce::dontSendNotification);
}

int EQ::presetIndex(const EngineHost::MasteringRecords& r) const
{
    return r.eq.preset_idx;
}

float EQ::knobValue(const EngineHost::MasteringRecords& r, int knob) const
{
    const EqSettings& e = r.eq;
    const float values[] = { e.band1_gain, e.band2_gain, e.band3_gain, e.band4_gain, e.band5_gain, e.band6_gain };
    return values[knob];
}

void EQ::setKnobValue(EngineHost::MasteringRecords& r, int knob, float value) const
{
    EqSettings& e = r.eq;
    float* fields[] = { &e.band1_gain, &e.band2_gain, &e.band3_gain, &e.band4_gain, &e.band5_gain, &e.band6_gain };
    *fields[knob] = value;
}

void EQ::copyPresetRow(EngineHost::MasteringRecords& r, int row) const
{
    r.eq = kMasteringPresetTable.eq[row];
}

void EQ::markPreset(EngineHost::MasteringRecords& r, int index) const
{
    r.eq.preset_idx = index;
}

// ---- ReverbGroup ---------------------------------------------------------

ReverbGroup::ReverbGroup(EngineHost& h)
    : MasteringPanel(h, "Reverb", "Reverb preset label", "Reverb preset", "reverb presets",
                     presetItems(kReverbPresetNames))
{
    addKnobs({ { "Wet dry", "Wet/dry", 0.0, 1.0, 0.01, 1.0, 0.0 },
               { "room width", "Room width", 0.0, 1.0, 0.01, 1.0, 0.0 },
               { "Damping", "Damping", 0.0, 1.0, 0.01, 1.0, 0.0 },
               { "room size", "Room size", 0.0, 1.0, 0.01, 1.0, 0.0 } });
    presets.setSelectedItemIndex(3, juce::dontSendNotification);
}

int ReverbGroup::presetIndex(const EngineHost::MasteringRecords& r) const
{
    return r.reverb.preset_idx;
}

float ReverbGroup::knobValue(const EngineHost::MasteringRecords& r, int knob) const
{
    const ReverbSettings& v = r.reverb;
    const float values[] = { v.mix, v.width, v.damp, v.room_size };
    return values[knob];
}

void ReverbGroup::setKnobValue(EngineHost::MasteringRecords& r, int knob, float value) const
{
    ReverbSettings& v = r.reverb;
    float* fields[] = { &v.mix, &v.width, &v.damp, &v.room_size };
    *fields[knob] = value;
}

void ReverbGroup::copyPresetRow(EngineHost::MasteringRecords& r, int row) const
{
    r.reverb = kMasteringPresetTable.reverb[row];
}

void ReverbGroup::markPreset(EngineHost::MasteringRecords& r, int index) const
{
    r.reverb.preset_idx = index;
}

// ---- Limiter -------------------------------------------------------------

Limiter::Limiter(EngineHost& h) : EditorPanel(h, "Limiter")
{
    addLabel(boxLabel, "Limiter on/off", "Limiter on/off");
    onOff.addItemList({ "Bypass", "On" }, 1);
    onOff.setSelectedItemIndex(1, juce::dontSendNotification);
    onOff.onChange = [this] {
        const int item = onOff.getSelectedItemIndex();
        if (item < 0 || !host.isReady())
            return;
        // The limiter runs after the chain and reads its switch every block.
        host.setLimiterOn(item == 1);
    };
    addAndMakeVisible(onOff);
}

void Limiter::resized()
{
    boxLabel.setBounds(5, 20, 120, 30);
    onOff.setBounds(5, 55, 150, 30);
}

void Limiter::refresh()
{
    if (host.isReady())
        showItemIndex(onOff, host.getLimiterOn() ? 1 : 0);
}
