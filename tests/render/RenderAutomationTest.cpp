// --automation: points read from a file, their values in each parameter's own
// forms, clear errors for bad entries, and a key change mid-render that moves
// the corrected notes from the change on.
#include <regex>
#include <string>
#include <vector>

#include "tests/render/RenderFixture.h"
#include "tests/support/PitchWindow.h"
#include "tools/RenderAutomation.h"

namespace
{
using RenderAutomationTest = RenderFixture;
} // namespace

// Each case wraps one entry into a one-point list and checks the parameter and float value that
// come out. A name is accepted in several spellings: "Key", "key" and "KEY", or "Correction
// Strength" and "correctionStrength". A value may be a name, a number or a boolean: "D" gives 2
// and "Db" gives 1 for Key, "Harmonic minor" gives 5 for Scale, true gives 1 and "off" gives 0 for
// Mastering.
TEST(RenderAutomationFile, EachParameterTakesItsOwnForms)
{
    struct Case
    {
        const char* entry; // parameter and value
        HostParameter parameter;
        float value;
    };
    const Case cases[] = {
        { R"("parameter": "Key", "value": "D")", HostParameter::key, 2.0f },
        { R"("parameter": "key", "value": 11)", HostParameter::key, 11.0f },
        { R"("parameter": "KEY", "value": "Db")", HostParameter::key, 1.0f },
        { R"("parameter": "Scale", "value": "minor")", HostParameter::scale, 1.0f },
        { R"("parameter": "Scale", "value": "Harmonic minor")", HostParameter::scale, 5.0f },
        { R"("parameter": "Scale", "value": "just_intonation_major")", HostParameter::scale, 8.0f },
        { R"("parameter": "Scale", "value": 7)", HostParameter::scale, 7.0f },
        { R"("parameter": "Correction Strength", "value": 0.25)", HostParameter::strength, 0.25f },
        { R"("parameter": "correctionStrength", "value": 1)", HostParameter::strength, 1.0f },
        { R"("parameter": "Mastering", "value": true)", HostParameter::mastering, 1.0f },
        { R"("parameter": "Mastering", "value": "off")", HostParameter::mastering, 0.0f },
        { R"("parameter": "Bypass", "value": 1)", HostParameter::bypass, 1.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entry);
        std::vector<AutomationPoint> points;
        // The entry is spliced between `[{"time": 1.5, ` and `}]`, so every case reads as exactly
        // one point at 1.5 s, and any returned error fails the case with its text.
        const auto error = parseAutomation(std::string(R"([{"time": 1.5, )") + c.entry + "}]", "a.json", points);
        ASSERT_FALSE(error) << *error;
        ASSERT_EQ(points.size(), 1u);
        // Exact comparison holds because 1.5 is exactly representable, so parsing cannot round it.
        EXPECT_EQ(points[0].seconds, 1.5);
        EXPECT_EQ(points[0].parameter, c.parameter);
        EXPECT_EQ(points[0].value, c.value);
    }

    // Points come out in time order, a file's order kept for equal times.
    std::vector<AutomationPoint> points;
    // Input order is 2, 0.5, 2 s with values 1, 2, 3; the expected result 2, 1, 3 moves the
    // earlier point first and keeps the two 2 s points in file order, so the ordering must not
    // swap equal times.
    ASSERT_FALSE(parseAutomation(R"([{"time": 2, "parameter": "Key", "value": 1},
                                     {"time": 0.5, "parameter": "Key", "value": 2},
                                     {"time": 2, "parameter": "Key", "value": 3}])",
                                 "a.json", points));
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].value, 2.0f);
    EXPECT_EQ(points[1].value, 1.0f);
    EXPECT_EQ(points[2].value, 3.0f);
}

// Every text must be rejected with an error that contains the given fragment, so only the start of
// each message is pinned and its tail may change. Entries are counted from 1, and both a negative
// and a non-numeric "time" report the same start of message.
TEST(RenderAutomationFile, BadEntriesAreNamed)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    // Out-of-range values are refused as well as unknown names: 12 for Key and 1.5 for Correction
    // Strength. "Low Latency", in either spelling, is a known parameter that is refused during a
    // render, and the message points to --live.
    const Case cases[] = {
        { "[{\"time\": 1,", "automation a.json is not JSON" },
        { R"({"time": 1})", "automation a.json: expected a list of" },
        { R"([{"time": 1, "parameter": "Key", "value": "C"}, {"time": 2, "value": "D"}])", "entry 2: expected {" },
        { R"([{"time": -1, "parameter": "Key", "value": "C"}])", "entry 1: \"time\" must be a number of seconds" },
        { R"([{"time": "soon", "parameter": "Key", "value": "C"}])", "entry 1: \"time\" must be" },
        { R"([{"time": 1, "parameter": "Pitch", "value": 1}])", "entry 1: unknown parameter \"Pitch\" (use Correction" },
        { R"([{"time": 1, "parameter": "Key", "value": "H"}])", "entry 1: value \"H\" is not a Key (use one of C ... B" },
        { R"([{"time": 1, "parameter": "Key", "value": 12}])", "entry 1: value 12 is not a Key" },
        { R"([{"time": 1, "parameter": "Scale", "value": "dorian"}])", "value \"dorian\" is not a Scale" },
        { R"([{"time": 1, "parameter": "Correction Strength", "value": 1.5}])", "use a number from 0 to 1" },
        { R"([{"time": 1, "parameter": "Bypass", "value": "maybe"}])", "value \"maybe\" is not a Bypass" },
        { R"([{"time": 1, "parameter": "Low Latency", "value": "on"}])", "\"Low Latency\" cannot change during a render" },
        { R"([{"time": 1, "parameter": "lowLatency", "value": 1}])", "use --live" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::vector<AutomationPoint> points;
        // The file name passed here is the one the messages quote, as in "automation a.json is not
        // JSON".
        const auto error = parseAutomation(c.text, "a.json", points);
        ASSERT_TRUE(error);
        EXPECT_TRUE(contains(*error, c.message)) << *error;
    }
}

