// Interleaved stereo test signals and level measurements.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace testsig
{
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

// Stereo sine, same on both channels, peak amplitude `amplitude`.
inline std::vector<float> sine(double hz, float amplitude, int frames, double rate = kRate)
{
    std::vector<float> out(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        const float v = amplitude * static_cast<float>(std::sin(2.0 * kPi * hz * i / rate));
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    return out;
}

// Deterministic uncorrelated stereo noise, uniform in [-amplitude, amplitude].
inline std::vector<float> noise(float amplitude, int frames, uint32_t seed = 12345u)
{
    std::vector<float> out(2 * static_cast<size_t>(frames));
    uint32_t x = seed;
    for (auto& v : out)
    {
        x = x * 1664525u + 1013904223u;
        v = amplitude * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

// RMS over frames [from, to) of both channels, in dB.
inline double rmsDb(const std::vector<float>& s, int from, int to)
{
    double sum = 0.0;
    for (int i = 2 * from; i < 2 * to; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    const double rms = std::sqrt(sum / (2.0 * (to - from)));
    return 20.0 * std::log10(std::max(rms, 1e-30));
}

// Peak over frames [from, to) of both channels, in dB.
inline double peakDb(const std::vector<float>& s, int from, int to)
{
    float peak = 0.0f;
    for (int i = 2 * from; i < 2 * to; ++i)
        peak = std::max(peak, std::fabs(s[i]));
    return 20.0 * std::log10(std::max(static_cast<double>(peak), 1e-30));
}

// Largest sample-to-sample step of either channel, a measure of clicks.
inline float largestStep(const std::vector<float>& s)
{
    float step = 0.0f;
    for (size_t i = 2; i < s.size(); ++i)
        step = std::max(step, std::fabs(s[i] - s[i - 2]));
    return step;
}

// Runs `process(buffer, frames)` over `s` in blocks of `block` frames.
template <typename Process>
void inBlocks(std::vector<float>& s, int block, Process&& process)
{
    const int frames = static_cast<int>(s.size() / 2);
    for (int start = 0; start < frames; start += block)
        process(s.data() + 2 * start, std::min(block, frames - start));
}
} // namespace testsig
