// The pitch view: its lanes for every key and scale, and the view following
// a sung voice through the processor, checked on screenshots (the sung and
// corrected lines on the lanes they belong to); and the window, open on any
// page with the view reading, leaving the sound exactly as it was.
#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "EditorTestSupport.h"
#include "editor/PitchView.h"
#include "engine/tables/ScaleNames.h"

namespace
{
const juce::File kScreenshots(QUAVEL_SCREENSHOT_DIR);

juce::Image snapshot(juce::Component& component, const juce::String& name)
{
    const juce::Image image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    kScreenshots.createDirectory();
    const juce::File file = kScreenshots.getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    EXPECT_TRUE(out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    EXPECT_TRUE(png.writeImageToStream(image, out));
    std::printf("screenshot: %s\n", file.getFullPathName().toRawUTF8());
    return image;
}

// The lanes in cents above the key, by scale, as a musician writes them.
TEST(PitchViewLanes, EveryScaleInEveryKey)
{
    const std::vector<int> cents[kScaleCount] = {
        { 0, 200, 400, 500, 700, 900, 1100 },       // major
        { 0, 200, 300, 500, 700, 800, 1000 },       // natural minor
        { 0, 200, 400, 700, 900 },                  // major pentatonic
        { 0, 300, 500, 700, 1000 },                 // minor pentatonic
        { 0, 300, 500, 600, 700, 1000 },            // blues
        { 0, 200, 300, 500, 700, 800, 1100 },       // harmonic minor
        { 0, 200, 400, 600, 800, 1000 },            // whole tone
        { 0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100 },  // chromatic
        { 0, 204, 386, 498, 702, 884, 1088 },       // just major: 9/8, 5/4, 4/3, 3/2, 5/3, 15/8
    };
    for (int scale = 0; scale < kScaleCount; ++scale)
        for (int key = 0; key < kKeyCount; ++key)
        {
            SCOPED_TRACE(std::string(kKeyNames[key]) + " " + kScaleNames[scale]);
            // Two octaves and a bit from just below G3: every lane in range,
            // in every octave, and none outside it.
            const float lo = 54.5f, hi = 80.5f;
            std::vector<float> expected;
            for (int octave = 3; octave <= 7; ++octave)
                for (const int c : cents[scale])
                {
                    const float note = static_cast<float>(12 * octave + key) + static_cast<float>(c) / 100.0f;
                    if (note >= lo && note <= hi)
                        expected.push_back(note);
                }
            std::sort(expected.begin(), expected.end());
            const std::vector<float> lanes = PitchView::laneNotes(key, scale, lo, hi);
            ASSERT_EQ(lanes.size(), expected.size());
            for (size_t i = 0; i < lanes.size(); ++i)
                EXPECT_NEAR(lanes[i], expected[i], 0.006f) << "lane " << i;
        }
    // A scale outside the table has no lanes; a range of one note has its lane.
    EXPECT_TRUE(PitchView::laneNotes(0, -1, 48.0f, 72.0f).empty());
    EXPECT_TRUE(PitchView::laneNotes(0, kScaleCount, 48.0f, 72.0f).empty());
    EXPECT_EQ(PitchView::laneNotes(9, 1, 57.0f, 57.0f), std::vector<float> { 57.0f });
}

// The demo voice (resources/audio): A3, C4, E4, D4 and C4, each sung a little
// off (C4 25 cents flat from 0.95 to 1.85 s, D4 35 cents flat from 2.85 to
// 3.75 s).
std::vector<float> demoVoice()
{
    const juce::File file = juce::File(QUAVEL_RESOURCES_DIR).getChildFile("audio/demo-voice.wav");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer(1, static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return std::vector<float>(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
}

// Feeds the processor the voice from sample `from` up to `to` in host blocks
// of 512, as a host does, and returns the stereo output.
void feed(QuavelAudioProcessor& processor, const std::vector<float>& voice, size_t from, size_t to,
          std::vector<float>* outLeft = nullptr)
{
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (size_t at = from; at < to; at += 512)
    {
        const int n = static_cast<int>(std::min<size_t>(512, to - at));
        buffer.setSize(2, n, false, false, true);
        for (int i = 0; i < n; ++i)
            buffer.setSample(0, i, voice[at + static_cast<size_t>(i)]);
        buffer.copyFrom(1, 0, buffer, 0, 0, n);
        midi.clear();  // the sung notes come out in it; they are not fed back in
        processor.processBlock(buffer, midi);
        if (outLeft != nullptr)
            outLeft->insert(outLeft->end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
    }
}

bool near(juce::Colour a, juce::uint32 b, int tolerance = 10)
{
    const juce::Colour c(b);
    return std::abs(a.getRed() - c.getRed()) <= tolerance && std::abs(a.getGreen() - c.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - c.getBlue()) <= tolerance;
}

// The rows of one column of the view's picture where a curve's colour is.
std::vector<int> rowsOf(const juce::Image& shot, juce::Point<int> origin, int x, juce::uint32 colour, int top,
                        int bottom)
{
    std::vector<int> rows;
    for (int y = top; y < bottom; ++y)
        if (near(shot.getPixelAt(origin.x + x, origin.y + y), colour))
            rows.push_back(y);
    return rows;
}

// Checks one moment of the voice on a view drawn in shot at origin: the
// record at `seconds` has the expected note and sung pitch, its corrected
// line sits on that note's lane and nowhere else in its column, its sung
// line on the sung pitch, and the lanes are those of C major.
void expectVoiceOnLanes(const PitchView& view, const juce::Image& shot, juce::Point<int> origin, double seconds,
                        float lane, float sungAbout, const char* where)
{
    SCOPED_TRACE(where);
    const HopRecord* latest = view.latest();
    ASSERT_NE(latest, nullptr);
    ASSERT_GT(latest->seconds, seconds);
    const int x = static_cast<int>(std::lround(view.xOfSeconds(seconds)));
    const auto graph = view.getLayout().graph;
    ASSERT_TRUE(graph.contains(x, graph.getCentreY()));

    const int laneY = static_cast<int>(std::lround(view.yOfNote(lane)));
    const std::vector<int> corrected =
        rowsOf(shot, origin, x, PitchView::kCorrectedColour, graph.getY(), graph.getBottom());
    ASSERT_FALSE(corrected.empty()) << "no corrected line at x " << x;
    for (const int y : corrected)
        EXPECT_NEAR(y, laneY, 3) << "corrected line off the lane of note " << lane;

    const int sungY = static_cast<int>(std::lround(view.yOfNote(sungAbout)));
    const std::vector<int> sung = rowsOf(shot, origin, x, PitchView::kSungColour, graph.getY(), graph.getBottom());
    ASSERT_FALSE(sung.empty()) << "no sung line at x " << x;
    for (const int y : sung)
        EXPECT_NEAR(y, sungY, 4) << "sung line away from " << sungAbout;
    // The sung line shows below the lane: the singing is flat.
    EXPECT_GT(sung.back(), corrected.back());

    // Lanes of C major run across the graph (left of the curves, right of
    // the names): E and F have one, F# none.
    const int clearX = graph.getX() + 60;
    auto laneAt = [&](float note) {
        const int y = static_cast<int>(std::lround(view.yOfNote(note)));
        return shot.getPixelAt(origin.x + clearX, origin.y + y) != shot.getPixelAt(origin.x + clearX, origin.y + y + 3);
    };
    auto shown = [&](float note) { return view.yOfNote(note) > graph.getY() + 4 && view.yOfNote(note) < graph.getBottom() - 4; };
    for (const float note : { 64.0f, 65.0f })
    {
        if (shown(note))
        {
            EXPECT_TRUE(laneAt(note)) << "no lane for note " << note;
        }
    }
    if (shown(66.0f))
    {
        EXPECT_FALSE(laneAt(66.0f)) << "a lane for F#";
    }
}

TEST(PitchViewScreenshot, TheLinesFollowTheVoiceOntoItsLanes)
{
    const std::vector<float> voice = demoVoice();
    ASSERT_EQ(voice.size(), 220500u);
    auto processor = makePreparedProcessor();
    ASSERT_EQ(processor->engineHost().loadPresetText(builtinPresetByItem(1)->text), EngineHost::kLoadOk);  // Hard Tune
    PluginEditor editor(*processor, std::make_unique<RecordingDialogs>(), juce::File());
    PitchView& compact = editor.getSimplePage().getPitchView();
    PitchView& large = editor.getFullEditor().harmony.pitchView;
    ASSERT_TRUE(compact.isVisible());
    ASSERT_GE(compact.getHeight(), 100);

    // First time: 1.6 s in, the C4 sung 25 cents flat.
    feed(*processor, voice, 0, 70656);
    compact.poll();
    ASSERT_NE(compact.latest(), nullptr);
    // The window as a person sees it, and the view alone for the pixels (the
    // window may be drawn at another size).
    snapshot(editor, "pitch-view-simple-1.6s.png");
    const juce::Image first = snapshot(compact, "pitch-view-compact-1.6s.png");
    const juce::Point<int> simpleOrigin;
    expectVoiceOnLanes(compact, first, simpleOrigin, 1.4, 60.0f, 59.75f, "simple page at 1.6 s");
    EXPECT_EQ(compact.latest()->targetNote, 60.0f);

    // Second time: 3.6 s in, the D4 sung 35 cents flat; on both pages.
    feed(*processor, voice, 70656, 158720);
    compact.poll();
    snapshot(editor, "pitch-view-simple-3.6s.png");
    const juce::Image second = snapshot(compact, "pitch-view-compact-3.6s.png");
    expectVoiceOnLanes(compact, second, simpleOrigin, 3.4, 62.0f, 61.65f, "simple page at 3.6 s");
    EXPECT_EQ(compact.latest()->targetNote, 62.0f);
    // The tuner: D4, sung flat (35 cents, give or take the vibrato), and the
    // hard correction pulls it up all the way.
    const PitchView::Tuner tuner = compact.tuner();
    EXPECT_TRUE(tuner.sounding);
    EXPECT_EQ(tuner.note, 62);
    EXPECT_NEAR(tuner.centsOff, -35.0f, 30.0f);
    EXPECT_NEAR(tuner.pullCents, -tuner.centsOff, 12.0f);

    editor.showFullEditor(true);
    editor.getFullEditor().setCurrentTabIndex(QuavelTabbedComponent::harmonyTab);
    ASSERT_TRUE(large.isVisible() && editor.getFullEditor().isVisible());
    ASSERT_GE(large.getHeight(), 250);
    feed(*processor, voice, 158720, 163328);  // 3.7 s: the last of the D4
    large.poll();
    snapshot(editor, "pitch-view-harmony-tab-3.7s.png");
    const juce::Image full = snapshot(large, "pitch-view-large-3.7s.png");
    const juce::Point<int> fullOrigin;
    expectVoiceOnLanes(large, full, fullOrigin, 3.55, 62.0f, 61.65f, "Harmony tab at 3.7 s");
    editor.showFullEditor(false);
}

// MIDI Mode "target notes" with E held: the voice is taken as an E wherever
// it sings, and the E lanes are lit while the others are not.
TEST(PitchViewScreenshot, HeldNotesLightTheirLanesAndTakeTheVoice)
{
    const std::vector<float> voice = demoVoice();
    ASSERT_FALSE(voice.empty());
    auto processor = makePreparedProcessor();
    ASSERT_EQ(processor->engineHost().loadPresetText(builtinPresetByItem(1)->text), EngineHost::kLoadOk);
    juce::RangedAudioParameter& mode = processor->hostParameter(HostParameter::midiMode);
    mode.setValueNotifyingHost(mode.convertTo0to1(1.0f));
    PluginEditor editor(*processor, std::make_unique<RecordingDialogs>(), juce::File());
    editor.showFullEditor(true);
    editor.getFullEditor().setCurrentTabIndex(QuavelTabbedComponent::harmonyTab);
    PitchView& view = editor.getFullEditor().harmony.pitchView;

    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, 0.8f), 0);
    processor->processBlock(buffer, midi);
    feed(*processor, voice, 0, 70656);  // to 1.6 s: the C4
    view.poll();
    const HopRecord* latest = view.latest();
    ASSERT_NE(latest, nullptr);
    ASSERT_TRUE(latest->voiced);
    EXPECT_EQ(latest->heldPitchClasses, 1 << 4);
    EXPECT_EQ(static_cast<int>(latest->targetNote) % 12, 4) << latest->targetNote;

    const juce::Image shot = snapshot(view, "pitch-view-held-e.png");
    const auto graph = view.getLayout().graph;
    const int x = graph.getX() + 60;
    const float spacing = view.yOfNote(60.0f) - view.yOfNote(61.0f);
    const juce::Colour panel(PitchView::kPanelColour);
    auto inBand = [&](float note) {
        return shot.getPixelAt(x, static_cast<int>(std::lround(view.yOfNote(note) + spacing * 0.25f)));
    };
    auto shown = [&](float note) {
        return view.yOfNote(note) > graph.getY() + spacing && view.yOfNote(note) < graph.getBottom() - spacing;
    };
    int litChecked = 0;
    for (const float note : { 52.0f, 64.0f, 76.0f })
    {
        if (!shown(note))
            continue;
        ++litChecked;
        EXPECT_NE(inBand(note).getARGB(), panel.getARGB()) << "lane of " << note << " not lit";
    }
    EXPECT_GE(litChecked, 1);
    for (const float note : { 62.0f, 65.0f, 67.0f })
    {
        if (shown(note))
        {
            EXPECT_EQ(inBand(note).getARGB(), panel.getARGB()) << "lane of " << note << " lit";
        }
    }
}
} // namespace

namespace
{
// The same take through two processors, one without a window and one with the
// window open, going through the simple page and every tab of the full
// editor while its views read and paint between the blocks: the outputs are
// the same samples.
TEST(PitchViewSound, RendersAreSampleIdenticalWithTheWindowOpenOrClosedOnEveryPage)
{
    const std::vector<float> voice = demoVoice();
    ASSERT_FALSE(voice.empty());
    auto render = [&voice](bool withWindow) {
        auto processor = makePreparedProcessor();
        processor->engineHost().loadPresetText(builtinPresetByItem(6)->text);  // Night Chorus: four voices
        std::unique_ptr<PluginEditor> editor;
        if (withWindow)
            editor = std::make_unique<PluginEditor>(*processor, std::make_unique<RecordingDialogs>(), juce::File());
        std::vector<float> out;
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        const int blocks = static_cast<int>(voice.size() / 512);
        const int pages = editor != nullptr ? 1 + editor->getFullEditor().getNumTabs() : 1;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.copyFrom(0, 0, voice.data() + b * 512, 512);
            buffer.copyFrom(1, 0, voice.data() + b * 512, 512);
            midi.clear();
            processor->processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + 512);
            out.insert(out.end(), buffer.getReadPointer(1), buffer.getReadPointer(1) + 512);
            if (editor == nullptr)
                continue;
            // Page 0 is the simple page, then each tab in turn.
            const int page = b * pages / blocks;
            if (b == 0 || page != (b - 1) * pages / blocks)
            {
                editor->showFullEditor(page > 0);
                if (page > 0)
                    editor->getFullEditor().setCurrentTabIndex(page - 1);
            }
            editor->getSimplePage().getPitchView().poll();
            editor->getFullEditor().harmony.pitchView.poll();
            if (b % 8 == 0)
                (void)editor->createComponentSnapshot(editor->getLocalBounds());
        }
        return out;
    };
    const std::vector<float> closed = render(false);
    const std::vector<float> open = render(true);
    ASSERT_EQ(closed.size(), open.size());
    size_t differing = 0;
    for (size_t i = 0; i < closed.size(); ++i)
        differing += closed[i] != open[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}
} // namespace
