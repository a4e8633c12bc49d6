// The full editor: its controls' rules (what each edit stores, what each
// selection shows), the Settings menu switch, and that showing the editor
// writes nothing: opening it, switching to it and visiting every tab leaves
// every preset's state document byte for byte as it was.
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FullEditorSupport.h"
#include "mastering/MasteringPresetTable.h"
#include "plugin/AppServices.h"

namespace
{
const juce::File kResources(QUAVEL_RESOURCES_DIR);

// Each case builds its own FullEditorWindow, so no edit carries over into the next case. A case
// starts from the prepared processor's defaults, with the full editor shown and nothing loaded:
// the voice-count case asserts that this means one voice.
TEST(FullEditor, ControlRules)
{
    struct Case
    {
        // Passed to SCOPED_TRACE, so a failure names the rule that broke.
        const char* name;
        std::function<void(FullEditorWindow&)> run;
    };
    const Case cases[] = {
        { "Key B sets pitch class 11, C sets 0",
          [](FullEditorWindow& w) {
              // The key box's item index is the pitch class stored as the tonic. Index 11 gives 11
              // and index 0 gives 0, which checks both ends of the twelve items.
              pickItem(w.full().harmony.key, 11);
              EXPECT_EQ(w.host().getTonic(), 11);
              pickItem(w.full().harmony.key, 0);
              EXPECT_EQ(w.host().getTonic(), 0);
          } },
        { "- at one voice keeps one, + at eight keeps eight",
          [](FullEditorWindow& w) {
              // The case counts up from one voice, so it stops at once if the starting count
              // differs.
              ASSERT_EQ(w.host().getVoiceCount(), 1);
              click(w.full().harmony.minus);
              EXPECT_EQ(w.host().getVoiceCount(), 1);
              // Nine clicks from one voice would reach ten without a ceiling. The count stops at
              // eight, and the display text and the eighth row (index 7) follow the engine.
              for (int i = 0; i < 9; ++i)
                  click(w.full().harmony.plus);
              EXPECT_EQ(w.host().getVoiceCount(), 8);
              EXPECT_EQ(w.full().harmony.voicesDisplay.getText(), "8");
              EXPECT_TRUE(w.full().harmony.rows[7]->isVisible());
          } },
        { "+ from two to three silences the third voice's noise, from one to two not",
          [](FullEditorWindow& w) {
              // Voice index 1 is read before it is in use. The first click (one to two voices)
              // must leave its noise fields as they were, and only the second click (two to three)
              // writes -90 dB to both noise gains of voice index 2 and sets its skipNoise.
              const VoiceSettings second = w.voice(1);
              click(w.full().harmony.plus);
              EXPECT_EQ(w.voice(1).unvoicedGainDb, second.unvoicedGainDb);
              EXPECT_EQ(w.voice(1).skipNoise, second.skipNoise);
              click(w.full().harmony.plus);
              EXPECT_EQ(w.host().getVoiceCount(), 3);
              EXPECT_EQ(w.voice(2).unvoicedGainDb, -90.0f);
              EXPECT_EQ(w.voice(2).hiPassNoiseGainDb, -90.0f);
              EXPECT_EQ(w.voice(2).skipNoise, 1);
          } },
        { "a harmony box stores its number, text that is no number stores 0",
          [](FullEditorWindow& w) {
              // typeInto pumps the message loop because the text editor notifies asynchronously.
              // "-3" is stored as -3, and a lone "-" does not parse as a number, so it stores 0.
              typeInto(w.full().harmony.rows[0]->editors[2], "-3");
              EXPECT_EQ(w.voice(0).voiceMap[2], -3.0f);
              typeInto(w.full().harmony.rows[0]->editors[2], "-");
              EXPECT_EQ(w.voice(0).voiceMap[2], 0.0f);
          } },
        { "a step knob at -8 stores 0.5, -16 stores 0",
          [](FullEditorWindow& w) {
              // Two worked points of the step knob's mapping: -8 gives 0.5 and -16 gives 0. Both
              // go through the knob's own change callback.
              move(w.full().sequencer.rows[0]->steps[4], -8.0);
              EXPECT_FLOAT_EQ(w.voice(0).sequencer[4], 0.5f);
              move(w.full().sequencer.rows[0]->steps[4], -16.0);
              EXPECT_FLOAT_EQ(w.voice(0).sequencer[4], 0.0f);
          } },
        { "tempo slider stores whole beats per minute",
          [](FullEditorWindow& w) {
              // The engine's tempo is an integer, so the slider's value arrives as whole beats per
              // minute.
              move(w.full().sequencer.tempo, 97.0);
              EXPECT_EQ(w.host().getTempo(), 97);
          } },
        { "a PSOLA voice hides the four spectral panels, moves Panning up and offers only Regular pan",
          [](FullEditorWindow& w) {
              Voices& page = w.full().voices;
              // Before the switch the panning box offers five types. Choosing synthesis item 2
              // (PSOLA) cuts that to one and also resets the stored panningType to 0.
              EXPECT_EQ(page.panning.type.getNumItems(), 5);
              pickItem(page.synthesis, 2);
              EXPECT_EQ(w.voice(0).synthesisType, 2);
              EXPECT_EQ(w.voice(0).panningType, 0);
              for (juce::Component* c : std::initializer_list<juce::Component*> {
                       &page.harmonicEq, &page.spectralEq, &page.formant, &page.retuning })
                  EXPECT_FALSE(c->isVisible()) << c->getName();
              // With the four spectral panels hidden, Panning moves up to y 210. Returning to
              // synthesis item 0 puts it back at 540 and shows the spectral panels again.
              EXPECT_EQ(page.panning.getY(), 210);
              EXPECT_EQ(page.panning.type.getNumItems(), 1);
              // The Sibilance slider is hidden for a PSOLA voice too.
              EXPECT_FALSE(page.levels.sibilance.isVisible());
              pickItem(page.synthesis, 0);
              EXPECT_EQ(page.panning.getY(), 540);
              EXPECT_TRUE(page.spectralEq.isVisible());
          } },
        { "Unvoiced gain -90 sets skipNoise; -89 with Sibilance -40 clears it",
          [](FullEditorWindow& w) {
              VoiceLevelParams& levels = w.full().voices.levels;
              // skipNoise follows the unvoiced gain: -90 sets it. Sibilance is moved to -40 before
              // unvoiced goes to -89, so the clear happens with both values in place.
              move(levels.unvoiced, -90.0);
              EXPECT_EQ(w.voice(0).skipNoise, 1);
              move(levels.sibilance, -40.0);
              move(levels.unvoiced, -89.0);
              EXPECT_EQ(w.voice(0).skipNoise, 0);
              EXPECT_EQ(w.voice(0).unvoicedGainDb, -89.0f);
          } },
        { "vibrato Frequency 0 sets strategy 0 whatever the toggle says",
          [](FullEditorWindow& w) {
              VibratoParams& vibrato = w.full().voices.vibrato;
              // A non-zero frequency with the toggle off stores strategy 2, and clicking
              // resetOnNote changes it to 1. Frequency 0 then forces 0 whatever the toggle shows.
              move(vibrato.frequency, 3.0);
              EXPECT_EQ(w.voice(0).vibratoStrategy, 2);
              click(vibrato.resetOnNote);
              EXPECT_EQ(w.voice(0).vibratoStrategy, 1);
              move(vibrato.frequency, 0.0);
              EXPECT_EQ(w.voice(0).vibratoStrategy, 0);
          } },
        { "formant Ratio 1 turns formant processing off, 1.01 on",
          [](FullEditorWindow& w) {
              // The ratio alone picks the strategy. 1.01 switches formant processing on and stores
              // the multiplier, and exactly 1.0 switches it off.
              move(w.full().voices.formant.ratio, 1.01);
              EXPECT_EQ(w.voice(0).formantStrategy, 1);
              EXPECT_FLOAT_EQ(w.voice(0).formantMul, 1.01f);
              move(w.full().voices.formant.ratio, 1.0);
              EXPECT_EQ(w.voice(0).formantStrategy, 0);
          } },
        { "1.5 typed into the ninth ratio box of a voice with 5 ratios",
          [](FullEditorWindow& w) {
              // The voice is given five ratios directly through the host, then manual retuning
              // (type item 2) is chosen so the scrolling ratio boxes become visible.
              VoiceSettings v = w.voice(0);
              v.numHarmRatios = 5;
              w.host().setVoiceSettings(0, v);
              HarmonicRetuning& retuning = w.full().voices.retuning;
              pickItem(retuning.type, 2);
              EXPECT_TRUE(retuning.viewport.isVisible());
              // Typing into box index 8, past the five in use, stores 1.5 at that index and raises
              // the count to 9 (index plus one).
              typeInto(retuning.ratios.box(8), "1.5");
              EXPECT_FLOAT_EQ(w.voice(0).harmRatios[8], 1.5f);
              EXPECT_EQ(w.voice(0).numHarmRatios, 9);
          } },
        { "spectral band labels grow on the mel-like curve",
          [](FullEditorWindow& w) {
              VerticalSliderArray& bands = w.full().voices.spectralEq.bands;
              // Spectral band 0 reads "0 hz" and band 40 reads "6300 hz". The harmonic EQ's band
              // index 31 is labelled "32", its index plus one.
              EXPECT_EQ(bands.label(0).getText(), "0 hz");
              EXPECT_EQ(bands.label(40).getText(), "6300 hz");
              EXPECT_EQ(w.full().voices.harmonicEq.bands.label(31).getText(), "32");
          } },
        { "Arctan with Pre-gain 6 stores a multiplier of 10^0.3",
          [](FullEditorWindow& w) {
              WaveShaping& shaper = w.full().postFx.busParams.waveShaping;
              // Function item 1 is Arctan and switches distortionOn to 1. A pre-gain of 6 dB is
              // stored as the linear multiplier 10^(6/20) = 10^0.3, about 1.995.
              pickItem(shaper.function, 1);
              move(shaper.preGain, 6.0);
              EXPECT_EQ(w.bus(0).distortionOn, 1);
              EXPECT_NEAR(w.bus(0).distortionMultiplier, std::pow(10.0, 0.3), 1e-5);
          } },
        { "a gate step toggle stores 1 and 0",
          [](FullEditorWindow& w) {
              SequencedGate& gate = w.full().postFx.busParams.gate;
              // Gate step 3 starts switched on. Two clicks must store 0 and then 1, one value per
              // click.
              ASSERT_TRUE(gate.steps.button(3).getToggleState());
              click(gate.steps.button(3));
              EXPECT_EQ(w.bus(0).gateSequencer[3], 0);
              click(gate.steps.button(3));
              EXPECT_EQ(w.bus(0).gateSequencer[3], 1);
          } },
        { "Bus 2 shows group2's values in all four bus panels",
          [](FullEditorWindow& w) {
              // The second bus is written straight into the host, so only the bus box's selection
              // change can bring these values into the panels.
              BusSettings second = w.bus(1);
              second.distortionOn = 1;
              second.distortionMultiplier = 2.0f;
              second.chopperOn = 1;
              second.gateAttackTime = 0.6f;
              second.stereoDelaySend = 0.5f;
              second.busGain = -7.0f;
              w.host().setBusSettings(1, second);
              BusParams& params = w.full().postFx.busParams;
              // Choosing bus item 1 updates the shared selection, and all four panels re-read. The
              // stored values come back in each control's units: multiplier 2 as pre-gain 6, send
              // 0.5 as -6, and chopperOn 1 as gate effect item 1.
              pickItem(params.busSelection, 1);
              EXPECT_EQ(w.full().context.selection.bus(), 1);
              EXPECT_EQ(params.waveShaping.function.getSelectedItemIndex(), 1);
              EXPECT_DOUBLE_EQ(params.waveShaping.preGain.getValue(), 6.0);
              EXPECT_EQ(params.gate.effect.getSelectedItemIndex(), 1);
              EXPECT_DOUBLE_EQ(params.gate.attack.getValue(), 0.6);
              EXPECT_DOUBLE_EQ(params.delaySend.send.getValue(), -6.0);
              EXPECT_DOUBLE_EQ(params.busGain.gain.getValue(), -7.0);
          } },
        { "three voices show three bus rows",
          [](FullEditorWindow& w) {
              // Setting the voice count on the host redraws nothing by itself. refresh() makes the
              // voice map show exactly the first three of kMaxVoices boxes.
              w.host().setVoiceCount(3);
              w.full().refresh();
              VoiceMap& map = w.full().postFx.voiceMap;
              for (int v = 0; v < kMaxVoices; ++v)
                  EXPECT_EQ(map.boxes[static_cast<size_t>(v)].isVisible(), v < 3) << v;
              pickItem(map.boxes[2], 1);
              EXPECT_EQ(w.voice(2).resynthesisGroup, 1);
          } },
        { "Large hall copies every field of reverb row 2",
          [](FullEditorWindow& w) {
              // Reverb box item 2 copies every field of row 2 of kMasteringPresetTable into the
              // mastering record.
              pickItem(w.full().mastering.reverb.presets, 2);
              const ReverbSettings& row = kMasteringPresetTable.reverb[2];
              const ReverbSettings got = w.mastering().reverb;
              EXPECT_EQ(got.preset_idx, row.preset_idx);
              EXPECT_EQ(got.enabled, row.enabled);
              EXPECT_EQ(got.mix, row.mix);
              EXPECT_EQ(got.room_size, row.room_size);
              EXPECT_EQ(got.damp, row.damp);
              EXPECT_EQ(got.width, row.width);
              // A record edit is heard only with the mastering switch on.
              EXPECT_FALSE(w.host().getMasteringOn());
          } },
        { "Threshold dB switches the box to <Custom> with preset_idx 6",
          [](FullEditorWindow& w) {
              Compression& compression = w.full().mastering.compression;
              // knobs[6] is the threshold. Moving it stores the value and switches the record and
              // the box to preset_idx 6, shown as "<Custom>".
              move(*compression.knobs[6], -12.0);
              EXPECT_EQ(w.mastering().compression.preset_idx, 6);
              EXPECT_EQ(w.mastering().compression.threshold_db, -12.0f);
              EXPECT_EQ(compression.presets.getText(), "<Custom>");
          } },
        { "limiter box switches the limiter",
          [](FullEditorWindow& w) {
              // Limiter item 0 switches the limiter off and item 1 switches it on.
              pickItem(w.full().mastering.limiter.onOff, 0);
              EXPECT_FALSE(w.host().getLimiterOn());
              pickItem(w.full().mastering.limiter.onOff, 1);
              EXPECT_TRUE(w.host().getLimiterOn());
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The window's destructor deletes the settings file, so the next case starts from a fresh
        // one.
        FullEditorWindow window;
        c.run(window);
    }
}

TEST(FullEditor, WithoutAnEngineEveryControlMovesWithoutEffect)
{
    // A rate of 0 leaves the processor unprepared, so the host has no engine.
    FullEditorWindow window(0.0);
    ASSERT_FALSE(window.host().isReady());
    QuavelTabbedComponent& full = window.full();
    // One control from each page is moved, then refresh() is called. Nothing may be queued for the
    // engine, and the state document stays empty.
    pickItem(full.harmony.key, 5);
    click(full.harmony.plus);
    move(full.sequencer.rows[0]->steps[0], -4.0);
    move(full.voices.levels.unvoiced, -90.0);
    pickItem(full.postFx.busParams.waveShaping.function, 1);
    move(*full.mastering.eq.knobs[0], 3.0);
    full.refresh();
    EXPECT_EQ(window.host().queuedChangeCount(), 0);
    EXPECT_EQ(window.host().stateDocument(), "");
}

TEST(FullEditor, SettingsMenuSwitchesTheWindowAndRemembersTheChoice)
{
    // Both editors below share this processor, so the second reads the settings file the first
    // wrote.
    auto processor = makePreparedProcessor();
    {
        PluginEditor editor(*processor, std::make_unique<RecordingDialogs>(), juce::File());
        EXPECT_FALSE(editor.isFullEditorShown());
        EXPECT_EQ(editor.getWidth(), PluginEditor::kSimpleWidth);
        // Menu index 1 holds exactly two items: "Full editor" (unticked while the simple page
        // shows) and "Size".
        const juce::PopupMenu settings = editor.getMenuForIndex(1, "Settings");
        juce::PopupMenu::MenuItemIterator it(settings);
        ASSERT_TRUE(it.next());
        EXPECT_EQ(it.getItem().text, "Full editor");
        EXPECT_EQ(it.getItem().itemID, PluginEditor::fullEditorCommand);
        EXPECT_FALSE(it.getItem().isTicked);
        ASSERT_TRUE(it.next());
        EXPECT_EQ(it.getItem().text, "Size");
        EXPECT_FALSE(it.next());

        // The same command switches between the two pages in either direction.
        editor.menuItemSelected(PluginEditor::fullEditorCommand, 1);
        EXPECT_TRUE(editor.isFullEditorShown());
        // At its default size (the largest that fits the screen, at most 100 %).
        EXPECT_EQ(editor.getWidth(), (PluginEditor::kFullWidth * editor.windowSize() + 99) / 100);
        EXPECT_EQ(editor.getHeight(),
                  ((PluginEditor::kFullHeight + PluginEditor::kMenuBarHeight) * editor.windowSize() + 99) / 100);
        EXPECT_TRUE(editor.getFullEditor().isVisible());
        EXPECT_FALSE(editor.getSimplePage().isVisible());
        // Whatever the window size, the full editor keeps its 1200 x 800 design bounds below the
        // menu bar.
        EXPECT_EQ(editor.getFullEditor().getBounds(),
                  juce::Rectangle<int>(0, PluginEditor::kMenuBarHeight, 1200, 800));
        const juce::PopupMenu shownSettings = editor.getMenuForIndex(1, "Settings");
        juce::PopupMenu::MenuItemIterator ticked(shownSettings);
        ASSERT_TRUE(ticked.next());
        EXPECT_TRUE(ticked.getItem().isTicked);
        // The choice reaches the settings file as soon as the menu item is chosen.
        EXPECT_EQ(settingsOnDisk(*processor)["fullEditor"], true);
    }
    {
        // The next window opens as the last one was left.
        PluginEditor editor(*processor, std::make_unique<RecordingDialogs>(), juce::File());
        EXPECT_TRUE(editor.isFullEditorShown());
        EXPECT_EQ(editor.getWidth(), (PluginEditor::kFullWidth * editor.windowSize() + 99) / 100);
        // Switching back restores the simple page's exact size and writes false to the file.
        editor.menuItemSelected(PluginEditor::fullEditorCommand, 1);
        EXPECT_FALSE(editor.isFullEditorShown());
        EXPECT_EQ(editor.getWidth(), PluginEditor::kSimpleWidth);
        EXPECT_EQ(editor.getHeight(), PluginEditor::kSimpleHeight + PluginEditor::kMenuBarHeight);
        EXPECT_TRUE(editor.getSimplePage().isVisible());
        EXPECT_FALSE(editor.getFullEditor().isVisible());
        EXPECT_EQ(settingsOnDisk(*processor)["fullEditor"], false);
    }
}

TEST(FullEditor, TheEditorKeepsTheSelectionAndARefreshResetsIt)
{
    FullEditorWindow window;
    window.loadBuiltin(4); // seven voices
    QuavelTabbedComponent& full = window.full();
    EditorSelection& selection = full.context.selection;
    // Voice item 5 and bus item 1 become the shared selection.
    pickItem(full.voices.voices, 5);
    pickItem(full.postFx.busParams.busSelection, 1);
    EXPECT_EQ(selection.voice(), 5);
    EXPECT_EQ(selection.bus(), 1);
    // Out-of-range indices (-1 and kMaxVoices for voices, -1 and 2 for buses) are ignored, and the
    // previous selection stays.
    for (int outside : { -1, kMaxVoices })
        selection.selectVoice(outside);
    for (int outside : { -1, 2 })
        selection.selectBus(outside);
    EXPECT_EQ(selection.voice(), 5);
    EXPECT_EQ(selection.bus(), 1);

    // Edits reach the selected voice and bus only.
    const float firstStrength = window.voice(0).effectiveStrength;
    // The first voice's strength and the first bus's gain are recorded so the test can show the
    // edits below did not reach them.
    const float firstGain = window.bus(0).busGain;
    move(full.voices.pitchCorrection.strength, 0.3);
    move(full.postFx.busParams.busGain.gain, -5.0);
    EXPECT_FLOAT_EQ(window.voice(5).effectiveStrength, 0.3f);
    EXPECT_FLOAT_EQ(window.bus(1).busGain, -5.0f);
    EXPECT_FLOAT_EQ(window.voice(0).effectiveStrength, firstStrength);
    EXPECT_FLOAT_EQ(window.bus(0).busGain, firstGain);

    // A new engine redraws the window, which shows voice 1 and bus 1 again.
    window.processor->prepareToPlay(48000.0, 256);
    pumpMessages();
    EXPECT_EQ(selection.voice(), 0);
    EXPECT_EQ(selection.bus(), 0);
    EXPECT_EQ(full.voices.voices.getSelectedItemIndex(), 0);
    EXPECT_EQ(full.postFx.busParams.busSelection.getSelectedItemIndex(), 0);
}

TEST(FullEditor, LayingOutAndOpeningTabsQueueNoEngineChange)
{
    FullEditorWindow window;
    window.loadBuiltin(4);
    EngineHost& host = window.host();
    // Holding the engine's lock keeps anything posted in the queue, where it
    // can be counted: a layout or a tab that wrote to the engine shows here.
    std::lock_guard<std::mutex> hold(host.engineLock());
    // A change queued earlier would spoil the counts below, so the test stops if the queue is not
    // empty.
    ASSERT_EQ(host.queuedChangeCount(), 0);
    QuavelTabbedComponent& full = window.full();
    // The harmony tab comes last, so leaving and re-entering the starting tab is covered too.
    for (int tab : { QuavelTabbedComponent::sequencerTab, QuavelTabbedComponent::voicesTab,
                     QuavelTabbedComponent::postFxTab, QuavelTabbedComponent::masteringTab,
                     QuavelTabbedComponent::harmonyTab })
    {
        full.setCurrentTabIndex(tab);
        EXPECT_EQ(host.queuedChangeCount(), 0) << full.getTabNames()[tab];
    }
    LiteUI& page = window.editor->getSimplePage();
    // The sizes include 0 x 0, a layout with no room at all. The full editor is resized to three
    // times each size.
    for (const auto& [w, h] : { std::pair { 600, 300 }, std::pair { 0, 0 }, std::pair { 450, 245 } })
    {
        page.setSize(w, h);
        full.setSize(w * 3, h * 3);
        EXPECT_EQ(host.queuedChangeCount(), 0) << w << " x " << h;
    }
    // The window at every size, on either page.
    for (bool fullShown : { false, true })
    {
        window.editor->showFullEditor(fullShown);
        // Every listed window size is applied on each page, and each must queue nothing.
        for (int percent : PluginEditor::kWindowSizes)
        {
            window.editor->setWindowSize(percent);
            EXPECT_EQ(host.queuedChangeCount(), 0) << percent << " %, full editor " << fullShown;
        }
    }
}

TEST(FullEditor, RefreshShowsWithoutWritingOutOfRangeValues)
{
    FullEditorWindow window;
    EngineHost& host = window.host();
    // Values no control can show: a tempo beyond the slider, a harmony box
    // beyond the scale, a bus with distortion off and odd gains.
    host.setTempo(300);
    BusSettings bus = window.bus(0);
    bus.distortionOn = 0;
    bus.distortionMultiplier = 0.5f;
    bus.distortionPostGain = 0.0f;
    host.setBusSettings(0, bus);
    VoiceSettings voice = window.voice(0);
    voice.formantMul = 3.0f;
    voice.voiceMap[11] = 5.0f;
    // Manual retuning with 5 ratios: the boxes beyond show their row number.
    voice.frequencyStrategy = 2;
    voice.numHarmRatios = 5;
    voice.harmRatios[1] = 2.25f;
    host.setVoiceSettings(0, voice);
    // The document is compared byte for byte after the refresh. pumpMessages lets asynchronous
    // text-editor notifications run, so a write they caused would show here.
    const std::string before = host.stateDocument();
    window.full().refresh();
    pumpMessages(20);
    EXPECT_DOUBLE_EQ(window.full().sequencer.tempo.getValue(), 250.0);
    // Each control shows its nearest value: formantMul 3 as ratio 2.0, and post-gain 0 as -32.
    EXPECT_DOUBLE_EQ(window.full().voices.formant.ratio.getValue(), 2.0);
    EXPECT_DOUBLE_EQ(window.full().postFx.busParams.waveShaping.postGain.getValue(), -32.0);
    TextBoxArray& ratios = window.full().voices.retuning.ratios;
    // Ratio boxes in use show three decimals. Boxes past numHarmRatios show their row number
    // (index 8 shows "9"), and showing them does not raise the count.
    EXPECT_EQ(ratios.box(1).getText(), "2.250");
    EXPECT_EQ(ratios.box(8).getText(), "9");
    EXPECT_EQ(window.voice(0).numHarmRatios, 5);
    EXPECT_EQ(host.getTempo(), 300);
    EXPECT_EQ(host.stateDocument(), before);
}

TEST(FullEditor, EveryPresetKeepsItsStateThroughTheWindowAndEveryTab)
{
    auto processor = makePreparedProcessor();
    EngineHost& host = processor->engineHost();
    const std::vector<ShippedPreset> presets = shippedPresets(host);
    // 43 presets: the six built-in documents followed by the 37 factory files.
    ASSERT_EQ(presets.size(), 43u);

    for (const auto& preset : presets)
    {
        SCOPED_TRACE(preset.name);
        // Every preset loads into the same host. Only the editor is rebuilt for each one.
        ASSERT_EQ(preset.load(), EngineHost::kLoadOk);
        const std::string before = host.stateDocument();
        ASSERT_FALSE(before.empty());
        {
            // The editor lives in an inner scope, so building it, using it and destroying it are
            // all covered by the comparisons at the end.
            PluginEditor editor(*processor, std::make_unique<RecordingDialogs>(), juce::File());
            processor->messageBus().post("redrawGui", nullptr);
            pumpMessages(5);
            editor.showFullEditor(true);
            QuavelTabbedComponent& full = editor.getFullEditor();
            for (int tab = 0; tab < full.getNumTabs(); ++tab)
            {
                full.setCurrentTabIndex(tab);
                pumpMessages(2);
            }
            // Every voice and both buses shown once.
            for (int v = 0; v < full.voices.voices.getNumItems(); ++v)
                pickItem(full.voices.voices, v);
            pickItem(full.postFx.busParams.busSelection, 1);
            processor->messageBus().post("redrawGui", nullptr);
            pumpMessages(5);
            EXPECT_EQ(host.stateDocument(), before);
            editor.showFullEditor(false);
        }
        EXPECT_EQ(host.stateDocument(), before);
    }
    // The processor here comes from makePreparedProcessor rather than FullEditorWindow, so the
    // settings file is deleted by hand, as that window's destructor would do.
    quavelSettingsFile(quavelDataFolder()).deleteFile();
}
} // namespace
