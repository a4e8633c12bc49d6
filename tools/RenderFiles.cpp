/*
 * Opens input takes and writes results for the renderer. InputAudio sends a standard stream, or a
 * device or FIFO path, to a WAV stream reader. Any other file goes to a JUCE format reader whose
 * bytes pass through a ShortReadCounter, so that openFile can measure, with framesPresent and
 * flacDecodableFrames, how many frames really exist before read serves them. OutputFile writes
 * either through a hidden temporary file, registered for removal on a signal until commit moves it
 * over the target, or straight into a descriptor. StereoWavWriter buffers packed frames into it
 * and fixes the header in finish. Callers open first, then read or write, and commit last.
 */
#include "tools/RenderFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <FLAC/stream_decoder.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/RenderInterrupt.h"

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
        // A read that comes back short adds what it lacked: for example, 4 bytes asked and 1 got
        // adds 3. A negative result counts as nothing got, so all 4 are added.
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
    // Decodes the whole file and adds each frame's block size: for example, frames of 4096, 4096
    // and 1000 give 9,192. Frames the decoder cannot deliver are simply not counted, and decoding
    // errors are ignored.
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
// Whether path names something that exists and is neither a regular file
// nor a folder: a device, a FIFO, a socket.
bool isSpecialFile(const juce::File& file)
{
    struct stat info {};
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && !S_ISREG(info.st_mode) &&
           !S_ISDIR(info.st_mode);
}

