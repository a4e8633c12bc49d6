/*
 * Builds the simple page and wires its controls either to host parameters or straight to the
 * engine host. The constructor fills a map from combo item number to preset name and text, and
 * sets up the combos and knob without notifications. computeLayout is a pure function of the page
 * size; resized stores its result, which paint reuses for the boxes. Once attach has run, control
 * moves become parameter gestures and parameter changes move the controls; before that, handlers
 * write to the engine host and refresh reads it back. Successful preset and scale choices are
 * reported to the usage events.
 */
#include "editor/LiteUI.h"

#include <algorithm>

#include "QuavelBuiltinData.h"
#include "engine/tables/ScaleNames.h"
#include "online/UsageEvents.h"
#include "plugin/BuiltinPresets.h"
#include "plugin/EngineHost.h"
#include "plugin/QuavelAudioProcessor.h"

#ifndef QUAVEL_VERSION_STRING
#error "QUAVEL_VERSION_STRING comes from the build"
#endif

namespace
{
constexpr juce::uint32 kTrackColour = 0xff22393d;
constexpr juce::uint32 kThumbColour = 0xffeaf6fb;

// Products truncate toward zero, as all the page's proportions do.
int part(int size, double fraction)
{
    // For example part(451, 0.3) is 135, from 135.3.
    return static_cast<int>(size * fraction);
}

void fillCombo(juce::ComboBox& combo, const char* const* texts, int count)
{
    // Item IDs start at 1 because a ComboBox treats ID 0 as no selection, so text i gets ID i + 1
    // and item index i.
    for (int i = 0; i < count; ++i)
        combo.addItem(texts[i], i + 1);
}
} // namespace

LiteUI::LiteUI(EngineHost& host, UsageEvents& usageEvents)
    : engineHost(host),
      heldNotes(HeldNotesStrip::readingOf(host)),
      events(usageEvents),
      pitchView(host)
{
    // Keyed by the same item numbers the preset combo uses as IDs, so presetChosen finds the
    // chosen preset by the combo's selected ID.
    for (int item = 1; item <= kBuiltinPresetCount; ++item)
        if (const BuiltinPreset* preset = builtinPresetByItem(item))
            presets.emplace(item, std::make_pair(std::string(preset->displayName), preset->text));

    logo.setImage(juce::ImageCache::getFromMemory(QuavelBuiltinData::logo_png, QuavelBuiltinData::logo_pngSize),
                  juce::RectanglePlacement::centred);

    // The short names ("Hard", "Natural", ...), which the renderer takes too.
    for (int item = 1; item <= kBuiltinPresetCount; ++item)
        if (const BuiltinPreset* preset = builtinPresetByItem(item))
            presetCombo.addItem(preset->shortName, item);
    fillCombo(keyCombo, kKeyNames, kKeyCount);
    fillCombo(scaleCombo, kScaleNames, kScaleCount);
    // Selected without notification, so building the page loads no preset and writes nothing to
    // the engine.
    presetCombo.setSelectedId(1, juce::dontSendNotification);
    keyCombo.setSelectedItemIndex(0, juce::dontSendNotification);
    scaleCombo.setSelectedItemIndex(0, juce::dontSendNotification);
    presetCombo.onChange = [this] { presetChosen(); };
    keyCombo.onChange = [this] { keyChosen(); };
    scaleCombo.onChange = [this] { scaleChosen(); };

    strengthKnob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    strengthKnob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 60, 20);
    strengthKnob.setRange(0.0, 1.0, 0.01);
    strengthKnob.setValue(0.8, juce::dontSendNotification);
    strengthKnob.addListener(this);
    // The knob's travel in the label blue on a dark track, so its setting
    // reads at a glance on the dark box.
    strengthKnob.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(kLabelColour));
    strengthKnob.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(kTrackColour));
    strengthKnob.setColour(juce::Slider::thumbColourId, juce::Colour(kThumbColour));
    strengthKnob.setColour(juce::Slider::textBoxOutlineColourId, juce::Colour(kTrackColour));

    // The version literal is joined to "v" at compile time, which is why the build must define it.
    versionLabel.setText("v" QUAVEL_VERSION_STRING ", Build " + juce::String(QuavelAudioProcessor::kBuildNumber),
                         juce::dontSendNotification);
    versionLabel.setJustificationType(juce::Justification::centredTop);
    pitchLabel.setJustificationType(juce::Justification::centredTop);

    // The framework's default look-and-feel is shared: every label of the
    // plug-in takes this colour.
    getLookAndFeel().setColour(juce::Label::textColourId, juce::Colour(kLabelColour));

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &logo, &presetLabel, &presetCombo, &keyLabel, &keyCombo, &scaleLabel, &scaleCombo, &pitchLabel,
             &strengthKnob, &versionLabel })
        addAndMakeVisible(child);
    // Shows itself while MIDI Mode is on.
    addChildComponent(heldNotes);
    // Shown where the page is tall enough for it.
    addChildComponent(pitchView);
}

LiteUI::~LiteUI()
{
    strengthKnob.removeListener(this);
}

