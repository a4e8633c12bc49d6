// quavel-render: renders audio files through the same engine host a DAW
// runs, offline, and writes 24-bit stereo WAVs lined up with their input;
// optionally a picture of the correction and the plug-in state of the
// settings. `quavel-render --help` lists the options.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/Engine.h"
#include "plugin/BuiltinPresets.h"
#include "plugin/EngineHost.h"
#include "plugin/QuavelAudioProcessor.h"
#include "presets/PresetLoading.h"
#include "tools/PitchPlot.h"
#include "tools/RenderFiles.h"
#include "tools/RenderAutomation.h"
#include "tools/RenderOptions.h"

#ifndef QUAVEL_PRESET_DIR
#define QUAVEL_PRESET_DIR ""
#endif
#ifndef QUAVEL_VERSION
#define QUAVEL_VERSION "?"
#endif

namespace
{
// Our own messages go to the terminal's stderr and results to its stdout;
// the engine host's debug output and the engine's standard-output
// diagnostics are silenced so that every failure is one clear line.
FILE* messages = stderr;
FILE* results = stdout;

FILE* duplicate(int fd)
{
    const int copy = ::dup(fd);
    if (copy < 0)
        return nullptr;
    FILE* stream = ::fdopen(copy, "w");
    if (stream == nullptr)
        ::close(copy);
    else
        std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

void silenceDiagnostics()
{
    std::fflush(stdout);
    std::fflush(stderr);
    FILE* ownMessages = duplicate(STDERR_FILENO);
    FILE* ownResults = duplicate(STDOUT_FILENO);
    if (ownMessages == nullptr || ownResults == nullptr)
        return;
    messages = ownMessages;
    results = ownResults;
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0)
    {
        ::dup2(null, STDERR_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}

void say(const std::string& line)
{
    std::fprintf(messages, "quavel-render: %s\n", line.c_str());
}

int fail(const std::string& message)
{
    say(message);
    return 1;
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

// A preset named on the command line: an existing file; a built-in preset's
// name or stem (loaded from the text in the binary); or a factory preset's
// name or file stem, looked up in the bundle's factory folder and then in the
// source tree's presets folder.
struct PresetSource
{
    std::string path; // file to load, or empty
    std::string text; // built-in document, when path is empty
    std::string shownName;
};

std::vector<juce::File> factoryFolders()
{
    std::vector<juce::File> folders;
    for (const juce::File& folder : { factoryPresetFolder(), juce::File(QUAVEL_PRESET_DIR) })
        if (folder.isDirectory())
            folders.push_back(folder);
    return folders;
}

std::optional<PresetSource> findPreset(const std::string& name)
{
    const juce::File asGiven = fileFromArgument(name);
    if (asGiven.existsAsFile())
        return PresetSource { asGiven.getFullPathName().toStdString(), {}, asGiven.getFileName().toStdString() };
    if (const BuiltinPreset* builtin = builtinPresetByName(name))
        return PresetSource { {}, builtin->text, builtin->displayName };

    std::vector<std::string> candidates;
    const FactoryPresetEntry* entry = factoryPresetByName(name);
    if (entry != nullptr)
        candidates.push_back(entry->fileName);
    candidates.push_back(name);
    candidates.push_back(name + ".json");
    for (const juce::File& folder : factoryFolders())
        for (const auto& candidate : candidates)
        {
            const juce::File file = folder.getChildFile(juce::String::fromUTF8(candidate.c_str()));
            if (file.existsAsFile())
                return PresetSource { file.getFullPathName().toStdString(), {},
                                      entry != nullptr ? entry->displayName : name };
        }
    return std::nullopt;
}

void listPresets(FILE* out)
{
    std::fprintf(out, "Built-in presets (the plug-in's simple page):\n");
    for (int item = 1; item <= kBuiltinPresetCount; ++item)
        if (const BuiltinPreset* preset = builtinPresetByItem(item))
            std::fprintf(out, "  %-22s %s\n", preset->displayName, preset->stem);
    const auto folders = factoryFolders();
    std::fprintf(out, "Factory presets (%s):\n",
                 folders.empty() ? "files not found" : folders.front().getFullPathName().toRawUTF8());
    for (const auto& entry : kFactoryPresets)
    {
        const std::string stem = juce::String(entry.fileName).dropLastCharacters(5).toStdString();
        std::fprintf(out, "  %-22s %s\n", entry.displayName, stem.c_str());
    }
    std::fprintf(out, "--preset takes a name or a stem, in any case; a name in both lists picks the built-in "
                      "preset, its factory file is reached by its stem.\n");
}

// Builds the plug-in's prepare for rate, loads the preset, applies the
// command line's key, scale and strength, and sets the mastering switch for
// --mastering (otherwise it stays as the preset or state has it: off unless
// the document turns it on).
std::optional<std::string> prepareHost(EngineHost& host, int rate, const RenderOptions& options,
                                       const std::optional<PresetSource>& preset)
{
    host.init(rate, options.block);
    host.setActive(isActiveRate(rate));
    if (!host.isReady())
        return "the engine could not be set up for " + std::to_string(rate) + " Hz, block " +
               std::to_string(options.block);
    host.setPrepared(static_cast<double>(rate), options.block);

    if (preset)
    {
        const int loaded = preset->path.empty() ? host.loadPresetText(preset->text) : host.loadPresetFile(preset->path);
        if (loaded != EngineHost::kLoadOk)
        {
            // The engine host reads the preset on this thread.
            const std::string reason = presetLastError();
            return "preset " + options.preset + " was refused: " +
                   (reason.empty() ? std::string("unreadable, or not a preset document") : reason);
        }
    }
    if (options.key)
        host.setKey(*options.key);
    if (options.scale)
        host.setScale(*options.scale);
    if (options.strength)
        host.setCorrectionStrength(*options.strength);
    if (options.mastering)
        host.setMasteringOn(true);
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
    // Clears the bar so the next line starts clean.
    void finish()
    {
        if (enabled_ && last_ >= 0)
            std::fprintf(messages, "\r%52s\r", "");
        last_ = -1;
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

struct Rendered
{
    std::vector<float> left, right; // lined up with the input
    double hostSeconds = 0.0;       // CPU time of the host path
    double worstBlockSeconds = 0.0;
    double worstBlockCpuSeconds = 0.0;
    std::vector<float> blockCpuSeconds; // per block, when asked for
    int processed = 0;
};

// Runs mono through the host block by block, as a DAW would, with latency
// samples of silence after it, and cuts the latency off the front. With
// timeBlocks, every block is timed; the clock reads cost about as much as a
// small block's processing, so a run measuring the whole takes none.
Rendered runHost(EngineHost& host, const std::vector<float>& mono, int block, Progress& progress,
                 bool timeBlocks = false, RenderAutomation* automation = nullptr)
{
    const int frames = static_cast<int>(mono.size());
    const int latency = host.getLatency();
    const int processed = frames + latency;
    std::vector<float> padded(static_cast<size_t>(processed), 0.0f);
    std::copy(mono.begin(), mono.end(), padded.begin());
    std::vector<float> left(static_cast<size_t>(processed), 0.0f);
    std::vector<float> right(static_cast<size_t>(processed), 0.0f);
    std::vector<float> scratch(static_cast<size_t>(block), 0.0f);

    Rendered r;
    r.processed = processed;
    if (timeBlocks)
        r.blockCpuSeconds.reserve(static_cast<size_t>(processed / block + 1));
    const double hostStart = cpuSeconds();
    for (int start = 0; start < processed; start += block)
    {
        const int count = std::min(block, processed - start);
        // A plain offline render: the transport stands still at 0.
        host.syncTransport(0.0f, 120.0f);
        std::copy(padded.begin() + start, padded.begin() + start + count, scratch.begin());
        if (!timeBlocks)
        {
            if (automation != nullptr)
                automation->process(scratch.data(), left.data() + start, right.data() + start, count);
            else
                host.process(scratch.data(), left.data() + start, right.data() + start, count);
            progress.update(static_cast<double>(start + count) / processed);
            continue;
        }
        // The slowest single block, which decides whether a real-time host
        // would have glitched: wall clock, and this thread's CPU time.
        const auto blockStart = std::chrono::steady_clock::now();
        const double blockCpuStart = threadCpuSeconds();
        host.process(scratch.data(), left.data() + start, right.data() + start, count);
        const double blockCpu = threadCpuSeconds() - blockCpuStart;
        r.worstBlockCpuSeconds = std::max(r.worstBlockCpuSeconds, blockCpu);
        r.blockCpuSeconds.push_back(static_cast<float>(blockCpu));
        const std::chrono::duration<double> blockTime = std::chrono::steady_clock::now() - blockStart;
        r.worstBlockSeconds = std::max(r.worstBlockSeconds, blockTime.count());
        progress.update(static_cast<double>(start + count) / processed);
    }
    r.hostSeconds = cpuSeconds() - hostStart;
    progress.finish();
    r.left.assign(left.begin() + latency, left.begin() + latency + frames);
    r.right.assign(right.begin() + latency, right.begin() + latency + frames);
    return r;
}

// How often --bench runs the host path to find each block's own cost.
constexpr int kBenchRuns = 3;

// The same settings in a fresh host, for a repeated bench run.
using HostPreparer = std::function<std::optional<std::string>(EngineHost&)>;

int bench(EngineHost& host, const std::vector<float>& mono, int rate, int block, const HostPreparer& prepareAgain)
{
    Progress none(false);
    // The whole host path, untimed block by block.
    const Rendered whole = runHost(host, mono, block, none);
    const Rendered r = [&] {
        EngineHost timed;
        if (auto error = prepareAgain(timed))
            return Rendered {};
        return runHost(timed, mono, block, none, true);
    }();
    if (r.blockCpuSeconds.empty())
        return fail("cannot prepare the plug-in again for timing");
    // A single run's slowest block is often another process's doing (or, in
    // a virtual machine, time the host took the processor away). Every run
    // does the same work block for block, so a block's least CPU time over
    // a few fresh runs is its own cost; the largest of those is the block a
    // real-time host has to budget for.
    std::vector<float> leastBlockCpu = r.blockCpuSeconds;
    for (int run = 1; run < kBenchRuns; ++run)
    {
        EngineHost again;
        if (auto error = prepareAgain(again))
            return fail(*error);
        const Rendered repeated = runHost(again, mono, block, none, true);
        for (size_t i = 0; i < leastBlockCpu.size() && i < repeated.blockCpuSeconds.size(); ++i)
            leastBlockCpu[i] = std::min(leastBlockCpu[i], repeated.blockCpuSeconds[i]);
    }
    size_t heaviest = 0;
    for (size_t i = 1; i < leastBlockCpu.size(); ++i)
        if (leastBlockCpu[i] > leastBlockCpu[heaviest])
            heaviest = i;
    const double heaviestSeconds = leastBlockCpu.empty() ? 0.0 : leastBlockCpu[heaviest];
    // The engine alone over the same audio, in the engine's block sizes.
    const int processed = r.processed;
    std::vector<float> padded(static_cast<size_t>(processed), 0.0f);
    std::copy(mono.begin(), mono.end(), padded.begin());
    std::vector<float> left(static_cast<size_t>(processed)), right(static_cast<size_t>(processed));
    const int engineBlock = host.getEngineBlockSize();
    std::vector<float> scratch(static_cast<size_t>(engineBlock));
    const double engineStart = cpuSeconds();
    {
        std::lock_guard<std::mutex> guard(host.engineLock());
        for (int start = 0; start < processed; start += engineBlock)
        {
            const int count = std::min(engineBlock, processed - start);
            std::copy(padded.begin() + start, padded.begin() + start + count, scratch.begin());
            engineProcess(host.engine(), scratch.data(), left.data() + start, right.data() + start, count);
        }
    }
    const double engineSeconds = cpuSeconds() - engineStart;
    const double audioSeconds = static_cast<double>(processed) / rate;
    std::fprintf(results, "audio: %.2f s at %d Hz, block %d\n", audioSeconds, rate, block);
    std::fprintf(results, "full host path: %.1fx real time (%.3f s CPU)\n",
                 audioSeconds / std::max(whole.hostSeconds, 1e-9), whole.hostSeconds);
    std::fprintf(results, "engine alone:   %.1fx real time (%.3f s CPU)\n",
                 audioSeconds / std::max(engineSeconds, 1e-9), engineSeconds);
    const double blockSeconds = static_cast<double>(block) / rate;
    std::fprintf(results, "worst block:    %.3f ms wall (%.1f%% of the block's %.3f ms), %.3f ms CPU (%.1f%%)\n",
                 r.worstBlockSeconds * 1000.0, 100.0 * r.worstBlockSeconds / blockSeconds, blockSeconds * 1000.0,
                 r.worstBlockCpuSeconds * 1000.0, 100.0 * r.worstBlockCpuSeconds / blockSeconds);
    std::fprintf(results, "heaviest block:  %.3f ms CPU (%.1f%%), block %zu at %.2f s (least of %d runs)\n",
                 heaviestSeconds * 1000.0, 100.0 * heaviestSeconds / blockSeconds, heaviest,
                 static_cast<double>(heaviest) * block / rate, kBenchRuns);
    return 0;
}

bool sameFile(const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    struct stat sa {}, sb {};
    return ::stat(a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat(b.getFullPathName().toRawUTF8(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string secondsText(juce::int64 frames, double rate)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / rate);
    return text;
}

struct Job
{
    std::string inputArg;
    juce::File input;
    juce::File output;
    std::string outputShown;
};

struct JobResult
{
    std::optional<std::string> error;
    double seconds = 0.0;
};

JobResult renderJob(const Job& job, const RenderOptions& options, const std::optional<PresetSource>& preset,
                    bool progressBar)
{
    JobResult result;
    InputAudio audio;
    if (auto error = readInputAudio(job.input, audio))
    {
        result.error = *error;
        return result;
    }
    if (sameFile(job.input, job.output))
    {
        result.error = "output " + job.outputShown + " is the input itself; choose another name or folder";
        return result;
    }
    const std::vector<int> rates = supportedRates();
    const int rate = audio.sampleRate;
    if (static_cast<double>(rate) != audio.fileRate || std::find(rates.begin(), rates.end(), rate) == rates.end())
    {
        std::string list;
        for (size_t i = 0; i < rates.size(); ++i)
            list += (i > 0 ? ", " : "") + std::to_string(rates[i]);
        result.error = "unsupported sample rate " + juce::String(audio.fileRate, 0).toStdString() + " Hz in " +
                       job.inputArg + " (supported: " + list + ")";
        return result;
    }
    if (audio.truncated())
        say("warning: " + job.inputArg + " is truncated: its header promises " +
            std::to_string(audio.promisedFrames) + " samples (" + secondsText(audio.promisedFrames, rate) +
            ") but the file holds " + std::to_string(audio.presentFrames) + " (" +
            secondsText(audio.presentFrames, rate) + "); rendering what is there");
    result.seconds = static_cast<double>(audio.mono.size()) / rate;

    EngineHost host;
    if (auto error = prepareHost(host, rate, options, preset))
    {
        result.error = *error;
        return result;
    }
    const int key = host.getTonic();
    const int scale = host.getScaleIndex();

    std::unique_ptr<RenderAutomation> automation;
    if (!options.automation.empty())
    {
        std::vector<AutomationPoint> points;
        if (auto error = readAutomationFile(options.automation, points))
        {
            result.error = *error;
            return result;
        }
        automation = std::make_unique<RenderAutomation>(host, std::move(points), rate);
    }

    Progress progress(progressBar);
    const Rendered rendered = runHost(host, audio.mono, options.block, progress, false, automation.get());

    juce::MemoryBlock wav;
    if (auto error = encodeStereoWav(rendered.left.data(), rendered.right.data(),
                                     static_cast<int>(rendered.left.size()), rate, wav))
    {
        result.error = "cannot write " + job.outputShown + ": " + *error;
        return result;
    }
    if (auto error = writeFileSafely(job.output, wav.getData(), wav.getSize(), job.outputShown))
    {
        result.error = *error;
        return result;
    }

    if (!options.plot.empty())
    {
        // The output's pitch is measured on its mono mix.
        std::vector<float> mix(rendered.left.size());
        for (size_t i = 0; i < mix.size(); ++i)
            mix[i] = 0.5f * (rendered.left[i] + rendered.right[i]);
        const auto inputTrack = trackPitch(audio.mono.data(), static_cast<int>(audio.mono.size()), rate);
        const auto outputTrack = trackPitch(mix.data(), static_cast<int>(mix.size()), rate);
        PlotInfo info;
        info.fileName = job.input.getFileName().toStdString();
        info.preset = preset ? preset->shownName : std::string("initial settings");
        if (options.mastering)
            info.preset += " (with mastering)";
        info.key = key;
        info.scale = scale;
        info.seconds = result.seconds;
        const juce::Image image = drawPitchPlot(inputTrack, outputTrack, info);
        juce::MemoryBlock png;
        if (!encodePng(image, png))
        {
            result.error = "cannot write " + options.plot + ": PNG encoding failed";
            return result;
        }
        if (auto error = writeFileSafely(fileFromArgument(options.plot), png.getData(), png.getSize(), options.plot))
        {
            result.error = *error;
            return result;
        }
        std::fprintf(results, "%s\n",
                     inTuneLine(inTuneShare(inputTrack, key, scale), inTuneShare(outputTrack, key, scale), key, scale)
                         .c_str());
    }
    return result;
}

// The output file of an input in --out-dir mode: the same name, as WAV.
juce::File outputInFolder(const juce::File& folder, const juce::File& input)
{
    const juce::String name = input.getFileName();
    return folder.getChildFile(input.hasFileExtension("wav") ? name : input.getFileNameWithoutExtension() + ".wav");
}

// The picture and the state go next to the renders: a path that is an
// input or an output, or in a folder that does not exist, is refused before
// anything is rendered.
std::optional<std::string> checkSidePaths(const RenderOptions& options)
{
    std::vector<juce::File> taken;
    for (const auto& input : options.inputs)
    {
        const juce::File file = fileFromArgument(input);
        taken.push_back(file);
        if (!options.outDir.empty())
            taken.push_back(outputInFolder(fileFromArgument(options.outDir), file));
    }
    if (!options.output.empty())
        taken.push_back(fileFromArgument(options.output));
    for (const auto& [option, argument] : { std::pair<std::string, std::string>("--plot", options.plot),
                                            std::pair<std::string, std::string>("--state", options.state) })
    {
        if (argument.empty())
            continue;
        const juce::File file = fileFromArgument(argument);
        for (const auto& other : taken)
            if (sameFile(file, other))
                return option + " " + argument + " would overwrite " + other.getFullPathName().toStdString();
        if (!file.getParentDirectory().isDirectory())
            return "cannot write " + argument + ": folder " + file.getParentDirectory().getFullPathName().toStdString() +
                   " does not exist";
        if (file.isDirectory())
            return "cannot write " + argument + ": it is a folder";
        taken.push_back(file);
    }
    return std::nullopt;
}
} // namespace

int main(int argc, char** argv)
{
    RenderOptions options;
    if (const auto error = parseRenderOptions(argc, argv, options))
    {
        std::fprintf(stderr, "quavel-render: %s\n%s\n", error->c_str(), renderUsage().c_str());
        return 2;
    }
    if (options.help)
    {
        std::fputs(renderHelp().c_str(), stdout);
        return 0;
    }
    if (options.version)
    {
        std::printf("quavel-render %s (build %d)\n", QUAVEL_VERSION, QuavelAudioProcessor::kBuildNumber);
        return 0;
    }
    if (options.listPresets)
    {
        listPresets(stdout);
        return 0;
    }

    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    silenceDiagnostics();
    if (auto error = checkSidePaths(options))
        return fail(*error);
    if (!options.automation.empty())
    {
        // A bad file is reported before anything is rendered.
        std::vector<AutomationPoint> points;
        if (auto error = readAutomationFile(options.automation, points))
            return fail(*error);
    }

    std::optional<PresetSource> preset;
    if (!options.preset.empty())
    {
        preset = findPreset(options.preset);
        if (!preset)
            return fail("preset not found: " + options.preset + " (quavel-render --list-presets shows the names)");
    }

    // The settings once, at a common rate: the preset is checked before any
    // file is rendered, and --state is written from them.
    {
        EngineHost host;
        if (auto error = prepareHost(host, 44100, options, preset))
            return fail(*error);
        if (!options.state.empty())
        {
            const std::string state = host.stateDocument();
            if (state.empty())
                return fail("cannot write " + options.state + ": no state document");
            if (auto error = writeFileSafely(fileFromArgument(options.state), state.data(), state.size(),
                                             options.state))
                return fail(*error);
        }
    }
    if (options.inputs.empty())
        return 0;

    if (options.bench)
    {
        InputAudio audio;
        if (auto error = readInputAudio(fileFromArgument(options.inputs[0]), audio))
            return fail(*error);
        EngineHost host;
        if (auto error = prepareHost(host, audio.sampleRate, options, preset))
            return fail(*error);
        const HostPreparer prepareAgain = [&](EngineHost& fresh) {
            return prepareHost(fresh, audio.sampleRate, options, preset);
        };
        return bench(host, audio.mono, audio.sampleRate, options.block, prepareAgain);
    }

    if (options.outDir.empty())
    {
        const Job job { options.inputs[0], fileFromArgument(options.inputs[0]), fileFromArgument(options.output),
                        options.output };
        const JobResult result = renderJob(job, options, preset, terminal);
        return result.error ? fail(*result.error) : 0;
    }

    // Several takes into one folder: each is reported, a failing one does
    // not stop the others, and the exit status says whether all were written.
    const juce::File folder = fileFromArgument(options.outDir);
    if (!folder.isDirectory())
    {
        if (folder.exists())
            return fail("--out-dir " + options.outDir + " is a file, not a folder");
        const juce::Result made = folder.createDirectory();
        if (made.failed())
            return fail("cannot create --out-dir " + options.outDir + ": " + made.getErrorMessage().toStdString());
    }
    const int total = static_cast<int>(options.inputs.size());
    int failed = 0;
    std::set<juce::String> written;
    for (int i = 0; i < total; ++i)
    {
        Job job;
        job.inputArg = options.inputs[static_cast<size_t>(i)];
        job.input = fileFromArgument(job.inputArg);
        job.output = outputInFolder(folder, job.input);
        job.outputShown = options.outDir + (options.outDir.back() == '/' ? "" : "/") +
                          job.output.getFileName().toStdString();
        const std::string prefix = "[" + std::to_string(i + 1) + "/" + std::to_string(total) + "] " + job.inputArg;
        JobResult result;
        if (!written.insert(job.output.getFullPathName()).second)
            result.error = "another input already renders to " + job.outputShown + "; this one is skipped";
        else
            result = renderJob(job, options, preset, terminal);
        if (result.error)
        {
            ++failed;
            std::fprintf(messages, "%s: failed: %s\n", prefix.c_str(), result.error->c_str());
        }
        else
            std::fprintf(messages, "%s -> %s (%.1f s)\n", prefix.c_str(), job.outputShown.c_str(), result.seconds);
    }
    if (failed > 0)
        return fail(std::to_string(failed) + " of " + std::to_string(total) + " files failed");
    return 0;
}
