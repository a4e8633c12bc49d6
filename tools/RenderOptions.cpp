/*
 * Parses the renderer's command line into RenderOptions and builds its usage and help text.
 * parseRenderOptions walks argv once. Flags set booleans, and the options named by takesValue
 * consume the next argument, which is checked at once through the parse helpers here. Any other
 * argument that starts with '-' is refused, and the rest are collected as positional paths. After
 * the walk, the number of paths and the options given pick the IN OUT, --out-dir, --bench or
 * state-only form, and the first problem found comes back as a one-line message.
 */
#include "tools/RenderOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "engine/tables/ScaleNames.h"

namespace
{
std::string lower(std::string text)
{
    // Each char goes through unsigned char because std::tolower takes only values an unsigned char
    // can hold, or EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<int> parseInt(const std::string& text)
{
    // Needed because strtol on an empty string returns 0 with end already at the terminator, which
    // the check below would accept.
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // "512" gives 512. "512k" stops at 'k' and is refused, and so does anything outside plus or
    // minus one million, so the cast to int cannot overflow. Leading spaces and a '+' are taken by
    // strtol.
    if (*end != '\0' || value < -1000000 || value > 1000000)
        return std::nullopt;
    return static_cast<int>(value);
}

std::string scaleNames()
{
    std::string names;
    // The names come in index order, joined by ", ", which both the help text and the --scale
    // error use.
    for (int i = 0; i < kScaleCount; ++i)
        names += (i > 0 ? ", " : "") + std::string(kScaleNames[i]);
    return names;
}

// A scale name compared without case, with "_" and "-" as spaces.
std::string scaleWords(const std::string& text)
{
    // "Harmonic-Minor" and "harmonic_minor" both become "harmonic minor".
    std::string words = lower(text);
    std::replace(words.begin(), words.end(), '_', ' ');
    std::replace(words.begin(), words.end(), '-', ' ');
    return words;
}

// text broken into help lines of at most 96 characters; the first line
// already holds `used` characters after the option column.
std::string wrapped(const std::string& text, size_t used)
{
    // 22 columns: the width of the option column in the help text.
    const std::string indent(22, ' ');
    std::string out, line;
    // 74 is 96 minus the indent, and the first line also loses what is already on it. For example,
    // used 7 leaves 67 characters.
    size_t room = 74 - used;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        // A word longer than the room still goes out whole, on a line of its own, because a line
        // that is still empty is never broken.
        if (!line.empty() && line.size() + 1 + word.size() > room)
        {
            out += line + "\n" + indent;
            line.clear();
            room = 74;
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return out + line;
}

// Options that take a value, and the ones that do not.
bool takesValue(const std::string& arg)
{
    // Each name here must be handled by a branch in parseRenderOptions. A name no earlier branch
    // matches reaches the last branch there, which parses the value as --block.
    for (const char* name : { "--preset", "--key", "--scale", "--strength", "--block", "--out-dir", "--plot", "--state",
                              "--automation", "--midi-in", "--midi-mode", "--midi-out", "--bits", "--log" })
        if (arg == name)
            return true;
    return false;
}
} // namespace

std::optional<WavSamples> parseBits(const std::string& text)
{
    // Matched exactly: "32F" or " 24" gives none.
    if (text == "16")
        return WavSamples::int16;
    if (text == "24")
        return WavSamples::int24;
    if (text == "32f")
        return WavSamples::float32;
    return std::nullopt;
}

std::string keyName(int pitchClass)
{
    // Out-of-range classes give "?" instead of reading outside kKeyNames.
    return pitchClass >= 0 && pitchClass < kKeyCount ? kKeyNames[pitchClass] : "?";
}

std::string scaleShortName(int index)
{
    if (index < 0 || index >= kScaleCount)
        return "?";
    const std::string name = kScaleTable[index].name;
    const std::string prefix = "scale_";
    // A table name that starts with "scale_" loses that prefix; any other name is returned whole.
    return name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name;
}

std::optional<int> parseKeyName(const std::string& text)
{
    // Row index is the pitch class. The second spelling is the flat, or nullptr where the key has
    // only one.
    static const char* const names[][2] = {
        { "c", nullptr }, { "c#", "db" }, { "d", nullptr }, { "d#", "eb" }, { "e", nullptr }, { "f", nullptr },
        { "f#", "gb" },   { "g", nullptr }, { "g#", "ab" }, { "a", nullptr }, { "a#", "bb" }, { "b", nullptr },
    };
    const std::string wanted = lower(text);
    // "Db" lowers to "db" and matches row 1. Spellings outside the table, such as "cb" or "e#",
    // give none.
    for (int pc = 0; pc < 12; ++pc)
        for (const char* name : names[pc])
            if (name != nullptr && wanted == name)
                return pc;
    return std::nullopt;
}

std::optional<int> parseScaleName(const std::string& text)
{
    // Text that parses as a number is decided here: an index outside 0 to kScaleCount - 1 gives
    // none without trying the names.
    if (const auto index = parseInt(text))
        return (*index >= 0 && *index < kScaleCount) ? index : std::nullopt;
    const std::string wanted = scaleWords(text);
    for (int i = 0; i < kScaleCount; ++i)
        if (wanted == scaleWords(scaleShortName(i)) || wanted == scaleWords(kScaleNames[i]))
            return i;
    return std::nullopt;
}

std::string renderUsage()
{
    return "usage: quavel-render IN OUT [options] | quavel-render IN... --out-dir DIR [options]\n"
           "       (quavel-render --help lists the options)";
}

std::string renderHelp()
{
    // The --scale line is built at run time from the scale table. 7 is the length of "scale: ",
    // which already sits after the option column.
    return "usage: quavel-render IN OUT [options]\n"
           "       quavel-render IN... --out-dir DIR [options]\n"
           "       quavel-render --state FILE [options]\n"
           "\n"
           "Renders WAV, AIFF or FLAC files (22050 to 96000 Hz) through the same engine the plug-in\n"
           "runs in a DAW and writes stereo files lined up with their input, in the format OUT's\n"
           "extension names: .wav, .aiff (.aif), .flac or .ogg (Ogg Vorbis). As in the plug-in, only an\n"
           "input's first channel is processed. A render prints one line with what it wrote, its\n"
           "length and peak, and a warning when samples clipped.\n"
           "\n"
           "IN - reads a WAV stream from standard input, OUT - writes one to standard output (all\n"
           "messages then go to standard error), so the renderer works in a pipe. An OUT that is a\n"
           "device or a FIFO is written in place, as WAV. A render that takes more than a few seconds\n"
           "shows its progress on standard error when that is a terminal. Interrupted (Ctrl-C,\n"
           "SIGTERM, SIGHUP), it removes the file it was writing and exits with 130, 143 or 129.\n"
           "\n"
           "options:\n"
           "  --preset NAME|FILE  preset file, or a built-in or factory preset by name (as the window\n"
           "                      shows it) or file stem (see --list-presets); default: the plug-in's\n"
           "                      initial sound\n"
           "  --key K             key: C, C#, Db, D, ... B (default: the preset's, else C)\n"
           "  --scale S           scale: " + wrapped(scaleNames() + ", or its index 0.." + std::to_string(kScaleCount - 1) +
                                                " (default: the preset's suggested scale, else major)",
                                            7) + "\n"
           "  --strength X        correction strength from 0 to 1 (default 0.9)\n"
           "  --mastering         turn the mastering switch on: the preset's compressor, EQ and reverb\n"
           "                      apply; without it the switch stays as the preset or state has it (off\n"
           "                      for every built-in and factory preset)\n"
           "  --live              live mode (Low Latency on): the voice is shifted with a latency of\n"
           "                      256 samples at 44.1 and 48 kHz instead of 1024; with --bench, times it\n"
           "  --no-latency-compensation\n"
           "                      write the output as the host receives it, delayed by the reported\n"
           "                      latency, instead of lined up with the input\n"
           "  --automation FILE   change parameters during the render: a JSON list of {\"time\": seconds,\n"
           "                      \"parameter\": name, \"value\": v} points (Correction Strength 0..1, Key C..B,\n"
           "                      Scale by name, Mastering and Bypass on/off), each a step at the first\n"
           "                      block at or after its time\n"
           "  --midi-in FILE.mid  hold the notes of a Standard MIDI File (its tempo map honoured) on\n"
           "                      the MIDI input, each at its time in the input\n"
           "  --midi-mode M       what the held notes do: target (the voices without harmony are\n"
           "                      corrected to them; default) or harmony (the voices after the lead\n"
           "                      sing them); needs --midi-in\n"
           "  --midi-out FILE.mid write the sung notes, as the plug-in's MIDI output sends them, to a\n"
           "                      type-0 Standard MIDI File at 120 bpm, lined up with the input (one IN)\n"
           "  --out-dir DIR       render every IN into DIR under its own name (.wav); DIR is created\n"
           "  --plot FILE.png     draw the lead's sung and corrected pitch as the engine decided them\n"
           "                      (harmony voices' targets as thinner lines) over the scale's notes and\n"
           "                      print how much of each is within 10 cents of a scale note (one IN)\n"
           "  --state FILE        write the plug-in state of these settings (strength and mastering\n"
           "                      switch included), to load in the plug-in as a preset; without IN, only the state\n"
           "  --block N           host block size, 1.." + std::to_string(kMaxRenderBlock) + " (default 512)\n"
           "  --bits B            samples of the output: 16, 24 (default) or 32f (32-bit float, WAV\n"
           "                      only; keeps overs); FLAC and AIFF take 16 or 24, Ogg Vorbis none\n"
           "  --quiet             no line after a successful render (warnings and errors still show)\n"
           "  --log FILE          append the plug-in engine's log lines to FILE (default: no log)\n"
           "  --bench             print real-time factors instead of writing a file (one IN; an OUT\n"
           "                      given is not written)\n"
           "  --list-presets      print the built-in and factory preset names with their file stems\n"
           "  --version           print the plug-in's version and build\n"
           "  -h, --help          print this help\n"
           "\n"
           "Exit status: 0 when everything asked for was written, 1 when something failed, 2 for a\n"
           "command line that cannot run, 129 when interrupted by SIGHUP, 130 when interrupted by\n"
           "SIGINT, 143 when interrupted by SIGTERM.\n";
}

// Fills options in place on top of its defaults. On an error, fields set before the bad argument
// keep their new values.
std::optional<std::string> parseRenderOptions(int argc, const char* const* argv, RenderOptions& options)
{
    std::vector<std::string> positional;
    bool outDirGiven = false;
    bool midiModeGiven = false;
    // argv[0] is the program name. A lone "-" is not an option, so it joins the paths as standard
    // input or output.
    for (int i = 1; i < argc; ++i)
    {
        // An option given twice keeps its last value: "--key C --key D" gives D.
        const std::string arg = argv[i];
        if (arg == "--bench")
            options.bench = true;
        else if (arg == "--mastering")
            options.mastering = true;
        else if (arg == "--live")
            options.live = true;
        else if (arg == "--no-latency-compensation")
            options.noLatencyCompensation = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
        else if (arg == "--list-presets")
            options.listPresets = true;
        else if (takesValue(arg))
        {
            if (i + 1 >= argc)
                return "option " + arg + " needs a value";
            // The next argument is taken as the value even if it looks like an option: "--preset
            // --live" sets preset to "--live".
            const std::string text = argv[++i];
            if (arg == "--preset")
                options.preset = text;
            else if (arg == "--midi-mode")
            {
                if (text != "target" && text != "harmony")
                    return "bad --midi-mode '" + text + "' (use target or harmony)";
                // 1 means target and 2 means harmony, the values midiMode documents.
                options.midiMode = text == "target" ? 1 : 2;
                midiModeGiven = true;
            }
            else if (arg == "--bits")
            {
                options.bits = parseBits(text);
                if (!options.bits)
                    return "bad --bits '" + text + "' (use 16, 24 or 32f)";
            }
            else if (arg == "--out-dir" || arg == "--plot" || arg == "--state" || arg == "--automation" ||
                     arg == "--midi-in" || arg == "--midi-out" || arg == "--log")
            {
                // Checked here because an empty path would later be read as the option never
                // having been given.
                if (text.empty())
                    return "option " + arg + " needs a non-empty path";
                if (arg == "--out-dir")
                {
                    options.outDir = text;
                    outDirGiven = true;
                }
                else if (arg == "--automation")
                    options.automation = text;
                else if (arg == "--midi-in")
                    options.midiIn = text;
                else if (arg == "--midi-out")
                    options.midiOut = text;
                else if (arg == "--log")
                    options.logFile = text;
                else
                    (arg == "--plot" ? options.plot : options.state) = text;
            }
            else if (arg == "--key")
            {
                options.key = parseKeyName(text);
                if (!options.key)
                    return "bad --key '" + text + "' (use C, C#, Db, D, ... B)";
            }
            else if (arg == "--scale")
            {
                options.scale = parseScaleName(text);
                if (!options.scale)
                    return "bad --scale '" + text + "' (use 0.." + std::to_string(kScaleCount - 1) + " or one of: " +
                           scaleNames() + ")";
            }
            else if (arg == "--strength")
            {
                // "nan" parses but fails the negated range test, so it is refused along with
                // anything outside 0 to 1.
                char* end = nullptr;
                const float strength = std::strtof(text.c_str(), &end);
                if (text.empty() || *end != '\0' || !(strength >= 0.0f && strength <= 1.0f))
                    return "bad --strength '" + text + "' (use a number from 0 to 1)";
                options.strength = strength;
            }
            else
            {
                // Only --block reaches this branch, as long as takesValue and the branches above
                // name the same options.
                const auto block = parseInt(text);
                if (!block || *block < 1 || *block > kMaxRenderBlock)
                    return "bad --block '" + text + "' (use 1.." + std::to_string(kMaxRenderBlock) + ")";
                options.block = *block;
            }
        }
        else if (arg.size() > 1 && arg[0] == '-')
            return "unknown option " + arg;
        else
            positional.push_back(arg);
    }

    // Help, version and the preset list need nothing else.
    if (options.help || options.version || options.listPresets)
        return std::nullopt;

    // Checked after the walk, so --midi-mode is refused without --midi-in whatever the order of
    // the two.
    if (midiModeGiven && options.midiIn.empty())
        return "option --midi-mode needs --midi-in";

    // --out-dir takes precedence over every other form, so --bench together with it is refused
    // here.
    if (outDirGiven)
    {
        if (positional.empty())
            return std::string("--out-dir needs at least one input file");
        if (options.bench)
            return std::string("--bench takes one input and no --out-dir");
        // Each output is named after its input, and "-" has no name to use.
        for (const auto& input : positional)
            if (input == "-")
                return std::string("standard input (-) has no name to render under in --out-dir; give IN OUT");
        options.inputs = positional;
    }
    else if (options.bench)
    {
        // --bench writes nothing, so OUT may be left out.
        if (positional.empty() || positional.size() > 2)
            return std::string("--bench expects one input file");
        options.inputs = { positional[0] };
        // Kept though --bench writes nothing; the help text says an OUT given there is not
        // written.
        if (positional.size() == 2)
            options.output = positional[1];
    }
    else if (positional.empty() && !options.state.empty())
    {
        // Only the state document.
    }
    else if (positional.size() == 2)
    {
        // The plain form: exactly two paths, IN then OUT.
        options.inputs = { positional[0] };
        options.output = positional[1];
    }
    else if (positional.size() > 2)
        return "expected IN and OUT paths, or several inputs with --out-dir DIR (got " +
               std::to_string(positional.size()) + " paths)";
    else
        return std::string("expected IN and OUT paths");

    // These checks run for every form. State-only has no inputs, so --plot there is refused too.
    if (!options.plot.empty() && options.inputs.size() != 1)
        return std::string("--plot draws one input; give a single IN");
    if (!options.midiOut.empty() && (options.inputs.size() != 1 || options.bench))
        return std::string("--midi-out writes the notes of one render; give a single IN and OUT");
    // Reached only with one input, because --bench with any other count was refused above.
    if (!options.plot.empty() && options.bench)
        return std::string("--plot and --bench do not go together (--bench writes nothing)");
    return std::nullopt;
}