LiteUI::Layout LiteUI::computeLayout(int width, int height)
{
    const int w = std::max(0, width);
    Layout out;
    // The controls keep the page's 450 x 245 proportions at the top; a page
    // taller than that shows the pitch view under them.
    const int controlsHeight = std::min(std::max(0, height), w * kControlsHeight / kControlsWidth);
    // At 450 x 400 the controls take 450 * 245 / 450 = 245 rows and the pitch view gets 400 - 245
    // - 5 = 150 rows, 440 wide after the side margins; at 450 x 300 it would get 50 rows, below
    // the minimum of 60, so it is dropped.
    out.pitchView = juce::Rectangle<int>(0, 0, w, std::max(0, height))
                        .withTrimmedTop(controlsHeight)
                        .reduced(5, 0)
                        .withTrimmedBottom(5);
    if (out.pitchView.getHeight() < kMinPitchViewHeight)
        out.pitchView = {};
    // Without a pitch view the controls stretch over the whole height, so at 450 x 300 they are
    // laid out 300 tall, not 245.
    const int h = out.pitchView.isEmpty() ? std::max(0, height) : controlsHeight;
    juce::Rectangle<int> area(0, 0, w, h);

    // Logo column with the version line at its foot.
    juce::Rectangle<int> logoColumn = area.removeFromLeft(std::min(w, part(w, 0.3)));
    out.versionArea = logoColumn.removeFromBottom(std::min(h, part(h, 0.1)));
    out.logoArea = logoColumn;

    // Middle column: preset box over key box.
    juce::Rectangle<int> middle = area.removeFromLeft(std::min(area.getWidth(), part(w, 0.45)));
    // At 450 x 245 the preset box takes 245 / 3 = 81 rows and the key box min(164, 134) = 134,
    // each then shrunk by 5 on every side.
    out.presetBox = middle.removeFromTop(std::min(h, h / 3)).reduced(5);
    out.keyBox = middle.removeFromTop(std::min(h - h / 3, part(h, 0.55))).reduced(5);

    juce::Rectangle<int> preset = out.presetBox.reduced(10);
    out.presetLabel = preset.removeFromTop(15);
    out.presetCombo = preset.removeFromTop(30);

    juce::Rectangle<int> key = out.keyBox.reduced(10);
    out.keyLabel = key.removeFromTop(15);
    out.keyCombo = key.removeFromTop(30);
    key.removeFromTop(10);
    out.scaleLabel = key.removeFromTop(15);
    out.scaleCombo = key.removeFromTop(30);

    // Right column: the pitch box, clear of the bottom of the page; under
    // it the live-mode switch, then the held MIDI notes.
    out.pitchBox = area.withTrimmedBottom(std::min(h, part(h, 0.37))).reduced(5);
    juce::Rectangle<int> pitch = out.pitchBox.withTrimmedTop(10).withTrimmedBottom(10);
    out.pitchLabel = pitch.removeFromTop(45);
    out.strengthKnob = pitch;
    juce::Rectangle<int> under = area.withTop(out.pitchBox.getBottom() + 5);
    out.lowLatency = under.removeFromTop(30).reduced(10, 0);
    out.heldNotes = under.reduced(5, 0).withTrimmedBottom(3);
    return out;
}

void LiteUI::resized()
{
    layout = computeLayout(getWidth(), getHeight());
    logo.setBounds(layout.logoArea);
    versionLabel.setBounds(layout.versionArea);
    presetLabel.setBounds(layout.presetLabel);
    presetCombo.setBounds(layout.presetCombo);
    keyLabel.setBounds(layout.keyLabel);
    keyCombo.setBounds(layout.keyCombo);
    scaleLabel.setBounds(layout.scaleLabel);
    scaleCombo.setBounds(layout.scaleCombo);
    pitchLabel.setBounds(layout.pitchLabel);
    strengthKnob.setBounds(layout.strengthKnob);
    lowLatencyToggle.setBounds(layout.lowLatency);
    heldNotes.setBounds(layout.heldNotes);
    pitchView.setBounds(layout.pitchView);
    // The pitch view is a child from construction but is visible only when the layout found room
    // for it.
    pitchView.setVisible(!layout.pitchView.isEmpty());
}

void LiteUI::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(kBoxColour));
    g.fillRect(layout.logoArea);
    g.fillRect(layout.versionArea);
    g.fillRoundedRectangle(layout.logoArea.toFloat(), 0.0f);
    // The three control boxes get 15-pixel rounded corners; the logo and version areas stay
    // square.
    g.fillRoundedRectangle(layout.presetBox.toFloat(), 15.0f);
    g.fillRoundedRectangle(layout.keyBox.toFloat(), 15.0f);
    g.fillRoundedRectangle(layout.pitchBox.toFloat(), 15.0f);
}

