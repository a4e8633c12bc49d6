// The simple page: logo, preset, key and scale choosers, the pitch
// correction knob and the version line. Every control acts on the engine at
// once through the engine host; refresh() reads the engine back.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/HeldNotesStrip.h"
#include "editor/PitchView.h"

class EngineHost;
class UsageEvents;

class LiteUI : public juce::Component, private juce::Slider::Listener
{
public:
    /** The five painted boxes and the place of every control for one size. */
    struct Layout
    {
        juce::Rectangle<int> logoArea, versionArea, presetBox, keyBox, pitchBox;
        juce::Rectangle<int> presetLabel, presetCombo, keyLabel, keyCombo, scaleLabel, scaleCombo, pitchLabel,
            strengthKnob, lowLatency, heldNotes;
        juce::Rectangle<int> pitchView;  // empty where the page has no room for it
    };
    /** The controls' proportions: a page taller than these shows the pitch view under them. */
    static constexpr int kControlsWidth = 450;
    static constexpr int kControlsHeight = 245;
    static constexpr int kMinPitchViewHeight = 60;

    /** Fill colour of the page's boxes. */
    static constexpr juce::uint32 kBoxColour = 0xff0d1d1f;
    /** Text colour of every label. */
    static constexpr juce::uint32 kLabelColour = 0xff3ca2da;

    /** Builds the controls on their construction values; events receives the preset and scale choices. */
    LiteUI(EngineHost& engineHost, UsageEvents& events);
    ~LiteUI() override;

    /** The rectangles for a page of width x height (never negative). */
    static Layout computeLayout(int width, int height);

    /** Makes the knob and the key and scale choosers show and set these host parameters instead of the engine host. */
    void attach(juce::RangedAudioParameter& strength, juce::RangedAudioParameter& key,
                juce::RangedAudioParameter& scale);

    /** Reads the stored preset choice (and, unattached, strength, key and scale) back; nothing without an engine. */
    void refresh();

    void paint(juce::Graphics& g) override;
    /** Lays the controls out; writes nothing to the engine (the window refreshes the page when it opens). */
    void resized() override;

    // The controls, for the window's tests.
    /** Shows the "Low Latency" switch under the pitch box, bound to its host parameter (hidden until then). */
    void attachLowLatency(juce::RangedAudioParameter& lowLatencyParameter);
    juce::ToggleButton& getLowLatencyToggle() noexcept { return lowLatencyToggle; }
    juce::ComboBox& getPresetCombo() noexcept { return presetCombo; }
    juce::ComboBox& getKeyCombo() noexcept { return keyCombo; }
    juce::ComboBox& getScaleCombo() noexcept { return scaleCombo; }
    juce::Slider& getStrengthKnob() noexcept { return strengthKnob; }
    juce::Label& getVersionLabel() noexcept { return versionLabel; }
    juce::ImageComponent& getLogo() noexcept { return logo; }
    HeldNotesStrip& getHeldNotesStrip() noexcept { return heldNotes; }
    PitchView& getPitchView() noexcept { return pitchView; }
    const Layout& getLayout() const noexcept { return layout; }

private:
    void sliderValueChanged(juce::Slider* slider) override;
    void presetChosen();
    void keyChosen();
    void scaleChosen();

    juce::ImageComponent logo { "logo" };
    juce::Label presetLabel { "PRESET", "PRESET" };
    juce::ComboBox presetCombo { "presetCombo" };
    juce::Label keyLabel { "KEY", "KEY" };
    juce::ComboBox keyCombo { "KeyCombo" };
    juce::Label scaleLabel { "SCALE", "SCALE" };
    juce::ComboBox scaleCombo { "ScaleCombo" };
    juce::Label pitchLabel { "PITCH \nCORRECTION", "PITCH \nCORRECTION" };
    juce::Slider strengthKnob;
    juce::Label versionLabel { "VERSION" };
    juce::ToggleButton lowLatencyToggle { "LOW LATENCY" };
    std::unique_ptr<juce::ButtonParameterAttachment> lowLatencyAttachment;
    Layout layout;

    EngineHost& engineHost;
    HeldNotesStrip heldNotes;
    UsageEvents& events;
    PitchView pitchView;
    // Combo item number -> (display name, preset document).
    std::map<int, std::pair<std::string, std::string>> presets;
    // Once attached: a move sends the host a gesture, automation moves the control.
    std::unique_ptr<juce::SliderParameterAttachment> strengthAttachment;
    std::unique_ptr<juce::ParameterAttachment> keyAttachment;
    std::unique_ptr<juce::ParameterAttachment> scaleAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LiteUI)
};
