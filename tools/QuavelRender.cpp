// quavel-render: renders audio files through the same engine host a DAW
// runs, offline, and writes stereo files lined up with their input;
// optionally a picture of the correction and the plug-in state of the
// settings. `quavel-render --help` lists the options.

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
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
#include "plugin/DataFolder.h"
#include "plugin/EngineHost.h"
#include "plugin/QuavelAudioProcessor.h"
#include "presets/PresetLoading.h"
#include "tools/PitchPlot.h"
#include "tools/RenderBench.h"
#include "tools/RenderBlock.h"
#include "tools/RenderFiles.h"
#include "tools/RenderInterrupt.h"
#include "tools/RenderOutputFormat.h"
#include "tools/RenderAutomation.h"
#include "tools/RenderMidi.h"
#include "tools/RenderOptions.h"
#include "tools/RenderProgress.h"
#include "tools/RenderStream.h"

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
// Where "-" writes audio: the process's standard output, kept apart from
// the diagnostics silenced below.
int standardOutput = STDOUT_FILENO;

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
    standardOutput = ::fileno(ownResults);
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
        {
            // With the shorter name the window's list shows, where it differs.
            std::string names = preset->displayName;
            if (names != preset->shortName)
                names += std::string(" / ") + preset->shortName;
            std::fprintf(out, "  %-22s %s\n", names.c_str(), preset->stem);
        }
    const auto folders = factoryFolders();
    std::fprintf(out, "Factory presets (%s):\n",
                 folders.empty() ? "files not found" : folders.front().getFullPathName().toRawUTF8());
    for (const auto& entry : kFactoryPresets)
    {
        const std::string stem = juce::String(entry.fileName).dropLastCharacters(5).toStdString();
        std::fprintf(out, "  %-22s %s\n", entry.displayName, stem.c_str());
    }
    std::fprintf(out, "--preset takes any of these names or a stem, in any case; a name in both lists picks the built-in "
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
    if (options.live)
        host.setLowLatency(true);
    if (!options.midiIn.empty())
        host.setMidiMode(options.midiMode);
    return std::nullopt;
}

// The tempo of the --midi-out file: the render runs the engine's clock at
// 120 bpm, as a plain offline render keeps its transport.
constexpr double kMidiOutBpm = 120.0;

} // namespace

StreamResult streamThroughHost(EngineHost& host, SampleSource& source, int block, const RenderedSink& sink,
                               Progress& progress, BlockTimes* times, RenderAutomation* automation,
                               RenderMidiIn* midi, RenderMidiOut* midiOut, bool compensate)
{
    StreamResult r;
    // Without compensation the output is written as the host receives it:
    // as long as the input, delayed by the latency.
    const int latency = compensate ? host.getLatency() : 0;
    std::vector<float> mono(static_cast<size_t>(block)), left(mono.size()), right(mono.size());
    // The bypass of an automated render follows the engine's latency, even
    // where the output is not compensated for it.
    BlockRunner runner;
    const EngineConfig* config = host.config();
    runner.prepare(host.getSampleRate(), host.getLatency(),
                   config != nullptr ? std::max(engineLatencyFor(config, 0), engineLatencyFor(config, 1)) : 0);
    RenderBlockInput blockInput;
    bool inputEnded = false;
    int silenceLeft = latency; // after the input
    int skipLeft = latency;    // at the output's start
    const double hostStart = cpuSeconds();
    while (!inputEnded || silenceLeft > 0)
    {
        int count = 0;
        if (!inputEnded)
        {
            count = source.read(mono.data(), block);
            if (count < 0)
            {
                r.error = source.error();
                return r;
            }
            r.frames += count;
            inputEnded = count < block;
        }
        if (inputEnded)
        {
            const int silence = std::min(block - count, silenceLeft);
            std::fill(mono.begin() + count, mono.begin() + count + silence, 0.0f);
            count += silence;
            silenceLeft -= silence;
        }
        if (count == 0)
            break;
        if (times == nullptr)
        {
            const int sung = renderBlock(host, runner, blockInput, automation, midi, r.processed, mono.data(),
                                         left.data(), right.data(), count);
            if (midiOut != nullptr)
                midiOut->collect(r.processed, latency, blockInput.sung.data(), sung);
        }
        else
        {
            // The slowest single block, which decides whether a real-time
            // host would have glitched: wall clock, and this thread's CPU.
            const auto blockStart = std::chrono::steady_clock::now();
            const double blockCpuStart = threadCpuSeconds();
            renderBlock(host, runner, blockInput, nullptr, nullptr, r.processed, mono.data(), left.data(), right.data(),
                        count);
            const double blockCpu = threadCpuSeconds() - blockCpuStart;
            times->worstCpuSeconds = std::max(times->worstCpuSeconds, blockCpu);
            times->cpuSeconds.push_back(static_cast<float>(blockCpu));
            const std::chrono::duration<double> blockTime = std::chrono::steady_clock::now() - blockStart;
            times->worstSeconds = std::max(times->worstSeconds, blockTime.count());
        }
        r.processed += count;
        const int skip = std::min(count, skipLeft);
        skipLeft -= skip;
        if (skip < count)
            if (auto error = sink(left.data() + skip, right.data() + skip, count - skip))
            {
                r.error = *error;
                return r;
            }
        progress.update(r.frames);
    }
    r.hostSeconds = cpuSeconds() - hostStart;
    progress.finish();
    return r;
}