// A file with an unknown parameter and a file that does not exist both end with exit status 1, an
// error naming the automation file's full path, and no output file, so the automation is read and
// checked before anything is written.
TEST_F(RenderAutomationTest, BadFileFailsBeforeAnyOutput)
{
    const juce::File in = writeWav("in.wav", 44100.0, vowel(220.0, 0.5, 44100.0));
    const juce::File out = folder.getChildFile("out.wav");
    const juce::File automation = folder.getChildFile("points.json");
    ASSERT_TRUE(automation.replaceWithText(R"([{"time": 0.1, "parameter": "Tempo", "value": 90}])"));
    for (const juce::File& file : { automation, folder.getChildFile("missing.json") })
    {
        SCOPED_TRACE(file.getFileName());
        const RenderRun run = render(path(in) + " " + path(out) + " --automation " + path(file));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(contains(run.err, "automation " + file.getFullPathName().toStdString())) << run.err;
        EXPECT_FALSE(out.exists());
    }
}

// The render starts in C major at full strength with one point switching Key to F# at 2 s.
TEST_F(RenderAutomationTest, KeyChangeMovesTheCorrectedNotesFromTheChangeOn)
{
    const juce::File in(QUAVEL_DEMO_VOICE);
    const juce::File out = folder.getChildFile("out.wav");
    const juce::File automation = folder.getChildFile("points.json");
    ASSERT_TRUE(automation.replaceWithText(R"([{"time": 2.0, "parameter": "Key", "value": "F#"}])"));
    // --plot writes into this folder, so its parent is created first.
    const juce::File plot = juce::File(QUAVEL_PLOT_KEEP_DIR).getChildFile("key-automation.png");
    plot.getParentDirectory().createDirectory();
    const RenderRun run = render(path(in) + " " + path(out) + " --key C --scale major --strength 1 --automation " +
                                 path(automation) + " --plot " + path(plot));
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<float> rendered = readFirstChannel(out);
    // The render must run past 4 s at 44.1 kHz so the stretch after the 2 s change has enough
    // material to track.
    ASSERT_GT(rendered.size(), static_cast<size_t>(4 * 44100));
    const auto track = trackPitch(rendered.data(), static_cast<int>(rendered.size()), 44100);
    expectNotesMoveFromCToFSharpMajor(track, 2.0, 4.9);

    // The printed measure follows the key in force: F# major from 2 s, where
    // the block is cut for the point.
    const std::smatch found = [&] {
        std::smatch m;
        // The regex needs the key history "C major, F# major from 2.00 s" in the printed line and
        // captures the integer percentage after "output", which must be at least 90.
        std::regex_search(run.out, m, std::regex(R"(key in force: C major, F# major from 2\.00 s\): .*output (\d+)%)"));
        return m;
    }();
    ASSERT_FALSE(found.empty()) << run.out;
    EXPECT_GE(std::stoi(found[1].str()), 90) << run.out;
}

TEST_F(RenderAutomationTest, BypassPlaysTheInputInTime)
{
    // The render is lined up with its input: bypassed, it is the input.
    const std::vector<float> input = vowel(233.0, 1.0, 44100.0);
    // The input is written as a 24-bit file, and the comparison below uses the samples read back
    // from that file rather than the generated vector, so the file's quantisation does not count
    // as a difference.
    const juce::File in = writeWav("in.wav", 44100.0, input, 24);
    const juce::File out = folder.getChildFile("out.wav");
    const juce::File automation = folder.getChildFile("points.json");
    ASSERT_TRUE(automation.replaceWithText(R"([{"time": 0, "parameter": "Bypass", "value": "on"}])"));
    const RenderRun run = render(path(in) + " " + path(out) + " --automation " + path(automation));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<float> rendered = readFirstChannel(out);
    // Bypassed from time 0, the render must have exactly as many samples as the input.
    ASSERT_EQ(rendered.size(), input.size());
    const std::vector<float> written = readFirstChannel(in);
    // From sample 512 onward, each rendered sample must match the input within 1e-6.
    for (size_t i = 512; i < input.size(); ++i)
        ASSERT_NEAR(rendered[i], written[i], 1e-6f) << i;
}
