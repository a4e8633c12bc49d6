// The processor's host parameters: automation reaching the sound at a block
// boundary, values read back after a preset or a state, the bypass path, and
// the saved state of the new keys.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plugin/BuiltinPresets.h"
#include "plugin/QuavelAudioProcessor.h"
#include "tests/support/PitchWindow.h"
#include "tools/RenderAutomation.h"
#include "tools/RenderBlock.h"
#include "tools/RenderMidi.h"

namespace
{
constexpr int kRate = 44100;

std::vector<float> demoVoice()
{
    return readFirstChannel(juce::File(QUAVEL_RESOURCES_DIR "/audio/demo-voice.wav"));
}

std::vector<float> sine(int count, double hz, float amplitude)
{
    std::vector<float> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * i / kRate));
    return out;
}

struct Stereo
{
    std::vector<float> left, right;
};

// Runs left (and right, or left again) through the processor in blocks of
// block samples, calling beforeBlock(first sample) ahead of each, as a host
// delivers automation between blocks.
Stereo run(QuavelAudioProcessor& p, const std::vector<float>& left, const std::vector<float>* right, int block,
           const std::function<void(int)>& beforeBlock = {})
{
    Stereo out { std::vector<float>(left.size()), std::vector<float>(left.size()) };
    juce::MidiBuffer midi;
    for (size_t start = 0; start < left.size(); start += static_cast<size_t>(block))
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), left.size() - start));
        if (beforeBlock)
            beforeBlock(static_cast<int>(start));
        juce::AudioBuffer<float> buffer(2, n);
        std::copy_n(left.begin() + static_cast<long>(start), n, buffer.getWritePointer(0));
        const std::vector<float>& r = right != nullptr ? *right : left;
        std::copy_n(r.begin() + static_cast<long>(start), n, buffer.getWritePointer(1));
        p.processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(0), n, out.left.begin() + static_cast<long>(start));
        std::copy_n(buffer.getReadPointer(1), n, out.right.begin() + static_cast<long>(start));
    }
    return out;
}

// Sets a parameter as a host's automation does (value in its own units).
void automate(QuavelAudioProcessor& p, HostParameter which, float value)
{
    juce::RangedAudioParameter& parameter = p.hostParameter(which);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}

float value(QuavelAudioProcessor& p, HostParameter which)
{
    juce::RangedAudioParameter& parameter = p.hostParameter(which);
    return parameter.convertFrom0to1(parameter.getValue());
}

float largestStep(const std::vector<float>& x, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size()); ++i)
        largest = std::max(largest, std::abs(x[i] - x[i - 1]));
    return largest;
}

} // namespace

TEST(ProcessorAutomationTest, KeyAutomationMovesTheCorrectedNotesFromTheChangeOn)
{
    const std::vector<float> voice = demoVoice();
    ASSERT_GT(voice.size(), static_cast<size_t>(4 * kRate));
    QuavelAudioProcessor p;
    p.prepareToPlay(kRate, 512);
    automate(p, HostParameter::strength, 1.0f);
    p.syncParameters();

    constexpr int kKeyFSharp = 6;
    const int changeAt = 172 * 512; // the block boundary nearest 2 s
    const Stereo out = run(p, voice, nullptr, 512, [&](int start) {
        if (start == changeAt)
        {
            automate(p, HostParameter::key, static_cast<float>(kKeyFSharp));
            p.syncParameters();
        }
    });
    EXPECT_EQ(p.engineHost().getTonic(), kKeyFSharp);

    const auto track = trackPitch(out.left.data(), static_cast<int>(out.left.size()), kRate);
    expectNotesMoveFromCToFSharpMajor(track, static_cast<double>(changeAt) / kRate, 4.9);
}

