// The processor as the host sees it: layouts, prepare, process, transport
// and saved state.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plugin/DataFolder.h"
#include "plugin/QuavelAudioProcessor.h"
#include "TestSupport.h"

namespace
{
// A play head the test moves by hand.
class ManualPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!reports)
            return {};
        PositionInfo info;
        info.setPpqPosition(ppq);
        info.setBpm(bpm);
        return info;
    }
    bool reports = true;
    double ppq = 0.0;
    double bpm = 120.0;
};

class ProcessorTest : public ::testing::Test
{
protected:
    std::unique_ptr<QuavelAudioProcessor> processor = std::make_unique<QuavelAudioProcessor>();

    juce::AudioBuffer<float> processStereo(const std::vector<float>& left, const std::vector<float>& right)
    {
        juce::AudioBuffer<float> buffer(2, static_cast<int>(left.size()));
        std::copy(left.begin(), left.end(), buffer.getWritePointer(0));
        std::copy(right.begin(), right.end(), buffer.getWritePointer(1));
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
        return buffer;
    }

    int logLines(const juce::String& text)
    {
        const auto log = quavelLogFile(quavelDataFolder()).loadFileAsString();
        int count = 0;
        for (int at = log.indexOf(text); at >= 0; at = log.indexOf(at + 1, text))
            ++count;
        return count;
    }
};

TEST_F(ProcessorTest, AcceptsMonoOrStereoInWithStereoOutOrNoBuses)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in;
        Set out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::mono(), Set::stereo(), true },        { Set::stereo(), Set::stereo(), true },
        { Set::disabled(), Set::disabled(), true },  { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::mono(), false },         { Set::disabled(), Set::stereo(), false },
        { Set::create5point1(), Set::stereo(), false }, { Set::stereo(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor->checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F(ProcessorTest, BuiltInAnswers)
{
    EXPECT_EQ(processor->getName(), "Quavel");
    EXPECT_FALSE(processor->acceptsMidi());
    EXPECT_FALSE(processor->producesMidi());
    EXPECT_DOUBLE_EQ(processor->getTailLengthSeconds(), 1.0);
    EXPECT_EQ(processor->getNumPrograms(), 1);
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    // The host parameters, the host's bypass among them (no second one).
    EXPECT_EQ(processor->getParameters().size(), kHostParameterCount);
    EXPECT_EQ(processor->getBypassParameter(), &processor->hostParameter(HostParameter::bypass));
}

TEST_F(ProcessorTest, SecondPrepareWithSameValuesDoesNothing)
{
    const juce::String line = "SR: 44100.000000 samplesPerBlock:512";
    const int linesBefore = logLines(line);
    const size_t pendingBefore = processor->messageBus().pendingCount();

    processor->prepareToPlay(44100.0, 512);
    EXPECT_EQ(logLines(line), linesBefore + 1);
    EXPECT_EQ(processor->messageBus().pendingCount(), pendingBefore + 1);
    EXPECT_EQ(processor->getLatencySamples(), 1024);

    processor->prepareToPlay(44100.0, 512);
    EXPECT_EQ(logLines(line), linesBefore + 1);
    EXPECT_EQ(processor->messageBus().pendingCount(), pendingBefore + 1);
}

TEST_F(ProcessorTest, PreparePostsRedrawGui)
{
    std::vector<std::string> seen;
    processor->messageBus().addListener([&](const BusMessage& m) {
        seen.push_back(m.name);
        EXPECT_TRUE(m.payload.is_null());
    });
    processor->prepareToPlay(48000.0, 256);
    processor->messageBus().deliver();
    EXPECT_EQ(seen, std::vector<std::string> { "redrawGui" });
}

TEST_F(ProcessorTest, RatesOutsideTheActiveRangePassThroughUntouched)
{
    for (const double rate : { 16000.0, 11025.0, 176400.0 })
    {
        SCOPED_TRACE(rate);
        processor = std::make_unique<QuavelAudioProcessor>();
        processor->prepareToPlay(rate, 512);
        EXPECT_FALSE(processor->engineHost().isActive());
        EXPECT_EQ(processor->getLatencySamples(), 0);
        const auto left = testSignal(512, rate, 0.5f);
        const auto right = testSignal(512, rate, -0.3f);
        const auto out = processStereo(left, right);
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_EQ(out.getSample(0, i), left[static_cast<size_t>(i)]);
            ASSERT_EQ(out.getSample(1, i), right[static_cast<size_t>(i)]);
        }
    }
}

TEST_F(ProcessorTest, ActiveWithoutEngineGivesHalfTheLeftInputOnBothChannels)
{
    processor->prepareToPlay(37800.0, 512);
    EXPECT_TRUE(processor->engineHost().isActive());
    EXPECT_FALSE(processor->engineHost().isReady());
    EXPECT_EQ(processor->getLatencySamples(), 0);
    const auto left = testSignal(512, 37800.0, 0.5f);
    const std::vector<float> right(512, 0.25f);
    const auto out = processStereo(left, right);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ(out.getSample(0, i), 0.5f * left[static_cast<size_t>(i)]);
        ASSERT_EQ(out.getSample(1, i), 0.5f * left[static_cast<size_t>(i)]);
    }
}

