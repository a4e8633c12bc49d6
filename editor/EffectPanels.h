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
    explicit VoiceMap(EditorContext& context);
    void refresh() override;
    void resized() override;

    std::array<juce::Label, kMaxVoices> labels;
    std::array<juce::ComboBox, kMaxVoices> boxes;

private:
    int shownVoices = 1;
};

using BusKnobPanel = KnobTablePanel<BusSettings>;

class WaveShaping : public BusKnobPanel
{
public:
    explicit WaveShaping(EditorContext& context);

    juce::ComboBox function { "function box" };
    juce::Slider preGain, postGain;

private:
    void shown(const BusSettings& bus) override;
    void laidOut() override;
    juce::Label functionLabel;
};

class SequencedGate : public BusKnobPanel
{
public:
    explicit SequencedGate(EditorContext& context);

    juce::ComboBox effect { "effect type" };
    juce::Slider attack, sustain, release;
    ToggleArray steps;

private:
    void shown(const BusSettings& bus) override;
    void laidOut() override;
    juce::Label stepLabel;
};

class StereoDelaySend : public BusKnobPanel
{
public:
    explicit StereoDelaySend(EditorContext& context);

    juce::ComboBox bypass { "bypass" };
    juce::Slider send;

private:
    void shown(const BusSettings& bus) override;
    void laidOut() override;
};

class BusGain : public BusKnobPanel
{
public:
    explicit BusGain(EditorContext& context);

    juce::Slider gain;
};

class BusParams : public EditorPanel
{
public:
    explicit BusParams(EditorContext& context);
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

class StereoDelay : public KnobTablePanel<EngineHost::DelaySettings>
{
public:
    explicit StereoDelay(EditorContext& context);

    juce::Slider leftTime, rightTime, leftFeedback, rightFeedback, crossover;
};

/**
 * One mastering effect over one of the mastering records (Settings): a
 * preset box whose rows 0..5 copy a row of the preset table into the record
 * and whose "<Custom>" keeps the record, and knobs over the record's values;
 * moving a knob makes the record "<Custom>" ("preset_idx" 6). Every edit
 * makes the chain follow the records.
 */
template <typename Settings>
class MasteringPanel : public KnobTablePanel<EngineHost::MasteringRecords>
{
public:
    static constexpr int kCustomIndex = 6;

    /** One knob: its label's name and text, range, and the record's field it shows and edits. */
    struct KnobSpec
    {
        const char* labelName;
        const char* text;
        double min, max, step, initial, skewMid;
        float Settings::*field;
    };
    /** The record's place among the mastering records, the preset table's rows, and the knobs in order. */
    MasteringPanel(EditorContext& context, const juce::String& title, Settings EngineHost::MasteringRecords::*record,
                   const Settings* presetRows, const juce::String& boxLabelName, const juce::String& boxLabelText,
                   const juce::String& boxName, const char* const* presetNames, const std::vector<KnobSpec>& specs,
                   int initialPreset);

    juce::ComboBox presets;
    std::vector<std::unique_ptr<juce::Slider>> knobs;

private:
    using Records = EngineHost::MasteringRecords;
    void shown(const Records& records) override;
    void laidOut() override;
    void knobEdited() override;
    void presetChosen();

    Settings Records::*record;
    const Settings* presetRows;
    juce::Label boxLabel;
};

class Compression : public MasteringPanel<CompressionSettings>
{
public:
    explicit Compression(EditorContext& context);
};

class EQ : public MasteringPanel<EqSettings>
{
public:
    explicit EQ(EditorContext& context);
};

class ReverbGroup : public MasteringPanel<ReverbSettings>
{
public:
    explicit ReverbGroup(EditorContext& context);
};

class Limiter : public EditorPanel
{
public:
    explicit Limiter(EditorContext& context);
    void refresh() override;
    void resized() override;

    juce::ComboBox onOff { "limiter on/off" };

private:
    juce::Label boxLabel;
};