TEST(ProcessorAutomationTest, PresetsAndStatesSetTheParametersWithoutQueueingThemBack)
{
    QuavelAudioProcessor p;
    p.prepareToPlay(kRate, 512);
    // A state of another instance with every new value away from its default.
    std::string saved;
    {
        QuavelAudioProcessor other;
        other.prepareToPlay(kRate, 512);
        automate(other, HostParameter::strength, 0.35f);
        automate(other, HostParameter::key, 9.0f);
        automate(other, HostParameter::scale, 5.0f);
        automate(other, HostParameter::mastering, 1.0f);
        other.syncParameters();
        juce::MemoryBlock state;
        other.getStateInformation(state);
        saved = state.toString().toStdString();
    }
    const auto document = nlohmann::json::parse(saved);
    EXPECT_EQ(document.at("masteringOn"), 1);
    EXPECT_FLOAT_EQ(document.at("correctionStrength").get<float>(), 0.35f);

    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged(int, float) override {}
        void parameterGestureChanged(int, bool) override { ++count; }
        int count = 0;
    } gestures;
    for (int i = 0; i < kHostParameterCount; ++i)
        p.hostParameter(static_cast<HostParameter>(i)).addListener(&gestures);

    p.setStateInformation(saved.data(), static_cast<int>(saved.size()));
    EXPECT_FLOAT_EQ(value(p, HostParameter::strength), 0.35f);
    EXPECT_EQ(value(p, HostParameter::key), 9.0f);
    EXPECT_EQ(value(p, HostParameter::scale), 5.0f);
    EXPECT_EQ(value(p, HostParameter::mastering), 1.0f);
    // Nothing was queued back to the engine by the parameters' own update.
    p.syncParameters();
    EXPECT_EQ(p.engineHost().queuedChangeCount(), 0);
    EXPECT_EQ(gestures.count, 0);

    // A built-in preset carries neither key: its switch is off, the strength
    // stays, and its suggested scale is selected.
    const BuiltinPreset* preset = builtinPresetByName("Big Chorus");
    ASSERT_NE(preset, nullptr);
    ASSERT_EQ(p.engineHost().loadPresetText(preset->text), EngineHost::kLoadOk);
    p.syncParameters();
    EXPECT_EQ(value(p, HostParameter::mastering), 0.0f);
    EXPECT_FLOAT_EQ(value(p, HostParameter::strength), 0.35f);
    EXPECT_EQ(value(p, HostParameter::scale), static_cast<float>(p.engineHost().getScaleIndex()));
    EXPECT_EQ(p.engineHost().queuedChangeCount(), 0);
    EXPECT_EQ(gestures.count, 0);
    for (int i = 0; i < kHostParameterCount; ++i)
        p.hostParameter(static_cast<HostParameter>(i)).removeListener(&gestures);
}

TEST(ProcessorAutomationTest, StateRoundTripOfEveryPresetKeepsTheNewValues)
{
    // The six built-in presets and every factory preset file, each with
    // non-default key, scale, strength and mastering switch.
    std::vector<std::string> documents;
    for (int item = 1; item <= kBuiltinPresetCount; ++item)
        documents.push_back(builtinPresetByItem(item)->text);
    for (const juce::File& file : juce::File(QUAVEL_RESOURCES_DIR "/presets")
                                      .findChildFiles(juce::File::findFiles, false, "*.json"))
        documents.push_back(file.loadFileAsString().toStdString());
    ASSERT_EQ(documents.size(), 43u);

    QuavelAudioProcessor p;
    p.prepareToPlay(kRate, 512);
    for (size_t i = 0; i < documents.size(); ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(p.engineHost().loadPresetText(documents[i]), EngineHost::kLoadOk);
        p.syncParameters();
        const float strength = 0.05f + 0.02f * static_cast<float>(i);
        const float key = static_cast<float>((i + 1) % 12);
        const float scale = static_cast<float>((i + 3) % 9);
        const float mastering = static_cast<float>(i % 2);
        automate(p, HostParameter::strength, strength);
        automate(p, HostParameter::key, key);
        automate(p, HostParameter::scale, scale);
        automate(p, HostParameter::mastering, mastering);
        p.syncParameters();
        juce::MemoryBlock state;
        p.getStateInformation(state);
        const std::string saved = state.toString().toStdString();

        QuavelAudioProcessor restored;
        restored.setStateInformation(saved.data(), static_cast<int>(saved.size()));
        restored.prepareToPlay(kRate, 512);
        restored.syncParameters();
        EXPECT_FLOAT_EQ(value(restored, HostParameter::strength), strength);
        EXPECT_EQ(value(restored, HostParameter::key), key);
        EXPECT_EQ(value(restored, HostParameter::scale), scale);
        EXPECT_EQ(value(restored, HostParameter::mastering), mastering);
        EXPECT_EQ(restored.engineHost().getMasteringOn(), mastering == 1.0f);
        EXPECT_EQ(restored.engineHost().currentPresetName(), p.engineHost().currentPresetName());
        juce::MemoryBlock again;
        restored.getStateInformation(again);
        const auto before = nlohmann::json::parse(saved);
        const auto after = nlohmann::json::parse(again.toString().toStdString());
        for (const char* name : { "tonicPitchClass", "suggestedScaleIdx", "presetScaleLength", "correctionStrength",
                                  "masteringOn", "presetSelectionIndex", "numVoices" })
            EXPECT_EQ(after.at(name).dump(), before.at(name).dump()) << name;
    }
}

