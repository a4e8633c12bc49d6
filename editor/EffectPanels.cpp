/*
 * Builds the full editor's effect panels. These are the voice-to-bus map, four panels over the
 * selected bus record that BusParams groups and switches, the stereo delay, three preset-driven
 * mastering panels made from one template, and the limiter switch. Knob-table panels declare their
 * knobs as rows and leave reading, queueing and showing to KnobTablePanel, while VoiceMap and
 * Limiter wire their boxes by hand. Every change edits a fresh copy of a record through edit or
 * editRecord, and every refresh only reads the host back into the controls.
 */
#include "editor/EffectPanels.h"

#include "mastering/MasteringPresetTable.h"

using editorparts::dbToGain;
using editorparts::editRecord;
using editorparts::gainToDb;
using editorparts::makeRotary;
using editorparts::setRange;
using editorparts::showItemIndex;

namespace
{
// The bus panels' knobs: a row at y 35 after the chooser column.
constexpr int kKnobTop = 35;
// Horizontal space between knob cells, so most bus rows step by kKnobSize + kKnobGap = 105.
// WaveShaping uses a pitch of kKnobSize + 15 instead.
constexpr int kKnobGap = 5;
} // namespace

// ---- VoiceMap ------------------------------------------------------------

VoiceMap::VoiceMap(EditorContext& c) : EditorPanel(c, "Voice Bus Assignment")
{
    // One label and box for every possible voice are built up front. Only the first shownVoices
    // rows are made visible, in resized.
    for (int v = 0; v < kMaxVoices; ++v)
    {
        auto& label = labels[static_cast<size_t>(v)];
        auto& box = boxes[static_cast<size_t>(v)];
        label.setName("Voice " + juce::String(v + 1));
        label.setText("Voice " + juce::String(v + 1), juce::dontSendNotification);
        box.setName("ComboBox " + juce::String(v + 1));
        // Item ids start at 1, so item index 0 is Bus 1 and index 1 is Bus 2. That index is what
        // goes into resynthesisGroup.
        box.addItemList({ "Bus 1", "Bus 2" }, 1);
        box.setSelectedItemIndex(0, juce::dontSendNotification);
        // v is captured by value, so each box edits its own voice record rather than the selected
        // voice. An index of -1 (nothing selected) writes nothing, and without an engine
        // editRecord queues nothing.
        box.onChange = [this, v] {
            const int item = boxes[static_cast<size_t>(v)].getSelectedItemIndex();
            if (item >= 0)
                editRecord<VoiceSettings>(host, v, [&](VoiceSettings& voice) { voice.resynthesisGroup = item == 1 ? 1 : 0; });
        };
        // Added hidden; visibility follows the engine's voice count in resized.
        addChildComponent(label);
        addChildComponent(box);
    }
}

void VoiceMap::resized()
{
    // Rows are 72 apart: the third voice (v = 2) sits at y 20 + 144 = 164.
    constexpr int kRowPitch = 72, kLabelWidth = 80;
    for (int v = 0; v < kMaxVoices; ++v)
    {
        // The label ends where its box begins.
        labels[static_cast<size_t>(v)].setBounds(5, 20 + kRowPitch * v, kLabelWidth, 30);
        boxes[static_cast<size_t>(v)].setBounds(5 + kLabelWidth, 20 + kRowPitch * v, 100, 30);
        // Visibility is set in the layout, so any later layout keeps hiding the rows beyond the
        // voice count that refresh last found.
        labels[static_cast<size_t>(v)].setVisible(v < shownVoices);
        boxes[static_cast<size_t>(v)].setVisible(v < shownVoices);
    }
}

void VoiceMap::refresh()
{
    // Without an engine the boxes keep what they last showed, and the visible count is unchanged.
    if (!host.isReady())
        return;
    // Clamped to the rows that exist: a count above kMaxVoices shows every row, and a negative
    // count shows none.
    shownVoices = juce::jlimit(0, kMaxVoices, host.getVoiceCount());
    for (int v = 0; v < shownVoices; ++v)
    {
        VoiceSettings voice {};
        // A voice whose read fails keeps its box as it was. Any nonzero group shows as Bus 2.
        if (host.readVoiceSettings(v, voice))
            showItemIndex(boxes[static_cast<size_t>(v)], voice.resynthesisGroup != 0 ? 1 : 0);
    }
    // Runs the layout again to apply the new visible count.
    resized();
}