// Frames of a PCM file whose samples are all there: reads of a frame past
// the end come back short, so the first such frame is found by halving.
juce::int64 framesPresent(juce::AudioFormatReader& reader, ShortReadCounter& counter, juce::int64 readable)
{
    // Each probe reads one sample of channel 0. The counter is reset first, so only that probe's
    // short bytes decide the answer.
    float sample = 0.0f;
    float* channel = &sample;
    const auto present = [&](juce::int64 frame) {
        counter.resetCount();
        reader.read(&channel, 1, frame, 1);
        return counter.missingBytes() == 0;
    };
    // A complete file costs a single probe. Otherwise a binary search runs: for readable 10 with
    // frames 0..5 present, the probes at 4, 7, 6 and 5 narrow the range to 6, which is the count
    // returned.
    if (present(readable - 1))
        return readable;
    juce::int64 low = 0, high = readable - 1; // the first missing frame is in [low, high]
    while (low < high)
    {
        const juce::int64 middle = low + (high - low) / 2;
        if (present(middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

constexpr int kReadBufferBytes = 1 << 16;
} // namespace

juce::File fileFromArgument(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
}

InputAudio::InputAudio() = default;

// Only a descriptor this object opened, for a device or FIFO path, is closed here.
InputAudio::~InputAudio()
{
    if (ownsFd_)
        ::close(streamFd_);
}

std::optional<std::string> InputAudio::open(const std::string& argument)
{
    // The checks run in this order: "-" never touches the file system, a folder gets its own
    // message before the existence check, and an existing device or FIFO is read as a WAV stream
    // through a descriptor this object owns.
    if (isStandardStream(argument))
    {
        shown_ = "standard input";
        return openStream(STDIN_FILENO);
    }
    file = fileFromArgument(argument);
    shown_ = file.getFullPathName().toStdString();
    if (file.isDirectory())
        return "input is a folder, not an audio file: " + shown_;
    if (!file.existsAsFile())
        return "input file not found: " + shown_;
    if (isSpecialFile(file))
    {
        const int fd = ::open(shown_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return "cannot open input: " + shown_ + ": " + errnoText(errno);
        ownsFd_ = true;
        return openStream(fd);
    }
    return openFile();
}

std::optional<std::string> InputAudio::openStream(int fd)
{
    streamFd_ = fd;
    stream_ = std::make_unique<WavStreamReader>(fd);
    if (auto error = stream_->readHeader())
        return "cannot read input " + shown_ + ": " + *error;
    sampleRate = stream_->sampleRate();
    fileRate = stream_->sampleRate();
    // A stream header may leave the length open, so promisedFrames can stay empty. A promise of
    // zero frames is refused.
    if (const auto promised = stream_->promisedFrames())
    {
        promisedFrames = *promised;
        if (*promised == 0)
            return "input has no audio: " + shown_;
    }
    return std::nullopt;
}

std::optional<std::string> InputAudio::openFile()
{
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return "cannot open input: " + shown_;
    const juce::int64 fileBytes = stream->getTotalLength();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Blocks are read one after the other: a buffer spares a system call
    // per block. The counter sits above it, so it sees only what the reader
    // asked for.
    auto* counter = new ShortReadCounter(std::make_unique<juce::BufferedInputStream>(stream.release(),
                                                                                        kReadBufferBytes, true));
    // reader_ takes ownership of the counter. The raw counter pointer stays usable only while
    // reader_ holds it, and framesPresent below relies on that.
    reader_.reset(formats.createReaderFor(std::unique_ptr<juce::InputStream>(counter)));
    if (reader_ == nullptr)
        return "cannot read input (WAV, AIFF or FLAC expected): " + shown_;

    fileRate = reader_->sampleRate;
    sampleRate = static_cast<int>(reader_->sampleRate);
    const juce::int64 promised = reader_->lengthInSamples;
    if (promised <= 0)
        return "input has no audio: " + shown_;

    // For uncompressed files the frame size is known, and the file's size
    // caps how much audio it can hold, whatever its header claims.
    const juce::String format = reader_->getFormatName();
    const bool pcm = format.startsWithIgnoreCase("WAV") || format.startsWithIgnoreCase("AIFF");
    // max(1u, ...) keeps the divisor above zero. For example, 2 channels of 24 bits make 6 bytes a
    // frame, so a 600,000-byte file caps readable at 100,000 frames whatever the header promises.
    const juce::int64 bytesPerFrame =
        static_cast<juce::int64>(std::max(1u, reader_->numChannels)) * std::max(1u, reader_->bitsPerSample / 8);
    juce::int64 readable = promised;
    if (pcm)
        readable = std::min(readable, fileBytes / bytesPerFrame);
    // Counts above what an int holds are refused, because read hands out int counts.
    if (readable > (juce::int64(1) << 31) - 1)
        return "input is too long (more than 2^31 samples): " + shown_;
    if (readable <= 0)
        return "input has no audio: " + shown_;

    // Only WAV and AIFF files are probed frame by frame. A FLAC count is lowered to what the
    // decoder delivers, and other formats keep the capped promise.
    juce::int64 present = pcm ? framesPresent(*reader_, *counter, readable) : readable;
    if (format.startsWithIgnoreCase("FLAC"))
        if (const auto decodable = flacDecodableFrames(file))
            present = std::min(present, *decodable);
    if (present <= 0)
        return "input holds no audio although its header promises " + std::to_string(promised) + " samples: " + shown_;
    promisedFrames = promised;
    presentFrames = present;
    return std::nullopt;
}

int InputAudio::read(float* dest, int n)
{
    if (stream_ != nullptr)
    {
        const int got = stream_->readFirstChannel(dest, n);
        if (got < 0)
        {
            error_ = "cannot read input " + shown_ + ": " + stream_->error();
            return -1;
        }
        position_ += got;
        // A short read marks the stream's end. The frames seen so far then become presentFrames,
        // so truncated() can compare them with the promise.
        if (got < n)
            presentFrames = position_;
        return got;
    }
    // openFile has set presentFrames, and reads stop there. For example, with 1000 frames present,
    // position 900 and n 256, this returns 100, and the next call returns 0.
    const int count = static_cast<int>(std::min<juce::int64>(n, *presentFrames - position_));
    if (count <= 0)
        return 0;
    if (!reader_->read(&dest, 1, position_, count))
    {
        error_ = "cannot read input samples: " + shown_;
        return -1;
    }
    position_ += count;
    return count;
}

// The descriptor is closed before the temporary file is dropped, which deletes it unless commit
// already moved it into place. The signal-time removal is forgotten last.
OutputFile::~OutputFile()
{
    if (ownsFd_ && fd_ >= 0)
        ::close(fd_);
    temporary_.reset();
    interruptForget(interruptHandle_);
}

std::string OutputFile::failure(int error) const
{
    return "cannot write " + shown_ + ": " + errnoText(error) + (temporary_ != nullptr ? " (nothing written)" : "");
}

void OutputFile::useDescriptor(int fd, const std::string& shownPath)
{
    shown_ = shownPath;
    fd_ = fd;
    ownsFd_ = false;
    // A regular file can be written over, unless every write appends.
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    // start_ is the descriptor's offset at this moment, so rewrite(0, ...) lands where this
    // writer's first byte went: byte 100, for example, if the output was already 100 bytes in.
    start_ = ::lseek(fd, 0, SEEK_CUR);
    rewritable_ = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 &&
                  start_ >= 0;
}

std::optional<std::string> OutputFile::open(const juce::File& target, const std::string& shownPath)
{
    shown_ = shownPath;
    const juce::File folder = target.getParentDirectory();
    if (!folder.isDirectory())
        return "cannot write " + shownPath + ": folder " + folder.getFullPathName().toStdString() + " does not exist";
    if (target.isDirectory())
        return "cannot write " + shownPath + ": it is a folder";

    if (isSpecialFile(target))
    {
        // Written in place: a device or a FIFO is never replaced.
        fd_ = ::open(target.getFullPathName().toRawUTF8(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            return failure(errno);
        ownsFd_ = true;
        return std::nullopt;
    }
    temporary_ = std::make_unique<juce::TemporaryFile>(target, juce::TemporaryFile::useHiddenFile);
    // Marked before it exists, so that no moment leaves it behind.
    interruptHandle_ = interruptRemoveOnSignal(temporary_->getFile().getFullPathName().toStdString());
    // O_EXCL creates the temporary file fresh and never opens one that already exists.
    fd_ = ::open(temporary_->getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0)
    {
        // errno is saved first, because removing the temporary file and forgetting its signal
        // entry may change it.
        const int error = errno;
        temporary_.reset();
        interruptForget(interruptHandle_);
        interruptHandle_ = -1;
        return "cannot write " + shownPath + ": " + errnoText(error);
    }
    ownsFd_ = true;
    rewritable_ = true;
    return std::nullopt;
}

std::optional<std::string> OutputFile::write(const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size)
    {
        // Partial writes loop until every byte is out, and EINTR retries. A write of zero bytes is
        // reported as no space, so the loop cannot spin.
        const ssize_t written = ::write(fd_, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return failure(written < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(written);
    }
    return std::nullopt;
}

std::optional<std::string> OutputFile::rewrite(int64_t offset, const void* data, size_t size)
{
    // A single positioned write at start_ plus offset; it leaves the write position untouched. A
    // short write is reported as no space.
    const ssize_t written = ::pwrite(fd_, data, size, start_ + offset);
    if (written < 0)
        return failure(errno);
    if (static_cast<size_t>(written) != size)
        return failure(ENOSPC);
    return std::nullopt;
}

std::optional<std::string> OutputFile::commit()
{
    // A full disk may only show when the data reaches it; devices and pipes
    // cannot be synced, which is no failure.
    int error = 0;
    // EINVAL and EROFS are passed over. A close failure is reported only when fsync did not
    // already fail, and fd_ is cleared so the destructor does not close it again.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
        error = errno;
    if (ownsFd_)
    {
        if (::close(fd_) != 0 && error == 0)
            error = errno;
        fd_ = -1;
    }
    if (error != 0)
        return failure(error);
    // Without a temporary file (a device, a FIFO or a given descriptor), the bytes are already in
    // place.
    if (temporary_ == nullptr)
        return std::nullopt;
    // The temporary file is removed by its destructor if this fails.
    if (!temporary_->overwriteTargetFileWithTemporary())
        return "cannot write " + shown_ + ": could not replace it with the finished file";
    // The temporary path is gone once it has been moved, so its removal on a signal is forgotten.
    temporary_.reset();
    interruptForget(interruptHandle_);
    interruptHandle_ = -1;
    return std::nullopt;
}

bool isStreamTarget(const juce::File& target)
{
    return isSpecialFile(target);
}

std::optional<std::string> writeFileSafely(const juce::File& target, const void* data, size_t size,
                                           const std::string& shownPath)
{
    OutputFile output;
    if (auto error = output.open(target, shownPath))
        return error;
    if (auto error = output.write(data, size))
        return error;
    return output.commit();
}

StereoWavWriter::StereoWavWriter(OutputFile& output, int sampleRate, std::optional<juce::int64> frames,
                                 WavSamples samples)
    : output_(output), sampleRate_(sampleRate), samples_(samples), frameBytes_(wavFrameBytes(samples)),
      promised_(frames), buffer_(kReadBufferBytes)
{
}

std::optional<std::string> StereoWavWriter::flush()
{
    if (used_ == 0)
        return std::nullopt;
    // used_ is cleared before the write, so the buffered bytes are dropped whether or not the
    // write succeeds.
    const size_t bytes = used_;
    used_ = 0;
    return output_.write(buffer_.data(), bytes);
}

std::optional<std::string> StereoWavWriter::write(const float* left, const float* right, int n)
{
    // The first call puts the header in the buffer. Its data size is the promised frames times
    // frameBytes_, or none when the frame count is unknown.
    if (!started_)
    {
        started_ = true;
        std::optional<uint64_t> bytes;
        if (promised_)
            bytes = static_cast<uint64_t>(*promised_) * static_cast<uint64_t>(frameBytes_);
        const auto header = stereoWavHeader(samples_, sampleRate_, bytes);
        std::copy(header.begin(), header.end(), buffer_.begin());
        used_ = header.size();
    }
    while (n > 0)
    {
        // Only whole frames are packed: for example, 36 bytes free with 6-byte frames leaves room
        // for 6. With no room, the buffer is flushed and the loop tries again.
        const int room = static_cast<int>((buffer_.size() - used_) / static_cast<size_t>(frameBytes_));
        if (room == 0)
        {
            if (auto error = flush())
                return error;
            continue;
        }
        const int count = std::min(n, room);
        packStereo(samples_, left, right, count, buffer_.data() + used_);
        used_ += static_cast<size_t>(count) * static_cast<size_t>(frameBytes_);
        frames_ += count;
        left += count;
        right += count;
        n -= count;
    }
    return std::nullopt;
}

std::optional<std::string> StereoWavWriter::finish()
{
    if (!started_)
        if (auto error = write(nullptr, nullptr, 0))
            return error;
    if (auto error = flush())
        return error;
    // The header is rewritten with the real size when the count differs from the promise, which is
    // always the case when nothing was promised. This happens only in a rewritable output, so a
    // pipe keeps its first header.
    if (output_.canRewrite() && promised_ != frames_)
    {
        const auto header =
            stereoWavHeader(samples_, sampleRate_, static_cast<uint64_t>(frames_) * static_cast<uint64_t>(frameBytes_));
        return output_.rewrite(0, header.data(), header.size());
    }
    return std::nullopt;
}

