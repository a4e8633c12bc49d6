/*
 * Writes stereo WAV headers and interleaved samples front to back, for output that may not seek,
 * and reads WAV arriving on a descriptor that cannot seek. Every header is 104 bytes. Smaller data
 * gets a RIFF header with a JUNK chunk, and data from 4 GiB gets an RF64 header whose ds64 chunk
 * fills the same room, so a writer can emit a header before it knows the size. packStereo converts
 * float blocks to the bytes on disk. WavStreamReader needs readHeader to succeed before
 * readFirstChannel, which relies on the format and promised length that readHeader records.
 */
#include "tools/WavStream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <unistd.h>

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
// Little-endian, as WAV stores every number; at moves past what was written, so the put helpers
// can be chained.
void put16(uint8_t*& at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at += 2;
}

void put32(uint8_t*& at, uint32_t value)
{
    put16(at, value & 0xffffu);
    put16(at, value >> 16);
}

void put64(uint8_t*& at, uint64_t value)
{
    put32(at, static_cast<uint32_t>(value));
    put32(at, static_cast<uint32_t>(value >> 32));
}

void putId(uint8_t*& at, const char* id)
{
    std::memcpy(at, id, 4);
    at += 4;
}

// These read back the little-endian values the put helpers write; the results are unsigned, so
// callers cast where a sign matters.
uint32_t get16(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8;
}

uint32_t get32(const uint8_t* at)
{
    return get16(at) | get16(at + 2) << 16;
}

uint64_t get64(const uint8_t* at)
{
    return static_cast<uint64_t>(get32(at)) | static_cast<uint64_t>(get32(at + 4)) << 32;
}

// The extensible format's sub-format tail shared by PCM and float.
const uint8_t kSubFormatTail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

// The all-ones 32-bit size: written as RF64's RIFF and data sizes and for a length not known yet,
// and treated by the reader as no length.
constexpr uint32_t kUnknownSize = 0xffffffffu;
// Streaming writers that cannot seek back put the largest 32-bit size short
// of 2 GiB (rounded down to whole frames) in the data chunk's header.
constexpr uint32_t kPlaceholderSize = 0x7ffff000u;
constexpr uint32_t kFormatPcm = 1, kFormatFloat = 3, kFormatExtensible = 0xfffe;
// fmt and ds64 chunks larger than 64 KiB are taken as damage rather than allocated.
constexpr int64_t kLargestChunkRead = 1 << 16;
} // namespace

