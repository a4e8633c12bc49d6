// quavel-render's files: reading an input take (and noticing when it holds
// less audio than its header promises), and writing results so that a failed
// write leaves neither a partial file nor a damaged older one behind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

struct InputAudio
{
    std::vector<float> mono;   // channel 0, the channel the plug-in processes
    int sampleRate = 0;
    double fileRate = 0.0;
    // Frames the header promises and frames the file holds (equal unless the
    // file is truncated).
    juce::int64 promisedFrames = 0;
    juce::int64 presentFrames = 0;
    bool truncated() const noexcept { return presentFrames < promisedFrames; }
};

// Reads file; returns a one-line reason when it cannot be read.
std::optional<std::string> readInputAudio(const juce::File& file, InputAudio& audio);

// Writes bytes to target through a temporary file beside it that replaces
// the target only once everything is on disk. Fails (with a one-line reason
// naming shownPath) when the folder is missing, the file cannot be created,
// or a write or flush fails (no permission, full disk); the temporary file
// is removed and an existing target stays as it was.
std::optional<std::string> writeFileSafely(const juce::File& target, const void* data, size_t size,
                                           const std::string& shownPath);

// A 24-bit stereo WAV of frames samples per channel, in memory.
std::optional<std::string> encodeStereoWav(const float* left, const float* right, int frames, int sampleRate,
                                           juce::MemoryBlock& wav);

// A path given on the command line, relative to the working folder.
juce::File fileFromArgument(const std::string& path);
