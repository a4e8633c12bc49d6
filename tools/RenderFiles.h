// quavel-render's files: reading an input take block by block (and noticing
// when it holds less audio than its header promises), and writing results so
// that a failed write leaves neither a partial file nor a damaged older one
// behind, or straight into a pipe or device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "tools/WavStream.h"

// Mono samples, read front to back.
class SampleSource
{
public:
    virtual ~SampleSource() = default;
    // Reads up to n samples into dest; fewer only at the end; -1 on failure.
    virtual int read(float* dest, int n) = 0;
    // Why the last read failed.
    virtual std::string error() const { return {}; }
};

// The argument that stands for standard input or output.
inline bool isStandardStream(const std::string& argument)
{
    return argument == "-";
}

// An input take: channel 0 (the channel the plug-in processes) of a WAV,
// AIFF or FLAC file, or of a WAV stream on standard input ("-") or in a pipe.
class InputAudio : public SampleSource
{
public:
    InputAudio();
    ~InputAudio() override;

    // Opens the take; a one-line reason when it cannot be read.
    std::optional<std::string> open(const std::string& argument);

    int read(float* dest, int n) override;
    std::string error() const override { return error_; }

    std::string shownName() const { return shown_; }
    int sampleRate = 0;
    double fileRate = 0.0;
    // Frames the header promises (none: a stream read to its end), and
    // frames the take holds: known on opening a file, after the last read
    // for a stream.
    std::optional<juce::int64> promisedFrames;
    std::optional<juce::int64> presentFrames;
    bool truncated() const noexcept { return promisedFrames && presentFrames && *presentFrames < *promisedFrames; }
    // Whether this is a file whose path names it (not a stream).
    bool isFile() const noexcept { return reader_ != nullptr; }
    juce::File file;

private:
    std::optional<std::string> openFile();
    std::optional<std::string> openStream(int fd);

    std::unique_ptr<juce::AudioFormatReader> reader_;
    std::unique_ptr<WavStreamReader> stream_;
    int streamFd_ = -1;
    bool ownsFd_ = false;
    juce::int64 position_ = 0;
    std::string shown_;
    std::string error_;
};

// Where a result goes: a regular file is written through a hidden temporary
// file beside it that replaces it only once everything is on disk; an
// existing file that is not a regular file (a device, a FIFO) is written
// directly and never replaced; "-" is the given descriptor.
class OutputFile
{
public:
    OutputFile() = default;
    // An unfinished temporary file is removed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens target for writing; a one-line reason naming shownPath when it
    // cannot be (folder missing, a folder, no permission).
    std::optional<std::string> open(const juce::File& target, const std::string& shownPath);
    // Writes to an open descriptor, such as standard output; it stays open.
    void useDescriptor(int fd, const std::string& shownPath);

    // Whether bytes already written can be written over (a regular file).
    bool canRewrite() const noexcept { return rewritable_; }
    std::optional<std::string> write(const void* data, size_t size);
    // Writes over bytes at offset from where writing started.
    std::optional<std::string> rewrite(int64_t offset, const void* data, size_t size);
    // Makes the result final: flushed to disk, and the temporary file moved
    // into place.
    std::optional<std::string> commit();
    const std::string& shownPath() const noexcept { return shown_; }

private:
    std::string failure(int error) const;

    std::unique_ptr<juce::TemporaryFile> temporary_;
    std::string shown_;
    int fd_ = -1;
    bool ownsFd_ = false;
    bool rewritable_ = false;
    int64_t start_ = 0;
    int interruptHandle_ = -1; // the temporary file's removal on a signal
};

// Whether target exists and is no regular file or folder (a device, a FIFO):
// such an output is written in place, as a stream.
bool isStreamTarget(const juce::File& target);

// Bytes written to target as a whole, through OutputFile.
std::optional<std::string> writeFileSafely(const juce::File& target, const void* data, size_t size,
                                           const std::string& shownPath);

// Rendered stereo audio into an output, in some file format.
class RenderedWriter
{
public:
    virtual ~RenderedWriter() = default;
    virtual std::optional<std::string> write(const float* left, const float* right, int n) = 0;
    // Completes the file (headers, last frames); the output is then ready
    // to commit.
    virtual std::optional<std::string> finish() = 0;
};

// Writes a stereo WAV (24-bit unless samples says otherwise) front to back.
// The header promises frames when known (or the largest sizes), and is
// written over with the real sizes at the end when the output allows it.
class StereoWavWriter : public RenderedWriter
{
public:
    StereoWavWriter(OutputFile& output, int sampleRate, std::optional<juce::int64> frames,
                    WavSamples samples = WavSamples::int24);
    std::optional<std::string> write(const float* left, const float* right, int n) override;
    std::optional<std::string> finish() override;
    juce::int64 framesWritten() const noexcept { return frames_; }

private:
    std::optional<std::string> flush();

    OutputFile& output_;
    int sampleRate_;
    WavSamples samples_;
    int frameBytes_;
    std::optional<juce::int64> promised_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    juce::int64 frames_ = 0;
    bool started_ = false;
};

// A path given on the command line, relative to the working folder.
juce::File fileFromArgument(const std::string& path);