TEST(ProcessorAutomationTest, OldStatesLoadWithTheSwitchOffAndTheStrengthKept)
{
    QuavelAudioProcessor p;
    p.prepareToPlay(kRate, 512);
    automate(p, HostParameter::strength, 0.6f);
    automate(p, HostParameter::mastering, 1.0f);
    p.syncParameters();
    juce::MemoryBlock state;
    p.getStateInformation(state);
    auto document = nlohmann::json::parse(state.toString().toStdString());
    document.erase("masteringOn");
    document.erase("correctionStrength");
    const std::string old = document.dump();
    p.setStateInformation(old.data(), static_cast<int>(old.size()));
    EXPECT_FLOAT_EQ(p.engineHost().getCorrectionStrength(), 0.6f);
    EXPECT_FLOAT_EQ(value(p, HostParameter::strength), 0.6f);
    EXPECT_FALSE(p.engineHost().getMasteringOn());
    EXPECT_EQ(value(p, HostParameter::mastering), 0.0f);
}

TEST(ProcessorAutomationTest, BypassDelaysTheDryInputByTheReportedLatency)
{
    struct Case
    {
        int block;
        bool stereo;
    };
    // A short block, the prepared one, and one longer than the scratch; a
    // mono input feeds both dry channels.
    const Case cases[] = { { 100, true }, { 512, false }, { 6000, true } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.block);
        QuavelAudioProcessor p;
        if (!c.stereo)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add(juce::AudioChannelSet::mono());
            layout.outputBuses.add(juce::AudioChannelSet::stereo());
            ASSERT_TRUE(p.setBusesLayout(layout));
        }
        p.prepareToPlay(kRate, 512);
        const int latency = p.getLatencySamples();
        ASSERT_GT(latency, 0);
        automate(p, HostParameter::bypass, 1.0f);
        std::vector<float> left(static_cast<size_t>(kRate), 0.0f), right(left.size(), 0.0f);
        left[8000] = 1.0f;
        right[12000] = -0.5f;
        const Stereo out = run(p, left, c.stereo ? &right : nullptr, c.block);
        // Once faded in, the output is exactly the delayed input.
        const int fade = static_cast<int>(kRate * BypassPath::kFadeSeconds) + 1;
        for (size_t i = static_cast<size_t>(fade); i < left.size(); ++i)
        {
            const size_t from = i - static_cast<size_t>(latency);
            const float wantLeft = i >= static_cast<size_t>(latency) ? left[from] : 0.0f;
            const float wantRight = i >= static_cast<size_t>(latency) ? (c.stereo ? right : left)[from] : 0.0f;
            ASSERT_EQ(out.left[i], wantLeft) << i;
            ASSERT_EQ(out.right[i], wantRight) << i;
        }
    }
}

