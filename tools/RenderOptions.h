// quavel-render's command line: the options, their parsing, the usage and the
// help text, and the key and scale names they accept.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/WavStream.h"

struct RenderOptions
{
    std::vector<std::string> inputs;
    std::string output;   // the single IN OUT form
    std::string outDir;   // the IN... --out-dir DIR form
    std::string preset;
    std::string plot;     // PNG path, or empty
    std::string state;    // state document path, or empty
    std::string automation; // automation points (JSON), or empty
    std::string midiIn;     // Standard MIDI File of held notes, or empty
    int midiMode = 1;       // with midiIn: 1 target notes, 2 harmony
    std::string midiOut;    // Standard MIDI File of the sung notes to write, or empty
    std::optional<int> key;
    std::optional<int> scale;
    std::optional<float> strength;
    int block = 512;
    std::optional<WavSamples> bits; // --bits; 24-bit by default
    std::string logFile;            // --log: where the engine host's log goes, or nowhere
    bool quiet = false;             // no summary line after a render
    bool bench = false;
    bool mastering = false;
    bool live = false;                    // live mode: the low-latency path
    bool noLatencyCompensation = false;   // write the output as the host receives it
    bool help = false;
    bool version = false;
    bool listPresets = false;
};

constexpr int kMaxRenderBlock = 65536;

// Parses argv into options; returns a one-line message for a command line
// that cannot run.
std::optional<std::string> parseRenderOptions(int argc, const char* const* argv, RenderOptions& options);

// The usage line printed after a command-line error (two lines, no newline
// at the end).
std::string renderUsage();
// The full --help text: usage, what the tool does, one line per option.
std::string renderHelp();

// --bits: "16", "24" or "32f"; none for anything else.
std::optional<WavSamples> parseBits(const std::string& text);

// "C", "C#", ... "B" for pitch classes 0..11.
std::string keyName(int pitchClass);
// "major", "minor", ... for scale indices 0..8.
std::string scaleShortName(int index);
// Key by name ("C", "c#", "Db", any case); none for anything else.
std::optional<int> parseKeyName(const std::string& text);
// Scale by the name the window shows ("Harmonic minor"), its short name
// ("harmonic_minor"), in any case, or its index 0..8; none for anything else.
std::optional<int> parseScaleName(const std::string& text);
