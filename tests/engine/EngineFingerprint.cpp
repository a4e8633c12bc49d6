// Renders a short synthetic voice through the engine with every built-in and
// factory preset, at two rates and block sizes, and prints one line per
// render: the preset, the rate and a hash of the output samples' bits. Built
// against the baseline-only engine and the one with AVX2 copies; the two
// outputs must be the same (CompareFingerprints.cmake).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineConfigFor.h"
#include "PresetLoad.h"
#include "engine/Engine.h"

namespace
{
// A sung phrase in miniature: silence, a gliding note with vibrato, a breath
// of noise, a second note starting abruptly (an onset), and a fade.
std::vector<float> voiceFixture(int rate)
{
    const int n = (int)(1.2 * rate);
    std::vector<float> x((size_t)n, 0.0f);
    const double kPi = 3.14159265358979323846;
    double phase = 0.0;
    uint32_t noise = 12345u;
    for (int i = 0; i < n; ++i)
    {
        const double t = (double)i / rate;
        double sample = 0.0;
        const bool firstNote = t >= 0.1 && t < 0.6;
        const bool secondNote = t >= 0.75 && t < 1.15;
        if (firstNote || secondNote)
        {
            const double glide = firstNote ? 150.0 + 110.0 * (t - 0.1) / 0.5 : 220.0;
            const double f0 = glide * (1.0 + 0.02 * std::sin(2.0 * kPi * 5.5 * t));
            phase += f0 / rate;
            phase -= std::floor(phase);
            // A band-limited pulse: harmonics falling 12 dB per octave.
            for (int h = 1; h * f0 < 0.45 * rate && h <= 40; ++h)
                sample += std::sin(2.0 * kPi * h * phase) / ((double)h * h);
            const double edge = firstNote ? std::min(1.0, (t - 0.1) / 0.02) : 1.0;
            sample *= 0.3 * edge * std::min(1.0, (1.15 - t) / 0.05);
        }
        else if (t >= 0.6 && t < 0.75)
        {
            noise = noise * 1664525u + 1013904223u;
            sample = 0.05 * ((double)(noise >> 8) / 8388608.0 - 1.0);
        }
        x[(size_t)i] = (float)sample;
    }
    return x;
}

uint64_t hashSamples(uint64_t h, const float* x, int n)
{
    for (int i = 0; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, &x[i], sizeof bits);
        for (int b = 0; b < 4; ++b)
        {
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

std::vector<std::string> presetFiles()
{
    std::vector<std::string> files;
    for (const char* folder : {"/builtin", "/presets"})
        for (const auto& entry : std::filesystem::directory_iterator(std::string(QUAVEL_RESOURCES) + folder))
            if (entry.path().extension() == ".json")
                files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// 0 and the hash of both channels, or -1 when the engine or preset fails.
int render(const std::string& preset, int rate, int block, uint64_t* hash)
{
    EngineConfig config;
    if (buildEngineConfig(&config, rate, block) != 0)
        return -1;
    VoiceEngine* engine = engineCreate(&config);
    if (engine == nullptr)
        return -1;
    if (loadPresetFile(engine, preset) != 0)
    {
        engineDestroy(engine);
        return -1;
    }
    std::vector<float> input = voiceFixture(rate);
    const int n = (int)input.size();
    std::vector<float> left((size_t)block), right((size_t)block);
    uint64_t h = 14695981039346656037ull;
    // Full blocks and shorter ones in turn, as hosts send them.
    int done = 0;
    for (int k = 0; done < n; ++k)
    {
        const int count = std::min(n - done, k % 2 == 0 ? block : block / 3 + 1);
        engineProcess(engine, input.data() + done, left.data(), right.data(), count);
        h = hashSamples(h, left.data(), count);
        h = hashSamples(h, right.data(), count);
        done += count;
    }
    engineDestroy(engine);
    *hash = h;
    return 0;
}
} // namespace

int main()
{
    const std::vector<std::string> files = presetFiles();
    if (files.empty())
    {
        std::fprintf(stderr, "no preset files under %s\n", QUAVEL_RESOURCES);
        return 1;
    }
    std::printf("machine has AVX2: %s\n", __builtin_cpu_supports("avx2") ? "yes" : "no");
    const int setups[][2] = {{44100, 512}, {48000, 480}};
    for (const std::string& file : files)
        for (const auto& setup : setups)
        {
            uint64_t hash = 0;
            if (render(file, setup[0], setup[1], &hash) != 0)
            {
                std::fprintf(stderr, "render failed: %s at %d Hz\n", file.c_str(), setup[0]);
                return 1;
            }
            const std::string name = std::filesystem::path(file).filename().string();
            std::printf("%s %d %016llx\n", name.c_str(), setup[0], (unsigned long long)hash);
        }
    return 0;
}
