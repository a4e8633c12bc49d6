// --plot: a PNG of the sung and the corrected pitch, and the printed share of
// voiced frames near a scale note.
#include <regex>
#include <string>

#include <juce_graphics/juce_graphics.h>

#include "tests/render/RenderFixture.h"
#include "tools/PitchPlot.h"

namespace
{
using RenderPlotTest = RenderFixture;

// Pixels inside the plot area within a small distance of colour (the curves
// are drawn opaque, so their middles carry the exact colour).
int pixelsOf(const juce::Image& image, juce::Colour colour)
{
    const auto area = plotlayout::plotArea();
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const juce::Colour p = image.getPixelAt(x, y);
            if (std::abs(p.getRed() - colour.getRed()) <= 6 && std::abs(p.getGreen() - colour.getGreen()) <= 6 &&
                std::abs(p.getBlue() - colour.getBlue()) <= 6)
                ++count;
        }
    return count;
}

// The share printed for "input" or "output": -1 when that side has no voiced
// frames, -2 when the line is missing.
int printedShare(const std::string& out, const std::string& side)
{
    if (!contains(out, "in tune (within 10 cents of a"))
        return -2;
    if (contains(out, side + " no voiced frames"))
        return -1;
    std::smatch match;
    if (std::regex_search(out, match, std::regex(side + " ([0-9]+)% of [0-9]+ voiced frames")))
        return std::stoi(match[1].str());
    return -2;
}

TEST_F(RenderPlotTest, DrawsBothCurvesOrSaysThereIsNone)
{
    const juce::File demo = juce::File(QUAVEL_DEMO_VOICE);
    ASSERT_TRUE(demo.existsAsFile()) << QUAVEL_DEMO_VOICE;
    const juce::File whisper = writeWav("whisper.wav", 44100.0, breath(1.5, 44100.0));
    // One second, sung a quarter tone flat of A3.
    const juce::File second = writeWav("second.wav", 48000.0, vowel(220.0 * std::pow(2.0, -0.5 / 12.0), 1.0, 48000.0));

    struct Case
    {
        juce::File input;
        std::string options;
        bool curves;
        bool voices;      // harmony voices' targets drawn
        const char* kept; // name the picture is kept under in the build tree, for people to look at
    };
    // Big Chorus: the lead's own correction is measured, not whichever of
    // its seven voices is loudest in the mix.
    const Case cases[] = {
        { demo, "--preset 'Hard Tune'", true, false, "demo-voice-hard-tune.png" },
        { whisper, "--preset 'Hard Tune'", false, false, "whisper-hard-tune.png" },
        { second, "--preset 'Hard Tune' --key A --scale minor", true, false, "one-second-a-minor.png" },
        { demo, "--preset 'Big Chorus'", true, true, "demo-voice-big-chorus.png" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.input.getFileName());
        const juce::File png = folder.getChildFile("plot.png");
        png.deleteFile();
        const RenderRun run =
            render(path(c.input) + " " + path(folder.getChildFile("out.wav")) + " " + c.options + " --plot " + path(png));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The in-tune line, then the line saying what was written.
        EXPECT_EQ(lineCount(run.out), 2u) << run.out;

        const juce::File kept = juce::File(QUAVEL_PLOT_KEEP_DIR).getChildFile(c.kept);
        if (kept.getParentDirectory().createDirectory().wasOk())
            png.copyFileTo(kept);

        const juce::Image image = juce::ImageFileFormat::loadFrom(png);
        ASSERT_TRUE(image.isValid()) << "not a PNG";
        EXPECT_EQ(image.getWidth(), plotlayout::kWidth);
        EXPECT_EQ(image.getHeight(), plotlayout::kHeight);
        const int input = pixelsOf(image, juce::Colour(plotlayout::kInputColour));
        const int output = pixelsOf(image, juce::Colour(plotlayout::kOutputColour));
        const int voices = pixelsOf(image, juce::Colour(plotlayout::kVoiceColour));
        if (c.voices)
            EXPECT_GT(voices, 1000);
        else
            EXPECT_EQ(voices, 0);
        const int inShare = printedShare(run.out, "input");
        const int outShare = printedShare(run.out, "output");
        if (c.curves)
        {
            EXPECT_GT(input, 300);
            EXPECT_GT(output, 300);
            // The detuned voice is mostly off the notes; the hard-tuned
            // output mostly on them.
            EXPECT_GE(inShare, 0) << run.out;
            EXPECT_GT(outShare, 70) << run.out;
            EXPECT_GT(outShare, inShare + 30) << run.out;
        }
        else
        {
            EXPECT_EQ(input, 0);
            EXPECT_EQ(output, 0);
            EXPECT_EQ(inShare, -1) << run.out;
            EXPECT_EQ(outShare, -1) << run.out;
        }
    }
}

