// How long the window takes to open: construction of the editor by the
// processor, its first layout and refresh, until it is ready to paint; and
// how long one full refresh of the full editor takes after a preset change.
// Twenty single runs each; the median is the figure. Run by hand, not a test.
#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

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
} // namespace

int main(int argc, char** argv)
{
    const juce::File data = makeScratchFolder("quavel-bench");
    setenv("QUAVEL_TEST_DATA_DIR", data.getFullPathName().toRawUTF8(), 1);
    {
        juce::ScopedJuceInitialiser_GUI framework;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    data.deleteRecursively();
    return 0;
}
