// Analysis cost per hop at 44.1 kHz: a sung vowel-like tone (voiced) and
// noise (unvoiced), with and without the vocal-tract model.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "AnalysisTestSupport.h"

namespace
{
// Two seconds at 44.1 kHz: a 220 Hz vowel tone with a 1% vibrato at 5 Hz, or uniform noise within
// ±0.1 whose fixed seed gives every run the same samples.
std::vector<float> benchSignal(bool voiced)
{
    const int rate = 44100;
    if (voiced)
        return vowelTone([](double t) { return 220.0 * (1.0 + 0.01 * std::sin(2.0 * M_PI * 5.0 * t)); }, 0.3,
                         (size_t)rate * 2, rate);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-0.1f, 0.1f);
    std::vector<float> s((size_t)rate * 2);
    for (float& v : s)
        v = dist(rng);
    return s;
}

void analysisHop(benchmark::State& state)
{
    const bool voiced = state.range(0) != 0;
    const int vtf = (int)state.range(1);
    AnalysisRig rig(44100);
    analysisApplySettings(rig.stage, 1, 12.0f, 2.0f, vtf);
    const std::vector<float> s = benchSignal(voiced);
    // The first end with a whole pitch window before it, which runAt requires.
    size_t end = (size_t)rig.config.pitchWindowSize;
    long voicedHops = 0, hops = 0;
    for (auto _ : state)
    {
        const HopAnalysis* hop = rig.runAt(s, end);
        voicedHops += hop->voiced;
        ++hops;
        benchmark::DoNotOptimize(hop);
        end += (size_t)rig.config.hopSize;
        // Wraps to the first hop instead of reading past the signal, so any iteration count stays
        // in bounds.
        if (end > s.size())
            end = (size_t)rig.config.pitchWindowSize;
    }
    // Shows whether the signal took the voiced or unvoiced path its label names.
    state.counters["voicedShare"] = hops ? (double)voicedHops / (double)hops : 0.0;
    state.SetLabel(std::string(voiced ? "voiced" : "unvoiced") + (vtf ? ", vocal-tract model" : ""));
}
// Arguments are the voiced flag, then the vocal-tract model flag.
BENCHMARK(analysisHop)->Args({1, 0})->Args({1, 1})->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
