// The panels of the "Post-FX" and "Mastering" tabs: voice-to-bus routing,
// the selected bus's waveshaper, gate, delay send and gain, the stereo
// delay, and the compressor, equaliser, reverb and limiter of the mastering
// chain.
#pragma once

#include <array>

#include "editor/EditorPanel.h"
#include "editor/VoicePanels.h"

class VoiceMap : public EditorPanel
{
public:
    explicit VoiceMap(EngineHost& host);
    void refresh() override;
    void resized() override;

    std::array<juce::Label, kMaxVoices> labels;
    std::array<juce::ComboBox, kMaxVoices> boxes;

private:
    int shownVoices = 1;
};

class WaveShaping : public EditorPanel, private juce::Slider::Listener
{
public:
    explicit WaveShaping(EngineHost& host);
    void refresh() override;
    void resized() override;

    juce::ComboBox function { "function box" };
    juce::Slider preGain, postGain;

private:
    void sliderValueChanged(juce::Slider* slider) override;
    juce::Label functionLabel, preGainLabel, postGainLabel;
};

class SequencedGate : public EditorPanel, private juce::Slider::Listener
{
public:
    explicit SequencedGate(EngineHost& host);
    void refresh() override;
    void resized() override;

    juce::ComboBox effect { "effect type" };
    juce::Slider attack, sustain, release;
    ToggleArray steps;

private:
    void sliderValueChanged(juce::Slider* slider) override;
    juce::Label attackLabel, sustainLabel, releaseLabel, stepLabel;
};

class StereoDelaySend : public EditorPanel, private juce::Slider::Listener
{
public:
    explicit StereoDelaySend(EngineHost& host);
    void refresh() override;
    void resized() override;

    juce::ComboBox bypass { "bypass" };
    juce::Slider send;

private:
    void sliderValueChanged(juce::Slider* slider) override;
    juce::Label sendLabel;
};

class BusGain : public EditorPanel, private juce::Slider::Listener
{
public:
    explicit BusGain(EngineHost& host);
    void refresh() override;
    void resized() override;

    juce::Slider gain;

private:
    void sliderValueChanged(juce::Slider* slider) override;
    juce::Label gainLabel;
};

class BusParams : public EditorPanel
{
public:
    explicit BusParams(EngineHost& host);
    /** Shows "Bus 1" and selects it (an editor selection, not a setting), then the four bus panels. */
    void refresh() override;
    void resized() override;

    juce::ComboBox busSelection { "bus selection" };
    WaveShaping waveShaping;
    SequencedGate gate;
    StereoDelaySend delaySend;
    BusGain busGain;

private:
    void showSelectedBus();
    juce::Label busLabel;
};

class StereoDelay : public EditorPanel, private juce::Slider::Listener
{
public:
    explicit StereoDelay(EngineHost& host);
    void refresh() override;
    void resized() override;

    juce::Slider leftTime, rightTime, leftFeedback, rightFeedback, crossover;

private:
    void sliderValueChanged(juce::Slider* slider) override;
    juce::Label leftTimeLabel, rightTimeLabel, leftFeedbackLabel, rightFeedbackLabel, crossoverLabel;
};

/**
 * One mastering effect: a preset box whose rows 0..5 copy a row of the preset
 * table into the effect's record and whose "<Custom>" keeps the record, and
 * knobs over the record's values; moving a knob makes the record "<Custom>"
 * ("preset_idx" 6). Every edit makes the chain follow the records.
 */
class MasteringPanel : public EditorPanel, private juce::Slider::Listener
{
public:
    static constexpr int kCustomIndex = 6;

    MasteringPanel(EngineHost& host, const juce::String& title, const juce::String& boxLabelName,
                   const juce::String& boxLabelText, const juce::String& boxName, const juce::StringArray& presetNames);
    void refresh() override;
    void resized() override;

    juce::ComboBox presets;
    std::vector<std::unique_ptr<juce::Slider>> knobs;

protected:
    struct KnobSpec
    {
        const char* labelName;
        const char* text;
        double min, max, step, initial, skewMid;
    };
    void addKnobs(const std::vector<KnobSpec>& specs);
    /** The record's preset index and knob values. */
    virtual int presetIndex(const EngineHost::MasteringRecords& records) const = 0;
    virtual float knobValue(const EngineHost::MasteringRecords& records, int knob) const = 0;
    virtual void setKnobValue(EngineHost::MasteringRecords& records, int knob, float value) const = 0;
    virtual void copyPresetRow(EngineHost::MasteringRecords& records, int row) const = 0;
    /** Sets "preset_idx" of the record. */
    virtual void markPreset(EngineHost::MasteringRecords& records, int index) const = 0;

private:
    void sliderValueChanged(juce::Slider* slider) override;
    void presetChosen();
    juce::Label boxLabel;
    std::vector<std::unique_ptr<juce::Label>> knobLabels;
};

class Compression : public MasteringPanel
{
public:
    explicit Compression(EngineHost& host);

private:
    int presetIndex(const EngineHost::MasteringRecords& r) const override;
    float knobValue(const EngineHost::MasteringRecords& r, int knob) const override;
    void setKnobValue(EngineHost::MasteringRecords& r, int knob, float value) const override;
    void copyPresetRow(EngineHost::MasteringRecords& r, int row) const override;
    void markPreset(EngineHost::MasteringRecords& r, int index) const override;
};

class EQ : public MasteringPanel
{
public:
    explicit EQ(EngineHost& host);

private:
    int presetIndex(const EngineHost::MasteringRecords& r) const override;
    float knobValue(const EngineHost::MasteringRecords& r, int knob) const override;
    void setKnobValue(EngineHost::MasteringRecords& r, int knob, float value) const override;
    void copyPresetRow(EngineHost::MasteringRecords& r, int row) const override;
    void markPreset(EngineHost::MasteringRecords& r, int index) const override;
};

class ReverbGroup : public MasteringPanel
{
public:
    explicit ReverbGroup(EngineHost& host);

private:
    int presetIndex(const EngineHost::MasteringRecords& r) const override;
    float knobValue(const EngineHost::MasteringRecords& r, int knob) const override;
    void setKnobValue(EngineHost::MasteringRecords& r, int knob, float value) const override;
    void copyPresetRow(EngineHost::MasteringRecords& r, int row) const override;
    void markPreset(EngineHost::MasteringRecords& r, int index) const override;
};

class Limiter : public EditorPanel
{
public:
    explicit Limiter(EngineHost& host);
    void refresh() override;
    void resized() override;

    juce::ComboBox onOff { "limiter on/off" };

private:
    juce::Label boxLabel;
};