TEST(ProcessorAutomationTest, BypassCrossfadesBothWaysAndKeepsTheEngineRunning)
{
    // A tone between two scale notes: corrected and dry differ, so a hard
    // switch would jump between them.
    const std::vector<float> input = sine(3 * kRate, 233.08, 0.5f);
    constexpr int kOn = 86 * 512;   // about 1 s
    constexpr int kOff = 172 * 512; // about 2 s
    const auto render = [&](bool toggle) {
        QuavelAudioProcessor p;
        p.prepareToPlay(kRate, 512);
        automate(p, HostParameter::strength, 1.0f);
        p.syncParameters();
        return run(p, input, nullptr, 512, [&](int start) {
            if (toggle && (start == kOn || start == kOff))
                automate(p, HostParameter::bypass, start == kOn ? 1.0f : 0.0f);
        });
    };
    const Stereo plain = render(false);
    const Stereo toggled = render(true);

    const size_t fade = static_cast<size_t>(kRate * BypassPath::kFadeSeconds) + 1;
    for (const size_t at : { static_cast<size_t>(kOn), static_cast<size_t>(kOff) })
    {
        SCOPED_TRACE(at);
        const float own = std::max(largestStep(plain.left, kRate / 2, input.size()),
                                   largestStep(input, kRate / 2, input.size()));
        // The fade adds at most 1/441 of the two signals' distance per sample.
        EXPECT_LE(largestStep(toggled.left, at - 64, at + fade + 64), own * 1.25f);
        // The fade really mixes two different signals.
        float apart = 0.0f;
        for (size_t i = at + fade; i < at + fade + 2048; ++i)
            apart = std::max(apart, std::abs(plain.left[i] - toggled.left[i]));
        if (at == static_cast<size_t>(kOn))
        {
            EXPECT_GT(apart, 10.0f * own);
        }
    }
    // Un-bypassed, the engine has run all along: the output is the plain
    // render's sample for sample.
    for (size_t i = static_cast<size_t>(kOff) + fade; i < input.size(); ++i)
        ASSERT_EQ(toggled.left[i], plain.left[i]) << i;
    for (size_t i = 0; i < static_cast<size_t>(kOn); ++i)
        ASSERT_EQ(toggled.left[i], plain.left[i]) << i;
}

namespace
{
// A held note between two scale notes with its harmonics: every parameter
// moves what comes out.
std::vector<float> heldTone(int count)
{
    std::vector<float> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        const double phase = 2.0 * M_PI * 305.0 * i / kRate;
        out[static_cast<size_t>(i)] =
            static_cast<float>(0.25 * std::sin(phase) + 0.1 * std::sin(2.0 * phase) + 0.05 * std::sin(3.0 * phase));
    }
    return out;
}

struct Point
{
    int block;
    HostParameter parameter;
    float value;
};

constexpr int kBlock = 512;
constexpr int kBlocks = 120;

// Drives a fresh processor as fast as it goes on a thread of its own (not
// the message thread), as an offline export does: the points are set on that
// thread before the block they belong to, a held MIDI note from the first
// block on. With viaEngineHost, the points' engine changes are queued in the
// engine host instead (bypass through its parameter), the reference for
// where a change lands.
Stereo driveProcessor(const std::vector<Point>& points, bool viaEngineHost = false)
{
    const std::vector<float> input = heldTone(kBlock * kBlocks);
    Stereo out;
    std::thread audio([&] {
        QuavelAudioProcessor p;
        p.prepareToPlay(kRate, kBlock);
        out = run(p, input, nullptr, kBlock, [&](int start) {
            for (const Point& point : points)
            {
                if (point.block * kBlock != start)
                    continue;
                HostCommand change {};
                if (!viaEngineHost || point.parameter == HostParameter::bypass)
                    automate(p, point.parameter, point.value);
                else if (hostParameterInfo(point.parameter).toChange(point.value, change))
                    p.engineHost().queueChange(change);
            }
            if (start == 0)
            {
                const int32_t note = 64, velocity = 100;
                p.engineHost().setHeldNotes(&note, &velocity, 1);
            }
        });
    });
    audio.join();
    return out;
}

// The first sample where two outputs differ, or -1.
long firstDifference(const Stereo& a, const Stereo& b)
{
    for (size_t i = 0; i < a.left.size(); ++i)
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
            return static_cast<long>(i);
    return -1;
}
} // namespace

