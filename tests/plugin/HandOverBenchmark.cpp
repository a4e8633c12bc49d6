// What the block that takes queued changes over costs on the audio thread,
// beside an ordinary block: 512 samples at 44100 Hz (11.6 ms of audio). The
// reported time is that of the block alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "plugin/BuiltinPresets.h"
#include "plugin/EngineHost.h"
#include "plugin/ParameterBridge.h"
#include "tests/plugin/TestSupport.h"

namespace
{
enum class Queued
{
    nothing,
    keyScaleStrength,
    preset,
    // Host automation taken by the block itself: every parameter, or the
    // strength alone (the block then also starts the strength's glide).
    automatedParameters,
    automatedStrength,
};

void takeOver(benchmark::State& state, Queued queued)
{
    constexpr int kBlock = 512;
    const juce::File log =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("quavel-bench-log.txt");
    EngineHost host(log);
    host.init(44100, kBlock);
    host.setPrepared(44100.0, kBlock);
    AudioThread audio;
    audio.block(host);
    const auto input = testSignal(kBlock * 64, 44100.0, 0.3f);
    std::vector<float> mono(kBlock), left(kBlock), right(kBlock);
    ParameterBridge bridge;
    int i = 0;
    for (auto _ : state)
    {
        std::thread loader;
        if (queued == Queued::automatedParameters || queued == Queued::automatedStrength)
        {
            bridge.valueChanged(HostParameter::strength, static_cast<float>(i % 10) / 10.0f);
            if (queued == Queued::automatedParameters)
            {
                bridge.valueChanged(HostParameter::key, static_cast<float>(i % 12));
                bridge.valueChanged(HostParameter::scale, static_cast<float>(i % kScaleCount));
                bridge.valueChanged(HostParameter::mastering, static_cast<float>(i % 2));
            }
        }
        if (queued == Queued::keyScaleStrength)
        {
            host.setKey(i % 12);
            host.setScale(i % kScaleCount);
            host.setCorrectionStrength(static_cast<float>(i % 10) / 10.0f);
        }
        else if (queued == Queued::preset)
        {
            // Parsed on a loader thread, which waits for the block to apply it.
            const std::string& text = builtinPresetByItem(1 + i % kBuiltinPresetCount)->text;
            loader = std::thread([&host, &text] { host.loadPresetText(text); });
            while (host.queuedChangeCount() == 0)
                std::this_thread::yield();
        }
        double seconds = 0.0;
        const size_t at = static_cast<size_t>(i % 64) * kBlock;
        std::copy(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + kBlock), mono.begin());
        audio.run([&] {
            const auto start = std::chrono::steady_clock::now();
            // The values that came with the block, as the processor takes them.
            BlockChange marked[kHostParameterCount];
            HostCommand changes[kHostParameterCount];
            const int count = bridge.takeMarked(marked, kHostParameterCount);
            for (int k = 0; k < count; ++k)
                hostParameterInfo(marked[k].parameter).toChange(marked[k].value, changes[k]);
            host.process(mono.data(), left.data(), right.data(), kBlock, true, changes, count);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        if (loader.joinable())
            loader.join();
        state.SetIterationTime(seconds);
        ++i;
    }
    state.counters["lost"] = static_cast<double>(host.lostBlockCount());
}
} // namespace

BENCHMARK_CAPTURE(takeOver, nothingQueued, Queued::nothing)->UseManualTime();
BENCHMARK_CAPTURE(takeOver, keyScaleStrength, Queued::keyScaleStrength)->UseManualTime();
BENCHMARK_CAPTURE(takeOver, builtinPreset, Queued::preset)->UseManualTime();
BENCHMARK_CAPTURE(takeOver, automatedParameters, Queued::automatedParameters)->UseManualTime();
BENCHMARK_CAPTURE(takeOver, automatedStrength, Queued::automatedStrength)->UseManualTime();

BENCHMARK_MAIN();