// ---- WaveShaping ---------------------------------------------------------

WaveShaping::WaveShaping(EditorContext& c)
    : BusKnobPanel(c, "Waveshaping", { 170, kKnobTop, kKnobSize + 15, 0 })
{
    addLabel(functionLabel, "function_label", "Transfer function");
    function.addItemList({ "Bypass", "Arctan" }, 1);
    function.setSelectedItemIndex(0, juce::dontSendNotification);
    // The item index, 0 for Bypass and 1 for Arctan, is stored as distortionOn.
    bindChoice(function, [](BusSettings& b, int item) { b.distortionOn = item; });
    addAndMakeVisible(function);
    // The stored gains show whether the shaper is on or off: what shows is
    // what sounds once it is switched on.
    addKnobs({
        { &preGain, "pregain", "Pre-gain Db", -32.0, 32.0, 1.0, 0.0, 0.0,
          [](const BusSettings& b) { return gainToDb(b.distortionMultiplier); },
          [](BusSettings& b, float db) { b.distortionMultiplier = static_cast<float>(dbToGain(db)); }, {}, 0, 0 },
        { &postGain, "postgain", "Post-gain Db", -32.0, 32.0, 1.0, 0.0, 0.0,
          [](const BusSettings& b) { return gainToDb(b.distortionPostGain); },
          [](BusSettings& b, float db) { b.distortionPostGain = static_cast<float>(dbToGain(db)); }, {}, 1, 0 },
    });
}

void WaveShaping::laidOut()
{
    // The label is 120 wide and the box 150 wide, on the low rows beside the knob row that starts
    // at x 170.
    layOutChooser(kChooserLow, &functionLabel, 120, function, 150);
}

void WaveShaping::shown(const BusSettings& bus)
{
    // Any nonzero distortionOn shows as Arctan.
    showItemIndex(function, bus.distortionOn != 0 ? 1 : 0);
}

// ---- SequencedGate -------------------------------------------------------

SequencedGate::SequencedGate(EditorContext& c)
    : BusKnobPanel(c, "Sequenced gate", { 110, kKnobTop, kKnobSize + kKnobGap, 0 }), steps(c)
{
    effect.addItemList({ "Bypass", "On" }, 1);
    effect.setSelectedItemIndex(0, juce::dontSendNotification);
    // The item index, 0 for Bypass and 1 for On, is stored as chopperOn.
    bindChoice(effect, [](BusSettings& b, int item) { b.chopperOn = item; });
    addAndMakeVisible(effect);
    // Three time knobs from 0.01 to 1 in 0.01 steps, in cells at x 110, 215 and 320.
    addKnobs({
        { &attack, "attack time", "Attack time", 0.01, 1.0, 0.01, 0.25, 0.0,
          [](const BusSettings& b) { return b.gateAttackTime; }, [](BusSettings& b, float x) { b.gateAttackTime = x; },
          {}, 0, 0 },
        { &sustain, "sustain time", "Sustain time", 0.01, 1.0, 0.01, 0.25, 0.0,
          [](const BusSettings& b) { return b.gateHoldTime; }, [](BusSettings& b, float x) { b.gateHoldTime = x; },
          {}, 1, 0 },
        { &release, "release time", "Release time", 0.01, 1.0, 0.01, 0.25, 0.0,
          [](const BusSettings& b) { return b.gateReleaseTime; },
          [](BusSettings& b, float x) { b.gateReleaseTime = x; }, {}, 2, 0 },
    });
    addLabel(stepLabel, "step_label", "Step");
    // The step editor is built from the same context and is refreshed from shown along with the
    // knobs.
    addAndMakeVisible(steps);
}

