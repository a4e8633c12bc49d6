// The object the host instantiates: translates the host's calls (prepare,
// process, state) into engine-host calls, feeds the host transport to the
// engine clock, and offers the host its parameters (see ParameterBridge.h).
// A block runs through the BlockRunner with the parameter values that came
// with it; values the engine takes from a preset or a state are set on the
// parameters by the thread that loaded them.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/AppServices.h"
#include "plugin/BlockRunner.h"
#include "plugin/EngineHost.h"
#include "plugin/MessageBus.h"
#include "plugin/ParameterBridge.h"

class QuavelAudioProcessor : public juce::AudioProcessor,
                             private juce::AudioProcessorParameter::Listener,
                             private juce::AsyncUpdater
{
public:
    static constexpr int kScratchSize = BlockRunner::kScratchSize;
    static constexpr int kBuildNumber = UpdateCheck::pluginBuildNumber;

    QuavelAudioProcessor();
    ~QuavelAudioProcessor() override;

    const juce::String getName() const override { return "Quavel"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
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
    // The held notes are released, and a note the MIDI output left sounding
    // gets its note-off, at the next block.
    void releaseResources() override { runner_.releaseNotes(); }
    // The host's reset: notes released, and the engine's time base restarted
    // at the next block (EngineHost::restartTimeBase).
    void reset() override
    {
        runner_.releaseNotes();
        engineHost_->restartTimeBase();
    }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    /** The host's bypass switch (VST3 kIsBypass): the processor's own, so the framework adds none. */
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass_; }

    /** One of the host parameters, in the order the host lists them. */
    juce::RangedAudioParameter& hostParameter(HostParameter p) const noexcept
    {
        return *hostParameters_[static_cast<size_t>(p)];
    }
    /** Hands parameter values not yet taken by a block to the engine now (off the audio thread). */
    void syncParameters();
    /** How often a changed latency was reported to the host since construction. */
    int latencyReportCount() const noexcept { return latencyReports_.load(std::memory_order_acquire); }

    EngineHost& engineHost() noexcept { return *engineHost_; }
    AppServices& appServices() noexcept { return *appServices_; }
    MessageBus& messageBus() noexcept { return *messageBus_; }

private:
    // Tells the host the engine's latency when it differs from the one told
    // (prepare, a Low Latency switch, a restored state). Never on the audio
    // thread.
    void reportLatency();
    // Low Latency reached the engine on the audio thread: the latency is
    // told from the message thread.
    void handleAsyncUpdate() override { reportLatency(); }
    // Sets the parameters to the engine's values (a preset, a state, a new
    // engine), without a gesture and without marking them for the engine.
    void readBackParameters();
    // How the transport moved since the last block.
    struct TransportMove
    {
        bool started = false;       // the sung note restarts
        bool stoppedOrJumped = false; // the held notes are released too
        bool jumped = false;        // playing on from another place
    };
    // Reads the host's position into the engine clock.
    TransportMove syncTransport(int numSamples);
    // Replaces the block's MIDI with the sung notes (channel 1).
    void writeSungNotes(juce::MidiBuffer& midi, int numSamples, const SungNoteOut* sung, int count) noexcept;
    void parameterValueChanged(int index, float normalised) override;
    void parameterGestureChanged(int, bool) override {}

    std::unique_ptr<EngineHost> engineHost_;
    std::unique_ptr<AppServices> appServices_;
    juce::AudioPlayHead* playHead_ = nullptr;
    juce::Optional<juce::AudioPlayHead::PositionInfo> position_;
    std::unique_ptr<MessageBus> messageBus_;
    // Owned by the base class; listed in HostParameter order.
    std::array<juce::RangedAudioParameter*, kHostParameterCount> hostParameters_ {};
    juce::AudioParameterBool* bypass_ = nullptr;
    ParameterBridge bridge_;
    BlockRunner runner_;
    // The latency last told to the host, which the bypass follows.
    std::atomic<int> reportedLatency_ { 0 };
    std::atomic<int> latencyReports_ { 0 };
    std::mutex latencyLock_;
    // Audio thread only: the block's MIDI input, parameter changes and
    // sung-note output; where the host's transport should be at the next
    // block and whether it was playing.
    std::array<BlockEvent, 256> events_ {};
    std::array<BlockChange, kHostParameterCount> changes_ {};
    std::array<SungNoteOut, BlockRunner::kMaxSungEvents> sung_ {};
    juce::int64 expectedSample_ = 0;
    bool wasPlaying_ = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuavelAudioProcessor)
};
