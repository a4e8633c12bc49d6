// quavel-render's output formats: the container the output's name asks for
// (WAV, AIFF, FLAC, Ogg Vorbis) with the sample format of --bits, the writers
// that fill an OutputFile with it, and the peak and clipping of what was
// written.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <juce_core/juce_core.h>

#include "tools/RenderFiles.h"
#include "tools/WavStream.h"

enum class OutputContainer
{
    wav,
    aiff,
    flac,
    oggVorbis,
};

struct OutputFormat
{
    OutputContainer container = OutputContainer::wav;
    WavSamples samples = WavSamples::int24;
};

// The format of an output named path: by its extension for a file, WAV for
// a stream (standard output, a FIFO, a device). bits is --bits when given.
// A one-line reason when the extension is not one of the formats, or the
// format cannot hold those samples.
std::optional<std::string> outputFormatFor(const std::string& path, bool streamed, std::optional<WavSamples> bits,
                                           OutputFormat& format);

// "24-bit WAV", "32-bit float WAV", "16-bit FLAC", "Ogg Vorbis", ...
std::string describeFormat(const OutputFormat& format);

// A writer of format on output; frames is the length when known ahead.
std::unique_ptr<RenderedWriter> makeRenderedWriter(const OutputFormat& format, OutputFile& output, int sampleRate,
                                                   std::optional<juce::int64> frames);

// The largest sample written, and how many sat at or beyond full scale.
struct PeakMeter
{
    float peak = 0.0f;
    juce::int64 atFullScale = 0;
    void add(const float* left, const float* right, int n);
    double peakDb() const;
    // "-2.2 dBFS", "0.0 dBFS", "+1.3 dBFS" (a sign only over full scale).
    std::string peakText() const;
};

// The one warning line after a render that reached full scale (the count,
// the peak and what helps); none when it did not. A float WAV keeps overs;
// every other format clips them.
std::optional<std::string> clippingWarning(const PeakMeter& meter, const OutputFormat& format);
