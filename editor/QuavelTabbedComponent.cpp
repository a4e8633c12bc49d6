/*
 * The full editor's five tabbed pages (Harmony, Sequencer, Voices, Post-FX, Mastering) over one
 * engine host: each page reads the engine on refresh and sends the user's edits back, either
 * through a host parameter attachment or straight to the host's setters and records. Harmony and
 * Sequencer build a row for every possible voice up front and show only the first getVoiceCount of
 * them when laid out, so a change of voice count needs a new layout, not new rows. Voices, Post-FX
 * and Mastering share one EditorContext whose selection names the voice the voice panels show.
 * Refresh does nothing until the host is ready, and a tab switch re-lays out or re-syncs the pages
 * whose content depends on the voice count.
 */
#include "editor/QuavelTabbedComponent.h"

#include <cmath>

#include "engine/tables/ScaleNames.h"
#include "plugin/ParameterBridge.h"

using editorparts::editRecord;
using editorparts::makeRotary;
using editorparts::setRange;
using editorparts::showItemIndex;

namespace
{
// Fill colour of every sequencer step knob, as a 32-bit ARGB value.
constexpr juce::uint32 kStepKnobColour = 0xffe6005f;

void addLabel(juce::Component& owner, juce::Label& label)
{
    owner.addAndMakeVisible(label);
}

// A chooser's pick: through its host parameter once attached (a gesture),
// else straight to the engine host. False when nothing was picked or sent.
bool sendChoice(const juce::ComboBox& combo, juce::ParameterAttachment* attachment, EngineHost& host,
                void (EngineHost::*set)(int))
{
    // The chooser reports -1 when nothing is selected; an attachment takes precedence over the
    // host even when the host is ready.
    const int index = combo.getSelectedItemIndex();
    if (index >= 0 && attachment != nullptr)
        attachment->setValueAsCompleteGesture(static_cast<float>(index));
    else if (index >= 0 && host.isReady())
        (host.*set)(index);
    else
        return false;
    return true;
}
} // namespace

// ---- HarmonyRow ----------------------------------------------------------

HarmonyRow::HarmonyRow(EngineHost& engineHost, int v) : host(engineHost), voice(v)
{
    // The voice index v is 0-based while the shown names are 1-based: v = 0 is labelled "Voice 1".
    label.setName("Voice_" + juce::String(v + 1));
    label.setText("Voice " + juce::String(v + 1), juce::dontSendNotification);
    addAndMakeVisible(label);
    VoiceSettings settings {};
    // When the host is not ready or the read fails, every editor starts at 0.
    const bool ready = host.isReady() && host.readVoiceSettings(v, settings);
    for (int d = 0; d < kHarmonySlots; ++d)
    {
        juce::TextEditor& editor = editors[static_cast<size_t>(d)];
        editor.setName("Voice " + juce::String(v + 1) + " degree " + juce::String(d + 1));
        editor.setMultiLine(false);
        // At most three characters of digits and minus signs, enough for a value such as "-12".
        editor.setInputRestrictions(3, "-0123456789");
        // The first text is set before the listener exists: building writes nothing.
        editor.setText(juce::String(ready ? static_cast<int>(settings.harmony[d]) : 0), false);
        // Each listener is pushed in the same order as its editor, so listeners[d] belongs to
        // editors[d]; the destructor relies on that match.
        listeners.push_back(std::make_unique<editorparts::TextChangeListener>([this, d] { degreeEdited(d); }));
        editor.addListener(listeners.back().get());
        addAndMakeVisible(editor);
    }
}

HarmonyRow::~HarmonyRow()
{
    // Detaches every listener from its editor by that shared index before the listeners are
    // destroyed.
    for (size_t d = 0; d < listeners.size(); ++d)
        editors[d].removeListener(listeners[d].get());
}

void HarmonyRow::resized()
{
    label.setBounds(5, 0, 100, 30);
    // Slots step 35 pixels apart from x = 110: slot 2 sits at 180.
    for (int d = 0; d < kHarmonySlots; ++d)
        editors[static_cast<size_t>(d)].setBounds(110 + 35 * d, 0, 30, 30);
}

void HarmonyRow::showDegrees(const VoiceSettings& settings, int degreeCount)
{
    for (int d = 0; d < kHarmonySlots; ++d)
    {
        juce::TextEditor& editor = editors[static_cast<size_t>(d)];
        // With a degreeCount of 7, slots 0 to 6 show; the others hide and keep their old text.
        const bool shown = d < degreeCount;
        if (shown)
            editor.setText(juce::String(static_cast<int>(settings.voiceMap[d])), false);
        editor.setVisible(shown);
    }
}

