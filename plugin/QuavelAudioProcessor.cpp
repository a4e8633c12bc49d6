#include "plugin/QuavelAudioProcessor.h"

#include <algorithm>
#include <limits>

#include "editor/PluginEditor.h"

namespace
{
// Parameter ids carry version 1; ids and versions never change.
std::unique_ptr<juce::RangedAudioParameter> createHostParameter(const HostParameterInfo& info)
{
    const juce::ParameterID id { info.id, 1 };
    if (info.choices != nullptr)
    {
        juce::StringArray names;
        for (int i = 0; i < info.choiceCount; ++i)
            names.add(info.choices[i]);
        return std::make_unique<juce::AudioParameterChoice>(id, info.name, names,
                                                            static_cast<int>(info.defaultValue));
    }
    if (info.isSwitch)
        return std::make_unique<juce::AudioParameterBool>(id, info.name, info.defaultValue >= 0.5f);
    // Shown with two decimals ("0.90"), on the window's knob and in a host.
    return std::make_unique<juce::AudioParameterFloat>(
        id, info.name, juce::NormalisableRange<float>(0.0f, 1.0f), info.defaultValue,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction(
            [](float value, int) { return juce::String(value, 2); }));
}

// The sung notes go out on channel 1, at most a few a block: 9 bytes each
// in a MIDI buffer, which holds 2048 bytes at least.
constexpr int kMidiOutChannel = 1;
constexpr size_t kMidiOutBytes = 2048;

// The input bus a host sees before it asks for a layout. The engine sings
// from one channel. As a VST3 the default is mono: Ardour 7 gives a plug-in
// with a MIDI input the bus width it first read but connects only the
// track's channels to it, and on a mono track it then sets a mono layout
// while still handing over two channel buffers; the framework's wrapper
// rejects that mismatch and passes silence. With a mono default the two
// agree on mono and stereo tracks alike. LV2 ports are fixed in the bundle,
// where stereo stays, so stored sessions keep their connections.
juce::AudioChannelSet defaultInputLayout()
{
    return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_VST3
               ? juce::AudioChannelSet::mono()
               : juce::AudioChannelSet::stereo();
}
} // namespace

QuavelAudioProcessor::QuavelAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", defaultInputLayout(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true))
{
    messageBus_ = std::make_unique<MessageBus>();
    engineHost_ = std::make_unique<EngineHost>();
    appServices_ = std::make_unique<AppServices>(engineHost_->log(), messageBus_.get());
    appServices_->analytics().sendBuildNumber(kBuildNumber);
    monoScratch_.assign(kScratchSize, 0.0f);
    spareOutput_.assign(kScratchSize, 0.0f);

    for (int i = 0; i < kHostParameterCount; ++i)
    {
        auto parameter = createHostParameter(kHostParameters[i]);
        hostParameters_[static_cast<size_t>(i)] = parameter.get();
        parameter->addListener(this);
        addParameter(parameter.release());
    }
    bypass_ = dynamic_cast<juce::AudioParameterBool*>(&hostParameter(HostParameter::bypass));
    // Values the engine took from a preset or a state reach the parameters
    // without a gesture, so a host records no automation for them.
    bridge_ = std::make_unique<ParameterBridge>(
        *engineHost_,
        [this](HostParameter p, float value) {
            juce::RangedAudioParameter& parameter = hostParameter(p);
            parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
        },
        true, [this] { reportLatency(); });
}

QuavelAudioProcessor::~QuavelAudioProcessor()
{
    for (juce::RangedAudioParameter* parameter : hostParameters_)
        parameter->removeListener(this);
    bridge_.reset();
    monoScratch_ = {};
    spareOutput_ = {};
    messageBus_->clear();
    appServices_.reset();
    messageBus_.reset();
    engineHost_.reset();
}

bool QuavelAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const int in = layouts.getMainInputChannels();
    const int out = layouts.getMainOutputChannels();
    if (in == 0 && out == 0)
        return true;
    return out == 2 && (in == 1 || in == 2);
}

const juce::String QuavelAudioProcessor::getProgramName(int index)
{
    if (index != 0)
        return {};
    return juce::String::fromUTF8(engineHost_->currentPresetName().c_str());
}

void QuavelAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    EngineHost& host = *engineHost_;
    // A note left sounding is ended at the next block.
    endSungNote_.store(true, std::memory_order_relaxed);
    if (host.getSampleRate() == sampleRate && host.getBlockSize() == samplesPerBlock)
        return;

    host.logLine(juce::String::formatted("SR: %f samplesPerBlock:%d", sampleRate, samplesPerBlock));
    host.init(static_cast<int>(sampleRate), samplesPerBlock);

    const bool active = isActiveRate(sampleRate);
    host.setActive(active);

    reportLatency();
    // The bypass follows the latency of either mode (live mode's is the
    // smaller).
    const EngineConfig* config = host.config();
    bypassPath_.prepare(sampleRate, reportedLatency_.load(std::memory_order_acquire), kScratchSize,
                        config != nullptr ? engineLatencyFor(config, 0) : 0);

    appServices_->analytics().sendAudioConfiguration(static_cast<int>(sampleRate), samplesPerBlock);
    host.setPrepared(sampleRate, samplesPerBlock);
    messageBus_->post("redrawGui", nullptr);
}

void QuavelAudioProcessor::reportLatency()
{
    // Off the audio thread (prepare, the bridge's thread), once per change:
    // setLatencySamples tells the host.
    std::lock_guard<std::mutex> guard(latencyLock_);
    EngineHost& host = *engineHost_;
    const int latency = host.isActive() && host.isReady() ? host.getLatency() : 0;
    if (latency == reportedLatency_.load(std::memory_order_acquire) && latency == getLatencySamples())
        return;
    reportedLatency_.store(latency, std::memory_order_release);
    setLatencySamples(latency);
    ++latencyReports_;
}

bool QuavelAudioProcessor::syncTransport(int numSamples)
{
    playHead_ = getPlayHead();
    if (playHead_ == nullptr)
        return false;
    position_ = playHead_->getPosition();
    if (!position_.hasValue())
        return false;
    // A start, a stop, or a block that does not follow on from the last.
    const bool playing = position_->getIsPlaying();
    bool moved = playing != wasPlaying_;
    if (const auto time = position_->getTimeInSamples())
    {
        moved |= playing && *time != expectedSample_;
        expectedSample_ = *time + numSamples;
    }
    wasPlaying_ = playing;
    if (!engineHost_->isReady())
        return moved;
    const float ppq = static_cast<float>(position_->getPpqPosition().orFallback(0.0));
    const float bpm = static_cast<float>(position_->getBpm().orFallback(120.0));
    engineHost_->syncTransport(ppq, bpm);
    return moved;
}

void QuavelAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    EngineHost& host = *engineHost_;
    if (!host.isActive())
    {
        // Untouched; a mono input comes out on both sides.
        if (getTotalNumInputChannels() == 1 && buffer.getNumChannels() > 1)
            buffer.copyFrom(1, 0, buffer, 0, 0, buffer.getNumSamples());
        // No engine at this rate: nothing is sung.
        writeSungNotes(midi, buffer.getNumSamples(), true, true);
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int inputs = getTotalNumInputChannels();
    const int outputs = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int channel = inputs; channel < outputs; ++channel)
        buffer.clear(channel, 0, numSamples);

    if (buffer.getNumChannels() == 0 || numSamples <= 0)
    {
        midi.clear();
        return;
    }

    // After a jump the sung note starts afresh: its note-off goes out with
    // this block, and a note still sung sounds again once it has held.
    const bool restart = syncTransport(numSamples) | endSungNote_.exchange(false, std::memory_order_relaxed);
    if (restart)
        host.resetSungNotes();

    const bool bypassed = bypass_->get();
    // The bypass keeps the delay the host was told of.
    bypassPath_.setLatency(reportedLatency_.load(std::memory_order_acquire));
    const bool stereoInput = inputs > 1 && buffer.getNumChannels() > 1;
    float* left = buffer.getWritePointer(0);
    // Longer blocks than the scratch holds are processed in slices, and a
    // slice ends where a MIDI event lies, so the held notes change at the
    // event's sample (the engine is the same whatever the slicing).
    auto event = midi.cbegin();
    const auto events = midi.cend();
    // Parts of a block cut at its events are not blocks of an unexpected length.
    bool cutByEvents = false;
    for (const auto metadata : midi)
        cutByEvents |= metadata.samplePosition > 0 && metadata.samplePosition < numSamples;
    const auto takeEventsUpTo = [&](int position) noexcept {
        bool changed = false;
        for (; event != events && (*event).samplePosition <= position; ++event)
            changed |= heldNotes_.apply((*event).data, (*event).numBytes);
        if (changed)
            host.setHeldNotes(heldNotes_.notes(), heldNotes_.velocities(), heldNotes_.count());
    };
    for (int start = 0, count = 0; start < numSamples; start += count)
    {
        takeEventsUpTo(start);
        count = std::min(kScratchSize, numSamples - start);
        if (event != events)
            count = std::min(count, (*event).samplePosition - start);
        float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer(1) + start : spareOutput_.data();
        // The dry input is kept for the bypass before the engine writes over it.
        bypassPath_.pushDry(left + start, stereoInput ? right : left + start, count);
        std::copy(left + start, left + start + count, monoScratch_.data());
        host.process(monoScratch_.data(), left + start, right, count, !cutByEvents);
        bypassPath_.mix(left + start, right, count, bypassed);
    }
    // Events a host places past the block's end count for the next one.
    takeEventsUpTo(std::numeric_limits<int>::max());
    writeSungNotes(midi, numSamples, bypassed, restart);
}

