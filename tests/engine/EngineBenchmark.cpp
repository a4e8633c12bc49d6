// Cost of the engine's block loop (run by hand, not a test).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/Engine.h"
#include "tests/support/EngineConfigFor.h"

namespace
{
// Owns one engine for a benchmark run; engine stays null when buildEngineConfig refuses the rate
// and block pair, and each benchmark checks for that before use.
struct BenchEngine
{
    EngineConfig config = {};
    VoiceEngine* engine = nullptr;

    BenchEngine(int rate, int block)
    {
        if (buildEngineConfig(&config, rate, block) == 0)
            engine = engineCreate(&config);
    }
    ~BenchEngine() { engineDestroy(engine); }
};

void runBlocks(benchmark::State& state, VoiceEngine* engine, int block)
{
    // The three buffers are sized to one block, so each iteration processes exactly one full
    // block.
    std::vector<float> in(block), left(block), right(block);
    long t = 0;
    for (auto _ : state)
    {
        // t keeps running across iterations, so each block continues the same sine rather than
        // repeating one block; t % 100000 keeps the float argument small enough to stay precise.
        for (int i = 0; i < block; ++i, ++t)
            in[i] = 0.5f * std::sin(0.03f * (float)(t % 100000));
        engineProcess(engine, in.data(), left.data(), right.data(), block);
        // Keeps the optimiser from discarding the processing whose result is otherwise never read.
        benchmark::DoNotOptimize(left.data());
    }
    // Throughput is reported in samples: iterations times block, e.g. 1000 iterations of 512 give
    // 512000 items.
    state.SetItemsProcessed(state.iterations() * block);
}

// Pass-through voices, buses dry.
void BM_EngineBlockDry(benchmark::State& state)
{
    const int block = (int)state.range(0);
    BenchEngine b(48000, block);
    if (b.engine == nullptr)
    {
        state.SkipWithError("no engine");
        return;
    }
    runBlocks(state, b.engine, block);
}
// Small, medium and large blocks separate the fixed per-call cost from the per-sample cost.
BENCHMARK(BM_EngineBlockDry)->Arg(64)->Arg(512)->Arg(4096);

// Both groups used, waveshaper, gate and stereo delay running.
void BM_EngineBlockEffects(benchmark::State& state)
{
    const int block = (int)state.range(0);
    BenchEngine b(48000, block);
    if (b.engine == nullptr)
    {
        state.SkipWithError("no engine");
        return;
    }
    EngineSettings* s = engineGetSettings(b.engine);
    s->numVoices = 2;
    s->voices[1].resynthesisGroup = 1;
    s->group0Used = 1;
    s->group1Used = 1;
    // Both buses get identical effect settings, so the run pays for each effect on two buses at
    // once.
    for (BusSettings* bus : {&s->group1, &s->group2})
    {
        bus->distortionOn = 1;
        bus->distortionMultiplier = 2.0f;
        bus->distortionPostGain = 0.5f;
        bus->chopperOn = 1;
        bus->stereoDelaySend = 0.4f;
    }
    s->delayFBLeft = 0.3f;
    s->delayFBRight = 0.3f;
    s->crossoverFB = 0.2f;
    engineApplyBusSettings(b.engine);
    engineApplyDelaySettings(b.engine);
    engineSetTransportStopped(b.engine, 1);
    runBlocks(state, b.engine, block);
}
BENCHMARK(BM_EngineBlockEffects)->Arg(512);
} // namespace

BENCHMARK_MAIN();
