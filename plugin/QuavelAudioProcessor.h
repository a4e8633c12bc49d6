// The object the host instantiates: translates the host's calls (prepare,
// process, state) into engine-host calls and feeds the host transport to the
// engine clock.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/AppServices.h"
#include "plugin/EngineHost.h"
#include "plugin/MessageBus.h"

class QuavelAudioProcessor : public juce::AudioProcessor
{
public:
    static constexpr int kScratchSize = 4096;
    static constexpr int kBuildNumber = UpdateCheck::pluginBuildNumber;

    QuavelAudioProcessor();
    ~QuavelAudioProcessor() override;

    const juce::String getName() const override { return "Quavel"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 1.0; }

    // A new window each time the host asks; the host owns and deletes it.
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    // The one program carries the current preset's name ("Default" before
    // any preset), which hosts and validators show in their program lists.
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    EngineHost& engineHost() noexcept { return *engineHost_; }
    AppServices& appServices() noexcept { return *appServices_; }
    MessageBus& messageBus() noexcept { return *messageBus_; }

private:
    void syncTransport();

    std::unique_ptr<EngineHost> engineHost_;
    std::unique_ptr<AppServices> appServices_;
    std::vector<float> monoScratch_;
    // Receives the right channel when a host hands a one-channel buffer.
    std::vector<float> spareOutput_;
    juce::AudioPlayHead* playHead_ = nullptr;
    juce::Optional<juce::AudioPlayHead::PositionInfo> position_;
    std::unique_ptr<MessageBus> messageBus_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuavelAudioProcessor)
};
