// Cost of the engine with synthesizing voices, per 512-sample block at
// 44.1 kHz, for one to eight voices of each kind: sines (0), vocoder (1),
// PSOLA (2), LF glottal pulses (4) and the glottal FM patch k (10 + k), the
// last two through the vocal-tract filter. Run by hand.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/Engine.h"
#include "tests/support/EngineConfigFor.h"

namespace
{
void synthesisBlocks(benchmark::State& state)
{
    const int voices = (int)state.range(0);
    const int kind = (int)state.range(1);
    const int type = kind >= 10 ? 4 : kind;
    const int glottalType = kind >= 10 ? kind - 10 : 0;
    EngineConfig config = {};
    buildEngineConfig(&config, 44100, 512);
    VoiceEngine* engine = engineCreate(&config);
    EngineSettings* s = engineGetSettings(engine);
    s->numVoices = voices;
    s->usesVtfModel = type == 4 ? 1 : 0;
    for (int v = 0; v < voices; ++v)
    {
        s->voices[v].synthesisType = type;
        s->voices[v].panningType = 1;
        s->voices[v].voiceMap[0] = (float)v;
        s->voices[v].glottal.glottalSynthType = glottalType;
    }
    engineApplySettings(engine, s);
    std::vector<float> in(512), left(512), right(512);
    double phase = 0.0;
    for (auto _ : state)
    {
        for (float& x : in)
        {
            phase += 196.0 / 44100.0;
            double v = 0.0;
            for (int k = 1; k <= 12; ++k)
                v += std::sin(2.0 * M_PI * k * phase) / k;
            x = (float)(0.1 * v);
        }
        engineProcess(engine, in.data(), left.data(), right.data(), 512);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * 512);
    engineDestroy(engine);
}
} // namespace

BENCHMARK(synthesisBlocks)->ArgsProduct({{1, 4, 8}, {0, 1, 2, 4, 14, 17}})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