std::array<uint8_t, kWavHeaderBytes> stereoWavHeader(WavSamples samples, int sampleRate,
                                                     std::optional<uint64_t> dataBytes)
{
    const int frameBytes = wavFrameBytes(samples);
    // Bits per sample come from the stereo frame: 6 bytes give 24.
    const uint32_t bits = static_cast<uint32_t>(frameBytes / 2 * 8);
    const uint32_t format = samples == WavSamples::float32 ? kFormatFloat : kFormatPcm;
    std::array<uint8_t, kWavHeaderBytes> header {};
    uint8_t* at = header.data();
    // RF64 is used only when the data no longer fits a 32-bit size; an unknown length stays RIFF.
    const bool rf64 = dataBytes && *dataBytes >= (uint64_t(1) << 32);
    // RIFF size: the format chunk, the data chunk and the padding chunk that
    // keeps both forms the same length.
    uint64_t riffBytes = dataBytes ? 4 + 8 + 40 + 8 + *dataBytes + (*dataBytes & 1) + 8 + 28 : 0;
    // Everything after the 8-byte RIFF head is 96 bytes of header plus the data, padded to even:
    // 600 data bytes give 696.
    riffBytes += riffBytes & 1;
    if (rf64)
    {
        putId(at, "RF64");
        put32(at, kUnknownSize);
        putId(at, "WAVE");
        putId(at, "ds64");
        put32(at, 28);
        put64(at, riffBytes);
        put64(at, *dataBytes);
        // Skips the ds64 sample count and table length, left zero by the zeroed array, to complete
        // its 28 bytes.
        at += 12;
    }
    else
    {
        // The padding chunk holds the room of the other form's ds64 chunk and
        // format extension.
        putId(at, "RIFF");
        put32(at, dataBytes ? static_cast<uint32_t>(riffBytes) : kUnknownSize);
        putId(at, "WAVE");
        // A float format carries the (empty) extension size, two bytes of
        // the padding.
        const uint32_t extension = format == kFormatFloat ? 2 : 0;
        putId(at, "JUNK");
        // The padding holds 52 bytes for PCM and 50 for float, matching the 40-byte extensible
        // format against 16 or 18 bytes, so each form totals 104; for PCM that is 12 + 8 + 52 + 8
        // + 16 + 8.
        put32(at, 28 + 24 - extension);
        at += 28 + 24 - extension;
    }
    putId(at, "fmt ");
    put32(at, rf64 ? 40 : format == kFormatFloat ? 18 : 16);
    put16(at, rf64 ? kFormatExtensible : format);
    put16(at, 2);
    put32(at, static_cast<uint32_t>(sampleRate));
    // Example: 24-bit at 48000 Hz gives 6-byte frames and 288000 bytes a second.
    put32(at, static_cast<uint32_t>(frameBytes * sampleRate));
    put16(at, static_cast<uint32_t>(frameBytes));
    put16(at, bits);
    if (rf64)
    {
        put16(at, 22);   // size of the extension
        put16(at, bits); // valid bits
        put32(at, 0);    // no speaker positions
        put32(at, format);
        std::memcpy(at, kSubFormatTail, sizeof kSubFormatTail);
        at += sizeof kSubFormatTail;
    }
    else if (format == kFormatFloat)
        put16(at, 0);
    putId(at, "data");
    // RF64 keeps the real data size in ds64, so its data chunk gives all-ones, as does a header of
    // unknown length.
    put32(at, rf64 || !dataBytes ? kUnknownSize : static_cast<uint32_t>(*dataBytes));
    return header;
}

std::array<uint8_t, kWavHeaderBytes> stereo24WavHeader(int sampleRate, std::optional<uint64_t> dataBytes)
{
    return stereoWavHeader(WavSamples::int24, sampleRate, dataBytes);
}

int wavFrameBytes(WavSamples samples)
{
    return samples == WavSamples::int16 ? 4 : samples == WavSamples::int24 ? 6 : 8;
}

void packStereo(WavSamples samples, const float* left, const float* right, int n, uint8_t* out)
{
    if (samples == WavSamples::float32)
    {
        // IEEE floats, little-endian: overs are kept.
        for (int i = 0; i < n; ++i)
        {
            uint32_t l = 0, r = 0;
            // The bits are copied rather than converted and then written low byte first, so the
            // file is little-endian on any host.
            std::memcpy(&l, &left[i], 4);
            std::memcpy(&r, &right[i], 4);
            uint8_t* at = out + 8 * i;
            put32(at, l);
            put32(at, r);
        }
        return;
    }
    // The framework's integer conversion: to 32 bits, clipped at full scale
    // and rounded, then the top bytes.
    const int bytes = samples == WavSamples::int16 ? 2 : 3;
    const int shift = 32 - 8 * bytes;
    const auto pack = [&](float sample, uint8_t* to) {
        const double s = sample;
        // Example for 24 bits: 1.0 gives INT_MAX, shifted right by 8 to 0x7fffff and written ff ff
        // 7f; -1.0 gives INT_MIN, 0xff800000 after the sign-keeping shift, written 00 00 80.
        const int full = s <= -1.0 ? INT_MIN : s >= 1.0 ? INT_MAX : juce::roundToInt(INT_MAX * s);
        const uint32_t top = static_cast<uint32_t>(full >> shift);
        for (int b = 0; b < bytes; ++b)
            to[b] = static_cast<uint8_t>(top >> (8 * b));
    };
    for (int i = 0; i < n; ++i, out += 2 * bytes)
    {
        pack(left[i], out);
        pack(right[i], out + bytes);
    }
}

