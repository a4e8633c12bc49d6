// Edits made in the full editor: one edit per panel survives Save As and a
// load into a fresh instance with nothing else changed; every control moved
// through its range while audio runs loses no block; and the tabs as a
// person sees them (screenshots under the build tree, no control outside its
// panel or over another).
#include <atomic>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FullEditorSupport.h"
#include "tests/plugin/TestSupport.h"

namespace
{
const juce::File kScreenshots(QUAVEL_SCREENSHOT_DIR);

// The state document of a fresh instance that loaded file.
nlohmann::json loadedIntoFreshInstance(const juce::File& file, const juce::File& log)
{
    EngineHost fresh(log);
    fresh.init(44100, 512);
    EXPECT_EQ(fresh.loadPresetFile(file.getFullPathName().toStdString()), EngineHost::kLoadOk);
    return nlohmann::json::parse(fresh.stateDocument());
}

nlohmann::json saveAs(FullEditorWindow& window, const juce::File& file)
{
    window.dialogs->fileAnswer = juce::URL(file);
    window.editor->menuItemSelected(PluginEditor::saveAsCommand, 0);
    EXPECT_TRUE(file.existsAsFile());
    return nlohmann::json::parse(file.loadFileAsString().toStdString());
}

TEST(FullEditorEdits, OneEditPerPanelSurvivesSaveAsAndALoadIntoAFreshInstance)
{
    struct Case
    {
        const char* panel;
        std::function<void(QuavelTabbedComponent&)> edit;
        // JSON pointers of the keys the edit changes, with their new values
        // (null: the key may change, its value is not checked).
        std::vector<std::pair<std::string, nlohmann::json>> changed;
    };
    const Case cases[] = {
        { "Harmony", [](QuavelTabbedComponent& f) { typeInto(f.harmony.rows[0]->editors[1], "4"); },
          { { "/voices/0/harmony/1", 4.0 } } },
        { "Sequencer", [](QuavelTabbedComponent& f) { move(f.sequencer.rows[0]->steps[2], -8.0); },
          { { "/voices/0/sequencer/2", 0.5 } } },
        { "Vibrato", [](QuavelTabbedComponent& f) { move(f.voices.vibrato.amplitude, 1.5); },
          { { "/voices/0/vibratoAmplitude", 1.5 } } },
        { "Voice Levels", [](QuavelTabbedComponent& f) { move(f.voices.levels.overall, -12.0); },
          { { "/voices/0/voiceAdjustmentDb", -12.0 } } },
        { "Harmonic EQ", [](QuavelTabbedComponent& f) { move(f.voices.harmonicEq.bands.slider(3), 5.0); },
          { { "/voices/0/harmonicEq/3", 5.0 } } },
        { "Spectral EQ", [](QuavelTabbedComponent& f) { move(f.voices.spectralEq.bands.slider(5), -9.0); },
          { { "/voices/0/eq/5", -9.0 } } },
        { "Panning", [](QuavelTabbedComponent& f) { move(f.voices.panning.leftRight, 0.25); },
          { { "/voices/0/panData/0", 0.25 } } },
        { "Formant Processing", [](QuavelTabbedComponent& f) { move(f.voices.formant.ratio, 1.5); },
          { { "/voices/0/formantMul", 1.5 }, { "/voices/0/formantStrategy", 1 } } },
        { "Harmonic Retuning", [](QuavelTabbedComponent& f) { pickItem(f.voices.retuning.type, 1); },
          { { "/voices/0/frequencyStrategy", 1 } } },
        { "Voice Bus Assignment", [](QuavelTabbedComponent& f) { pickItem(f.postFx.voiceMap.boxes[0], 1); },
          // The document holds the sections of the buses in use.
          { { "/voices/0/resynthesisGroup", 1 }, { "/group1", nullptr }, { "/group2", nullptr } } },
        { "Waveshaping", [](QuavelTabbedComponent& f) { pickItem(f.postFx.busParams.waveShaping.function, 1); },
          { { "/group1/distortionOn", 1 } } },
        { "Sequenced gate", [](QuavelTabbedComponent& f) { move(f.postFx.busParams.gate.release, 0.5); },
          { { "/group1/gateReleaseTime", 0.5 } } },
        { "Delay send", [](QuavelTabbedComponent& f) { move(f.postFx.busParams.delaySend.send, 0.0); },
          { { "/group1/stereoDelaySend", 1.0 } } },
        { "Bus gain", [](QuavelTabbedComponent& f) { move(f.postFx.busParams.busGain.gain, -5.0); },
          { { "/group1/busGain", -5.0 - 7.0 } } },
        { "Stereo Delay", [](QuavelTabbedComponent& f) { move(f.postFx.delay.crossover, 0.3); },
          { { "/crossoverFB", 0.3 } } },
        { "Compression", [](QuavelTabbedComponent& f) { move(*f.mastering.compression.knobs[6], -10.0); },
          { { "/mastering_compression/threshold_db", -10.0 }, { "/mastering_compression/preset_idx", 6 } } },
        { "EQ", [](QuavelTabbedComponent& f) { move(*f.mastering.eq.knobs[1], 4.0); },
          { { "/mastering_eq/band2_gain", 4.0 }, { "/mastering_eq/preset_idx", 6 } } },
        { "Reverb", [](QuavelTabbedComponent& f) { move(*f.mastering.reverb.knobs[3], 0.7); },
          { { "/mastering_reverb/room_size", 0.7 }, { "/mastering_reverb/preset_idx", 6 } } },
    };

    ScratchFolder scratch;
    const juce::File log = scratch.folder.getChildFile("fresh.log");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.panel);
        FullEditorWindow window;
        window.loadBuiltin(1); // "Hard Tune": one voice, level adjustment 7
        // The unedited preset through the same road, as the reference.
        saveAs(window, scratch.folder.getChildFile("before.json"));
        const nlohmann::json reference = loadedIntoFreshInstance(scratch.folder.getChildFile("before.json"), log);