namespace
{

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
    juce::File output;
    std::string outputShown;
    OutputFormat format;
};

struct JobResult
{
    std::optional<std::string> error;
    double seconds = 0.0;
    PeakMeter meter;
};

// The output format of a job; a one-line reason when the name or --bits
// cannot be written.
std::optional<std::string> chooseFormat(Job& job, const RenderOptions& options)
{
    // A folder is refused as such when it is opened.
    if (job.output.isDirectory())
        return std::nullopt;
    const bool streamed = isStandardStream(job.outputShown) || isStreamTarget(job.output);
    return outputFormatFor(job.outputShown, streamed, options.bits, job.format);
}

void warnIfTruncated(const InputAudio& input, const std::string& shown, int rate)
{
    if (input.truncated())
        say("warning: " + shown + " is truncated: its header promises " + std::to_string(*input.promisedFrames) +
            " samples (" + secondsText(*input.promisedFrames, rate) + ") but the file holds " +
            std::to_string(*input.presentFrames) + " (" + secondsText(*input.presentFrames, rate) +
            "); rendering what is there");
}

std::optional<std::string> writePlot(const RenderOptions& options, const std::optional<PresetSource>& preset,
                                     const std::string& inputName, int key, int scale, double seconds,
                                     const HopTrack::Tracks& tracks, const std::vector<KeyChange>& keyChanges)
{
    const std::vector<PitchPoint>& inputTrack = tracks.sung;
    const std::vector<PitchPoint>& outputTrack = tracks.corrected;
    if (tracks.missed > 0)
        say("warning: the picture misses " + std::to_string(tracks.missed) + " hops (use a smaller --block)");
    PlotInfo info;
    info.fileName = inputName;
    info.preset = preset ? preset->shownName : std::string("initial settings");
    if (options.mastering)
        info.preset += " (with mastering)";
    info.key = key;
    info.scale = scale;
    info.keyChanges = keyChanges;
    info.seconds = seconds;
    const juce::Image image = drawPitchPlot(inputTrack, outputTrack, info, tracks.voices);
    juce::MemoryBlock png;
    if (!encodePng(image, png))
        return "cannot write " + options.plot + ": PNG encoding failed";
    if (auto error = writeFileSafely(fileFromArgument(options.plot), png.getData(), png.getSize(), options.plot))
        return error;
    std::fprintf(results, "%s\n",
                 inTuneLine(inTuneShare(inputTrack, key, scale, keyChanges),
                            inTuneShare(outputTrack, key, scale, keyChanges), key, scale, keyChanges)
                     .c_str());
    return std::nullopt;
}