void packStereo24(const float* left, const float* right, int n, uint8_t* out)
{
    packStereo(WavSamples::int24, left, right, n, out);
}

int64_t WavStreamReader::readFully(uint8_t* to, int64_t size)
{
    int64_t done = 0;
    while (done < size)
    {
        // One call asks for at most INT_MAX bytes; an interrupted read is retried, and short reads
        // continue until size, the end of the stream or an error.
        const ssize_t got = ::read(fd_, to + done, static_cast<size_t>(std::min<int64_t>(size - done, INT_MAX)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error_ = std::strerror(errno);
            return -1;
        }
        // At the end of the stream the short count is returned, and callers compare it with what
        // they asked for.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool WavStreamReader::skip(int64_t size)
{
    // A pipe cannot seek, so the skipped bytes are read through a 4 KiB scratch buffer; a stream
    // that ends early makes the skip fail.
    uint8_t scrap[4096];
    while (size > 0)
    {
        const int64_t step = std::min<int64_t>(size, sizeof scrap);
        if (readFully(scrap, step) != step)
            return false;
        size -= step;
    }
    return true;
}

std::optional<std::string> WavStreamReader::readHeader()
{
    uint8_t riff[12];
    const int64_t got = readFully(riff, sizeof riff);
    if (got < 0)
        return "cannot read: " + error_;
    // Only the ids of the 12-byte head are checked; its size field is not used.
    if (got < 12 || (std::memcmp(riff, "RIFF", 4) != 0 && std::memcmp(riff, "RF64", 4) != 0) ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::string("not a WAV stream (only WAV is read from a pipe)");
    std::optional<uint64_t> ds64Data;
    bool haveFormat = false;
    std::vector<uint8_t> chunk;
    // Chunks are walked in order up to data; fmt and ds64 are read into chunk, and every other
    // chunk is read past.
    for (;;)
    {
        uint8_t head[8];
        const int64_t headBytes = readFully(head, sizeof head);
        if (headBytes < 0)
            return "cannot read: " + error_;
        if (headBytes < 8)
            return std::string("the WAV stream ends before its audio");
        const uint32_t size = get32(head + 4);
        if (std::memcmp(head, "data", 4) == 0)
        {
            if (!haveFormat)
                return std::string("the WAV stream has no format before its audio");
            uint64_t bytes = size;
            // An RF64 data chunk gives all-ones and leaves the real size to the data field of
            // ds64, read at offset 8 after its RIFF size.
            if (size == kUnknownSize && ds64Data)
                bytes = *ds64Data;
            // frameBytes_ is at least 1 here, because a format is required and checked to hold
            // channels_ * bits_ / 8 bytes. The placeholder is rounded down to whole frames: with
            // 6-byte frames 0x7ffff000 becomes 2147479548, which is 4 less.
            const uint32_t placeholder = kPlaceholderSize - kPlaceholderSize % static_cast<uint32_t>(frameBytes_);
            // A size of zero, all-ones or the placeholder promises nothing, so the audio is then
            // read until the stream ends.
            if (bytes == 0 || bytes == kUnknownSize || bytes == placeholder || bytes == ~uint64_t(0))
                promised_.reset();
            else
                promised_ = static_cast<int64_t>(bytes / static_cast<uint64_t>(frameBytes_));
            framesLeft_ = promised_.value_or(0);
            return std::nullopt;
        }
        const bool wanted = std::memcmp(head, "fmt ", 4) == 0 || std::memcmp(head, "ds64", 4) == 0;
        if (!wanted)
        {
            // Chunks are padded to an even length, so an odd size skips one more byte.
            if (!skip(static_cast<int64_t>(size) + (size & 1)))
                return std::string("the WAV stream ends before its audio");
            continue;
        }
        if (size > kLargestChunkRead)
            return std::string("the WAV stream's header is damaged");
        chunk.assign(size + (size & 1), 0);
        if (readFully(chunk.data(), static_cast<int64_t>(chunk.size())) != static_cast<int64_t>(chunk.size()))
            return std::string("the WAV stream ends before its audio");
        if (std::memcmp(head, "ds64", 4) == 0)
        {
            // A ds64 too short to hold the data size is read past and ignored.
            if (size >= 16)
                ds64Data = get64(chunk.data() + 8);
            continue;
        }
        if (size < 16)
            return std::string("the WAV stream's format is damaged");
        uint32_t tag = get16(chunk.data());
        channels_ = static_cast<int>(get16(chunk.data() + 2));
        // A rate above INT_MAX is clamped, not wrapped to a negative int.
        sampleRate_ = static_cast<int>(std::min<uint32_t>(get32(chunk.data() + 4), INT_MAX));
        // Block align and bits per sample sit at offsets 12 and 14.
        frameBytes_ = static_cast<int>(get16(chunk.data() + 12));
        bits_ = static_cast<int>(get16(chunk.data() + 14));
        // For the extensible form, the real tag is the first two bytes of the sub-format at offset
        // 24.
        if (tag == kFormatExtensible && size >= 40)
            tag = get16(chunk.data() + 24);
        float_ = tag == kFormatFloat;
        const bool pcm = tag == kFormatPcm && (bits_ == 8 || bits_ == 16 || bits_ == 24 || bits_ == 32);
        if (!pcm && !(float_ && bits_ == 32))
            return "unsupported WAV sample format (" + std::to_string(bits_) + "-bit" +
                   (float_ ? " float" : tag == kFormatPcm ? "" : ", format " + std::to_string(tag)) +
                   "; integer of 8 to 32 bits or 32-bit float expected)";
        // Block align must cover every channel's sample: stereo 24-bit needs at least 6 bytes.
        if (channels_ < 1 || sampleRate_ < 1 || frameBytes_ < channels_ * bits_ / 8)
            return std::string("the WAV stream's format is damaged");
        // Each fmt chunk overwrites the fields, so the last one before data wins.
        haveFormat = true;
    }
}

int WavStreamReader::readFirstChannel(float* dest, int n)
{
    // With a known length, reading stops at its end even if the stream holds more bytes; without
    // one, only the end of the stream stops it.
    if (promised_)
        n = static_cast<int>(std::min<int64_t>(n, framesLeft_));
    if (n <= 0)
        return 0;
    bytes_.resize(static_cast<size_t>(n) * static_cast<size_t>(frameBytes_));
    const int64_t got = readFully(bytes_.data(), static_cast<int64_t>(bytes_.size()));
    if (got < 0)
        return -1;
    // A partial frame at the end is dropped.
    const int frames = static_cast<int>(got / frameBytes_);
    framesLeft_ -= frames;
    // Samples as the framework's WAV reader gives them: integers moved to
    // the top of 32 bits and scaled by 1 / 0x7fffffff, floats as they are.
    const uint8_t* at = bytes_.data();
    // The int32 values are built in dest's own storage, 4 bytes each like the floats they become;
    // float data is copied in as bits and left as it is.
    auto* fixed = reinterpret_cast<int32_t*>(dest);
    for (int i = 0; i < frames; ++i, at += frameBytes_)
    {
        switch (bits_)
        {
        // 8-bit WAV is unsigned, with 128 as silence, so 128 is moved to 0 before the shift.
        case 8: fixed[i] = static_cast<int32_t>((static_cast<uint32_t>(at[0]) - 128u) << 24); break;
        // Example: the 16-bit value 0x4000 becomes 0x40000000, which the scale turns into about
        // 0.5.
        case 16: fixed[i] = static_cast<int32_t>(get16(at) << 16); break;
        case 24: fixed[i] = static_cast<int32_t>((get16(at) | static_cast<uint32_t>(at[2]) << 16) << 8); break;
        default: fixed[i] = static_cast<int32_t>(get32(at)); break;
        }
    }
    if (!float_)
        juce::FloatVectorOperations::convertFixedToFloat(dest, fixed, 1.0f / static_cast<float>(0x7fffffff), frames);
    return frames;
}