// A value the host sets before a block reaches the engine at that block's
// start, through the audio thread alone: the output is, sample for sample,
// the one a change queued in the engine host for that block gives, the same
// in every run, and it leaves the blocks before it alone.
TEST(ProcessorAutomationTest, PointsLandInTheBlockTheyCameWith)
{
    const struct
    {
        const char* name;
        std::vector<Point> points;
    } cases[] = {
        { "strength", { { 40, HostParameter::strength, 0.1f } } },
        { "key", { { 40, HostParameter::key, 6.0f } } },
        { "scale", { { 41, HostParameter::scale, 1.0f } } },
        { "mastering", { { 40, HostParameter::mastering, 1.0f } } },
        { "MIDI mode", { { 40, HostParameter::midiMode, 1.0f } } },
        { "Low Latency", { { 40, HostParameter::lowLatency, 1.0f } } },
        { "bypass", { { 40, HostParameter::bypass, 1.0f } } },
        { "several in one block",
          { { 40, HostParameter::key, 3.0f }, { 40, HostParameter::scale, 1.0f }, { 40, HostParameter::strength, 1.0f } } },
        { "one after another",
          { { 40, HostParameter::key, 1.0f }, { 41, HostParameter::key, 0.0f }, { 60, HostParameter::key, 1.0f } } },
    };
    const Stereo plain = driveProcessor({});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Stereo automated = driveProcessor(c.points);
        const long from = firstDifference(plain, automated);
        ASSERT_GE(from, 0) << "the change is heard";
        EXPECT_GE(from, static_cast<long>(c.points.front().block) * kBlock) << "nothing moves before its block";
        EXPECT_EQ(firstDifference(automated, driveProcessor(c.points)), -1) << "the same in every run";
        EXPECT_EQ(firstDifference(automated, driveProcessor(c.points, true)), -1) << "at its block's start";
        if (c.points.front().parameter == HostParameter::bypass)
        {
            EXPECT_EQ(from, static_cast<long>(c.points.front().block) * kBlock);
        }
    }
}

