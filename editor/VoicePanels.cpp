/*
 * Builds the controls over the selected voice's (or, for the step toggles, the selected bus's)
 * record and keeps display and editing apart. Each refresh copies the record with readRecord and
 * shows it without notifications, so showing never writes. Each user edit changes one field
 * through editRecord. The knob panels list their knobs in a table of read and write lambdas, with
 * an optional rule that derives a dependent field. Their choosers store an index, remember it as
 * the shown type and call resized(), whose laidOut() picks which knobs, labels and scrolling
 * arrays appear.
 */
#include "editor/VoicePanels.h"

#include <cmath>
#include <cstdio>

using editorparts::editRecord;
using editorparts::makeRotary;
using editorparts::setRange;
using editorparts::showItemIndex;

namespace
{
// The knob cells of the voice panels: a row at y 35, 105 apart (one knob
// and a gap of 5); the panels with a chooser column start their row after it.
constexpr EditorPanel::KnobGrid kKnobRow { 5, 35, 105, 0 };
} // namespace

// ---- VerticalSliderArray -------------------------------------------------

VerticalSliderArray::VerticalSliderArray(EditorContext& editorContext, int count, Mode arrayMode)
    : context(editorContext), mode(arrayMode)
{
    // Slider and label k are pushed together, so index k names the same value in both vectors and
    // in the record's array.
    for (int k = 0; k < count; ++k)
    {
        auto slider = std::make_unique<juce::Slider>();
        auto label = std::make_unique<juce::Label>();
        // Pan patterns are knobs centred at 0.5 over 0..1. Both EQ modes are vertical sliders over
        // -36..16 dB in whole steps, starting at 0.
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
        // Harmonic EQ bands are numbered from 1; the spectral EQ and the pan pattern share the
        // frequency labels of bandLabel.
        const juce::String text = mode == harmonicEq ? juce::String(k + 1) : bandLabel(k);
        slider->setName(text);
        label->setText(text, juce::dontSendNotification);
        label->setJustificationType(juce::Justification::centred);
        label->setFont(juce::Font(12.0f));
        // The label is attached above its slider rather than added as a child, so resized() only
        // places the sliders.
        label->attachToComponent(slider.get(), false);
        slider->addListener(this);
        addAndMakeVisible(*slider);
        sliders.push_back(std::move(slider));
        labels.push_back(std::move(label));
    }
}

// Worked values: k = 0 gives 700 - 700 = 0, so "0 hz". k = 20 gives 700 x 3.162 - 700 ≈ 1513.6,
// truncated to "1513 hz". k = 40 gives 7000 - 700 = "6300 hz".
juce::String VerticalSliderArray::bandLabel(int k)
{
    const double hz = 700.0 * std::pow(10.0, k / 40.0) - 700.0;
    return juce::String(static_cast<int>(hz)) + " hz";
}

void VerticalSliderArray::resized()
{
    // Slider k sits at x = 5 + 60k, one pitch wide. The last slider therefore ends a margin short
    // of rowWidth(), which the viewports use as the array's width.
    for (size_t k = 0; k < sliders.size(); ++k)
        sliders[k]->setBounds(kMargin + kPitch * static_cast<int>(k), 35, kPitch, 100);
}

// Maps the mode to the record's array. The returned pointer points into the caller's copy, so
// writes through it reach the host only inside editRecord.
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
    // If the record can't be read, the sliders keep what they showed before.
    if (!editorparts::readRecord(context.host, context.selection.voice(), voice))
        return;
    const float* values = field(voice);
    for (size_t k = 0; k < sliders.size(); ++k)
        sliders[k]->setValue(values[k], juce::dontSendNotification);
}