TEST_F(RenderPlotTest, RefusesWhatItCannotDraw)
{
    const juce::File in = writeWav("in.wav", 44100.0, vowel(220.0, 0.3, 44100.0));
    const std::string out = path(folder.getChildFile("out.wav"));
    const RenderRun twoInputs =
        render(path(in) + " " + path(in) + " --out-dir " + path(folder.getChildFile("o")) + " --plot p.png");
    EXPECT_EQ(twoInputs.exitCode, 2);
    EXPECT_TRUE(contains(twoInputs.err, "--plot")) << twoInputs.err;

    const RenderRun missingFolder = render(path(in) + " " + out + " --plot " + path(folder.getChildFile("no/p.png")));
    EXPECT_EQ(missingFolder.exitCode, 1);
    EXPECT_EQ(lineCount(missingFolder.err), 1u) << missingFolder.err;
    EXPECT_TRUE(contains(missingFolder.err, "does not exist")) << missingFolder.err;
    EXPECT_FALSE(folder.getChildFile("out.wav").exists()) << "rendered although the picture cannot be written";

    // Neither the picture nor the state may replace the take or its render.
    const juce::int64 inSize = in.getSize();
    for (const std::string& args : { path(in) + " " + out + " --plot " + path(in),
                                    path(in) + " " + out + " --plot " + out,
                                    path(in) + " " + out + " --state " + path(in),
                                    path(in) + " --out-dir " + path(folder.getChildFile("o")) + " --state " +
                                        path(folder.getChildFile("o/in.wav")) })
    {
        SCOPED_TRACE(args);
        const RenderRun run = render(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(contains(run.err, "would overwrite")) << run.err;
        EXPECT_EQ(in.getSize(), inSize);
    }
}
} // namespace

// After a key change, frames count against the key in force at their time;
// a change at a frame's own time already applies to it.
TEST(InTuneShareTest, FramesCountAgainstTheKeyInForce)
{
    // One second of C4 then one of F#4, ten frames a second.
    std::vector<PitchPoint> track;
    for (int i = 0; i < 20; ++i)
        track.push_back({ i * 0.1, true, i < 10 ? 60.0f : 66.0f });
    track.push_back({ 2.0, false, 0.0f });

    const struct
    {
        const char* name;
        std::vector<KeyChange> changes;
        int inTune;
    } cases[] = {
        { "no change: F# is outside C major", {}, 10 },
        { "F# major from the F#", { { 1.0, 6, 0 } }, 20 },
        { "F# major a frame late", { { 1.05, 6, 0 } }, 19 },
        { "F# major from the start: C is outside it", { { 0.0, 6, 0 } }, 10 },
        { "back to C major before the end", { { 1.0, 6, 0 }, { 1.5, 0, 0 } }, 15 },
        { "chromatic from the F#", { { 1.0, 0, 7 } }, 20 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const InTuneShare share = inTuneShare(track, 0, 0, c.changes);
        EXPECT_EQ(share.voicedFrames, 20);
        EXPECT_EQ(share.inTuneFrames, c.inTune);
    }
    EXPECT_EQ(inTuneLine(inTuneShare(track, 0, 0), inTuneShare(track, 0, 0), 0, 0),
              "in tune (within 10 cents of a C major note): input 50% of 20 voiced frames, output 50% of 20 voiced "
              "frames");
    const std::vector<KeyChange> changes { { 1.0, 6, 0 } };
    EXPECT_EQ(inTuneLine(inTuneShare(track, 0, 0, changes), inTuneShare(track, 0, 0, changes), 0, 0, changes),
              "in tune (within 10 cents of a note of the key in force: C major, F# major from 1.00 s): input 100% of "
              "20 voiced frames, output 100% of 20 voiced frames");
}

// In MIDI target mode the held notes are the measure, not the scale: a frame
// with held notes counts against them, and the line says so.
TEST(InTuneShareTest, FramesWithHeldNotesCountAgainstThem)
{
    const int cOnly = 1 << 0, fSharpAndA = (1 << 6) | (1 << 9);
    const struct
    {
        const char* name;
        float note;
        int held;
        bool inTune;
    } cases[] = {
        { "E4, nothing held: a C major note", 64.0f, 0, true },
        { "E4 with only C held", 64.0f, cOnly, false },
        { "C5 with only C held, another octave", 72.05f, cOnly, true },
        { "F#4 with F# and A held, outside C major", 66.0f, fSharpAndA, true },
        { "A4 12 cents off the held A", 69.12f, fSharpAndA, false },
    };
    std::vector<PitchPoint> track;
    int expected = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const PitchPoint p { 0.0, true, c.note, c.held };
        EXPECT_EQ(inTuneShare({ p }, 0, 0).inTuneFrames, c.inTune ? 1 : 0);
        track.push_back(p);
        expected += c.inTune ? 1 : 0;
    }
    const InTuneShare share = inTuneShare(track, 0, 0);
    EXPECT_EQ(share.inTuneFrames, expected);
    EXPECT_EQ(share.heldFrames, 4);
    EXPECT_NE(inTuneLine(share, share, 0, 0).find("or of the held MIDI notes while held"), std::string::npos);
}