// quavel-render runs a block the way the plug-in does: with the same points
// (at block starts, where a host delivers them) and the same MIDI input, the
// renderer's block path and the processor give the same samples and the
// same sung notes.
TEST(ProcessorAutomationTest, RendererAndProcessorGiveTheSameOutputForTheSameAutomationAndMidi)
{
    const std::vector<float> voice = demoVoice();
    const int blocks = std::min(static_cast<int>(voice.size()) / kBlock, 300);
    const std::vector<Point> points = {
        { 0, HostParameter::midiMode, 2.0f },   { 60, HostParameter::key, 4.0f },
        { 61, HostParameter::strength, 0.5f },  { 100, HostParameter::bypass, 1.0f },
        { 110, HostParameter::bypass, 0.0f },   { 150, HostParameter::scale, 1.0f },
        { 150, HostParameter::key, 9.0f },      { 200, HostParameter::mastering, 1.0f },
    };
    std::vector<MidiInEvent> events;
    const auto message = [&](long long sample, const juce::MidiMessage& m) {
        events.push_back({ sample, { m.getRawData()[0], m.getRawData()[1], m.getRawData()[2] } });
    };
    message(1000, juce::MidiMessage::noteOn(1, 64, static_cast<juce::uint8>(90)));
    message(20017, juce::MidiMessage::noteOn(1, 67, static_cast<juce::uint8>(80)));
    message(30001, juce::MidiMessage::noteOff(1, 64));
    message(50000, juce::MidiMessage::noteOff(1, 67));
    message(60123, juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)));
    message(80000, juce::MidiMessage::allNotesOff(1));
    // A sung note as the plug-in writes it: its sample in the block.
    using Sung = std::tuple<long, bool, int>;

    Stereo processed { std::vector<float>(static_cast<size_t>(blocks * kBlock)),
                       std::vector<float>(static_cast<size_t>(blocks * kBlock)) };
    std::vector<Sung> processorSung;
    {
        struct StandingPlayHead : juce::AudioPlayHead
        {
            juce::Optional<PositionInfo> getPosition() const override
            {
                PositionInfo info;
                info.setPpqPosition(0.0);
                info.setBpm(120.0);
                return info;
            }
        } playHead;
        QuavelAudioProcessor p;
        p.setPlayHead(&playHead);
        p.prepareToPlay(kRate, kBlock);
        juce::AudioBuffer<float> buffer(2, kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            for (const Point& point : points)
                if (point.block == b)
                    automate(p, point.parameter, point.value);
            juce::MidiBuffer midi;
            for (const MidiInEvent& e : events)
                if (e.sample >= b * kBlock && e.sample < (b + 1) * kBlock)
                    midi.addEvent(e.data.data(), 3, static_cast<int>(e.sample - b * kBlock));
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, voice.data() + b * kBlock, kBlock);
            p.processBlock(buffer, midi);
            std::copy_n(buffer.getReadPointer(0), kBlock, processed.left.begin() + b * kBlock);
            std::copy_n(buffer.getReadPointer(1), kBlock, processed.right.begin() + b * kBlock);
            for (const auto metadata : midi)
                processorSung.emplace_back(b * kBlock + metadata.samplePosition, metadata.getMessage().isNoteOn(),
                                           metadata.getMessage().getNoteNumber());
        }
    }

    Stereo rendered { std::vector<float>(processed.left.size()), std::vector<float>(processed.left.size()) };
    std::vector<Sung> rendererSung;
    {
        const juce::File log =
            juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("quavel-render-path-log.txt");
        EngineHost host(log);
        host.init(kRate, kBlock);
        host.setActive(true);
        host.setPrepared(kRate, kBlock);
        std::vector<AutomationPoint> automationPoints;
        for (const Point& point : points)
            automationPoints.push_back({ static_cast<double>(point.block * kBlock) / kRate, point.parameter, point.value });
        RenderAutomation automation(host, automationPoints, kRate);
        RenderMidiIn midi(events);
        BlockRunner runner;
        runner.prepare(kRate, host.getLatency(),
                       std::max(engineLatencyFor(host.config(), 0), engineLatencyFor(host.config(), 1)));
        RenderBlockInput lists;
        for (int b = 0; b < blocks; ++b)
        {
            const int sung = renderBlock(host, runner, lists, &automation, &midi, b * kBlock, voice.data() + b * kBlock,
                                         rendered.left.data() + b * kBlock, rendered.right.data() + b * kBlock, kBlock);
            for (int i = 0; i < sung; ++i)
            {
                const SungNoteOut& e = lists.sung[static_cast<size_t>(i)];
                rendererSung.emplace_back(b * kBlock + std::clamp(e.time, 0, kBlock - 1), e.velocity > 0, e.note);
            }
        }
        log.deleteFile();
    }
    EXPECT_EQ(firstDifference(processed, rendered), -1);
    EXPECT_FALSE(processorSung.empty());
    EXPECT_EQ(processorSung, rendererSung);
}

// Low Latency switched while bypassed: the dry signal's delay moves from the
// old latency to the new one through a crossfade, not a jump, and then
// passes the input exactly at the new delay.
TEST(ProcessorAutomationTest, BypassedLatencyChangeCrossfadesTheDryDelay)
{
    constexpr int kFull = 1024, kLive = 256, kSwitchAt = 40 * 512;
    const std::vector<float> input = sine(172 * 512, 440.0, 0.5f);
    BypassPath path;
    path.prepare(kRate, kFull, 512, kFull);
    std::vector<float> left(input.size()), right(input.size());
    for (size_t start = 0; start < input.size(); start += 512)
    {
        // The input is not a whole number of blocks: the last one is shorter.
        const int n = static_cast<int>(std::min<size_t>(512, input.size() - start));
        if (start == kSwitchAt)
            path.setLatency(kLive);
        path.pushDry(input.data() + start, input.data() + start, n);
        path.mix(left.data() + start, right.data() + start, n, true);
    }
    const size_t fade = static_cast<size_t>(kRate * BypassPath::kFadeSeconds) + 1;
    const float own = largestStep(input, 0, input.size());
    EXPECT_LE(largestStep(left, kSwitchAt - 64, kSwitchAt + fade + 64), own * 1.25f);
    for (size_t i = kSwitchAt + fade; i < input.size(); ++i)
        ASSERT_EQ(left[i], input[i - kLive]) << i;
}

