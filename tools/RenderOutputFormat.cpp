/*
 * Picks the output container and sample format from an output's name and the requested bit depth,
 * builds a writer for that choice, and measures the peaks of what was rendered. outputFormatFor
 * checks the choice first. makeRenderedWriter then gives WAV to the stream writer and every other
 * container to a framework encoder, which writes through an adapter stream over the OutputFile.
 * PeakMeter collects levels as blocks go out, and clippingWarning turns its totals into one line
 * that depends on whether the chosen format keeps samples above full scale.
 */
#include "tools/RenderOutputFormat.h"

#include <cmath>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
// The framework's writers seek back to finish their headers: an output
// stream over an OutputFile that writes at the end and over what it has
// written. A failure is kept for the writer that owns the stream.
class OutputFileStream : public juce::OutputStream
{
public:
    // error_ is a field of the owning writer, held by reference, so this stream must not outlive
    // that writer.
    OutputFileStream(OutputFile& output, std::optional<std::string>& error) : output_(output), error_(error) {}

    void flush() override {}
    juce::int64 getPosition() override { return position_; }
    bool setPosition(juce::int64 position) override
    {
        // A seek is allowed only within what has been written, and only when the output can be
        // rewritten; an output that cannot rewrite refuses every seek, even one to the current
        // position.
        if (position < 0 || position > size_ || !output_.canRewrite())
            return false;
        position_ = position;
        return true;
    }
    bool write(const void* data, size_t bytes) override
    {
        // After one write has failed, every later write fails without touching the file, so the
        // first error message is the one kept.
        if (error_)
            return false;
        const char* from = static_cast<const char*>(data);
        // The part over written bytes, then the part that extends the file.
        const size_t over = static_cast<size_t>(std::min<juce::int64>(static_cast<juce::int64>(bytes),
                                                                      size_ - position_));
        // Example: with 100 bytes written and the position at 90, a 30-byte write rewrites 10
        // bytes at 90 and appends 20, leaving position and size at 120.
        if (over > 0)
            error_ = output_.rewrite(position_, from, over);
        if (!error_ && bytes > over)
            error_ = output_.write(from + over, bytes - over);
        if (error_)
            return false;
        position_ += static_cast<juce::int64>(bytes);
        // A write that ends inside the old bytes leaves the size as it was.
        size_ = std::max(size_, position_);
        return true;
    }

private:
    OutputFile& output_;
    std::optional<std::string>& error_;
    // position_ is where the next write lands; size_ counts the bytes written so far and bounds
    // setPosition.
    juce::int64 position_ = 0;
    juce::int64 size_ = 0;
};

// FLAC's default compression level; Ogg Vorbis at about 256 kbps.
constexpr int kFlacQuality = 5;
constexpr int kOggQuality = 8;

// Adapts a framework AudioFormatWriter to RenderedWriter for stereo float blocks; a failure from
// the constructor, the stream or the encoder is kept in error_ and returned by every later call.
class FrameworkWriter : public RenderedWriter
{
public:
    FrameworkWriter(std::unique_ptr<juce::AudioFormat> format, OutputFile& output, int sampleRate, int bits,
                    int quality, const std::string& shown)
        : format_(std::move(format)), shown_(shown)
    {
        auto* stream = new OutputFileStream(output, error_);
        // The framework writer takes ownership of the stream only when it is created; when
        // createWriterFor refuses, the stream must be deleted here.
        writer_.reset(format_->createWriterFor(stream, sampleRate, 2, bits, {}, quality));
        if (writer_ == nullptr)
        {
            delete stream;
            error_ = "cannot write " + shown_ + ": the " + format_->getFormatName().toStdString() +
                     " writer refused the format";
        }
    }
    std::optional<std::string> write(const float* left, const float* right, int n) override
    {
        if (error_)
            return error_;
        const float* channels[2] = { left, right };
        // A stream error that was set while the encoder wrote is kept in place of the general
        // encoder message.
        if (!writer_->writeFromFloatArrays(channels, 2, n) && !error_)
            error_ = "cannot write " + shown_ + ": the " + format_->getFormatName().toStdString() + " encoder failed";
        return error_;
    }
    std::optional<std::string> finish() override
    {
        // The writer completes its header and its last frames as it goes.
        writer_.reset();
        // Destroying the writer flushes its last data through the stream, which can still set
        // error_, so error_ is read only after the reset.
        return error_;
    }

private:
    std::unique_ptr<juce::AudioFormat> format_;
    std::string shown_;
    std::optional<std::string> error_;
    // Declared after error_ so it is destroyed first: its stream may write into error_ as it goes.
    std::unique_ptr<juce::AudioFormatWriter> writer_;
};

// Named in the message for an unknown or missing extension.
const char* const kFormatList = ".wav, .aiff (.aif), .flac or .ogg";
} // namespace

