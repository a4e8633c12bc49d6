// quavel-render for people: help, version, the preset list, folders of
// takes and the plug-in state of the settings.
#include <string>
#include <vector>

#include "plugin/BuiltinPresets.h"
#include "plugin/EngineHost.h"
#include "tests/render/RenderFixture.h"

namespace
{
using RenderCommandLineTest = RenderFixture;

// Both --help and -h must exit 0, write nothing to stderr, print the usage line and give every
// option a line of its own. An option also counts when it follows ", " as a second name on a line,
// which is how -h can share the --help line.
TEST_F(RenderCommandLineTest, HelpAndVersionExitZeroAndNameEveryOption)
{
    const char* const options[] = { "--preset", "--key",   "--scale",        "--strength",  "--mastering",
                                    "--out-dir", "--plot", "--state",        "--block",     "--bench",
                                    "--list-presets",      "--version",      "--help",      "-h",
                                    "--automation" };
    for (const std::string flag : { "--help", "-h" })
    {
        SCOPED_TRACE(flag);
        const RenderRun run = render(flag);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(contains(run.out, "usage: quavel-render IN OUT"));
        for (const char* option : options)
        {
            // Each option has a line of its own that starts with it.
            const std::string line = "\n  " + std::string(option);
            // Either form passes: a line that starts with two spaces and the option, or the option
            // after a comma and before a space.
            EXPECT_TRUE(contains(run.out, line) || contains(run.out, ", " + std::string(option) + " "))
                << option << " missing from\n" << run.out;
        }
        // Which mastering the render plays.
        EXPECT_TRUE(contains(run.out, "mastering switch")) << run.out;
    }

    const RenderRun version = render("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "quavel-render 1.0.7 (build 10)\n");
}

TEST_F(RenderCommandLineTest, UnknownOptionFailsWithTheUsage)
{
    // "--presets" and "--help-me" differ from real options only by a suffix, so options must match
    // whole words to be refused here.
    for (const std::string args : { "--frobnicate", "in.wav out.wav --presets Hard", "--help-me" })
    {
        SCOPED_TRACE(args);
        const RenderRun run = render(args);
        EXPECT_EQ(run.exitCode, 2);
        // Exactly three lines go to stderr for an unknown option: the complaint and two lines that
        // begin with the usage; stdout stays empty.
        EXPECT_EQ(lineCount(run.err), 3u) << run.err;
        EXPECT_TRUE(contains(run.err, "quavel-render: unknown option ")) << run.err;
        EXPECT_TRUE(contains(run.err, "\nusage: quavel-render IN OUT")) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// The expected list joins the built-in presets, numbered 1 to kBuiltinPresetCount, with the
// factory presets. A factory stem is its file name with the last five characters removed, as
// "x.json" gives "x".
TEST_F(RenderCommandLineTest, ListPresetsNamesAllFortyThreeWithTheirStems)
{
    const RenderRun run = render("--list-presets");
    EXPECT_EQ(run.exitCode, 0) << run.err;

    std::vector<std::pair<std::string, std::string>> expected;
    for (int item = 1; item <= kBuiltinPresetCount; ++item)
        expected.emplace_back(builtinPresetByItem(item)->displayName, builtinPresetByItem(item)->stem);
    for (const auto& entry : kFactoryPresets)
        expected.emplace_back(entry.displayName, juce::String(entry.fileName).dropLastCharacters(5).toStdString());
    ASSERT_EQ(expected.size(), 43u);

    // One preset per line: name, then stem.
    juce::StringArray lines;
    lines.addLines(juce::String(run.out));
    int presetLines = 0;
    // Only lines indented by two spaces count as preset lines, so headings must not be indented
    // for the count to stay at 43.
    for (const auto& line : lines)
        presetLines += line.startsWith("  ") ? 1 : 0;
    EXPECT_EQ(presetLines, 43) << run.out;
    for (const auto& [name, stem] : expected)
    {
        bool found = false;
        for (const auto& line : lines)
        {
            const juce::StringArray words = juce::StringArray::fromTokens(line.trim(), false);
            // A line names the preset when, trimmed, it starts with the display name and its last
            // whitespace-separated word is the stem.
            found = found || (line.trim().startsWith(juce::String(name)) && words[words.size() - 1] == stem.c_str());
        }
        EXPECT_TRUE(found) << name << " / " << stem;
    }

    // Every listed stem is accepted by --preset.
    const juce::File in = writeWav("in.wav", 44100.0, vowel(220.0, 0.2, 44100.0));
    for (const std::string stem : { "night_chorus", "winter_choir_1", "modern_rap_3" })
    {
        SCOPED_TRACE(stem);
        const RenderRun rendered = render(path(in) + " " + path(folder.getChildFile("out.wav")) + " --preset " + stem);
        EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
    }
}

// Several takes into one folder: one unreadable file is reported and the
// others are still rendered; the exit status tells that not all succeeded.
TEST_F(RenderCommandLineTest, SeveralInputsRenderIntoAFolder)
{
    // The second take uses 48 kHz, so each output's length is checked against its own source
    // rather than a shared value.
    const juce::File a = writeWav("a.wav", 44100.0, vowel(220.0, 0.3, 44100.0));
    const juce::File b = writeWav("b.wav", 48000.0, vowel(330.0, 0.4, 48000.0));
    const juce::File broken = folder.getChildFile("broken.wav");
    broken.replaceWithText("RIFF but not really");
    const juce::File outDir = folder.getChildFile("renders/today");

    struct Case
    {
        std::string inputs;
        int exitCode;
        std::vector<std::string> written;
        std::vector<std::string> notWritten;
    };
    // Each case lists the inputs, the expected exit status, the outputs that must exist and those
    // that must not. A broken file or a missing file gives status 1 but does not stop the others
    // from being rendered.
    const Case cases[] = {
        { path(a) + " " + path(broken) + " " + path(b), 1, { "a.wav", "b.wav" }, { "broken.wav" } },
        { path(a) + " " + path(folder.getChildFile("gone.wav")), 1, { "a.wav" }, { "gone.wav" } },
        { path(a) + " " + path(b), 0, { "a.wav", "b.wav" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.inputs);
        // The folder is removed before each case so files left by an earlier case cannot satisfy
        // the checks. Its nested path "renders/today" must be created by the run itself.
        outDir.deleteRecursively();
        const RenderRun run = render(c.inputs + " --out-dir " + path(outDir) + " --preset 'Hard Tune'");
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        for (const auto& name : c.written)
        {
            const auto reader = openAudio(outDir.getChildFile(name));
            ASSERT_NE(reader, nullptr) << name;
            EXPECT_EQ(reader->numChannels, 2u);
            const juce::File source = folder.getChildFile(name);
            // Each output is stereo and has the same number of samples as its source, even at 48
            // kHz.
            EXPECT_EQ(reader->lengthInSamples, openAudio(source)->lengthInSamples);
            EXPECT_TRUE(contains(run.err, name + " -> ")) << run.err;
        }
        for (const auto& name : c.notWritten)
        {
            EXPECT_FALSE(outDir.getChildFile(name).exists()) << name;
            // A failed input leaves no output and reports "name: failed: " on stderr.
            EXPECT_TRUE(contains(run.err, name + ": failed: ")) << run.err;
        }
        // A progress line per file, plus a closing line when any failed.
        const size_t files = c.written.size() + c.notWritten.size();
        // The first case gives three progress lines plus one closing line, so 4; the all-good case
        // gives 2.
        EXPECT_EQ(lineCount(run.err), files + (c.exitCode != 0 ? 1u : 0u)) << run.err;
    }

    // Two inputs of the same name would overwrite each other: the second is
    // refused, and rendering into the inputs' own folder never replaces them.
    const juce::File other = folder.getChildFile("other");
    other.createDirectory();
    const juce::File sameName = other.getChildFile("a.wav");
    a.copyFileTo(sameName);
    // The second a.wav would render to the same output name, so it is refused as "[2/2]" with
    // "already renders to", and the status is 1.
    const RenderRun clash = render(path(a) + " " + path(sameName) + " --out-dir " + path(outDir));
    EXPECT_EQ(clash.exitCode, 1);
    EXPECT_TRUE(contains(clash.err, "[2/2]") && contains(clash.err, "already renders to")) << clash.err;
    const juce::int64 size = a.getSize();
    // Rendering a.wav into its own folder would overwrite the input; the run exits with 1 and
    // a.wav keeps its size.
    const RenderRun inPlace = render(path(a) + " --out-dir " + path(folder));
    EXPECT_EQ(inPlace.exitCode, 1);
    EXPECT_EQ(a.getSize(), size);
}

// The state written for the command line's settings loads back into the
// plug-in's engine host, with those settings.
TEST_F(RenderCommandLineTest, StateLoadsBackThroughTheEngineHost)
{
    const juce::File in = writeWav("in.wav", 48000.0, vowel(220.0, 0.3, 48000.0));
    struct Case
    {
        std::string args;
        int key;
        int scale;
        int voices;
    };
    // Each case gives the command-line arguments and the tonic, scale index and voice count the
    // host must report after loading the state. For example, "--key Bb" alone gives tonic 10,
    // scale 0 and 1 voice. Only the third case also renders audio.
    const Case cases[] = {
        { "--preset 'Night Chorus' --key D --scale minor", 2, 1, 4 },
        { "--key Bb", 10, 0, 1 },
        { path(in) + " " + path(folder.getChildFile("out.wav")) + " --preset 'Big Chorus' --scale blues", 0, 4, 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args);
        const juce::File state = folder.getChildFile("state.json");
        state.deleteFile();
        const RenderRun run = render(c.args + " --state " + path(state));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_TRUE(state.existsAsFile());

        // A fresh host is created for each case and initialised before the state is loaded into
        // it.
        EngineHost host(folder.getChildFile("log.txt"));
        host.init(44100, 512);
        ASSERT_EQ(host.loadPresetText(state.loadFileAsString().toStdString()), EngineHost::kLoadOk);
        EXPECT_EQ(host.getTonic(), c.key);
        EXPECT_EQ(host.getScaleIndex(), c.scale);
        EXPECT_EQ(host.getVoiceCount(), c.voices);
    }

    // A state path inside a folder that does not exist makes the run exit with 1 and report a
    // single stderr line.
    const RenderRun unwritable = render("--state " + path(folder.getChildFile("nowhere/state.json")));
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_EQ(lineCount(unwritable.err), 1u) << unwritable.err;
}
} // namespace