void VerticalSliderArray::sliderValueChanged(juce::Slider* changed)
{
    // Finds which slider moved by a linear search, because the listener gets only the pointer. The
    // index then picks the one array element to write.
    for (size_t k = 0; k < sliders.size(); ++k)
    {
        if (sliders[k].get() != changed)
            continue;
        const float value = static_cast<float>(changed->getValue());
        // Only element k is changed inside the edit, so the rest of the record stays as the host
        // holds it.
        editRecord<VoiceSettings>(context.host, context.selection.voice(),
                                  [&](VoiceSettings& voice) { field(voice)[k] = value; });
        return;
    }
}

// ---- TextBoxArray --------------------------------------------------------

TextBoxArray::TextBoxArray(EditorContext& editorContext) : context(editorContext)
{
    for (int k = 0; k < kRows; ++k)
    {
        auto label = std::make_unique<juce::Label>(juce::String(k + 1), juce::String(k + 1));
        auto box = std::make_unique<juce::TextEditor>("ratio " + juce::String(k + 1));
        box->setMultiLine(false);
        // Five characters of digits and dots, so a box can hold "1.500" or "12.25" but not a sign
        // or an exponent.
        box->setInputRestrictions(5, ".0123456789");
        // The first text is set before the listener exists: building writes nothing.
        box->setText(juce::String(k + 1) + ".0", false);
        // The listener is pushed in step with its box, so listeners[k] always belongs to boxes[k].
        // The destructor relies on this pairing.
        listeners.push_back(std::make_unique<editorparts::TextChangeListener>([this, k] { rowEdited(k); }));
        box->addListener(listeners.back().get());
        addAndMakeVisible(*label);
        addAndMakeVisible(*box);
        labels.push_back(std::move(label));
        boxes.push_back(std::move(box));
    }
}

TextBoxArray::~TextBoxArray()
{
    // Removes each listener before the vectors are destroyed, so a box never calls back into a
    // freed listener.
    for (size_t k = 0; k < boxes.size(); ++k)
        boxes[k]->removeListener(listeners[k].get());
}

void TextBoxArray::resized()
{
    for (int k = 0; k < kRows; ++k)
    {
        // Rows are 40 apart. This matches the height the retuning panel gives this component
        // (kRows x kRowPitch).
        labels[static_cast<size_t>(k)]->setBounds(5, kRowPitch * k, 40, 30);
        boxes[static_cast<size_t>(k)]->setBounds(55, kRowPitch * k, 60, 30);
    }
}

void TextBoxArray::refresh()
{
    VoiceSettings voice {};
    if (!editorparts::readRecord(context.host, context.selection.voice(), voice))
        return;
    // Clamps the voice's ratio count to 0..kRows before using it as a loop bound and array index.
    const int count = juce::jlimit(0, kRows, static_cast<int>(voice.numHarmRatios));
    for (int k = 0; k < kRows; ++k)
    {
        juce::String text;
        if (k < count)
        {
            char printed[64];
            // "%f" always prints six decimals and the text is then cut to five characters. For
            // example, 1.5 prints as "1.500000" and shows as "1.500", and 12.25 shows as "12.25".
            std::snprintf(printed, sizeof(printed), "%f", static_cast<double>(voice.harmRatios[k]));
            text = juce::String(printed).substring(0, 5);
        }
        else
            text = juce::String(k + 1);
        // Rows past the count show their bare row number. Passing false sets the text without
        // notifying, so no rowEdited call follows.
        boxes[static_cast<size_t>(k)]->setText(text, false);
    }
}

void TextBoxArray::rowEdited(int k)
{
    if (k < 0 || k >= kRows)
        return;
    // Text that isn't a number reads as 0. An empty box therefore stores a ratio of 0.
    const float ratio = boxes[static_cast<size_t>(k)]->getText().getFloatValue();
    editRecord<VoiceSettings>(context.host, context.selection.voice(), [&](VoiceSettings& voice) {
        voice.harmRatios[k] = ratio;
        // The count only grows. Editing row 5 (k = 4) while the count is 2 raises it to 5 and
        // keeps rows 3 and 4 at whatever the record held. Editing a lower row never shrinks it.
        if (voice.numHarmRatios < k + 1)
            voice.numHarmRatios = k + 1;
    });
}