        c.edit(window.full());
        saveAs(window, scratch.folder.getChildFile("edited.json"));
        const nlohmann::json loaded = loadedIntoFreshInstance(scratch.folder.getChildFile("edited.json"), log);

        std::set<std::string> expectedPaths;
        for (const auto& [pointer, value] : c.changed)
        {
            expectedPaths.insert(pointer);
            if (value.is_null())
                continue;
            const nlohmann::json::json_pointer at(pointer);
            ASSERT_TRUE(loaded.contains(at)) << pointer;
            if (value.is_number_float())
                EXPECT_NEAR(loaded.at(at).get<double>(), value.get<double>(), 1e-5) << pointer;
            else
                EXPECT_EQ(loaded.at(at), value) << pointer;
        }
        for (const auto& op : nlohmann::json::diff(reference, loaded))
            EXPECT_EQ(expectedPaths.count(op["path"].get<std::string>()), 1u) << "also changed: " << op.dump();
    }
}

// Moves one control to each of a few places of its range: sliders to both
// ends and the middle, boxes to every item, buttons clicked, text boxes
// typed into. Each move runs the message loop for 10 ms (about 100 changes a
// second). Returns the number of moves.
int moveEveryControl(juce::Component& root)
{
    int moves = 0;
    const auto settle = [&moves] {
        ++moves;
        pumpMessages(10);
    };
    std::vector<juce::Component*> controls;
    forEachComponent(root, [&](juce::Component& c) { controls.push_back(&c); });
    for (juce::Component* c : controls)
    {
        if (auto* slider = dynamic_cast<juce::Slider*>(c))
        {
            const auto range = slider->getRange();
            for (double v : { range.getStart(), range.getEnd(), range.getStart() + 0.5 * range.getLength() })
            {
                move(*slider, v);
                settle();
            }
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*>(c))
        {
            for (int i = box->getNumItems() - 1; i >= 0; --i)
            {
                pickItem(*box, i);
                settle();
            }
        }
        else if (auto* editor = dynamic_cast<juce::TextEditor*>(c))
        {
            editor->setText("2", true);
            settle();
        }
        else if (auto* button = dynamic_cast<juce::Button*>(c))
        {
            if (c->getParentComponent() != nullptr && dynamic_cast<juce::TabbedButtonBar*>(c->getParentComponent()))
                continue;
            button->triggerClick();
            settle();
        }
    }
    return moves;
}