TEST_F(ProcessorTest, OnlyTheLeftInputReachesTheEngine)
{
    processor->prepareToPlay(44100.0, 512);
    const int frames = 8192;
    const auto left = testSignal(frames, 44100.0, 0.1f);
    const auto right = testSignal(frames, 44100.0, -0.2f);
    juce::AudioBuffer<float> out(2, frames);
    for (int start = 0; start < frames; start += 512)
    {
        const std::vector<float> l(left.begin() + start, left.begin() + start + 512);
        const std::vector<float> r(right.begin() + start, right.begin() + start + 512);
        const auto block = processStereo(l, r);
        out.copyFrom(0, start, block, 0, 0, 512);
        out.copyFrom(1, start, block, 1, 0, 512);
    }
    std::vector<float> expectedRight;
    const auto expected = referenceOutput(quavelDataFolder().getChildFile("ref.txt"), 44100, 512, left, &expectedRight);
    std::vector<float> gotLeft(out.getReadPointer(0), out.getReadPointer(0) + frames);
    std::vector<float> gotRight(out.getReadPointer(1), out.getReadPointer(1) + frames);
    EXPECT_LT(maxAbsDifference(gotLeft, expected), 1e-4f);
    EXPECT_LT(maxAbsDifference(gotRight, expectedRight), 1e-4f);
}

TEST_F(ProcessorTest, BuffersWithoutChannelsOrLongerThanTheScratchAreSafe)
{
    processor->prepareToPlay(44100.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> empty(0, 512);
    processor->processBlock(empty, midi);

    // Longer than the mono scratch and the prepared block: processed in
    // slices, every output sample written.
    juce::AudioBuffer<float> longBlock(2, 10000);
    longBlock.clear();
    longBlock.setSample(1, 9999, std::numeric_limits<float>::quiet_NaN());
    processor->processBlock(longBlock, midi);
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(std::isfinite(longBlock.getSample(1, i))) << i;
}

TEST_F(ProcessorTest, TransportDrivesTheEngineClock)
{
    ManualPlayHead playHead;
    processor->setPlayHead(&playHead);
    processor->prepareToPlay(44100.0, 512);
    VoiceEngine* engine = processor->engineHost().engine();
    ASSERT_NE(engine, nullptr);
    const std::vector<float> silence(512, 0.0f);

    playHead.ppq = 4.0;
    playHead.bpm = 119.6;
    processStereo(silence, silence);
    EXPECT_EQ(engineGetTransportStopped(engine), 0);
    EXPECT_EQ(engineGetTempo(engine), 120);

    // Same position: stopped, and the host tempo is not taken.
    playHead.bpm = 90.0;
    processStereo(silence, silence);
    EXPECT_EQ(engineGetTransportStopped(engine), 1);
    EXPECT_EQ(engineGetTempo(engine), 120);

    // Moving again: the rounded tempo is sent.
    playHead.ppq = 4.5;
    playHead.bpm = 90.4;
    processStereo(silence, silence);
    EXPECT_EQ(engineGetTransportStopped(engine), 0);
    EXPECT_EQ(engineGetTempo(engine), 90);

    // A play head that reports nothing leaves the clock alone.
    playHead.reports = false;
    playHead.ppq = 8.0;
    processStereo(silence, silence);
    EXPECT_EQ(engineGetTransportStopped(engine), 0);
    EXPECT_EQ(engineGetTempo(engine), 90);
    processor->setPlayHead(nullptr);
}

TEST_F(ProcessorTest, StateBeforePrepareIsEmptyAndAppliedAfterPrepare)
{
    juce::MemoryBlock block;
    processor->getStateInformation(block);
    EXPECT_EQ(block.getSize(), 0u);

    std::string saved;
    {
        QuavelAudioProcessor other;
        other.prepareToPlay(44100.0, 512);
        other.engineHost().setPresetSelectionIndex(5);
        other.engineHost().setScale(4);
        juce::MemoryBlock state;
        other.getStateInformation(state);
        saved = state.toString().toStdString();
        ASSERT_EQ(saved, other.engineHost().stateDocument());
    }
    ASSERT_FALSE(saved.empty());
    processor->setStateInformation(saved.data(), static_cast<int>(saved.size()));
    processor->prepareToPlay(44100.0, 512);
    EXPECT_EQ(processor->engineHost().getPresetSelectionIndex(), 5);
    EXPECT_EQ(processor->engineHost().getScaleIndex(), 4);

    processor->getStateInformation(block);
    EXPECT_EQ(block.toString().toStdString(), saved);
}
TEST_F(ProcessorTest, StateThatDoesNotParseChangesNothing)
{
    processor->prepareToPlay(44100.0, 512);
    processor->engineHost().setPresetSelectionIndex(3);
    juce::MemoryBlock block;
    processor->getStateInformation(block);
    const std::string before = block.toString().toStdString();
    ASSERT_FALSE(before.empty());

    const std::string truncated = before.substr(0, before.size() / 2);
    for (const std::string& bad : { std::string("not json"), std::string("{"), truncated, std::string("\0\0\0", 3) })
    {
        SCOPED_TRACE(bad);
        processor->setStateInformation(bad.data(), static_cast<int>(bad.size()));
        processor->getStateInformation(block);
        EXPECT_EQ(block.toString().toStdString(), before);
    }
    // A zero-length or null state is ignored too.
    processor->setStateInformation(nullptr, 0);
    processor->setStateInformation(before.data(), 0);
    processor->getStateInformation(block);
    EXPECT_EQ(block.toString().toStdString(), before);
}

TEST_F(ProcessorTest, TheOneProgramIsNamedAfterTheCurrentPreset)
{
    EXPECT_EQ(processor->getNumPrograms(), 1);
    EXPECT_EQ(processor->getProgramName(0), "Default");
    processor->prepareToPlay(44100.0, 512);
    EXPECT_EQ(processor->getProgramName(0), "Default");
    processor->engineHost().setPresetSelectionIndex(1);
    EXPECT_EQ(processor->getProgramName(0), "Natural Tune");
    EXPECT_EQ(processor->getProgramName(1), "");
}
} // namespace