void HarmonyRow::degreeEdited(int degree)
{
    // Called on every keystroke, so partly typed values reach the engine as they are typed.
    if (!host.isReady() || degree < 0 || degree >= kHarmonySlots)
        return;
    // Text that is no number (a lone "-") counts as 0.
    const int value = editors[static_cast<size_t>(degree)].getText().getIntValue();
    host.setHarmonySlot(voice, degree, static_cast<float>(value));
}

// ---- Harmony -------------------------------------------------------------

Harmony::Harmony(EngineHost& engineHost)
    : heldNotes(HeldNotesStrip::readingOf(engineHost)), pitchView(engineHost), host(engineHost)
{
    // Item IDs start at 1 while indices start at 0; the chooser index is what gets sent, so item i
    // stands for value i.
    for (int i = 0; i < kKeyCount; ++i)
        key.addItem(kKeyNames[i], i + 1);
    for (int i = 0; i < kScaleCount; ++i)
        scale.addItem(kScaleNames[i], i + 1);
    for (int i = 0; i < kMidiModeCount; ++i)
        midiMode.addItem(kMidiModeNames[i], i + 1);
    // Set without notification so that building the page sends no choice to the engine.
    key.setSelectedItemIndex(0, juce::dontSendNotification);
    scale.setSelectedItemIndex(0, juce::dontSendNotification);
    midiMode.setSelectedItemIndex(0, juce::dontSendNotification);
    midiMode.onChange = [this] { sendChoice(midiMode, midiModeAttachment.get(), host, &EngineHost::setMidiMode); };
    key.onChange = [this] { sendChoice(key, keyAttachment.get(), host, &EngineHost::setKey); };
    // Only a scale that was actually sent re-shows the rows, because the number of degree slots
    // follows the scale's length.
    scale.onChange = [this] {
        if (sendChoice(scale, scaleAttachment.get(), host, &EngineHost::setScale))
            scaleShown();
    };
    minus.onClick = [this] { changeVoiceCount(-1); };
    plus.onClick = [this] { changeVoiceCount(1); };
    for (juce::Label* l : { &keyLabel, &scaleLabel, &voicesLabel, &voicesDisplay, &degreeLabel, &midiModeLabel })
        addLabel(*this, *l);
    addAndMakeVisible(key);
    addAndMakeVisible(scale);
    addAndMakeVisible(midiMode);
    // Shows itself while MIDI Mode is on.
    addChildComponent(heldNotes);
    // Stays hidden until attachLowLatency gives it a parameter.
    addChildComponent(lowLatency);
    addAndMakeVisible(minus);
    addAndMakeVisible(plus);
    for (int d = 0; d < kHarmonySlots; ++d)
    {
        juce::Label& l = degreeLabels[static_cast<size_t>(d)];
        l.setName("scale_degree_" + juce::String(d + 1));
        l.setText(juce::String(d + 1), juce::dontSendNotification);
        addAndMakeVisible(l);
    }
    for (int v = 0; v < kMaxVoices; ++v)
    {
        // Every possible voice gets a row now; resized shows only the rows in use.
        rows.push_back(std::make_unique<HarmonyRow>(host, v));
        addChildComponent(*rows.back());
    }
    addAndMakeVisible(pitchView);
}

void Harmony::changeVoiceCount(int delta)
{
    if (!host.isReady())
        return;
    // Removing stops at one voice and adding stops at kMaxVoices; at either end the count is
    // written back unchanged.
    const int count = host.getVoiceCount();
    int next = count;
    if (delta < 0)
        next = juce::jmax(1, count - 1);
    else if (count < kMaxVoices)
    {
        next = count + 1;
        VoiceSettings added {};
        // A third or later voice starts without its noise part, so that a
        // chorus of voices does not hiss.
        if (next >= 3 && host.readVoiceSettings(count, added))
        {
            added.unvoicedGainDb = -90.0f;
            added.hiPassNoiseGainDb = -90.0f;
            added.skipNoise = 1;
            host.setVoiceSettings(count, added);
        }
    }
    // The layout shows or hides the new row, moves the pitch view and updates the voice count
    // display.
    host.setVoiceCount(next);
    resized();
}

void Harmony::showRows()
{
    // Rows whose settings cannot be read keep their previous text.
    const int length = host.getScaleLength();
    for (int v = 0; v < kMaxVoices; ++v)
    {
        VoiceSettings settings {};
        if (host.readVoiceSettings(v, settings))
            rows[static_cast<size_t>(v)]->showDegrees(settings, length);
    }
}