void LiteUI::attach(juce::RangedAudioParameter& strength, juce::RangedAudioParameter& key,
                    juce::RangedAudioParameter& scale)
{
    // From here on the knob follows the strength parameter, and sliderValueChanged stops writing
    // to the engine because it checks this attachment.
    strengthAttachment = std::make_unique<juce::SliderParameterAttachment>(strength, strengthKnob);
    strengthKnob.setNumDecimalPlacesToDisplay(2);
    const auto showItem = [](juce::ComboBox& combo) {
        // The parameter's value arrives as an item index, rounded to the nearest int, and is shown
        // without notification so keyChosen or scaleChosen does not send it back as a new gesture.
        return [&combo](float index) {
            combo.setSelectedItemIndex(juce::roundToInt(index), juce::dontSendNotification);
        };
    };
    keyAttachment = std::make_unique<juce::ParameterAttachment>(key, showItem(keyCombo));
    scaleAttachment = std::make_unique<juce::ParameterAttachment>(scale, showItem(scaleCombo));
    // Shows the parameters' current values at once instead of waiting for their next change.
    keyAttachment->sendInitialUpdate();
    scaleAttachment->sendInitialUpdate();
}

void LiteUI::attachLowLatency(juce::RangedAudioParameter& lowLatencyParameter)
{
    // The constructor never added the toggle, so it stays off the page until this call.
    lowLatencyAttachment = std::make_unique<juce::ButtonParameterAttachment>(lowLatencyParameter, lowLatencyToggle);
    lowLatencyToggle.setColour(juce::ToggleButton::textColourId, juce::Colour(kLabelColour));
    lowLatencyToggle.setColour(juce::ToggleButton::tickColourId, juce::Colour(kLabelColour));
    lowLatencyToggle.setColour(juce::ToggleButton::tickDisabledColourId, juce::Colour(kLabelColour));
    addAndMakeVisible(lowLatencyToggle);
}

void LiteUI::refresh()
{
    // Without an engine nothing is read, and the controls keep what they show.
    if (!engineHost.isReady())
        return;

    // Attached controls follow their parameters instead.
    if (strengthAttachment == nullptr)
    {
        strengthKnob.setValue(engineHost.getCorrectionStrength(), juce::dontSendNotification);

        const int key = engineHost.getTonic();
        // An unknown tonic clears the key chooser (ID 0), whereas an unknown scale index leaves
        // the scale chooser as it was.
        if (key >= 0 && key < keyCombo.getNumItems())
            keyCombo.setSelectedItemIndex(key, juce::dontSendNotification);
        else
            keyCombo.setSelectedId(0, juce::dontSendNotification);

        const int scale = engineHost.getScaleIndex();
        if (scale >= 0 && scale < scaleCombo.getNumItems())
            scaleCombo.setSelectedItemIndex(scale, juce::dontSendNotification);
    }

    // A stored choice outside the combo (a hand-edited state) keeps the
    // current one instead of blanking the chooser.
    const int presetIndex = engineHost.getPresetSelectionIndex();
    if (presetIndex >= 0 && presetIndex < presetCombo.getNumItems())
        presetCombo.setSelectedItemIndex(presetIndex, juce::dontSendNotification);
}

void LiteUI::presetChosen()
{
    const auto it = presets.find(presetCombo.getSelectedId());
    if (it == presets.end())
        return;
    // A preset that fails to load stores no selection index, refreshes nothing and reports no
    // event.
    if (engineHost.loadPresetText(it->second.second) != EngineHost::kLoadOk)
        return;
    engineHost.setPresetSelectionIndex(presetCombo.getSelectedItemIndex());
    // Reads the loaded preset's values back into unattached controls; the event then carries the
    // preset's display name, not its short combo name.
    refresh();
    events.presetChosen(it->second.first);
}

void LiteUI::keyChosen()
{
    const int index = keyCombo.getSelectedItemIndex();
    // With an attachment the item index itself is the parameter value; without one the engine gets
    // kKeyTable's pitch class for that index, not the index. An index of -1, nothing selected,
    // does neither.
    if (keyAttachment != nullptr && index >= 0)
        keyAttachment->setValueAsCompleteGesture(static_cast<float>(index));
    else if (engineHost.isReady() && index >= 0 && index < kKeyCount)
        engineHost.setKey(kKeyTable[index].pitchClass);
}

void LiteUI::scaleChosen()
{
    const int index = scaleCombo.getSelectedItemIndex();
    // The index is checked before either path, and the event is sent only after a parameter
    // gesture or an engine write; with neither an attachment nor an engine nothing is reported.
    if (index < 0 || index >= kScaleCount)
        return;
    if (scaleAttachment != nullptr)
        scaleAttachment->setValueAsCompleteGesture(static_cast<float>(index));
    else if (engineHost.isReady())
        engineHost.setScale(index);
    else
        return;
    events.scaleChosen(kScaleTable[index].name);
}

void LiteUI::sliderValueChanged(juce::Slider* slider)
{
    // An attached knob reaches the host through its attachment, so this writes to the engine only
    // while unattached and the engine is ready.
    if (slider == &strengthKnob && strengthAttachment == nullptr && engineHost.isReady())
        engineHost.setCorrectionStrength(static_cast<float>(strengthKnob.getValue()));
}
