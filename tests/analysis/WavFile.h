// Minimal 16-bit PCM mono WAV reading and writing for the analysis tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Result of readWav16Mono: the sample rate and the samples scaled to the range -1 to just under 1.
struct WavData
{
    // Set as soon as a "fmt " chunk is read, even if its format is then rejected and the read
    // returns false.
    int rate = 0;
    std::vector<float> samples;
};

// Reads a 16-bit PCM mono file; returns false on anything else.
inline bool readWav16Mono(const std::string& path, WavData& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    size_t got;
    // The whole file is read into memory in 64 KiB pieces before any parsing.
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + got);
    std::fclose(f);
    // Little-endian reads with no bounds check; callers keep at + 3 inside the buffer.
    auto u32 = [&](size_t at) {
        return (uint32_t)bytes[at] | (uint32_t)bytes[at + 1] << 8 | (uint32_t)bytes[at + 2] << 16 |
               (uint32_t)bytes[at + 3] << 24;
    };
    auto u16 = [&](size_t at) { return (uint16_t)(bytes[at] | bytes[at + 1] << 8); };
    // The RIFF size field at offset 4 is never read; only the chunk sizes are trusted.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    bool formatOk = false;
    size_t at = 12;
    while (at + 8 <= bytes.size())
    {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        // A chunk that runs past the end of the file rejects the whole file.
        if (body + size > bytes.size())
            return false;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16)
        {
            // Format tag 1 (PCM), one channel and 16 bits per sample, at body offsets 0, 2 and 14.
            formatOk = u16(body) == 1 && u16(body + 2) == 1 && u16(body + 14) == 16;
            out.rate = (int)u32(body + 4);
        }
        else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && formatOk)
        {
            // An odd trailing byte is dropped: size 5 gives 2 samples.
            out.samples.resize(size / 2);
            for (size_t i = 0; i < out.samples.size(); ++i)
                out.samples[i] = (float)(int16_t)u16(body + 2 * i) / 32768.0f;
            return true;
        }
        // Chunks are padded to an even length: a size-5 chunk moves on to body + 6.
        at = body + size + (size & 1);
    }
    return false;
}

inline bool writeWav16Mono(const std::string& path, const std::vector<float>& samples, int rate)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    auto put32 = [&](uint32_t v) {
        const unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                                    (unsigned char)(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    auto put16 = [&](uint16_t v) {
        const unsigned char b[2] = {(unsigned char)v, (unsigned char)(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    const uint32_t dataBytes = (uint32_t)samples.size() * 2;
    std::fwrite("RIFF", 1, 4, f);
    // 36 is the 4-byte "WAVE" tag, the 24-byte fmt chunk and the 8-byte data chunk header.
    put32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(16);
    put16(1);
    put16(1);
    put32((uint32_t)rate);
    // Byte rate and block align (2) follow from mono at 2 bytes per sample.
    put32((uint32_t)rate * 2);
    put16(2);
    put16(16);
    std::fwrite("data", 1, 4, f);
    put32(dataBytes);
    for (float s : samples)
    {
        // Clamped before scaling by 32767, so 1.0 writes 32767, -1.0 writes -32767, and the cast
        // truncates toward zero.
        const float c = s > 1.0f ? 1.0f : s < -1.0f ? -1.0f : s;
        put16((uint16_t)(int16_t)(c * 32767.0f));
    }
    // Write errors from the put helpers are checked only once here, through ferror.
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}