// ---- ToggleArray ---------------------------------------------------------

ToggleArray::ToggleArray(EditorContext& editorContext) : context(editorContext)
{
    for (int k = 0; k < kSteps; ++k)
    {
        auto label = std::make_unique<juce::Label>(juce::String(k + 1), juce::String(k + 1));
        label->setJustificationType(juce::Justification::centred);
        auto button = std::make_unique<juce::ToggleButton>();
        button->setName("step " + juce::String(k + 1));
        // The click reads the button's own new state and stores it as 1 or 0 in step k of the
        // selected bus.
        button->onClick = [this, k] {
            const int step = buttons[static_cast<size_t>(k)]->getToggleState() ? 1 : 0;
            editRecord<BusSettings>(context.host, context.selection.bus(),
                                    [&](BusSettings& bus) { bus.gateSequencer[k] = step; });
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
        // Toggle k sits at x = 5 + 35k, under its number, which spans y 25..45.
        buttons[static_cast<size_t>(k)]->setBounds(5 + 35 * k, 45, 35, 45);
    }
}

void ToggleArray::refresh()
{
    BusSettings bus {};
    if (!editorparts::readRecord(context.host, context.selection.bus(), bus))
        return;
    for (int k = 0; k < kSteps; ++k)
        buttons[static_cast<size_t>(k)]->setToggleState(bus.gateSequencer[k] == 1, juce::dontSendNotification);
}

// ---- PitchCorrectionParams ----------------------------------------------

PitchCorrectionParams::PitchCorrectionParams(EditorContext& c) : VoiceKnobPanel(c, "Pitch Correction", kKnobRow)
{
    // Each row lists the control, its name and label, min, max, interval and start value, a
    // further number, a getter and setter on the voice record, an optional rule, and the grid
    // column and row.
    addKnobs({
        { &strength, "clamp_factor", "Strength", 0.0, 1.0, 0.01, 0.8, 0.0,
          [](const VoiceSettings& v) { return v.effectiveStrength; },
          [](VoiceSettings& v, float x) { v.effectiveStrength = x; }, {}, 0, 0 },
        // Speed 0..1 is the correction time 8..0.
        { &speed, "pd_speed", "Speed", 0.0, 1.0, 0.01, 0.5, 0.0,
          [](const VoiceSettings& v) { return 1.0 - v.correctionTime * 0.125; },
          [](VoiceSettings& v, float x) { v.correctionTime = (1.0f - x) * 8.0f; }, {}, 1, 0 },
    });
}

// ---- VoiceLevelParams ----------------------------------------------------

VoiceLevelParams::VoiceLevelParams(EditorContext& c) : VoiceKnobPanel(c, "Voice Levels", kKnobRow)
{
    // A noise gain at its floor switches the voice's noise part off.
    const auto noiseRule = [](VoiceSettings& v) {
        // The rule looks at both gains in the record. Either one below -89 dB, which only its -90
        // floor reaches at 1 dB steps, sets skipNoise, and raising both clears it.
        v.skipNoise = (v.unvoicedGainDb < -89.0f || v.hiPassNoiseGainDb < -89.0f) ? 1 : 0;
    };
    addKnobs({
        { &overall, "voice_level", "Overall gain", -90.0, 12.0, 1.0, 0.0, -6.0,
          [](const VoiceSettings& v) { return v.voiceAdjustmentDb; },
          [](VoiceSettings& v, float x) { v.voiceAdjustmentDb = x; }, {}, 0, 0 },
        { &unvoiced, "unvoiced_level", "Unvoiced gain", -90.0, 12.0, 1.0, 0.0, -6.0,
          [](const VoiceSettings& v) { return v.unvoicedGainDb; },
          [](VoiceSettings& v, float x) { v.unvoicedGainDb = x; }, noiseRule, 1, 0 },
        { &sibilance, "hi_freq", "Sibilance gain", -90.0, 12.0, 1.0, 0.0, -6.0,
          [](const VoiceSettings& v) { return v.hiPassNoiseGainDb; },
          [](VoiceSettings& v, float x) { v.hiPassNoiseGainDb = x; }, noiseRule, 2, 0 },
    });
}

void VoiceLevelParams::shown(const VoiceSettings& voice)
{
    // Sibilance has no knob when the voice's synthesis type is 2.
    sibilance.setVisible(voice.synthesisType != 2);
}

// ---- VibratoParams -------------------------------------------------------

VibratoParams::VibratoParams(EditorContext& c) : VoiceKnobPanel(c, "Vibrato", kKnobRow)
{
    addAndMakeVisible(resetOnNote);
    // Sets the strategy straight from the toggle: 1 resets the vibrato on each note start, and 2
    // does not.
    resetOnNote.onClick = [this] {
        const bool on = resetOnNote.getToggleState();
        edit<VoiceSettings>([&](VoiceSettings& v) { v.vibratoStrategy = on ? 1 : 2; });
    };
    addKnobs({
        // A frequency of 0 switches vibrato off; otherwise the toggle picks the strategy.
        { &frequency, "vibrato_freq", "Frequency", 0.0, 12.0, 0.01, 0.0, 2.0,
          [](const VoiceSettings& v) { return v.vibratoFrequency; },
          [](VoiceSettings& v, float x) { v.vibratoFrequency = x; },
          [this](VoiceSettings& v) {
              // The rule reads both the frequency just written and the toggle. Frequency 0 gives
              // strategy 0, and any other frequency gives 1 or 2.
              v.vibratoStrategy = v.vibratoFrequency == 0.0f ? 0 : (resetOnNote.getToggleState() ? 1 : 2);
          },
          1, 0 },
        { &amplitude, "vibrato_amp", "Amp. semitones", 0.0, 3.0, 0.02, 0.0, 0.0,
          [](const VoiceSettings& v) { return v.vibratoAmplitude; },
          [](VoiceSettings& v, float x) { v.vibratoAmplitude = x; }, {}, 2, 0 },
        { &attack, "vibrato_speed", "Attack sec.", 0.0, 4.0, 0.1, 0.5, 0.0,
          [](const VoiceSettings& v) { return v.vibratoAttackSec; },
          [](VoiceSettings& v, float x) { v.vibratoAttackSec = x; }, {}, 3, 0 },
    });
}

void VibratoParams::laidOut()
{
    // The toggle takes the first cell, which is why the vibrato knobs start at column 1.
    resetOnNote.setBounds(grid.cell(0).withHeight(80));
}

void VibratoParams::shown(const VoiceSettings& voice)
{
    // Only strategy 1 shows the toggle as on, so strategies 0 and 2 both show it off.
    resetOnNote.setToggleState(voice.vibratoStrategy == 1, juce::dontSendNotification);
}

// ---- HarmonicEQ ----------------------------------------------------------

HarmonicEQ::HarmonicEQ(EditorContext& c)
    : EditorPanel(c, "Harmonic EQ"), bands(c, kHarmonicEqPoints, VerticalSliderArray::harmonicEq)
{
    addAndMakeVisible(reset);
    // The array is sized once here, to its full row width (10 + 60 x 32 = 1930 with 32 bands) and
    // 160 high. The viewport scrolls across it.
    bands.setBounds(0, 0, bands.rowWidth(), 160);
    viewport.setViewedComponent(&bands, false);
    addAndMakeVisible(viewport);
    reset.onClick = [this] {
        // Resets every band to 0 dB in the record. The bands are then refreshed, since sliders
        // only change through refresh.
        edit<VoiceSettings>([](VoiceSettings& v) { std::fill(std::begin(v.harmonicEq), std::end(v.harmonicEq), 0.0f); });
        bands.refresh();
    };
}

void HarmonicEQ::resized()
{
    constexpr int kLeft = 105;
    reset.setBounds(5, 20, 100, 30);
    // The viewport fills the panel right of the reset button, clamped to zero width when the panel
    // is narrow.
    viewport.setBounds(kLeft, 0, juce::jmax(0, getWidth() - kLeft - 5), getHeight());
}

void HarmonicEQ::refresh()
{
    bands.refresh();
}

// ---- SpectralEQ ----------------------------------------------------------

SpectralEQ::SpectralEQ(EditorContext& c)
    : VoiceKnobPanel(c, "Spectral EQ", { 160, 35, 105, 0 }), bands(c, kEqPoints, VerticalSliderArray::spectralEq)
{
    addLabel(typeLabel, "eq_lfo_type_label", "EQ Motion");
    // Item ids start at 1, so the selected item index equals the stored spectralEqType (0 = none …
    // 3 = always down).
    type.addItemList({ "None", "LFO Sine", "Always up", "Always down" }, 1);
    type.setSelectedItemIndex(0, juce::dontSendNotification);
    bindChoice(
        type, [](VoiceSettings& v, int index) { v.spectralEqType = index; },
        [this](int index) {
            // Remembers the new type before re-laying out, because laidOut() decides visibility
            // from shownType and not from the record.
            shownType = index;
            resized();
        });
    addAndMakeVisible(type);
    addKnobs({
        { &speed, "eq_lfo_freq_label", "LFO Freq", 0.0, 30.0, 0.01, 0.0, 0.0,
          [](const VoiceSettings& v) { return v.eqSpeed; }, [](VoiceSettings& v, float x) { v.eqSpeed = x; }, {}, 0,
          0 },
        { &amount, "eq_lfo_amount", "LFO Amount", 0.0, 30.0, 0.01, 0.0, 0.0,
          [](const VoiceSettings& v) { return v.eqAmount; }, [](VoiceSettings& v, float x) { v.eqAmount = x; }, {},
          1, 0 },
    });
    addAndMakeVisible(reset);
    reset.onClick = [this] {
        // Resets every spectral band to 0 dB and re-reads them, as the harmonic EQ reset does.
        edit<VoiceSettings>([](VoiceSettings& v) { std::fill(std::begin(v.eq), std::end(v.eq), 0.0f); });
        bands.refresh();
    };
    viewport.setViewedComponent(&bands, false);
    addAndMakeVisible(viewport);
}

void SpectralEQ::laidOut()
{
    layOutChooser(kChooserHigh, &typeLabel, 100, type, 150, &reset);
    // The LFO shows speed and amount, the steady motions a speed; the bands
    // scroll beside the last knob shown.
    const bool lfo = shownType == 1;
    // Types outside 1..3, including 0, show neither knob.
    const bool steady = shownType == 2 || shownType == 3;
    speed.setVisible(lfo || steady);
    amount.setVisible(lfo);
    if (lfo || steady)
        labelOf(speed).setText(lfo ? "LFO Freq" : "Speed", juce::dontSendNotification);
    // The bands start after the knobs shown. With this panel's grid (x0 160, pitch 105), LFO gives
    // 160 + 2 x 105 = 370, a steady motion 265, and none 160.
    const int x0 = grid.x0 + grid.xPitch * ((lfo || steady ? 1 : 0) + (lfo ? 1 : 0));
    bands.setBounds(0, 0, bands.rowWidth(), getHeight());
    viewport.setBounds(x0, 0, juce::jmax(0, getWidth() - x0 - 10), getHeight());
}

void SpectralEQ::shown(const VoiceSettings& voice)
{
    // Sets shownType before resized(), so the layout follows the record's type.
    shownType = voice.spectralEqType;
    showItemIndex(type, voice.spectralEqType);
    bands.refresh();
    resized();
}

// ---- Panning -------------------------------------------------------------

Panning::Panning(EditorContext& c)
    : VoiceKnobPanel(c, "Panning", { 160, 35, 100, 0 }), pattern(c, kPanPoints, VerticalSliderArray::panPattern)
{
    addLabel(typeLabel, "pan_type_label", "Panning Type");
    // Starts with "Regular pan" only. refresh() offers all five types unless the synthesis type is
    // 2.
    fillTypes(false);
    bindChoice(
        type, [](VoiceSettings& v, int index) { v.panningType = index; },
        [this](int index) {
            shownType = index;
            resized();
        });
    addAndMakeVisible(type);
    addAndMakeVisible(reset);
    reset.onClick = [this] {
        // Fills the pattern with 0.5 (centre). It then refreshes the whole panel, because the
        // Left/Right knob reads panData[0] too.
        edit<VoiceSettings>([](VoiceSettings& v) { std::fill(std::begin(v.panData), std::end(v.panData), 0.5f); });
        refresh();
    };
    // "Left/Right" and the offset speed share the first cell: no type shows both.
    addKnobs({
        { &leftRight, "simple_pan_label", "Left/Right", 0.0, 1.0, 0.01, 0.5, 0.0,
          [](const VoiceSettings& v) { return v.panData[0]; }, [](VoiceSettings& v, float x) { v.panData[0] = x; },
          {}, 0, 0 },
        { &lfoFreq, "LFO Freq", "LFO Freq", 0.0, 30.0, 0.01, 0.0, 0.0,
          [](const VoiceSettings& v) { return v.panLfoSpeed; }, [](VoiceSettings& v, float x) { v.panLfoSpeed = x; },
          {}, 0, 0 },
        { &lfoAmount, "LFO Amount", "LFO Amount", 0.0, 30.0, 0.01, 0.0, 0.0,
          [](const VoiceSettings& v) { return v.panLfoAmount; },
          [](VoiceSettings& v, float x) { v.panLfoAmount = x; }, {}, 1, 0 },
    });
    viewport.setViewedComponent(&pattern, false);
    addAndMakeVisible(viewport);
}

void Panning::fillTypes(bool allTypes)
{
    // Clearing without notification means rebuilding the list never fires the chooser's edit.
    type.clear(juce::dontSendNotification);
    type.addItem("Regular pan", 1);
    if (allTypes)
        type.addItemList({ "Static spectral pan", "Spectral offset up", "Spectral offset down", "Spectral offset LFO" },
                         2);
}

void Panning::laidOut()
{
    layOutChooser(kChooserHigh, &typeLabel, 100, type, 150, &reset);
    // Regular pan: one knob and no pattern. Static spectral pan: the pattern
    // alone. The offsets: a speed (an LFO also an amount) beside the pattern.
    int knobsShown = 0;
    // A type outside 0..4 changes no visibility and places the pattern at the grid's start.
    if (shownType >= 0 && shownType <= 4)
    {
        leftRight.setVisible(shownType == 0);
        lfoFreq.setVisible(shownType >= 2);
        lfoAmount.setVisible(shownType == 4);
        viewport.setVisible(shownType != 0);
        if (shownType >= 2)
            labelOf(lfoFreq).setText(shownType == 4 ? "LFO Offset Freq" : "Speed", juce::dontSendNotification);
        // Knobs in the row: type 0 has one (Left/Right), type 1 none, types 2 and 3 one (Speed),
        // type 4 two. At a pitch of 100, type 4 puts the pattern at 160 + 200 = 360.
        knobsShown = shownType == 4 ? 2 : (shownType == 1 ? 0 : 1);
    }
    const int x0 = grid.x0 + grid.xPitch * knobsShown;
    pattern.setBounds(0, 0, pattern.rowWidth(), getHeight());
    viewport.setBounds(x0, 0, juce::jmax(0, getWidth() - x0 - 10), getHeight());
}

void Panning::refresh()
{
    VoiceSettings voice {};
    const bool ready = read(voice);
    // The list is rebuilt before the read is checked. When the record can't be read, only "Regular
    // pan" is left to choose.
    fillTypes(ready && voice.synthesisType != 2);
    if (!ready)
        return;
    // The type is shown and laid out before the knobs are shown.
    shownType = voice.panningType;
    showItemIndex(type, voice.panningType);
    resized();
    pattern.refresh();
    showKnobs(voice);
}

// ---- FormantProcessing ---------------------------------------------------

FormantProcessing::FormantProcessing(EditorContext& c)
    : VoiceKnobPanel(c, "Formant Processing", { 35, 35, 105, 0 })
{
    // A ratio of exactly 1 leaves the formants alone.
    addKnobs({
        { &ratio, "Formant shift", "Ratio", 0.5, 2.0, 0.01, 1.0, 1.0,
          [](const VoiceSettings& v) { return v.formantMul; }, [](VoiceSettings& v, float x) { v.formantMul = x; },
          [](VoiceSettings& v) { v.formantStrategy = v.formantMul == 1.0f ? 0 : 1; }, 0, 0 },
    });
}

// ---- HarmonicRetuning ----------------------------------------------------

HarmonicRetuning::HarmonicRetuning(EditorContext& c)
    : VoiceKnobPanel(c, "Harmonic Retuning", { 35, 105, 105, 0 }), ratios(c)
{
    addLabel(typeLabel, "harmonic_tuning", "Retuning preset");
    type.addItemList({ "Normal", "Exponential stretch", "Manual edit" }, 1);
    type.setSelectedItemIndex(0, juce::dontSendNotification);
    bindChoice(
        type, [](VoiceSettings& v, int index) { v.frequencyStrategy = index; },
        [this](int index) {
            // The ratios are re-read as soon as the strategy changes, so switching to manual edit
            // shows the record's ratios.
            shownStrategy = index;
            ratios.refresh();
            resized();
        });
    addAndMakeVisible(type);
    addKnobs({
        { &stretch, "stretch_label", "Stretch ratio", 0.8, 1.2, 0.005, 1.0, 0.0,
          [](const VoiceSettings& v) { return v.stretchCoefficient; },
          [](VoiceSettings& v, float x) { v.stretchCoefficient = x; }, {}, 0, 0 },
    });
    // Sized to hold every row (32 x 40 = 1280 high with 32 ratios). The viewport scrolls it.
    ratios.setSize(150, TextBoxArray::kRows * TextBoxArray::kRowPitch);
    viewport.setViewedComponent(&ratios, false);
    addAndMakeVisible(viewport);
}

void HarmonicRetuning::laidOut()
{
    constexpr int kViewportTop = 80;
    layOutChooser(kChooserHigh, &typeLabel, 150, type, 150);
    stretch.setVisible(shownStrategy == 1);
    // The width leaves room for the vertical scroll bar, so the boxes aren't covered.
    ratios.setBounds(0, 0, juce::jmax(0, getWidth() - viewport.getScrollBarThickness() - 4),
                     TextBoxArray::kRows * TextBoxArray::kRowPitch);
    viewport.setBounds(0, kViewportTop, getWidth(), juce::jmax(0, getHeight() - kViewportTop - 5));
    // The ratio boxes appear only under manual edit (strategy 2), and the stretch knob only under
    // exponential stretch (strategy 1).
    viewport.setVisible(shownStrategy == 2);
}

void HarmonicRetuning::refresh()
{
    VoiceSettings voice {};
    if (!read(voice))
        return;
    shownStrategy = voice.frequencyStrategy;
    // Refreshing the ratios only when they are visible. Otherwise they are re-read when the
    // chooser switches to manual edit.
    if (voice.frequencyStrategy == 2)
        ratios.refresh();
    showItemIndex(type, voice.frequencyStrategy);
    // The stretch knob shows the record only under the stretch strategy.
    if (voice.frequencyStrategy == 1)
        showKnobs(voice);
    // Runs last, so layout and visibility follow the strategy just read.
    resized();
}