JobResult renderJob(const Job& job, const RenderOptions& options, const std::optional<PresetSource>& preset,
                    bool progressLine)
{
    JobResult result;
    const auto failed = [&](std::string error) {
        result.error = std::move(error);
        return result;
    };
    InputAudio input;
    if (auto error = input.open(job.inputArg))
        return failed(*error);
    const bool toStandardOutput = isStandardStream(job.outputShown);
    if (input.isFile() && !toStandardOutput && sameFile(input.file, job.output))
        return failed("output " + job.outputShown + " is the input itself; choose another name or folder");
    const std::vector<int> rates = supportedRates();
    const int rate = input.sampleRate;
    if (static_cast<double>(rate) != input.fileRate || std::find(rates.begin(), rates.end(), rate) == rates.end())
    {
        std::string list;
        for (size_t i = 0; i < rates.size(); ++i)
            list += (i > 0 ? ", " : "") + std::to_string(rates[i]);
        return failed("unsupported sample rate " + juce::String(input.fileRate, 0).toStdString() + " Hz in " +
                      job.inputArg + " (supported: " + list + ")");
    }
    warnIfTruncated(input, job.inputArg, rate);

    EngineHost host;
    if (auto error = prepareHost(host, rate, options, preset))
        return failed(*error);
    const int key = host.getTonic();
    const int scale = host.getScaleIndex();
    std::unique_ptr<RenderAutomation> automation;
    if (!options.automation.empty())
    {
        std::vector<AutomationPoint> points;
        if (auto error = readAutomationFile(options.automation, points))
            return failed(*error);
        automation = std::make_unique<RenderAutomation>(host, std::move(points), rate);
    }
    std::unique_ptr<RenderMidiIn> midi;
    if (!options.midiIn.empty())
    {
        std::vector<MidiInEvent> events;
        if (auto error = readMidiInFile(options.midiIn, rate, events))
            return failed(*error);
        midi = std::make_unique<RenderMidiIn>(std::move(events));
    }

    OutputFile output;
    if (toStandardOutput)
        output.useDescriptor(standardOutput, "standard output");
    else if (auto error = output.open(job.output, job.outputShown))
        return failed(*error);
    // A file's length is known before it is rendered: the header says it
    // even where it cannot be written over at the end.
    const std::unique_ptr<RenderedWriter> writer =
        makeRenderedWriter(job.format, output, rate, input.isFile() ? input.presentFrames : input.promisedFrames);

    // With a picture, the engine's hop records (the lead's sung and
    // corrected pitch, the voices' targets) are collected as blocks pass.
    std::unique_ptr<HopTrack> hopTrack;
    if (!options.plot.empty())
        hopTrack = std::make_unique<HopTrack>(host.hopRecords());
    const RenderedSink sink = [&](const float* left, const float* right, int n) {
        if (hopTrack != nullptr)
            hopTrack->take();
        result.meter.add(left, right, n);
        return writer->write(left, right, n);
    };
    SampleSource& source = input;
    Progress progress(progressLine, input.presentFrames ? input.presentFrames : input.promisedFrames, rate,
                      messages);
    std::unique_ptr<RenderMidiOut> midiOut;
    if (!options.midiOut.empty())
        midiOut = std::make_unique<RenderMidiOut>();
    const StreamResult rendered = streamThroughHost(host, source, options.block, sink, progress, nullptr,
                                                    automation.get(), midi.get(), midiOut.get(),
                                                    !options.noLatencyCompensation);
    if (rendered.error)
        return failed(*rendered.error);
    if (rendered.frames == 0)
        return failed("input has no audio: " + input.shownName());
    if (!input.isFile())
        warnIfTruncated(input, input.shownName(), rate);
    if (auto error = writer->finish())
        return failed(*error);
    // The notes are written before the audio is committed: a failure leaves neither.
    if (midiOut != nullptr)
    {
        const std::vector<SungNote>& notes = midiOut->finish(rendered.frames);
        if (auto error = writeMidiOutFile(options.midiOut, options.midiOut, notes, rate, kMidiOutBpm))
            return failed(*error);
        if (notes.empty())
            say("warning: no sung notes found; " + options.midiOut + " holds none");
    }
    if (auto error = output.commit())
        return failed(*error);
    result.seconds = static_cast<double>(rendered.frames) / rate;

    if (!options.plot.empty())
    {
        const std::string name = input.isFile() ? input.file.getFileName().toStdString() : input.shownName();
        if (auto error = writePlot(options, preset, name, key, scale, result.seconds, hopTrack->finish(result.seconds),
                                   automation ? automation->keyChanges() : std::vector<KeyChange> {}))
            return failed(*error);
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
                                            std::pair<std::string, std::string>("--state", options.state),
                                            std::pair<std::string, std::string>("--midi-out", options.midiOut) })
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
    const bool audioToStandardOutput = isStandardStream(options.output);
    if (audioToStandardOutput && ::isatty(STDOUT_FILENO) != 0)
        return fail("standard output is a terminal; send the WAV stream of - to a file or a pipe");
    // A reader that goes away (a closed pipe) is a write error to report,
    // not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    silenceDiagnostics();
    // Ctrl-C and friends remove what is half written.
    interruptInstall(::fileno(messages), terminal);
    // The engine host's log lines go nowhere unless --log names a file.
    setQuavelProcessLogFile(options.logFile.empty() ? juce::File() : fileFromArgument(options.logFile));
    // Standard output carries the audio then: everything else goes to stderr.
    if (audioToStandardOutput)
        results = messages;
    if (auto error = checkSidePaths(options))
        return fail(*error);
    if (!options.logFile.empty() && !fileFromArgument(options.logFile).getParentDirectory().isDirectory())
        return fail("cannot write the log " + options.logFile + ": its folder does not exist");
    // The output's format is known before anything is rendered.
    Job single;
    if (!options.bench && options.outDir.empty() && !options.inputs.empty())
    {
        single = Job { options.inputs[0], fileFromArgument(options.output), options.output, {} };
        if (auto error = chooseFormat(single, options))
            return fail(*error);
    }
    if (!options.automation.empty())
    {
        // A bad file is reported before anything is rendered.
        std::vector<AutomationPoint> points;
        if (auto error = readAutomationFile(options.automation, points))
            return fail(*error);
    }
    if (!options.midiIn.empty())
    {
        std::vector<MidiInEvent> events;
        if (auto error = readMidiInFile(options.midiIn, 44100, events))
            return fail(*error);
        if (std::none_of(events.begin(), events.end(), [](const MidiInEvent& e) {
                return (e.data[0] & 0xf0) == 0x90 && e.data[2] > 0;
            }))
            say("warning: MIDI file " + options.midiIn + " has no notes; the render holds none");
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
        if (!options.output.empty())
            say("--bench writes nothing: " + options.output + " is not written");
        const HostPreparer prepare = [&](EngineHost& host, int rate) {
            return prepareHost(host, rate, options, preset);
        };
        if (auto error = benchRender(options.inputs[0], options.block, prepare, results))
            return fail(*error);
        return 0;
    }

    if (options.outDir.empty())
    {
        interruptSetOutcome(isStandardStream(single.outputShown)
                                ? std::string("the stream to standard output stopped")
                                : "the unfinished " + single.outputShown + " removed");
        const JobResult result = renderJob(single, options, preset, terminal);
        if (result.error)
            return fail(*result.error);
        // A pipeline stays quiet: the line is for a file.
        if (!options.quiet && !isStandardStream(single.outputShown))
        {
            char length[32];
            std::snprintf(length, sizeof length, "%.2f s", result.seconds);
            std::fprintf(results, "wrote %s: %s, %s, peak %s\n", single.outputShown.c_str(),
                         describeFormat(single.format).c_str(), length, result.meter.peakText().c_str());
        }
        if (auto warning = clippingWarning(result.meter, single.format))
            say(*warning);
        return 0;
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
    int finished = 0;
    std::set<juce::String> written;
    for (int i = 0; i < total; ++i)
    {
        Job job;
        job.inputArg = options.inputs[static_cast<size_t>(i)];
        job.output = outputInFolder(folder, fileFromArgument(job.inputArg));
        job.outputShown = options.outDir + (options.outDir.back() == '/' ? "" : "/") +
                          job.output.getFileName().toStdString();
        const std::string prefix = "[" + std::to_string(i + 1) + "/" + std::to_string(total) + "] " + job.inputArg;
        interruptSetOutcome(std::to_string(finished) + " of " + std::to_string(total) +
                            " files finished; the unfinished " + job.outputShown + " removed");
        JobResult result;
        if (!written.insert(job.output.getFullPathName()).second)
            result.error = "another input already renders to " + job.outputShown + "; this one is skipped";
        else if (auto error = chooseFormat(job, options))
            result.error = *error;
        else
            result = renderJob(job, options, preset, terminal);
        if (result.error)
        {
            ++failed;
            std::fprintf(messages, "%s: failed: %s\n", prefix.c_str(), result.error->c_str());
        }
        else
        {
            ++finished;
            std::fprintf(messages, "%s -> %s (%.1f s, peak %s)\n", prefix.c_str(), job.outputShown.c_str(),
                         result.seconds, result.meter.peakText().c_str());
            if (auto warning = clippingWarning(result.meter, job.format))
                std::fprintf(messages, "%s: %s\n", prefix.c_str(), warning->c_str());
        }
    }
    if (failed > 0)
        return fail(std::to_string(failed) + " of " + std::to_string(total) + " files failed");
    return 0;
}
