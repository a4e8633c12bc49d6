// The panels of the "Voices" tab: each edits the selected voice's record
// (correction, vibrato, levels, harmonic and spectral EQ, panning, formants,
// harmonic retuning), and the control arrays they and the bus panels use.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "editor/EditorPanel.h"

/** A row of sliders, each with its label above, over one array of the selected voice. */
class VerticalSliderArray : public juce::Component, private juce::Slider::Listener
{
public:
    enum Mode
    {
        harmonicEq = 0, // 32 linear sliders over "harmonicEq", -36..16 dB
        spectralEq = 1, // 60 linear sliders over "eq", -36..16 dB, labelled by band frequency
        panPattern = 2  // 60 knobs over "panData", 0..1
    };

    /** Horizontal step from one slider to the next, and the margin at either end of the row. */
    static constexpr int kPitch = 60, kMargin = 5;

    VerticalSliderArray(EditorContext& context, int count, Mode mode);

    /** Shows the selected voice's values; writes nothing. */
    void refresh();
    void resized() override;

    /** Label text of band k in the spectral modes: trunc(700 x 10^(k/40) - 700) " hz". */
    static juce::String bandLabel(int k);

    int size() const noexcept { return static_cast<int>(sliders.size()); }
    /** The width that shows every slider: both margins and one pitch per slider. */
    int rowWidth() const noexcept { return 2 * kMargin + kPitch * size(); }
    juce::Slider& slider(int k) { return *sliders[static_cast<size_t>(k)]; }
    juce::Label& label(int k) { return *labels[static_cast<size_t>(k)]; }

private:
    void sliderValueChanged(juce::Slider* slider) override;
    float* field(VoiceSettings& voice) const;

    EditorContext& context;
    Mode mode;
    std::vector<std::unique_ptr<juce::Slider>> sliders;
    std::vector<std::unique_ptr<juce::Label>> labels;
};

/** 32 ratio boxes over the selected voice's "harmRatios". */
class TextBoxArray : public juce::Component
{
public:
    static constexpr int kRows = kHarmRatioCount;
    /** Vertical step from one row to the next. */
    static constexpr int kRowPitch = 40;

    explicit TextBoxArray(EditorContext& context);
    ~TextBoxArray() override;

    /** Shows the selected voice's ratios (the row number beyond its count); writes nothing. */
    void refresh();
    void resized() override;

    juce::TextEditor& box(int k) { return *boxes[static_cast<size_t>(k)]; }

    /** Stores the text of row k as "harmRatios"[k], raising the ratio count to k + 1 (what a typed edit does). */
    void rowEdited(int k);

private:
    EditorContext& context;
    std::vector<std::unique_ptr<juce::Label>> labels;
    std::vector<std::unique_ptr<juce::TextEditor>> boxes;
    std::vector<std::unique_ptr<editorparts::TextChangeListener>> listeners;
};

/** 16 step toggles over the selected bus's "gateSequencer". */
class ToggleArray : public juce::Component
{
public:
    static constexpr int kSteps = kGateSteps;

    explicit ToggleArray(EditorContext& context);

    /** Shows the selected bus's steps; writes nothing. */
    void refresh();
    void resized() override;

    juce::ToggleButton& button(int k) { return *buttons[static_cast<size_t>(k)]; }

private:
    EditorContext& context;
    std::vector<std::unique_ptr<juce::Label>> labels;
    std::vector<std::unique_ptr<juce::ToggleButton>> buttons;
};

using VoiceKnobPanel = KnobTablePanel<VoiceSettings>;

class PitchCorrectionParams : public VoiceKnobPanel
{
public:
    explicit PitchCorrectionParams(EditorContext& context);

    juce::Slider strength, speed;
};

class VoiceLevelParams : public VoiceKnobPanel
{
public:
    explicit VoiceLevelParams(EditorContext& context);

    juce::Slider overall, unvoiced, sibilance;

private:
    void shown(const VoiceSettings& voice) override;
};

class VibratoParams : public VoiceKnobPanel
{
public:
    explicit VibratoParams(EditorContext& context);

    juce::ToggleButton resetOnNote { "Reset On Note Start" };
    juce::Slider frequency, amplitude, attack;

private:
    void shown(const VoiceSettings& voice) override;
    void laidOut() override;
};

class HarmonicEQ : public EditorPanel
{
public:
    explicit HarmonicEQ(EditorContext& context);
    void refresh() override;
    void resized() override;

    juce::TextButton reset { "Reset" };
    VerticalSliderArray bands;
    juce::Viewport viewport { "harmonic_eq_viewport" };
};

class SpectralEQ : public VoiceKnobPanel
{
public:
    explicit SpectralEQ(EditorContext& context);

    juce::ComboBox type { "EQ LFO Type" };
    juce::Slider speed, amount;
    juce::TextButton reset { "Reset" };
    VerticalSliderArray bands;
    juce::Viewport viewport { "harmonic_eq_viewport" };

private:
    void shown(const VoiceSettings& voice) override;
    void laidOut() override;
    int shownType = 0;
    juce::Label typeLabel;
};

class Panning : public VoiceKnobPanel
{
public:
    explicit Panning(EditorContext& context);
    void refresh() override;

    juce::ComboBox type { "panning type box" };
    juce::TextButton reset { "Reset" };
    juce::Slider leftRight, lfoFreq, lfoAmount;
    VerticalSliderArray pattern;
    juce::Viewport viewport { "panning_viewport" };

private:
    void laidOut() override;
    void fillTypes(bool allTypes);
    int shownType = 0;
    juce::Label typeLabel;
};

class FormantProcessing : public VoiceKnobPanel
{
public:
    explicit FormantProcessing(EditorContext& context);

    juce::Slider ratio;
};

class HarmonicRetuning : public VoiceKnobPanel
{
public:
    explicit HarmonicRetuning(EditorContext& context);
    void refresh() override;

    juce::ComboBox type { "retuning_type" };
    juce::Slider stretch;
    TextBoxArray ratios;
    juce::Viewport viewport { "textbox_viewport" };

private:
    void laidOut() override;
    int shownStrategy = 0;
    juce::Label typeLabel;
};