void Harmony::attach(juce::RangedAudioParameter& keyParameter, juce::RangedAudioParameter& scaleParameter,
                     juce::RangedAudioParameter& midiModeParameter)
{
    // Each attachment shows its parameter's value as the chooser's index; sendInitialUpdate shows
    // the current value at once.
    midiModeAttachment = std::make_unique<juce::ParameterAttachment>(
        midiModeParameter, [this](float index) { showItemIndex(midiMode, juce::roundToInt(index)); });
    midiModeAttachment->sendInitialUpdate();
    keyAttachment = std::make_unique<juce::ParameterAttachment>(
        keyParameter, [this](float index) { showItemIndex(key, juce::roundToInt(index)); });
    // A scale change from the host also re-shows the rows and layout, as a scale chosen here does.
    scaleAttachment = std::make_unique<juce::ParameterAttachment>(scaleParameter, [this](float index) {
        showItemIndex(scale, juce::roundToInt(index));
        scaleShown();
    });
    // Both initial updates come after both attachments exist, since refresh treats scaleAttachment
    // as the sign that key and scale are both attached.
    keyAttachment->sendInitialUpdate();
    scaleAttachment->sendInitialUpdate();
}

void Harmony::attachLowLatency(juce::RangedAudioParameter& lowLatencyParameter)
{
    lowLatencyAttachment = std::make_unique<juce::ButtonParameterAttachment>(lowLatencyParameter, lowLatency);
    lowLatency.setVisible(true);
}

void Harmony::scaleShown()
{
    // The degree slots shown depend on the scale length, so rows and degree labels are redone
    // together.
    showRows();
    resized();
}

void Harmony::refresh()
{
    if (!host.isReady())
        return;
    showRows();
    // Attached choosers follow their parameters instead.
    if (scaleAttachment == nullptr)
    {
        showItemIndex(scale, host.getScaleIndex());
        showItemIndex(key, host.getTonic());
    }
    if (midiModeAttachment == nullptr)
        showItemIndex(midiMode, host.getMidiMode());
    resized();
}

void Harmony::resized()
{
    // The controls at the top, the degree header and the eight rows packed
    // under them (a row's editors are 30 high), and the pitch view filling
    // the rest of the page.
    const int rowPitch = std::max(32, getHeight() / 22);
    const int degreeY = 70;
    keyLabel.setBounds(5, 10, 50, 30);
    key.setBounds(90, 10, 150, 30);
    scaleLabel.setBounds(245, 10, 50, 30);
    scale.setBounds(300, 10, 150, 30);
    voicesLabel.setBounds(455, 10, 100, 30);
    voicesDisplay.setBounds(555, 10, 30, 30);
    minus.setBounds(590, 10, 30, 30);
    plus.setBounds(625, 10, 30, 30);
    midiModeLabel.setBounds(670, 10, 50, 30);
    midiMode.setBounds(720, 10, 150, 30);
    lowLatency.setBounds(885, 10, 150, 30);
    heldNotes.setBounds(1040, 2, 150, 62);
    degreeLabel.setBounds(5, degreeY, 100, 30);
    const int length = host.getScaleLength();
    for (int d = 0; d < kHarmonySlots; ++d)
    {
        degreeLabels[static_cast<size_t>(d)].setBounds(105 + 35 * d, degreeY, 30, 30);
        // Degree headers past the scale length hide, matching the hidden slots in the rows.
        degreeLabels[static_cast<size_t>(d)].setVisible(d < length);
    }
    const int count = host.getVoiceCount();
    for (int v = 0; v < kMaxVoices; ++v)
    {
        // Voice v's row sits one pitch below the one before: with a pitch of 35, voice 0 is at y
        // 105.
        rows[static_cast<size_t>(v)]->setBounds(0, degreeY + (v + 1) * rowPitch, getWidth(), rowPitch);
        rows[static_cast<size_t>(v)]->setVisible(v < count);
    }
    // Under the rows in use: it grows as voices go.
    pitchView.setBounds(getLocalBounds().withTrimmedTop(degreeY + (count + 1) * rowPitch + 8).reduced(5, 0)
                            .withTrimmedBottom(5));
    voicesDisplay.setText(juce::String(count), juce::dontSendNotification);
}

// ---- SequencerRow and Sequencer -------------------------------------------

