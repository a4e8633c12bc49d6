// The full editor: five tabs ("Harmony", "Sequencer", "Voices", "Post-FX",
// "Mastering") over nearly every setting of a preset. Every control edits
// through the engine host's hand-over; refresh() only shows the engine's
// values and writes nothing, so building, refreshing or browsing the editor
// never changes the sound or the saved state.
#pragma once

#include "editor/HeldNotesStrip.h"
#include "editor/PitchView.h"

#include <array>
#include <memory>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/EffectPanels.h"
#include "editor/VoicePanels.h"

class HarmonyRow : public juce::Component
{
public:
    HarmonyRow(EngineHost& host, int voice);
    ~HarmonyRow() override;
    void resized() override;
    /** Shows the voice's harmony steps for the first degreeCount degrees and hides the rest; writes nothing. */
    void showDegrees(const VoiceSettings& voice, int degreeCount);

    juce::Label label;
    std::array<juce::TextEditor, kHarmonySlots> editors;

    /** What a typed edit of degree d does: store its integer value through the host. */
    void degreeEdited(int degree);

private:
    EngineHost& host;
    int voice;
    std::vector<std::unique_ptr<editorparts::TextChangeListener>> listeners;
};

class Harmony : public juce::Component
{
public:
    explicit Harmony(EngineHost& host);
    /** Makes the key, scale and MIDI mode choosers show and set these host parameters instead of the engine host. */
    void attach(juce::RangedAudioParameter& keyParameter, juce::RangedAudioParameter& scaleParameter,
                juce::RangedAudioParameter& midiModeParameter);
    /** Shows the "Low Latency" switch, bound to its host parameter (hidden until then). */
    void attachLowLatency(juce::RangedAudioParameter& lowLatencyParameter);
    void refresh();
    void resized() override;

    juce::ComboBox key { "Key" }, scale { "Scale" }, midiMode { "MIDI Mode" };
    // Live mode: the voice shifted with a few milliseconds' delay, for singing through.
    juce::ToggleButton lowLatency { "Low Latency" };
    juce::Label midiModeLabel { "midi_mode_label", "MIDI: " };
    HeldNotesStrip heldNotes;
    juce::Label keyLabel { "key_label", "Key: " }, scaleLabel { "suggested_scale_label", "Scale: " };
    juce::Label voicesLabel { "num_voices_label", "Num. Voices: " }, voicesDisplay { "numVoices_display", "1" };
    juce::TextButton minus { "-" }, plus { "+" };
    juce::Label degreeLabel { "scale_degree_label", "Scale Degree" };
    std::array<juce::Label, kHarmonySlots> degreeLabels;
    std::vector<std::unique_ptr<HarmonyRow>> rows;
    // The voice as it is sung and corrected, under the rows.
    PitchView pitchView;

private:
    void changeVoiceCount(int delta);
    void showRows();
    void scaleShown();
    EngineHost& host;
    std::unique_ptr<juce::ParameterAttachment> keyAttachment, scaleAttachment, midiModeAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> lowLatencyAttachment;
};

class SequencerRow : public juce::Component
{
public:
    SequencerRow(EngineHost& host, int voice);
    void resized() override;
    void showSteps(const VoiceSettings& voice);

    juce::Label label;
    std::array<juce::Slider, kSequencerSteps> steps;

private:
    EngineHost& host;
    int voice;
};

class Sequencer : public juce::Component
{
public:
    explicit Sequencer(EngineHost& host);
    void refresh();
    void resized() override;

    juce::Label stepLabel { "step", "Step" };
    std::array<juce::Label, kSequencerSteps> tickLabels;
    std::vector<std::unique_ptr<SequencerRow>> rows;
    juce::Label tempoLabel { "tempo_label", "Arpeggiator BPM" };
    juce::Slider tempo;

private:
    EngineHost& host;
};

class Voices : public juce::Component
{
public:
    explicit Voices(EditorContext& context);
    /** Rebuilds the voice list, selects voice 1 (the editor's selection) and shows it. */
    void refresh();
    void resized() override;
    /** Rebuilds the voice list when its length differs from the voice count. */
    void syncVoiceList();

    juce::Label voiceLabel { "voice_combobox_label", "Voice: " };
    juce::ComboBox voices { "Voices" };
    juce::Label synthesisLabel { "synthesis_label", "Synthesis Type: " };
    juce::ComboBox synthesis { "synthesis_type" };
    PitchCorrectionParams pitchCorrection;
    VibratoParams vibrato;
    VoiceLevelParams levels;
    HarmonicEQ harmonicEq;
    SpectralEQ spectralEq;
    Panning panning;
    FormantProcessing formant;
    HarmonicRetuning retuning;

private:
    void rebuildVoiceList();
    void showSelectedVoice();
    void applyVisibility(int synthesisType);
    EditorContext& context;
    EngineHost& host;
    int shownType = 0;
};

class PostFX : public juce::Component
{
public:
    explicit PostFX(EditorContext& context);
    void refresh();
    void resized() override;

    VoiceMap voiceMap;
    BusParams busParams;
    StereoDelay delay;
};

class Mastering : public juce::Component
{
public:
    explicit Mastering(EditorContext& context);
    /** Attaches the "Mastering" switch to its host parameter (without it the switch is hidden). */
    void attach(juce::RangedAudioParameter& masteringParameter);
    void refresh();
    void resized() override;

    // Whether the chain follows the records below: a saved choice.
    juce::ToggleButton masteringOn { "Mastering" };
    Compression compression;
    EQ eq;
    ReverbGroup reverb;
    Limiter limiter;

private:
    /** The panels from top to bottom. */
    std::array<EditorPanel*, 4> panels() noexcept { return { &compression, &eq, &reverb, &limiter }; }
    std::unique_ptr<juce::ButtonParameterAttachment> masteringAttachment;
};

class QuavelTabbedComponent : public juce::TabbedComponent
{
public:
    enum Tab
    {
        harmonyTab,
        sequencerTab,
        voicesTab,
        postFxTab,
        masteringTab
    };

    explicit QuavelTabbedComponent(EngineHost& host);

    /** Attaches the key, scale, MIDI mode and mastering controls to the processor's host parameters. */
    void attach(juce::RangedAudioParameter& key, juce::RangedAudioParameter& scale,
                juce::RangedAudioParameter& midiMode, juce::RangedAudioParameter& mastering);

    /** Attaches the "Low Latency" switch (on the Harmony page, beside the MIDI mode). */
    void attachLowLatency(juce::RangedAudioParameter& lowLatency) { harmony.attachLowLatency(lowLatency); }

    /** Shows the engine's values on every page; writes nothing. Nothing without an engine. */
    void refresh();

    /** The host and the voice and bus the panels edit; built before the pages that keep it. */
    EditorContext context;
    Harmony harmony;
    Sequencer sequencer;
    Voices voices;
    PostFX postFx;
    Mastering mastering;

protected:
    void currentTabChanged(int newIndex, const juce::String& name) override;
};
