// How long the window takes to open: construction of the editor by the
// processor, its first layout and refresh, until it is ready to paint; how
// long one full refresh of the full editor takes after a preset change
// (twenty single runs each); and one repaint of the pitch view (a hundred).
// The median is the figure. Run by hand, not a test.
#include <cmath>
#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/PitchView.h"
#include "editor/PluginEditor.h"
#include "plugin/BuiltinPresets.h"
#include "plugin/EngineHost.h"
#include "plugin/QuavelAudioProcessor.h"
#include "tests/support/ScratchFolder.h"

namespace
{
void openEditor(benchmark::State& state)
{
    QuavelAudioProcessor processor;
    processor.setRateAndBufferSizeDetails(44100.0, 512);
    processor.prepareToPlay(44100.0, 512);
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        benchmark::DoNotOptimize(editor.get());
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(openEditor)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void refreshFullEditor(benchmark::State& state)
{
    QuavelAudioProcessor processor;
    processor.setRateAndBufferSizeDetails(44100.0, 512);
    processor.prepareToPlay(44100.0, 512);
    processor.engineHost().loadPresetText(builtinPresetByItem(4)->text); // "Big Chorus"
    std::unique_ptr<juce::AudioProcessorEditor> window(processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<PluginEditor*>(window.get());
    if (editor == nullptr)
    {
        state.SkipWithError("no window");
        return;
    }
    // Each refresh follows a preset change (Big Chorus and Night Chorus in
    // turn), so that every control has new values to show.
    int item = 4;
    for (auto _ : state)
    {
        state.PauseTiming();
        item = item == 4 ? 6 : 4;
        processor.engineHost().loadPresetText(builtinPresetByItem(item)->text);
        state.ResumeTiming();
        editor->getFullEditor().refresh();
    }
}
BENCHMARK(refreshFullEditor)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
// One repaint of the pitch view with its graph full: five seconds of a voice
// stepping through notes with vibrato through "Big Chorus" (the lead and six
// harmony lines), on the Harmony tab (large) and the simple page (compact).
// The window with its pitch views full, built once for the repetitions.
struct FilledPitchView
{
    QuavelAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> window;
    PitchView* view = nullptr;
    // What it paints into, as a window's backing store lives on between frames.
    juce::Image image;

    explicit FilledPitchView(bool large)
    {
        processor.setRateAndBufferSizeDetails(44100.0, 512);
        processor.prepareToPlay(44100.0, 512);
        processor.engineHost().loadPresetText(builtinPresetByItem(4)->text);
        window.reset(processor.createEditorIfNeeded());
        auto* editor = dynamic_cast<PluginEditor*>(window.get());
        if (editor == nullptr)
            return;
        editor->showFullEditor(large);
        view = large ? &editor->getFullEditor().harmony.pitchView : &editor->getSimplePage().getPitchView();
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        for (int b = 0; b < 5 * 44100 / 512; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                const double t = (b * 512 + i) / 44100.0;
                const double note = 57.0 + 2.0 * (static_cast<int>(t / 0.5) % 6) + 0.3 * std::sin(2.0 * M_PI * 5.5 * t);
                phase += 2.0 * M_PI * 440.0 * std::pow(2.0, (note - 69.0) / 12.0) / 44100.0;
                buffer.setSample(0, i, static_cast<float>(0.3 * (std::sin(phase) + 0.5 * std::sin(2.0 * phase))));
            }
            buffer.copyFrom(1, 0, buffer, 0, 0, 512);
            midi.clear();
            processor.processBlock(buffer, midi);
            view->poll();
        }
        image = juce::Image(juce::Image::ARGB, view->getWidth(), view->getHeight(), true);
        juce::Graphics g(image);
        view->paintEntireComponent(g, false);
    }
};

// Kept across the repetitions; freed before the framework goes.
std::unique_ptr<FilledPitchView> filled[2];

void paintPitchView(benchmark::State& state)
{
    const int large = state.range(0) != 0 ? 1 : 0;
    if (filled[large] == nullptr)
        filled[large] = std::make_unique<FilledPitchView>(large != 0);
    PitchView* view = filled[large]->view;
    if (view == nullptr)
    {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state)
    {
        juce::Graphics g(filled[large]->image);
        view->paintEntireComponent(g, false);
    }
    state.counters["width"] = view->getWidth();
    state.counters["height"] = view->getHeight();
}
BENCHMARK(paintPitchView)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(100)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    const juce::File data = makeScratchFolder("quavel-bench");
    setenv("QUAVEL_TEST_DATA_DIR", data.getFullPathName().toRawUTF8(), 1);
    {
        juce::ScopedJuceInitialiser_GUI framework;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        for (auto& window : filled)
            window.reset();
        benchmark::Shutdown();
    }
    data.deleteRecursively();
    return 0;
}
