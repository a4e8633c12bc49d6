// Helpers shared by the shell tests: scratch folders, captured output, and
// the output the initial (pass-through) engine makes of an input.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

// A fresh folder below the system temp folder, removed afterwards.
struct ScratchFolder
{
    ScratchFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("quavel-test", "", false))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

// Gain of the initial buses: 7 dB.
inline float initialBusGain()
{
    return std::pow(10.0f, 7.0f / 20.0f);
}

// What the initial engine makes of input: the input through the engine's DC
// blocker (y = 0.995 y1 + x - x1), delayed by latency samples and scaled by
// the initial bus gain.
inline std::vector<float> passThroughReference(const std::vector<float>& input, int latency)
{
    std::vector<float> blocked(input.size());
    float x1 = 0.0f;
    float y1 = 0.0f;
    for (size_t i = 0; i < input.size(); ++i)
    {
        const float y = 0.995f * y1 + input[i] - x1;
        x1 = input[i];
        y1 = y;
        blocked[i] = y;
    }
    std::vector<float> out(input.size(), 0.0f);
    const float gain = initialBusGain();
    for (size_t i = static_cast<size_t>(latency); i < input.size(); ++i)
        out[i] = gain * blocked[i - static_cast<size_t>(latency)];
    return out;
}

// A voice-like test signal: two partials with a slow level swell.
inline std::vector<float> testSignal(int frames, double rate, float level)
{
    std::vector<float> x(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const double swell = 0.75 + 0.25 * std::sin(2.0 * M_PI * 0.5 * t);
        x[static_cast<size_t>(i)] = static_cast<float>(
            level * swell * (0.7 * std::sin(2.0 * M_PI * 220.0 * t) + 0.3 * std::sin(2.0 * M_PI * 661.0 * t + 0.4)));
    }
    return x;
}

inline float maxAbsDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    float worst = 0.0f;
    for (size_t i = from; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}
