// WAV as a stream: the header and the sample packing of the renderer's 24-bit
// stereo output, written front to back so that it can go down a pipe, and a
// reader for WAV data arriving on a pipe, which cannot seek.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr int kWavHeaderBytes = 104;
constexpr int kStereo24FrameBytes = 6;

// The sample formats the renderer writes to WAV.
enum class WavSamples
{
    int16,
    int24,
    float32,
};
// Bytes of one stereo frame.
int wavFrameBytes(WavSamples samples);

// The header of a stereo WAV of samples holding dataBytes of them (as
// below; float samples carry the IEEE float format tag).
std::array<uint8_t, kWavHeaderBytes> stereoWavHeader(WavSamples samples, int sampleRate,
                                                     std::optional<uint64_t> dataBytes);

// n frames interleaved (n * wavFrameBytes bytes at out), integers clipped to
// full scale and rounded as the framework's WAV writer does, floats as they
// are.
void packStereo(WavSamples samples, const float* left, const float* right, int n, uint8_t* out);

// The header of a 24-bit stereo WAV holding dataBytes of samples (RIFF, or
// RF64 from 4 GiB on, both of the same size). Without dataBytes, the largest
// sizes, as for a stream whose length is unknown when its header goes out.
std::array<uint8_t, kWavHeaderBytes> stereo24WavHeader(int sampleRate, std::optional<uint64_t> dataBytes);

// n frames as interleaved 24-bit little-endian samples (n * 6 bytes at out),
// clipped to full scale and rounded as the framework's WAV writer does.
void packStereo24(const float* left, const float* right, int n, uint8_t* out);

// Reads a WAV stream from a file descriptor front to back: chunks before the
// samples are skipped by reading them, never by seeking.
class WavStreamReader
{
public:
    explicit WavStreamReader(int fd) : fd_(fd) {}

    // Reads up to the first sample; a one-line reason when the stream is not
    // a WAV this reader can decode (integer PCM of 8 to 32 bits, 32-bit float).
    std::optional<std::string> readHeader();

    int sampleRate() const noexcept { return sampleRate_; }
    int channels() const noexcept { return channels_; }
    // Frames the header promises; none when it gives the placeholder sizes
    // of a writer that could not go back to fill them in (read to the end).
    std::optional<int64_t> promisedFrames() const noexcept { return promised_; }

    // Reads up to n frames and keeps their first channel in dest; fewer only
    // at the end of the audio; -1 when the descriptor fails (see error()).
    int readFirstChannel(float* dest, int n);
    const std::string& error() const noexcept { return error_; }

private:
    // Reads exactly size bytes unless the stream ends or fails first.
    int64_t readFully(uint8_t* to, int64_t size);
    bool skip(int64_t size);

    int fd_;
    int sampleRate_ = 0;
    int channels_ = 0;
    int bits_ = 0;
    int frameBytes_ = 0;
    bool float_ = false;
    std::optional<int64_t> promised_;
    int64_t framesLeft_ = 0; // of the promised frames; unused when none
    std::vector<uint8_t> bytes_;
    std::string error_;
};