SequencerRow::SequencerRow(EngineHost& engineHost, int v) : host(engineHost), voice(v)
{
    label.setName("Voice_" + juce::String(v + 1));
    label.setText("Voice " + juce::String(v + 1), juce::dontSendNotification);
    addAndMakeVisible(label);
    for (int s = 0; s < kSequencerSteps; ++s)
    {
        juce::Slider& knob = steps[static_cast<size_t>(s)];
        knob.setName("Voice " + juce::String(v + 1) + " step " + juce::String(s + 1));
        makeRotary(knob, false);
        // The knob runs from -16 to 0 in half steps; its value maps to a level of (value + 16) /
        // 16, so -16 gives 0, -8 gives 0.5 and 0 gives 1.
        setRange(knob, -16.0, 0.0, 0.5, 0.0);
        knob.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(kStepKnobColour));
        knob.onValueChange = [this, s] {
            const float level = static_cast<float>((steps[static_cast<size_t>(s)].getValue() + 16.0) / 16.0);
            // The new level goes into this row's voice record through editRecord, only for the
            // step that moved.
            editRecord<VoiceSettings>(host, voice, [&](VoiceSettings& settings) { settings.sequencer[s] = level; });
        };
        addAndMakeVisible(knob);
    }
}

void SequencerRow::resized()
{
    label.setBounds(0, 0, 100, 30);
    for (int s = 0; s < kSequencerSteps; ++s)
        steps[static_cast<size_t>(s)].setBounds(105 + 58 * s, 0, 58, 58);
}

void SequencerRow::showSteps(const VoiceSettings& settings)
{
    for (int s = 0; s < kSequencerSteps; ++s)
        steps[static_cast<size_t>(s)].setValue((settings.sequencer[s] - 1.0) * 16.0, juce::dontSendNotification);
}

Sequencer::Sequencer(EngineHost& engineHost) : host(engineHost)
{
    addAndMakeVisible(stepLabel);
    for (int i = 0; i < kSequencerSteps; ++i)
    {
        juce::Label& l = tickLabels[static_cast<size_t>(i)];
        l.setName("Tick_" + juce::String(i + 1));
        l.setText(juce::String(i + 1), juce::dontSendNotification);
        l.setJustificationType(juce::Justification::centred);
        addAndMakeVisible(l);
    }
    for (int v = 0; v < kMaxVoices; ++v)
    {
        rows.push_back(std::make_unique<SequencerRow>(host, v));
        addChildComponent(*rows.back());
    }
    addAndMakeVisible(tempoLabel);
    tempo.setName("tempo");
    tempo.setSliderStyle(juce::Slider::LinearVertical);
    tempo.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 80, 20);
    tempo.setTextBoxIsEditable(true);
    setRange(tempo, 40.0, 250.0, 1.0, 120.0);
    tempo.onValueChange = [this] {
        // The slider's value is cut to a whole number for the engine.
        if (host.isReady())
            host.setTempo(static_cast<int>(tempo.getValue()));
    };
    addAndMakeVisible(tempo);
}

void Sequencer::resized()
{
    // The height divided by 8.5: a page 770 high gives a pitch of 90, the first row starting at
    // 67.
    const int rowPitch = static_cast<int>(getHeight() / 8.5);
    stepLabel.setBounds(5, 0, 100, 58);
    for (int i = 0; i < kSequencerSteps; ++i)
        tickLabels[static_cast<size_t>(i)].setBounds(124 + 58 * i, 0, 58, 58);
    // Without a ready host only the first row shows.
    const int count = host.isReady() ? host.getVoiceCount() : 1;
    for (int v = 0; v < kMaxVoices; ++v)
    {
        // Rows stop at 1060 wide, leaving room for the tempo controls at x 1068.
        rows[static_cast<size_t>(v)]->setBounds(5, static_cast<int>(0.75 * rowPitch) + v * rowPitch,
                                                juce::jmin(getWidth(), 1060), 58);
        rows[static_cast<size_t>(v)]->setVisible(v < count);
    }
    // Narrower than 200 so that the label ends inside the page.
    tempoLabel.setBounds(1068, 10, 125, 30);
    tempo.setBounds(1068, 40, 100, 250);
    // The engine's tempo shows; one outside the slider's range shows the
    // nearest end and is not changed.
    if (host.isReady())
        tempo.setValue(host.getTempo(), juce::dontSendNotification);
}

void Sequencer::refresh()
{
    if (!host.isReady())
        return;
    for (int v = 0; v < kMaxVoices; ++v)
    {
        VoiceSettings settings {};
        if (host.readVoiceSettings(v, settings))
            rows[static_cast<size_t>(v)]->showSteps(settings);
    }
    resized();
}