// The block runner (the renderer's --automation) cuts a block where a point
// lies: the output is the engine host's when its blocks are cut there by
// hand and the change queued between the parts, wherever the points fall.
TEST(ProcessorAutomationTest, RunnerPointsTakeEffectAtTheirSample)
{
    // Blocks longer than the engine's hop, so that a point inside one acts
    // at a different hop than the block's start would.
    constexpr int kLong = 2048;
    const struct
    {
        const char* name;
        std::vector<BlockChange> points; // samples of the whole input
    } cases[] = {
        { "at a block start", { { 10 * kLong, HostParameter::key, 6.0f } } },
        { "mid-block", { { 10 * kLong + 1000, HostParameter::key, 6.0f } } },
        { "several in one block",
          { { 10 * kLong + 1, HostParameter::key, 1.0f },
            { 10 * kLong + 700, HostParameter::scale, 1.0f },
            { 10 * kLong + 1500, HostParameter::strength, 0.3f } } },
        { "two at one sample", { { 15 * kLong + 77, HostParameter::key, 4.0f }, { 15 * kLong + 77, HostParameter::key, 1.0f } } },
    };
    const std::vector<float> input = heldTone(30 * kLong);
    const juce::File log =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("quavel-runner-points-log.txt");
    const auto prepared = [&](EngineHost& host) {
        host.init(kRate, kLong);
        host.setActive(true);
        host.setPrepared(kRate, kLong);
    };
    const auto runPoints = [&](const std::vector<BlockChange>& points) {
        Stereo ran { std::vector<float>(input.size()), std::vector<float>(input.size()) };
        EngineHost host(log);
        prepared(host);
        BlockRunner runner;
        runner.prepare(kRate, host.getLatency(), host.getLatency());
        std::array<SungNoteOut, BlockRunner::kMaxSungEvents> sung;
        for (int b = 0; b * kLong < static_cast<int>(input.size()); ++b)
        {
            std::vector<BlockChange> changes;
            for (const BlockChange& point : points)
                if (point.sample / kLong == b)
                    changes.push_back({ point.sample - b * kLong, point.parameter, point.value });
            BlockRunner::Block block;
            block.inLeft = input.data() + b * kLong;
            block.outLeft = ran.left.data() + b * kLong;
            block.outRight = ran.right.data() + b * kLong;
            block.n = kLong;
            block.changes = changes.data();
            block.changeCount = static_cast<int>(changes.size());
            block.latency = host.getLatency();
            runner.run(host, block, sung.data());
        }
        return ran;
    };
    const Stereo plain = runPoints({});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Stereo ran = runPoints(c.points);
        Stereo cut { std::vector<float>(input.size()), std::vector<float>(input.size()) };
        {
            EngineHost host(log);
            prepared(host);
            std::vector<float> mono;
            int at = 0;
            size_t next = 0;
            while (at < static_cast<int>(input.size()))
            {
                for (; next < c.points.size() && c.points[next].sample <= at; ++next)
                {
                    HostCommand change {};
                    ASSERT_TRUE(hostParameterInfo(c.points[next].parameter).toChange(c.points[next].value, change));
                    host.queueChange(change);
                }
                int end = (at / kLong + 1) * kLong;
                if (next < c.points.size())
                    end = std::min(end, c.points[next].sample);
                mono.assign(input.begin() + at, input.begin() + end);
                host.process(mono.data(), cut.left.data() + at, cut.right.data() + at, end - at, false);
                at = end;
            }
        }
        EXPECT_EQ(firstDifference(ran, cut), -1);
        EXPECT_NE(firstDifference(ran, plain), -1) << "the points are heard";
    }
    log.deleteFile();
}
