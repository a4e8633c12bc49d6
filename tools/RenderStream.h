// The render's streaming loop (defined in QuavelRender.cpp): a sample
// source through the engine host block by block, the output handed to a
// sink lined up with the input. The benchmark runs the same loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

class EngineHost;
class Progress;
class RenderAutomation;
class RenderMidiIn;
class RenderMidiOut;
class SampleSource;

// Where rendered audio goes, in order: stereo frames lined up with the
// input. An error stops the render.
using RenderedSink = std::function<std::optional<std::string>(const float* left, const float* right, int n)>;

// Per-block timing, for --bench: the clock reads cost about as much as a
// small block's processing, so a run measuring the whole takes none.
struct BlockTimes
{
    double worstSeconds = 0.0;
    double worstCpuSeconds = 0.0;
    std::vector<float> cpuSeconds; // per block
};

struct StreamResult
{
    std::optional<std::string> error;
    juce::int64 frames = 0;    // input frames, and output frames
    juce::int64 processed = 0; // frames through the host: input and latency
    double hostSeconds = 0.0;  // CPU time of the whole loop
};

// Runs source through the host in blocks, as a DAW would, followed by
// latency samples of silence, and hands sink the output without its first
// latency samples: as many frames as went in, lined up with them. Only
// three blocks of audio are held, whatever the input's length.
StreamResult streamThroughHost(EngineHost& host, SampleSource& source, int block, const RenderedSink& sink,
                               Progress& progress, BlockTimes* times = nullptr,
                               RenderAutomation* automation = nullptr, RenderMidiIn* midi = nullptr,
                               RenderMidiOut* midiOut = nullptr, bool compensate = true);
