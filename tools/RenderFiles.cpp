#include "tools/RenderFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Passes reads through to the file and counts the bytes a read asked for but
// did not get: a reader fills those with silence, so they tell how much of
// the promised audio the file really holds.
class ShortReadCounter : public juce::InputStream
{
public:
    explicit ShortReadCounter(std::unique_ptr<juce::InputStream> source) : source_(std::move(source)) {}

    juce::int64 getTotalLength() override { return source_->getTotalLength(); }
    bool isExhausted() override { return source_->isExhausted(); }
    int read(void* dest, int bytes) override
    {
        const int got = source_->read(dest, bytes);
        if (got < bytes)
            missing_ += bytes - std::max(got, 0);
        return got;
    }
    juce::int64 getPosition() override { return source_->getPosition(); }
    bool setPosition(juce::int64 position) override { return source_->setPosition(position); }

    void resetCount() noexcept { missing_ = 0; }
    juce::int64 missingBytes() const noexcept { return missing_; }

private:
    std::unique_ptr<juce::InputStream> source_;
    juce::int64 missing_ = 0;
};

std::string errnoText(int error)
{
    return std::strerror(error);
}

// Samples per channel a FLAC file really decodes to: the reader fills
// whatever a cut-off file lacks with silence without saying so. None when
// the decoder cannot be run.
std::optional<juce::int64> flacDecodableFrames(const juce::File& file)
{
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return std::nullopt;
    juce::int64 frames = 0;
    const auto onFrame = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                            void* counted) {
        *static_cast<juce::int64*>(counted) += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto onError = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    std::optional<juce::int64> result;
    if (FLAC__stream_decoder_init_file(decoder, file.getFullPathName().toRawUTF8(), onFrame, nullptr, onError,
                                       &frames) == FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
        result = frames;
        FLAC__stream_decoder_finish(decoder);
    }
    FLAC__stream_decoder_delete(decoder);
    return result;
}
} // namespace

juce::File fileFromArgument(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
}

std::optional<std::string> readInputAudio(const juce::File& file, InputAudio& audio)
{
    const std::string shown = file.getFullPathName().toStdString();
    if (file.isDirectory())
        return "input is a folder, not an audio file: " + shown;
    if (!file.existsAsFile())
        return "input file not found: " + shown;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return "cannot open input: " + shown;
    const juce::int64 fileBytes = stream->getTotalLength();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* counter = new ShortReadCounter(std::move(stream));
    std::unique_ptr<juce::AudioFormatReader> reader(
        formats.createReaderFor(std::unique_ptr<juce::InputStream>(counter)));
    if (reader == nullptr)
        return "cannot read input (WAV, AIFF or FLAC expected): " + shown;

    audio.fileRate = reader->sampleRate;
    audio.sampleRate = static_cast<int>(reader->sampleRate);
    const juce::int64 promised = reader->lengthInSamples;
    if (promised <= 0)
        return "input has no audio: " + shown;

    // For uncompressed files the frame size is known, and the file's size
    // caps how much audio it can hold, whatever its header claims: nothing
    // larger than that is allocated.
    const juce::String format = reader->getFormatName();
    const bool pcm = format.startsWithIgnoreCase("WAV") || format.startsWithIgnoreCase("AIFF");
    const juce::int64 bytesPerFrame =
        static_cast<juce::int64>(std::max(1u, reader->numChannels)) * std::max(1u, reader->bitsPerSample / 8);
    juce::int64 readable = promised;
    if (pcm)
        readable = std::min(readable, fileBytes / bytesPerFrame);
    if (readable > (juce::int64(1) << 31) - 1)
        return "input is too long (more than 2^31 samples): " + shown;
    if (readable <= 0)
        return "input has no audio: " + shown;

    const int frames = static_cast<int>(readable);
    juce::AudioBuffer<float> buffer(1, frames);
    counter->resetCount();
    // Only channel 0 is read: the plug-in processes channel 0 alone.
    if (!reader->read(&buffer, 0, frames, 0, true, false))
        return "cannot read input samples: " + shown;

    juce::int64 present = readable;
    if (pcm && counter->missingBytes() > 0)
        present = readable - (counter->missingBytes() + bytesPerFrame - 1) / bytesPerFrame;
    if (format.startsWithIgnoreCase("FLAC"))
        if (const auto decodable = flacDecodableFrames(file))
            present = std::min(present, *decodable);
    present = std::max<juce::int64>(0, present);
    if (present == 0)
        return "input holds no audio although its header promises " + std::to_string(promised) + " samples: " + shown;

    audio.promisedFrames = promised;
    audio.presentFrames = present;
    audio.mono.assign(buffer.getReadPointer(0), buffer.getReadPointer(0) + present);
    return std::nullopt;
}

std::optional<std::string> encodeStereoWav(const float* left, const float* right, int frames, int sampleRate,
                                           juce::MemoryBlock& wav)
{
    wav.reset();
    juce::WavAudioFormat format;
    auto* stream = new juce::MemoryOutputStream(wav, false);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream, static_cast<double>(sampleRate), 2, 24, {}, 0));
    if (writer == nullptr)
    {
        delete stream;
        return std::string("cannot encode a 24-bit WAV at this rate");
    }
    const float* channels[2] = { left, right };
    if (!writer->writeFromFloatArrays(channels, 2, frames))
        return std::string("cannot encode the rendered audio");
    writer.reset(); // writes the header's final sizes
    return std::nullopt;
}

std::optional<std::string> writeFileSafely(const juce::File& target, const void* data, size_t size,
                                           const std::string& shownPath)
{
    const juce::File folder = target.getParentDirectory();
    if (!folder.isDirectory())
        return "cannot write " + shownPath + ": folder " + folder.getFullPathName().toStdString() +
               " does not exist";
    if (target.isDirectory())
        return "cannot write " + shownPath + ": it is a folder";

    const juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    const std::string temporaryPath = temporary.getFile().getFullPathName().toStdString();
    const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return "cannot write " + shownPath + ": " + errnoText(errno);

    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    int error = 0;
    while (done < size)
    {
        const ssize_t written = ::write(fd, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            error = written < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(written);
    }
    // A full disk may only show when the data reaches it.
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        return "cannot write " + shownPath + ": " + errnoText(error) + " (nothing written)";
    // The temporary file is removed by its destructor if this fails.
    if (!temporary.overwriteTargetFileWithTemporary())
        return "cannot write " + shownPath + ": could not replace it with the finished file";
    return std::nullopt;
}