void SequencedGate::laidOut()
{
    // The step area starts at y 150, below the knob row that ends at 35 + 100 = 135. Its label
    // sits 20 lower, at the left margin.
    constexpr int kStepsTop = 150, kStepsLeft = 38;
    layOutChooser(kChooserLow, nullptr, 0, effect, 100);
    stepLabel.setBounds(5, kStepsTop + 20, kStepsLeft - 5, 30);
    // jmax keeps the width at 0 when the panel is narrower than 43 pixels (38 + 5).
    steps.setBounds(kStepsLeft, kStepsTop, juce::jmax(0, getWidth() - kStepsLeft - 5), 160);
}

void SequencedGate::shown(const BusSettings& bus)
{
    showItemIndex(effect, bus.chopperOn);
    // Refreshed each time this panel is refreshed, after the knobs and the box have been shown.
    steps.refresh();
}

// ---- StereoDelaySend -----------------------------------------------------

StereoDelaySend::StereoDelaySend(EditorContext& c)
    : BusKnobPanel(c, "Delay send", { 165, kKnobTop, kKnobSize + kKnobGap, 0 })
{
    bypass.addItemList({ "Bypass delay", "On" }, 1);
    bypass.setSelectedItemIndex(0, juce::dontSendNotification);
    // The item index, 0 for bypass and 1 for on, is stored as sendActive.
    bindChoice(bypass, [](BusSettings& b, int item) { b.sendActive = item; });
    addAndMakeVisible(bypass);
    // One knob from -64 to +6 dB. skewMid -6 lies inside that range, so -6 dB sits at mid travel.
    // The knob shows the stored linear send as dB and stores its dB value back as linear gain.
    addKnobs({
        { &send, "", "", -64.0, 6.0, 1.0, 0.0, -6.0, [](const BusSettings& b) { return gainToDb(b.stereoDelaySend); },
          [](BusSettings& b, float db) { b.stereoDelaySend = static_cast<float>(dbToGain(db)); }, {}, 0, 0 },
    });
    // The row leaves the text empty, so it names the slider with an empty string. The name is set
    // after addKnobs, because addKnob names the slider from the row's text.
    send.setName("Delay send level");
}

void StereoDelaySend::laidOut()
{
    layOutChooser(kChooserLow, nullptr, 0, bypass, 150);
}

void StereoDelaySend::shown(const BusSettings& bus)
{
    // Any nonzero sendActive shows as On.
    showItemIndex(bypass, bus.sendActive != 0 ? 1 : 0);
}

// ---- BusGain -------------------------------------------------------------

BusGain::BusGain(EditorContext& c) : BusKnobPanel(c, "Bus gain", { 25, kKnobTop, kKnobSize + kKnobGap, 0 })
{
    // busGain is shown and stored in the knob's own units, with no dB conversion. skewMid 0 lies
    // inside -32 .. 12, so 0 sits at mid travel.
    addKnobs({
        { &gain, "Bus gain", "Gain", -32.0, 12.0, 1.0, 0.0, 0.0, [](const BusSettings& b) { return b.busGain; },
          [](BusSettings& b, float x) { b.busGain = x; }, {}, 0, 0 },
    });
}

// ---- BusParams -----------------------------------------------------------

