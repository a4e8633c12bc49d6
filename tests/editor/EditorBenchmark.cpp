// How long the window takes to open: construction of the editor by the
// processor, its first layout and refresh, until it is ready to paint.
// Twenty single opens; the median is the figure. Run by hand, not a test.
#include <cstdlib>
#include <memory>

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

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
