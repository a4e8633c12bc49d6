// Cost of one 512-frame block through the mastering chain and the limiter at
// 44100 Hz, with the engine's default rows (compression 1, equaliser 1,
// reverb 3) switched on. Reported time is per block.
#include <benchmark/benchmark.h>

#include <vector>

#include "audiokit/fx/Limiter.h"
#include "mastering/MasteringChain.h"
#include "mastering/MasteringPresetTable.h"
#include "tests/mastering/TestSignals.h"

namespace
{
void chainPlusLimiter(benchmark::State& state, int compressionRow, int eqRow, int reverbRow)
{
    constexpr int kFrames = 512;
    const MasteringPresetTable& t = kMasteringPresetTable;
    MasteringChain chain(testsig::kRate);
    audiokit::Limiter limiter(testsig::kRate);
    chain.applyCompression(t.compression[compressionRow]);
    chain.applyEqualiser(t.eq[eqRow]);
    chain.applyReverb(t.reverb[reverbRow]);

    const auto source = testsig::noise(0.5f, kFrames);
    std::vector<float> block(source.size());
    for (auto _ : state)
    {
        block = source;
        chain.process(block.data(), kFrames);
        limiter.process(block.data(), kFrames);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
} // namespace

BENCHMARK_CAPTURE(chainPlusLimiter, defaultRows_1_1_3, 1, 1, 3);
BENCHMARK_CAPTURE(chainPlusLimiter, bypassRows_0_0_0, 0, 0, 0);
// One stage at a time (the others on row 0, off), to see where the time goes.
BENCHMARK_CAPTURE(chainPlusLimiter, compressorOnly_1_0_0, 1, 0, 0);
BENCHMARK_CAPTURE(chainPlusLimiter, equaliserOnly_0_1_0, 0, 1, 0);
BENCHMARK_CAPTURE(chainPlusLimiter, reverbOnly_0_0_3, 0, 0, 3);

BENCHMARK_MAIN();