BusParams::BusParams(EditorContext& c)
    : EditorPanel(c, "Post-FX Bus Params"), waveShaping(c), gate(c), delaySend(c), busGain(c)
{
    addLabel(busLabel, "bus_to_edit", "Bus to edit");
    busSelection.addItemList({ "Bus 1", "Bus 2" }, 1);
    busSelection.setSelectedItemIndex(0, juce::dontSendNotification);
    // The shared selection moves first. The four sub-panels read and edit
    // selectedIndex<BusSettings>(), so they follow the new bus before they refresh.
    busSelection.onChange = [this] {
        const int item = busSelection.getSelectedItemIndex();
        if (item < 0)
            return;
        selection.selectBus(item);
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
    // left is 40% of the width less 10. At w 600 it is 230, so the delay send spans x 5 to 245 and
    // the bus gain starts at 245.
    const int left = static_cast<int>(0.4 * w - 10);
    // The panels stack downward: waveshaping at 65, the gate at 225 (65 + 160), and the send and
    // gain at 545 (225 + 320).
    waveShaping.setBounds(5, 65, static_cast<int>(0.6 * w - 10), 160);
    gate.setBounds(5, 225, w - 10, 320);
    delaySend.setBounds(5, 545, left + 10, 160);
    busGain.setBounds(left + 15, 545, 160, 160);
}

void BusParams::showSelectedBus()
{
    // Each sub-panel reads the selected bus record afresh; one without an engine keeps what it
    // showed.
    waveShaping.refresh();
    gate.refresh();
    delaySend.refresh();
    busGain.refresh();
}

void BusParams::refresh()
{
    if (!host.isReady())
        return;
    // A full refresh resets the view to Bus 1 and sets the box and the selection together so they
    // agree. The box is set without notification, so the sub-panels are refreshed directly.
    busSelection.setSelectedItemIndex(0, juce::dontSendNotification);
    selection.selectBus(0);
    showSelectedBus();
}

// ---- StereoDelay ---------------------------------------------------------

StereoDelay::StereoDelay(EditorContext& c) : KnobTablePanel(c, "Stereo Delay", { 5, 50, 135, 140 })
{
    using Delay = EngineHost::DelaySettings;
    // Two columns, left and right, and the crossover below them.
    addKnobs({
        { &leftTime, "left delay time", "Left delay time", 0.0, 1.0, 0.01, 0.5, 0.0,
          [](const Delay& d) { return d.delayTimeLeft; }, [](Delay& d, float x) { d.delayTimeLeft = x; }, {}, 0, 0 },
        { &rightTime, "right delay time", "Right delay time", 0.0, 1.0, 0.01, 0.5, 0.0,
          [](const Delay& d) { return d.delayTimeRight; }, [](Delay& d, float x) { d.delayTimeRight = x; }, {}, 1,
          0 },
        { &leftFeedback, "left delay fb", "Left feedback", 0.0, 1.0, 0.01, 0.2, 0.0,
          [](const Delay& d) { return d.delayFBLeft; }, [](Delay& d, float x) { d.delayFBLeft = x; }, {}, 0, 1 },
        { &rightFeedback, "right delay fb", "Right feedback", 0.0, 1.0, 0.01, 0.2, 0.0,
          [](const Delay& d) { return d.delayFBRight; }, [](Delay& d, float x) { d.delayFBRight = x; }, {}, 1, 1 },
        { &crossover, "crossover fb", "X-over feedback", 0.0, 1.0, 0.01, 0.1, 0.0,
          [](const Delay& d) { return d.crossoverFB; }, [](Delay& d, float x) { d.crossoverFB = x; }, {}, 0, 2 },
    });
}

// ---- MasteringPanel ------------------------------------------------------

template <typename Settings>
MasteringPanel<Settings>::MasteringPanel(EditorContext& c, const juce::String& title,
                                         Settings EngineHost::MasteringRecords::*recordOfPanel,
                                         const Settings* presetTableRows, const juce::String& boxLabelName,
                                         const juce::String& boxLabelText, const juce::String& boxName,
                                         const char* const* presetNames, const std::vector<KnobSpec>& specs,
                                         int initialPreset)
    : KnobTablePanel(c, title, { 160, kKnobTop, kKnobSize + kKnobGap, 0 }),
      record(recordOfPanel),
      presetRows(presetTableRows)
{
    // The label's component name and its shown text come from separate arguments.
    addLabel(boxLabel, boxLabelName, boxLabelText);
    presets.setName(boxName);
    // Preset items take ids 1 .. kMasteringPresetRows, one per entry of presetNames, which must
    // hold at least that many names. The custom item takes id kCustomIndex + 1.
    for (int row = 0; row < kMasteringPresetRows; ++row)
        presets.addItem(presetNames[row], row + 1);
    presets.addItem("<Custom>", kCustomIndex + 1);
    // Choosing an item applies that preset through presetChosen.
    presets.onChange = [this] { presetChosen(); };
    addAndMakeVisible(presets);

    // The sliders are owned by this panel in knobs. The order of the specs sets the knob columns
    // 0, 1, 2 and so on.
    std::vector<Knob> rows;
    for (const KnobSpec& spec : specs)
    {
        knobs.push_back(std::make_unique<juce::Slider>());
        // The member pointers are copied into locals so the lambdas capture them by value. They
        // capture neither this nor spec, and spec is gone once the constructor returns.
        Settings Records::*const effect = record;
        float Settings::*const field = spec.field;
        // show reads, and store writes, one float of this panel's settings inside
        // MasteringRecords. afterEdit sets preset_idx to kCustomIndex, so turning any knob leaves
        // the preset.
        rows.push_back({ knobs.back().get(), spec.labelName, spec.text, spec.min, spec.max, spec.step, spec.initial,
                         spec.skewMid, [effect, field](const Records& r) { return (r.*effect).*field; },
                         [effect, field](Records& r, float x) { (r.*effect).*field = x; },
                         [effect](Records& r) { (r.*effect).preset_idx = kCustomIndex; },
                         static_cast<int>(rows.size()), 0 });
    }
    // addKnobs also lays out these knobs in the grid starting at x 160 and listens to every
    // slider.
    addKnobs(std::move(rows));
    // Shown without notification, so building the panel applies no preset to the engine.
    presets.setSelectedItemIndex(initialPreset, juce::dontSendNotification);
}

template <typename Settings>
void MasteringPanel<Settings>::laidOut()
{
    // The label is 120 wide and the preset box 150 wide, beside the knob row.
    layOutChooser(kChooserLow, &boxLabel, 120, presets, 150);
}

template <typename Settings>
void MasteringPanel<Settings>::shown(const Records& records)
{
    // The record's preset_idx is shown as the item index; a value outside the box clears it.
    showItemIndex(presets, (records.*record).preset_idx);
}

template <typename Settings>
void MasteringPanel<Settings>::knobEdited()
{
    // Mirrors afterEdit's preset_idx in the box, and only after the edit was queued. It is set
    // without notification so that presetChosen does not run.
    presets.setSelectedItemIndex(kCustomIndex, juce::dontSendNotification);
}

template <typename Settings>
void MasteringPanel<Settings>::presetChosen()
{
    const int index = presets.getSelectedItemIndex();
    // -1 means nothing is selected, so nothing is written.
    if (index < 0)
        return;
    // "<Custom>" keeps the record's own values.
    const bool queued = edit<Records>([&](Records& records) {
        // A preset index copies that row's whole settings over this panel's record. The other
        // mastering records in the copy are handed back unchanged.
        if (index < kMasteringPresetRows)
            records.*record = presetRows[index];
    });
    // Refreshes so the knobs show the preset's values. Without an engine nothing was queued, and
    // the knobs stay as they were.
    if (queued)
        refresh();
}

// ---- Compression, EQ and Reverb ------------------------------------------

Compression::Compression(EditorContext& c)
    : MasteringPanel(c, "Compression", &EngineHost::MasteringRecords::compression, kMasteringPresetTable.compression,
                     "Compression preset", "Compression preset", "Preset combo box", kCompressionPresetNames,
                     { { "Input gain label", "Input gain", -24.0, 24.0, 0.5, 0.0, 0.0, &CompressionSettings::input_gain },
                       { "Output gain label", "Output gain", -24.0, 24.0, 0.5, 0.0, 0.0,
                         &CompressionSettings::output_gain },
                       { "attack", "Attack sec", 0.001, 1.0, 0.001, 0.003, 0.1, &CompressionSettings::attack_sec },
                       { "release", "Release sec", 0.1, 4.0, 0.01, 0.3, 0.3, &CompressionSettings::release },
                       { "Wet dry label", "Wet/dry", 0.0, 1.0, 0.01, 1.0, 0.0, &CompressionSettings::wet_dry },
                       { "ratio label", "Ratio", 1.5, 10.0, 0.1, 3.0, 0.0, &CompressionSettings::ratio },
                       { "Threshold dB", "Threshold dB", -40.0, 0.0, 0.5, 0.0, 0.0, &CompressionSettings::threshold_db },
                       { "Hi pass cutoff", "Hi pass cutoff", 1.0, 10000.0, 10.0, 1.0, 2000.0,
                         &CompressionSettings::hp_cutoff } },
                     1)
{
}

// Six band gains from -24 to +12 dB in 1 dB steps, all linear; the box opens on preset index 1.
EQ::EQ(EditorContext& c)
    : MasteringPanel(c, "EQ", &EngineHost::MasteringRecords::eq, kMasteringPresetTable.eq, "EQ preset", "EQ preset",
                     "EQ Preset combo box", kEqPresetNames,
                     { { "band1 label", "100 hz", -24.0, 12.0, 1.0, 0.0, 0.0, &EqSettings::band1_gain },
                       { "band2 label", "400 hz", -24.0, 12.0, 1.0, 0.0, 0.0, &EqSettings::band2_gain },
                       { "band3 label", "850 hz", -24.0, 12.0, 1.0, 0.0, 0.0, &EqSettings::band3_gain },
                       { "band4 label", "1500 hz", -24.0, 12.0, 1.0, 0.0, 0.0, &EqSettings::band4_gain },
                       { "band5 label", "3000 hz", -24.0, 12.0, 1.0, 0.0, 0.0, &EqSettings::band5_gain },
                       { "band6 label", "9000 hz", -24.0, 12.0, 1.0, 0.0, 0.0, &EqSettings::band6_gain } },
                     1)
{
}

// Four knobs over 0 .. 1 in 0.01 steps; the box opens on preset index 3.
ReverbGroup::ReverbGroup(EditorContext& c)
    : MasteringPanel(c, "Reverb", &EngineHost::MasteringRecords::reverb, kMasteringPresetTable.reverb,
                     "Reverb preset label", "Reverb preset", "reverb presets", kReverbPresetNames,
                     { { "Wet dry", "Wet/dry", 0.0, 1.0, 0.01, 1.0, 0.0, &ReverbSettings::mix },
                       { "room width", "Room width", 0.0, 1.0, 0.01, 1.0, 0.0, &ReverbSettings::width },
                       { "Damping", "Damping", 0.0, 1.0, 0.01, 1.0, 0.0, &ReverbSettings::damp },
                       { "room size", "Room size", 0.0, 1.0, 0.01, 1.0, 0.0, &ReverbSettings::room_size } },
                     3)
{
}

// The template's members are defined only in this file, so each settings type the panels use is
// instantiated here explicitly.
template class MasteringPanel<CompressionSettings>;
template class MasteringPanel<EqSettings>;
template class MasteringPanel<ReverbSettings>;

// ---- Limiter -------------------------------------------------------------

Limiter::Limiter(EditorContext& c) : EditorPanel(c, "Limiter")
{
    addLabel(boxLabel, "Limiter on/off", "Limiter on/off");
    onOff.addItemList({ "Bypass", "On" }, 1);
    // Shows On until the first refresh reads the engine's switch.
    onOff.setSelectedItemIndex(1, juce::dontSendNotification);
    onOff.onChange = [this] {
        const int item = onOff.getSelectedItemIndex();
        // Nothing is sent without an engine or when no item is selected.
        if (item < 0 || !host.isReady())
            return;
        // The limiter runs after the chain and reads its switch every block.
        host.setLimiterOn(item == 1);
    };
    addAndMakeVisible(onOff);
}

void Limiter::resized()
{
    // The limiter has no knobs, so the chooser column is its whole layout.
    layOutChooser(kChooserLow, &boxLabel, 120, onOff, 150);
}

void Limiter::refresh()
{
    // Without an engine the box keeps its last state.
    if (host.isReady())
        showItemIndex(onOff, host.getLimiterOn() ? 1 : 0);
}