// ---- Voices --------------------------------------------------------------

Voices::Voices(EditorContext& editorContext)
    : pitchCorrection(editorContext),
      vibrato(editorContext),
      levels(editorContext),
      harmonicEq(editorContext),
      spectralEq(editorContext),
      panning(editorContext),
      formant(editorContext),
      retuning(editorContext),
      context(editorContext),
      host(editorContext.host)
{
    addAndMakeVisible(voiceLabel);
    addAndMakeVisible(voices);
    addAndMakeVisible(synthesisLabel);
    // The item index becomes synthesisType: 0 Sines + Noise, 1 Vocoder, 2 PSOLA.
    synthesis.addItemList({ "Sines + Noise", "Vocoder", "PSOLA" }, 1);
    addAndMakeVisible(synthesis);
    // Filled before onChange is set, so building the list selects no voice.
    rebuildVoiceList();
    voices.onChange = [this] {
        const int index = voices.getSelectedItemIndex();
        if (index < 0 || !host.isReady())
            return;
        // The selection lives in the shared context, so every panel refreshed next reads this
        // voice.
        context.selection.selectVoice(index);
        showSelectedVoice();
    };
    synthesis.onChange = [this] {
        const int type = synthesis.getSelectedItemIndex();
        if (type < 0)
            return;
        const bool queued = editRecord<VoiceSettings>(host, context.selection.voice(), [&](VoiceSettings& settings) {
            settings.synthesisType = type;
            // A PSOLA voice pans only as a whole.
            if (type == 2)
                settings.panningType = 0;
        });
        // When editRecord reports nothing queued, the panels and layout stay as they were.
        if (!queued)
            return;
        applyVisibility(type);
        resized();
        // Panning and levels are refreshed to show the record just changed, whose panning type may
        // have been reset.
        panning.refresh();
        levels.refresh();
    };
    for (juce::Component* panel : std::initializer_list<juce::Component*> {
             &pitchCorrection, &vibrato, &levels, &harmonicEq, &spectralEq, &panning, &formant, &retuning })
        addAndMakeVisible(panel);
}

void Voices::rebuildVoiceList()
{
    voices.clear(juce::dontSendNotification);
    // The count is held to 1 to kMaxVoices, and 1 without a ready host.
    const int count = host.isReady() ? juce::jlimit(1, kMaxVoices, host.getVoiceCount()) : 1;
    for (int v = 0; v < count; ++v)
        voices.addItem("Voice " + juce::String(v + 1), v + 1);
    voices.setSelectedItemIndex(0, juce::dontSendNotification);
}

void Voices::syncVoiceList()
{
    // The list is rebuilt only when the count differs; the selection then falls back to voice 0.
    if (host.isReady() && voices.getNumItems() != juce::jlimit(1, kMaxVoices, host.getVoiceCount()))
    {
        rebuildVoiceList();
        context.selection.selectVoice(0);
        showSelectedVoice();
    }
    resized();
}

void Voices::showSelectedVoice()
{
    VoiceSettings settings {};
    // If the selected voice's record cannot be read, every panel keeps what it showed.
    if (!editorparts::readRecord(host, context.selection.voice(), settings))
        return;
    for (EditorPanel* panel : std::initializer_list<EditorPanel*> {
             &pitchCorrection, &vibrato, &levels, &harmonicEq, &spectralEq, &panning, &formant, &retuning })
        panel->refresh();
    showItemIndex(synthesis, settings.synthesisType);
    applyVisibility(settings.synthesisType);
    resized();
}

void Voices::applyVisibility(int synthesisType)
{
    shownType = synthesisType;
    // Only type 2 (PSOLA) hides the spectral panels.
    const bool spectral = synthesisType != 2;
    harmonicEq.setVisible(spectral);
    spectralEq.setVisible(spectral);
    formant.setVisible(spectral);
    retuning.setVisible(spectral);
}

void Voices::refresh()
{
    if (!host.isReady())
        return;
    // A full refresh always returns the selection to voice 0.
    rebuildVoiceList();
    context.selection.selectVoice(0);
    showSelectedVoice();
}