TEST(FullEditorEdits, EveryControlMovedThroughItsRangeWhileAudioRunsLosesNoBlock)
{
    FullEditorWindow window;
    window.loadBuiltin(4); // "Big Chorus": seven voices
    EngineHost& host = window.host();
    const std::uint64_t lostBefore = host.lostBlockCount();

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio([&] {
        constexpr int n = 512;
        std::vector<float> mono(n), left(n), right(n);
        double phase = 0.0;
        while (!stop.load())
        {
            for (int i = 0; i < n; ++i)
            {
                mono[static_cast<size_t>(i)] = 0.3f * static_cast<float>(std::sin(phase));
                phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / 44100.0;
            }
            host.process(mono.data(), left.data(), right.data(), n);
            for (int i = 0; i < n; ++i)
                if (!std::isfinite(left[static_cast<size_t>(i)]) || !std::isfinite(right[static_cast<size_t>(i)]))
                    finite.store(false);
            ++blocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    int moves = 0;
    for (juce::Component* page : fullEditorPages(window.full()))
        moves += moveEveryControl(*page);
    stop.store(true);
    audio.join();

    EXPECT_GT(moves, 1000);
    EXPECT_GT(blocks.load(), 100);
    EXPECT_EQ(host.lostBlockCount(), lostBefore);
    EXPECT_TRUE(finite.load());
    EXPECT_GT(host.stateDocument().size(), 0u);
}

// A control for the bounds check: anything a person sees and uses in a panel.
bool isControl(juce::Component& c)
{
    return dynamic_cast<juce::Slider*>(&c) != nullptr || dynamic_cast<juce::ComboBox*>(&c) != nullptr
        || dynamic_cast<juce::Button*>(&c) != nullptr || dynamic_cast<juce::TextEditor*>(&c) != nullptr
        || dynamic_cast<juce::Label*>(&c) != nullptr || dynamic_cast<juce::Viewport*>(&c) != nullptr
        || dynamic_cast<juce::GroupComponent*>(&c) != nullptr || dynamic_cast<HarmonyRow*>(&c) != nullptr
        || dynamic_cast<SequencerRow*>(&c) != nullptr || dynamic_cast<ToggleArray*>(&c) != nullptr;
}

// Every visible control lies inside its parent and over no visible sibling.
// A viewport's contents scroll and are not checked; a combo box's and a
// slider's own parts are not controls of the panel.
void checkBounds(juce::Component& panel, const juce::String& where)
{
    if (dynamic_cast<juce::Viewport*>(&panel) != nullptr || dynamic_cast<juce::ComboBox*>(&panel) != nullptr
        || dynamic_cast<juce::Slider*>(&panel) != nullptr || dynamic_cast<juce::TextEditor*>(&panel) != nullptr)
        return;
    std::vector<juce::Component*> shown;
    for (int i = 0; i < panel.getNumChildComponents(); ++i)
    {
        juce::Component* child = panel.getChildComponent(i);
        if (child->isVisible() && isControl(*child))
            shown.push_back(child);
    }
    const juce::Rectangle<int> area = panel.getLocalBounds();
    for (size_t i = 0; i < shown.size(); ++i)
    {
        const juce::String name = where + "/" + shown[i]->getName();
        EXPECT_TRUE(area.contains(shown[i]->getBounds()))
            << name << " at " << shown[i]->getBounds().toString() << " outside " << area.toString();
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->getBounds().intersects(shown[j]->getBounds()))
                << name << " " << shown[i]->getBounds().toString() << " overlaps " << shown[j]->getName() << " "
                << shown[j]->getBounds().toString();
        checkBounds(*shown[i], name);
    }
}

TEST(FullEditorEdits, EveryTabRenderedWithNoControlOutsideItsPanelOrOverAnother)
{
    FullEditorWindow window;
    window.loadBuiltin(4); // "Big Chorus": seven voices with their own harmony and sequencer rows
    QuavelTabbedComponent& full = window.full();
    kScreenshots.createDirectory();
    const char* const files[] = { "full-editor-harmony.png", "full-editor-sequencer.png", "full-editor-voices.png",
                                  "full-editor-post-fx.png", "full-editor-mastering.png" };
    for (int tab = 0; tab < full.getNumTabs(); ++tab)
    {
        SCOPED_TRACE(files[tab]);
        full.setCurrentTabIndex(tab);
        pumpMessages(5);
        juce::Component* page = fullEditorPages(full)[static_cast<size_t>(tab)];
        // The fixed layouts need the whole design size less the tab bar.
        EXPECT_GE(page->getWidth(), 1190) << page->getBounds().toString();
        EXPECT_GE(page->getHeight(), 760) << page->getBounds().toString();
        checkBounds(*page, full.getTabNames()[tab]);

        const juce::Image shot =
            window.editor->createComponentSnapshot(window.editor->getLocalBounds(), true, 1.0f);
        const juce::File file = kScreenshots.getChildFile(files[tab]);
        file.deleteFile();
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat png;
        EXPECT_TRUE(png.writeImageToStream(shot, out));
        std::printf("screenshot: %s\n", file.getFullPathName().toRawUTF8());
    }

    // The layouts that depend on a voice's settings: a PSOLA voice, and the
    // spectral and panning types that show more knobs, and manual retuning.
    Voices& voices = full.voices;
    full.setCurrentTabIndex(QuavelTabbedComponent::voicesTab);
    pickItem(voices.spectralEq.type, 1);
    pickItem(voices.panning.type, 4);
    pickItem(voices.retuning.type, 2);
    checkBounds(voices, "Voices (LFO types, manual retuning)");
    pickItem(voices.retuning.type, 1);
    checkBounds(voices, "Voices (stretch)");
    pickItem(voices.synthesis, 2);
    checkBounds(voices, "Voices (PSOLA)");
    const juce::Image shot = window.editor->createComponentSnapshot(window.editor->getLocalBounds(), true, 1.0f);
    const juce::File file = kScreenshots.getChildFile("full-editor-voices-psola.png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    juce::PNGImageFormat png;
    EXPECT_TRUE(png.writeImageToStream(shot, out));
}
} // namespace