void QuavelAudioProcessor::writeSungNotes(juce::MidiBuffer& midi, int numSamples, bool bypassed,
                                          bool restart) noexcept
{
    // The input's events were taken as held notes: none go through. The
    // buffer keeps its storage when cleared; the framework's plug-in
    // wrappers size theirs ahead (2048 bytes and more), so ensureSize finds
    // room and the events below are added without allocating. A host
    // handing a smaller buffer has it grown once.
    midi.clear();
    midi.ensureSize(kMidiOutBytes);
    const auto endNote = [&](int sample) noexcept {
        if (sungNote_ < 0)
            return;
        midi.addEvent(juce::MidiMessage::noteOff(kMidiOutChannel, sungNote_), sample);
        sungNote_ = -1;
    };
    if (bypassed)
    {
        // Nothing is sent while bypassed, and the singing resumes afresh.
        engineHost_->resetSungNotes();
        endNote(0);
    }
    else
    {
        if (restart)
            endNote(0);
        const int taken = engineHost_->takeSungNotes(sungEvents_.data(), static_cast<int>(sungEvents_.size()),
                                                     numSamples);
        for (int i = 0; i < taken; ++i)
        {
            const SungNoteEvent& e = sungEvents_[static_cast<size_t>(i)];
            // A note-on is known once it has held, after its place: it goes
            // at the block's start.
            const int sample = std::clamp(static_cast<int>(e.time), 0, std::max(0, numSamples - 1));
            if (e.velocity == 0)
            {
                // The off of a note sent on; after a restart there is none.
                if (e.note == sungNote_)
                    endNote(sample);
                continue;
            }
            endNote(sample);
            midi.addEvent(juce::MidiMessage::noteOn(kMidiOutChannel, e.note, static_cast<juce::uint8>(e.velocity)),
                          sample);
            sungNote_ = e.note;
        }
    }
}

void QuavelAudioProcessor::parameterValueChanged(int index, float normalised)
{
    // Any thread, the audio thread included: the bridge only stores it.
    if (index < 0 || index >= kBridgedParameterCount)
        return;
    const juce::RangedAudioParameter& parameter = *hostParameters_[static_cast<size_t>(index)];
    bridge_->valueChanged(static_cast<HostParameter>(index), parameter.convertFrom0to1(normalised));
    // A control of the window or a host's own editor: hand the value over
    // at once, as the window's other edits are.
    if (juce::MessageManager::existsAndIsCurrentThread())
        bridge_->sync();
}

juce::AudioProcessorEditor* QuavelAudioProcessor::createEditor()
{
    return new PluginEditor(*this);
}

void QuavelAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (!engineHost_->isReady())
        return;
    const std::string text = engineHost_->stateDocument();
    destData.replaceAll(text.data(), text.size());
}

void QuavelAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 0)
        return;
    engineHost_->receiveHostState(static_cast<const char*>(data), static_cast<size_t>(sizeInBytes));
    // The parameters show the restored values before the host reads them.
    bridge_->sync();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuavelAudioProcessor();
}