std::optional<std::string> outputFormatFor(const std::string& path, bool streamed, std::optional<WavSamples> bits,
                                           OutputFormat& format)
{
    // The format is reset first, so a stream or a .wav name gets WAV with the given depth, or
    // 24-bit when none was given.
    format = OutputFormat {};
    if (bits)
        format.samples = *bits;
    if (streamed)
        return std::nullopt;
    // Only the lower-cased extension counts: "Mix.FLAC" gives ".flac" and so FLAC, and a name
    // without a dot gives an empty extension and the no-extension message.
    const juce::String extension = juce::File::createFileWithoutCheckingPath(juce::String::fromUTF8(path.c_str()))
                                       .getFileExtension()
                                       .toLowerCase();
    if (extension == ".wav" || extension == ".wave")
        return std::nullopt;
    if (extension == ".aif" || extension == ".aiff")
        format.container = OutputContainer::aiff;
    else if (extension == ".flac")
        format.container = OutputContainer::flac;
    else if (extension == ".ogg" || extension == ".oga")
        format.container = OutputContainer::oggVorbis;
    else
        return "cannot write " + path + ": " +
               (extension.isEmpty() ? std::string("its name has no extension")
                                    : "the extension " + extension.toStdString() + " is not a format written here") +
               "; name it " + kFormatList;
    // Only an explicit --bits is refused for Ogg; the default sample format stays in place and
    // makeRenderedWriter passes 16 for Ogg anyway.
    if (format.container == OutputContainer::oggVorbis && bits)
        return "Ogg Vorbis is compressed and has no bit depth: leave out --bits for " + path;
    // WAV and Ogg have returned by now, so the container named here is AIFF or FLAC.
    if (format.samples == WavSamples::float32)
        return std::string(format.container == OutputContainer::flac ? "FLAC" : "AIFF") +
               " holds 16 or 24 bits, not 32-bit float: use --bits 16 or 24, or a .wav name for --bits 32f";
    return std::nullopt;
}

std::string describeFormat(const OutputFormat& format)
{
    // Ogg names no bit depth, whatever samples holds.
    if (format.container == OutputContainer::oggVorbis)
        return "Ogg Vorbis";
    const std::string samples = format.samples == WavSamples::int16   ? "16-bit"
                                : format.samples == WavSamples::int24 ? "24-bit"
                                                                      : "32-bit float";
    const char* container = format.container == OutputContainer::wav    ? "WAV"
                            : format.container == OutputContainer::aiff ? "AIFF"
                                                                        : "FLAC";
    return samples + " " + container;
}

std::unique_ptr<RenderedWriter> makeRenderedWriter(const OutputFormat& format, OutputFile& output, int sampleRate,
                                                   std::optional<juce::int64> frames)
{
    // outputFormatFor refuses float samples for AIFF and FLAC, so only 16 and 24 are mapped here;
    // float32 would fall to 24.
    const int bits = format.samples == WavSamples::int16 ? 16 : 24;
    switch (format.container)
    {
    case OutputContainer::aiff:
        return std::make_unique<FrameworkWriter>(std::make_unique<juce::AiffAudioFormat>(), output, sampleRate, bits,
                                                 0, output.shownPath());
    case OutputContainer::flac:
        return std::make_unique<FrameworkWriter>(std::make_unique<juce::FlacAudioFormat>(), output, sampleRate, bits,
                                                 kFlacQuality, output.shownPath());
    case OutputContainer::oggVorbis:
        return std::make_unique<FrameworkWriter>(std::make_unique<juce::OggVorbisAudioFormat>(), output, sampleRate,
                                                 16, kOggQuality, output.shownPath());
    case OutputContainer::wav:
        break;
    }
    // WAV goes to the stream writer, the only writer here that is given frames.
    return std::make_unique<StereoWavWriter>(output, sampleRate, frames, format.samples);
}

void PeakMeter::add(const float* left, const float* right, int n)
{
    // Both channels are scanned, so atFullScale counts samples, not frames: one frame at full
    // scale in both channels adds 2.
    for (const float* channel : { left, right })
        for (int i = 0; i < n; ++i)
        {
            const float level = std::fabs(channel[i]);
            peak = std::max(peak, level);
            // Exactly 1.0 counts, as well as anything over it.
            atFullScale += level >= 1.0f ? 1 : 0;
        }
}

double PeakMeter::peakDb() const
{
    // Example: a peak of 0.5 gives about -6.0 dB; silence gives -120 in place of the minus
    // infinity of log10(0).
    return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -120.0;
}

std::string PeakMeter::peakText() const
{
    char text[32];
    // Example: a peak of 1.15 reads "+1.2 dBFS"; a peak of exactly 1.0 reads "0.0 dBFS" with no
    // sign, because the plus format is chosen only above 1.0.
    std::snprintf(text, sizeof text, peak > 1.0f ? "%+.1f dBFS" : "%.1f dBFS", peakDb());
    return text;
}

std::optional<std::string> clippingWarning(const PeakMeter& meter, const OutputFormat& format)
{
    // With nothing at or over full scale there is no warning, even for a peak just under it.
    if (meter.atFullScale == 0)
        return std::nullopt;
    const std::string peak = meter.peakText();
    const std::string count = std::to_string(meter.atFullScale) + " sample" + (meter.atFullScale == 1 ? "" : "s");
    const std::string helps = "--mastering (its compressor) or a quieter input keeps the peaks below full scale";
    // The engine host's output limiter holds its ceiling at full scale, so
    // overs only come from a host whose limiter is off.
    if (meter.peak <= 1.0f)
        return "warning: " + count + " reached full scale (peak " + peak +
               "), held there by the output limiter, which flattens those peaks; " + helps;
    // Peaks above 1.0 that reach this point are overs; only a 32-bit float WAV stores them, and
    // every other choice falls to the last message.
    if (format.container == OutputContainer::wav && format.samples == WavSamples::float32)
        return "warning: " + count + " over full scale (peak " + peak +
               "), kept in the float file but clipped by a player or an integer copy; " + helps;
    // For integer and compressed formats the advice adds float WAV as the way to keep the overs.
    return "warning: " + count + " clipped at full scale (peak " + peak + "); " + helps +
           ", --bits 32f (WAV) keeps the overs";
}
