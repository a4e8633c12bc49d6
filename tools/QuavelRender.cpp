// quavel-render: renders an audio file through the same engine host a DAW
// runs, offline, and writes a 24-bit stereo WAV lined up with the input.
//
//   quavel-render IN OUT [--preset NAME|FILE] [--key K] [--scale S]
//                 [--strength X] [--block N] [--bench]

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/Engine.h"
#include "plugin/BuiltinPresets.h"
#include "plugin/EngineHost.h"

#ifndef QUAVEL_PRESET_DIR
#define QUAVEL_PRESET_DIR ""
#endif

namespace
{
constexpr int kMaxBlock = 65536;

struct Options
{
    std::string input;
    std::string output;
    std::string preset;
    std::optional<int> key;
    std::optional<int> scale;
    std::optional<float> strength;
    int block = 512;
    bool bench = false;
};

// Our own messages go to the terminal's stderr; the engine host's debug
// output and the engine's standard-output diagnostics are silenced so that
// every failure is one clear line.
FILE* messages = stderr;

void silenceDiagnostics()
{
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    if (saved < 0)
        return;
    if (FILE* own = ::fdopen(saved, "w"))
    {
        std::setvbuf(own, nullptr, _IONBF, 0);
        messages = own;
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
        {
            ::dup2(null, STDERR_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
    }
}

int fail(const std::string& message)
{
    std::fprintf(messages, "quavel-render: %s\n", message.c_str());
    return 1;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<int> parseInt(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < -1000000 || value > 1000000)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> parseKey(const std::string& text)
{
    static const char* const names[][2] = {
        { "c", nullptr }, { "c#", "db" }, { "d", nullptr }, { "d#", "eb" }, { "e", nullptr }, { "f", nullptr },
        { "f#", "gb" },   { "g", nullptr }, { "g#", "ab" }, { "a", nullptr }, { "a#", "bb" }, { "b", nullptr },
    };
    const std::string wanted = lower(text);
    for (int pc = 0; pc < 12; ++pc)
        for (const char* name : names[pc])
            if (name != nullptr && wanted == name)
                return pc;
    return std::nullopt;
}

std::string scaleShortName(int index)
{
    const std::string name = kScaleTable[index].name;
    const std::string prefix = "scale_";
    return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
}

std::optional<int> parseScale(const std::string& text)
{
    if (const auto index = parseInt(text))
        return (*index >= 0 && *index < kScaleCount) ? index : std::nullopt;
    const std::string wanted = lower(text);
    for (int i = 0; i < kScaleCount; ++i)
        if (wanted == scaleShortName(i))
            return i;
    return std::nullopt;
}

std::string scaleNames()
{
    std::string names;
    for (int i = 0; i < kScaleCount; ++i)
        names += (i > 0 ? ", " : "") + scaleShortName(i);
    return names;
}

// The rates a host may run the plug-in at with an engine: the engine's
// table within the processor's active range.
std::vector<int> supportedRates()
{
    std::vector<int> rates;
    for (int i = 0; i < kEngineSampleRateCount; ++i)
        if (isActiveRate(kEngineSampleRates[i]))
            rates.push_back(kEngineSampleRates[i]);
    return rates;
}

void printUsage()
{
    std::fprintf(messages,
                 "usage: quavel-render IN OUT [--preset NAME|FILE] [--key K] [--scale S] [--strength X] "
                 "[--block N] [--bench]\n");
}

// Parses argv; on error returns a message.
std::optional<std::string> parseOptions(int argc, char** argv, Options& options)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--bench")
            options.bench = true;
        else if (arg == "--preset" || arg == "--key" || arg == "--scale" || arg == "--strength" || arg == "--block")
        {
            const auto text = value();
            if (!text)
                return "option " + arg + " needs a value";
            if (arg == "--preset")
                options.preset = *text;
            else if (arg == "--key")
            {
                options.key = parseKey(*text);
                if (!options.key)
                    return "bad --key '" + *text + "' (use C, C#, Db, D, ... B)";
            }
            else if (arg == "--scale")
            {
                options.scale = parseScale(*text);
                if (!options.scale)
                    return "bad --scale '" + *text + "' (use 0.." + std::to_string(kScaleCount - 1) + " or one of: " +
                           scaleNames() + ")";
            }
            else if (arg == "--strength")
            {
                char* end = nullptr;
                const float strength = std::strtof(text->c_str(), &end);
                if (text->empty() || *end != '\0' || !(strength >= 0.0f && strength <= 1.0f))
                    return "bad --strength '" + *text + "' (use a number from 0 to 1)";
                options.strength = strength;
            }
            else
            {
                const auto block = parseInt(*text);
                if (!block || *block < 1 || *block > kMaxBlock)
                    return "bad --block '" + *text + "' (use 1.." + std::to_string(kMaxBlock) + ")";
                options.block = *block;
            }
        }
        else if (arg.size() > 1 && arg[0] == '-' && arg != "-")
            return "unknown option " + arg;
        else
            positional.push_back(arg);
    }
    // --bench writes nothing, so OUT is optional there.
    if (positional.size() < (options.bench ? 1u : 2u) || positional.size() > 2u)
        return std::string("expected IN and OUT paths");
    options.input = positional[0];
    if (positional.size() > 1)
        options.output = positional[1];
    return std::nullopt;
}

// A preset named on the command line: an existing file; a built-in preset's
// name or stem (loaded from the text in the binary); or a factory preset's
// name or file stem, looked up in the bundle's factory folder and then in the
// source tree's presets folder.
struct PresetSource
{
    std::string path; // file to load, or empty
    std::string text; // built-in document, when path is empty
};

std::optional<PresetSource> findPreset(const std::string& name)
{
    const juce::File asGiven = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(name.c_str()));
    if (asGiven.existsAsFile())
        return PresetSource { asGiven.getFullPathName().toStdString(), {} };
    if (const BuiltinPreset* builtin = builtinPresetByName(name))
        return PresetSource { {}, builtin->text };

    std::vector<std::string> candidates;
    if (const FactoryPresetEntry* entry = factoryPresetByName(name))
        candidates.push_back(entry->fileName);
    candidates.push_back(name);
    candidates.push_back(name + ".json");
    for (const juce::File& folder : { factoryPresetFolder(), juce::File(QUAVEL_PRESET_DIR) })
        if (folder.isDirectory())
            for (const auto& candidate : candidates)
            {
                const juce::File file = folder.getChildFile(juce::String::fromUTF8(candidate.c_str()));
                if (file.existsAsFile())
                    return PresetSource { file.getFullPathName().toStdString(), {} };
            }
    return std::nullopt;
}

class Progress
{
public:
    explicit Progress(bool enabled) : enabled_(enabled) {}
    void update(double fraction)
    {
        if (!enabled_)
            return;
        const int percent = static_cast<int>(fraction * 100.0);
        if (percent == last_)
            return;
        last_ = percent;
        const int filled = percent * 40 / 100;
        std::fprintf(messages, "\r[%.*s%.*s] %3d%%", filled, "########################################", 40 - filled,
                     "                                        ", percent);
    }
    void finish()
    {
        if (enabled_ && last_ >= 0)
            std::fprintf(messages, "\n");
    }

private:
    bool enabled_;
    int last_ = -1;
};

double cpuSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double threadCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const auto error = parseOptions(argc, argv, options))
    {
        printUsage();
        return fail(*error);
    }

    const juce::File inputFile = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(options.input.c_str()));
    if (!inputFile.existsAsFile())
        return fail("input file not found: " + options.input);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(inputFile));
    if (reader == nullptr)
        return fail("cannot read input (WAV, AIFF or FLAC expected): " + options.input);

    const double fileRate = reader->sampleRate;
    const std::vector<int> rates = supportedRates();
    const int rate = static_cast<int>(fileRate);
    if (static_cast<double>(rate) != fileRate || std::find(rates.begin(), rates.end(), rate) == rates.end())
    {
        std::string list;
        for (size_t i = 0; i < rates.size(); ++i)
            list += (i > 0 ? ", " : "") + std::to_string(rates[i]);
        return fail("unsupported sample rate " + juce::String(fileRate, 0).toStdString() + " Hz (supported: " + list +
                    ")");
    }
    const juce::int64 totalFrames = reader->lengthInSamples;
    if (totalFrames <= 0 || totalFrames > (juce::int64(1) << 31))
        return fail("input has no audio or is too long: " + options.input);

    // Channel 0 feeds the engine, as in the plug-in.
    const int frames = static_cast<int>(totalFrames);
    juce::AudioBuffer<float> input(static_cast<int>(std::max(1u, reader->numChannels)), frames);
    if (!reader->read(&input, 0, frames, 0, true, true))
        return fail("cannot read input samples: " + options.input);

    const bool progressBar = !options.bench && ::isatty(STDERR_FILENO) != 0;
    const int report = ::dup(STDOUT_FILENO);
    silenceDiagnostics();

    // The plug-in's prepare, as a host would run it.
    EngineHost host;
    host.init(rate, options.block);
    host.setActive(isActiveRate(rate));
    if (!host.isReady())
        return fail("the engine could not be set up for " + std::to_string(rate) + " Hz, block " +
                    std::to_string(options.block));
    host.bypassMastering();
    host.setPrepared(static_cast<double>(rate), options.block);

    if (!options.preset.empty())
    {
        const auto source = findPreset(options.preset);
        if (!source)
            return fail("preset not found: " + options.preset);
        const int loaded = source->path.empty() ? host.loadPresetText(source->text) : host.loadPresetFile(source->path);
        if (loaded != EngineHost::kLoadOk)
            return fail("preset did not load (unreadable, or not a valid preset document): " + options.preset);
    }
    if (options.key)
        host.setKey(*options.key);
    if (options.scale)
        host.setScale(*options.scale);
    if (options.strength)
        host.setCorrectionStrength(*options.strength);

    const int latency = host.getLatency();
    const int processed = frames + latency;
    const int block = options.block;

    // Padded mono input (latency samples of silence at the end) and the full
    // stereo output before the latency is cut.
    std::vector<float> mono(static_cast<size_t>(processed), 0.0f);
    std::copy(input.getReadPointer(0), input.getReadPointer(0) + frames, mono.begin());
    std::vector<float> left(static_cast<size_t>(processed), 0.0f);
    std::vector<float> right(static_cast<size_t>(processed), 0.0f);
    std::vector<float> scratch(static_cast<size_t>(block), 0.0f);

    Progress progress(progressBar);
    const double hostStart = cpuSeconds();
    // The slowest single host block, which decides whether a real-time host
    // would have glitched: wall clock, and this thread's CPU time (which a
    // busy machine's preemption does not inflate).
    double worstBlockSeconds = 0.0;
    double worstBlockCpuSeconds = 0.0;
    for (int start = 0; start < processed; start += block)
    {
        const int count = std::min(block, processed - start);
        // A plain offline render: the transport stands still at 0.
        host.syncTransport(0.0f, 120.0f);
        std::copy(mono.begin() + start, mono.begin() + start + count, scratch.begin());
        const auto blockStart = std::chrono::steady_clock::now();
        const double blockCpuStart = threadCpuSeconds();
        host.process(scratch.data(), left.data() + start, right.data() + start, count);
        worstBlockCpuSeconds = std::max(worstBlockCpuSeconds, threadCpuSeconds() - blockCpuStart);
        const std::chrono::duration<double> blockTime = std::chrono::steady_clock::now() - blockStart;
        worstBlockSeconds = std::max(worstBlockSeconds, blockTime.count());
        progress.update(static_cast<double>(start + count) / processed);
    }
    const double hostSeconds = cpuSeconds() - hostStart;
    progress.finish();

    if (options.bench)
    {
        // The engine alone over the same audio, in the same block sizes.
        const int engineBlock = host.getEngineBlockSize();
        const double engineStart = cpuSeconds();
        {
            std::lock_guard<std::mutex> guard(host.engineLock());
            for (int start = 0; start < processed; start += engineBlock)
            {
                const int count = std::min(engineBlock, processed - start);
                std::copy(mono.begin() + start, mono.begin() + start + count, scratch.begin());
                engineProcess(host.engine(), scratch.data(), left.data() + start, right.data() + start, count);
            }
        }
        const double engineSeconds = cpuSeconds() - engineStart;
        const double audioSeconds = static_cast<double>(processed) / rate;
        FILE* out = report >= 0 ? ::fdopen(report, "w") : nullptr;
        if (out == nullptr)
            return fail("cannot write the benchmark report");
        std::fprintf(out, "audio: %.2f s at %d Hz, block %d\n", audioSeconds, rate, block);
        std::fprintf(out, "full host path: %.1fx real time (%.3f s CPU)\n",
                     audioSeconds / std::max(hostSeconds, 1e-9), hostSeconds);
        std::fprintf(out, "engine alone:   %.1fx real time (%.3f s CPU)\n",
                     audioSeconds / std::max(engineSeconds, 1e-9), engineSeconds);
        const double blockSeconds = static_cast<double>(block) / rate;
        std::fprintf(out, "worst block:    %.3f ms wall (%.1f%% of the block's %.3f ms), %.3f ms CPU (%.1f%%)\n",
                     worstBlockSeconds * 1000.0, 100.0 * worstBlockSeconds / blockSeconds, blockSeconds * 1000.0,
                     worstBlockCpuSeconds * 1000.0, 100.0 * worstBlockCpuSeconds / blockSeconds);
        std::fclose(out);
        return 0;
    }

    if (options.output.empty())
        return fail("no output path given");
    const juce::File outputFile = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(options.output.c_str()));
    outputFile.getParentDirectory().createDirectory();
    outputFile.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream(outputFile.createOutputStream());
    if (stream == nullptr || stream->failedToOpen())
        return fail("cannot write output: " + options.output);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), static_cast<double>(rate), 2, 24, {}, 0));
    if (writer == nullptr)
        return fail("cannot write output: " + options.output);
    stream.release(); // the writer owns the stream now

    // Drop the first latency samples so the output lines up with the input.
    const float* channels[2] = { left.data() + latency, right.data() + latency };
    if (!writer->writeFromFloatArrays(channels, 2, frames))
        return fail("cannot write output: " + options.output);
    writer.reset();
    return 0;
}