void Voices::resized()
{
    voiceLabel.setBounds(5, 10, 50, 30);
    voices.setBounds(110, 10, 150, 30);
    synthesisLabel.setBounds(265, 10, 100, 30);
    synthesis.setBounds(370, 10, 150, 30);
    pitchCorrection.setBounds(10, 45, 225, 160);
    vibrato.setBounds(240, 45, 420, 160);
    levels.setBounds(665, 45, 340, 160);
    formant.setBounds(1010, 45, 180, 160);
    retuning.setBounds(1010, 210, 180, 490);
    harmonicEq.setBounds(10, 210, 995, 160);
    spectralEq.setBounds(10, 375, 995, 160);
    // A PSOLA voice has no spectral panels: "Panning" moves up into their place.
    panning.setBounds(10, shownType == 2 ? 210 : 540, 995, 160);
}

// ---- PostFX and Mastering --------------------------------------------------

PostFX::PostFX(EditorContext& context) : voiceMap(context), busParams(context), delay(context)
{
    addAndMakeVisible(voiceMap);
    addAndMakeVisible(busParams);
    addAndMakeVisible(delay);
}

void PostFX::resized()
{
    // Panels take the page's height less the top margin, never below 0.
    const int h = juce::jmax(0, getHeight() - 10);
    voiceMap.setBounds(5, 10, 200, h);
    busParams.setBounds(210, 10, 700, h);
    // The delay panel takes what width is left: a page 1200 wide gives it 275.
    delay.setBounds(915, 10, juce::jmax(0, getWidth() - 925), h);
}

void PostFX::refresh()
{
    voiceMap.refresh();
    busParams.refresh();
    delay.refresh();
}

Mastering::Mastering(EditorContext& context) : compression(context), eq(context), reverb(context), limiter(context)
{
    // Hidden until attach gives it a parameter.
    addChildComponent(masteringOn);
    for (EditorPanel* panel : panels())
        addAndMakeVisible(panel);
}

void Mastering::resized()
{
    // The panels stacked in order, 160 high and 5 apart.
    constexpr int kPanelHeight = 160;
    // Each panel takes 165 pixels of height; the switch sits under the last one.
    const int w = juce::jmax(0, getWidth() - 10);
    int y = 10;
    for (EditorPanel* panel : panels())
    {
        panel->setBounds(5, y, w, kPanelHeight);
        y += kPanelHeight + 5;
    }
    masteringOn.setBounds(10, y, 200, 30);
}

void Mastering::attach(juce::RangedAudioParameter& masteringParameter)
{
    // The button follows and sets the parameter; only then is it shown.
    masteringAttachment = std::make_unique<juce::ButtonParameterAttachment>(masteringParameter, masteringOn);
    masteringOn.setVisible(true);
}

void Mastering::refresh()
{
    for (EditorPanel* panel : panels())
        panel->refresh();
}

// ---- QuavelTabbedComponent -----------------------------------------------

QuavelTabbedComponent::QuavelTabbedComponent(EngineHost& engineHost)
    : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop),
      context { engineHost, {} },
      harmony(engineHost),
      sequencer(engineHost),
      voices(context),
      postFx(context),
      mastering(context)
{
    setTabBarDepth(30);
    const juce::Colour background = getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    // The pages are members of this component, so the tabs are told not to delete them.
    addTab("Harmony", background, &harmony, false);
    addTab("Sequencer", background, &sequencer, false);
    addTab("Voices", background, &voices, false);
    addTab("Post-FX", background, &postFx, false);
    addTab("Mastering", background, &mastering, false);
}

void QuavelTabbedComponent::attach(juce::RangedAudioParameter& key, juce::RangedAudioParameter& scale,
                                   juce::RangedAudioParameter& midiModeParameter,
                                   juce::RangedAudioParameter& masteringParameter)
{
    harmony.attach(key, scale, midiModeParameter);
    mastering.attach(masteringParameter);
}

void QuavelTabbedComponent::refresh()
{
    // No page reads the engine until the host is ready.
    if (!context.host.isReady())
        return;
    harmony.refresh();
    sequencer.refresh();
    voices.refresh();
    postFx.refresh();
    mastering.refresh();
}

void QuavelTabbedComponent::currentTabChanged(int newIndex, const juce::String&)
{
    switch (newIndex)
    {
    // The voice count may have changed on another tab, so the pages that depend on it are re-laid
    // out or re-synced on entry.
    case sequencerTab:
        sequencer.resized();
        break;
    case voicesTab:
        voices.syncVoiceList();
        break;
    case postFxTab:
        // The voice count may have changed on the "Harmony" tab.
        postFx.voiceMap.refresh();
        // The voice map's new content needs a new layout.
        postFx.resized();
        break;
    default:
        break;
    }
}
