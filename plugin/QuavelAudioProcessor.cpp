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
        return std::make_unique<juce::AudioParameterBool>(
            id, info.name, info.defaultValue >= 0.5f,
            juce::AudioParameterBoolAttributes().withAutomatable(info.automatable));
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

    for (int i = 0; i < kHostParameterCount; ++i)
    {
        auto parameter = createHostParameter(kHostParameters[i]);
        hostParameters_[static_cast<size_t>(i)] = parameter.get();
        parameter->addListener(this);
        addParameter(parameter.release());
    }
    bypass_ = dynamic_cast<juce::AudioParameterBool*>(&hostParameter(HostParameter::bypass));
    // A preset load, a host state or a new engine: the parameters show the
    // engine's values on the thread that made the change.
    engineHost_->setReloadListener([this] {
        readBackParameters();
        reportLatency();
    });
}

QuavelAudioProcessor::~QuavelAudioProcessor()
{
    cancelPendingUpdate();
    engineHost_->setReloadListener({});
    for (juce::RangedAudioParameter* parameter : hostParameters_)
        parameter->removeListener(this);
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

namespace
{
// Set while the parameters are set to the engine's values: their listener
// stores the value without handing it back.
thread_local bool readingBack = false;
} // namespace

void QuavelAudioProcessor::readBackParameters()
{
    readingBack = true;
    bridge_.readBack(*engineHost_, [this](HostParameter p, float value) {
        juce::RangedAudioParameter& parameter = hostParameter(p);
        const float normalised = parameter.convertTo0to1(value);
        if (parameter.getValue() != normalised)
            parameter.setValueNotifyingHost(normalised);
    });
    readingBack = false;
}

void QuavelAudioProcessor::syncParameters()
{
    if (bridge_.handOver(*engineHost_))
        reportLatency();
}

void QuavelAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    EngineHost& host = *engineHost_;
    // Held notes are released and a note left sounding is ended at the next block.
    runner_.releaseNotes();
    if (host.getSampleRate() == sampleRate && host.getBlockSize() == samplesPerBlock)
        return;

    host.logLine(juce::String::formatted("SR: %f samplesPerBlock:%d", sampleRate, samplesPerBlock));
    // The engine takes blocks of any length: a new block size at the same
    // rate keeps it (and everything it runs) as it is. A new rate builds an
    // engine with the settings of the one before.
    if (!host.isReady() || host.getSampleRate() != sampleRate)
        host.init(static_cast<int>(sampleRate), samplesPerBlock);

    const bool active = isActiveRate(sampleRate);
    host.setActive(active);
    host.setPrepared(sampleRate, samplesPerBlock);
    // Values the host set before there was an engine reach the new one.
    syncParameters();

    reportLatency();
    // The bypass follows the latency of either mode (live mode's is the
    // smaller).
    const EngineConfig* config = host.config();
    runner_.prepare(sampleRate, reportedLatency_.load(std::memory_order_acquire),
                    config != nullptr ? std::max(engineLatencyFor(config, 0), engineLatencyFor(config, 1)) : 0);

    appServices_->analytics().sendAudioConfiguration(static_cast<int>(sampleRate), samplesPerBlock);
    messageBus_->post("redrawGui", nullptr);
}

void QuavelAudioProcessor::reportLatency()
{
    // Off the audio thread, once per change: setLatencySamples tells the host.
    std::lock_guard<std::mutex> guard(latencyLock_);
    EngineHost& host = *engineHost_;
    const int latency = host.isActive() && host.isReady() ? host.getLatency() : 0;
    if (latency == reportedLatency_.load(std::memory_order_acquire) && latency == getLatencySamples())
        return;
    reportedLatency_.store(latency, std::memory_order_release);
    setLatencySamples(latency);
    ++latencyReports_;
}

QuavelAudioProcessor::TransportMove QuavelAudioProcessor::syncTransport(int numSamples)
{
    TransportMove move;
    playHead_ = getPlayHead();
    if (playHead_ == nullptr)
        return move;
    position_ = playHead_->getPosition();
    if (!position_.hasValue())
        return move;
    // A start, a stop, or a block that does not follow on from the last.
    const bool playing = position_->getIsPlaying();
    move.started = playing && !wasPlaying_;
    move.stoppedOrJumped = !playing && wasPlaying_;
    if (const auto time = position_->getTimeInSamples())
    {
        move.jumped = playing && wasPlaying_ && *time != expectedSample_;
        move.stoppedOrJumped |= move.jumped;
        expectedSample_ = *time + numSamples;
    }
    wasPlaying_ = playing;
    if (!engineHost_->isReady())
        return move;
    const float ppq = static_cast<float>(position_->getPpqPosition().orFallback(0.0));
    const float bpm = static_cast<float>(position_->getBpm().orFallback(120.0));
    // A start restarts the engine's time base, so an export or a playback
    // from here is the same whatever ran before. A jump while playing (a
    // host's pre-roll before an export, a loop) restarts it only when nothing
    // audible is in flight: a restart drops up to a frame of output.
    engineHost_->syncTransport(ppq, bpm,
                               move.started ? EngineHost::Restart::always
                                            : (move.jumped ? EngineHost::Restart::ifQuiet : EngineHost::Restart::no));
    return move;
}

void QuavelAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    EngineHost& host = *engineHost_;
    const int numSamples = buffer.getNumSamples();
    if (!host.isActive())
    {
        // Untouched; a mono input comes out on both sides.
        if (getTotalNumInputChannels() == 1 && buffer.getNumChannels() > 1)
            buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);
        // No engine at this rate: nothing is sung.
        const int count = runner_.stopSinging(host, sung_.data());
        writeSungNotes(midi, numSamples, sung_.data(), count);
        return;
    }

    juce::ScopedNoDenormals noDenormals;

    const int inputs = getTotalNumInputChannels();
    const int outputs = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int channel = inputs; channel < outputs; ++channel)
        buffer.clear(channel, 0, numSamples);

    // A block without samples or channels still takes its MIDI and its
    // parameter values.
    const bool audio = buffer.getNumChannels() > 0 && numSamples > 0;
    const int n = audio ? numSamples : 0;

    // After a jump the sung note starts afresh: its note-off goes out with
    // this block, and a note still sung sounds again once it has held.
    const TransportMove move = syncTransport(numSamples);
    if (move.stoppedOrJumped)
        runner_.releaseNotes();

    // The parameter values that came with this block, from its first
    // sample: the bypass as it stands, and the values marked since.
    changes_[0] = BlockChange { 0, HostParameter::bypass, bypass_->get() ? 1.0f : 0.0f };
    const int changeCount = 1 + bridge_.takeMarked(changes_.data() + 1, kHostParameterCount - 1);

    BlockRunner::Block block;
    float* left = audio ? buffer.getWritePointer(0) : nullptr;
    block.inLeft = left;
    block.inRight = audio && inputs > 1 && buffer.getNumChannels() > 1 ? buffer.getReadPointer(1) : nullptr;
    block.outLeft = left;
    block.outRight = audio && buffer.getNumChannels() > 1 ? buffer.getWritePointer(1) : nullptr;
    block.changes = changes_.data();
    block.changeCount = changeCount;
    block.latency = reportedLatency_.load(std::memory_order_acquire);
    block.restartSung = move.started;

    // The MIDI input in parts the event list holds; a part after the first
    // starts at its first event's sample.
    int sungCount = 0;
    auto event = midi.cbegin();
    const auto end = midi.cend();
    int from = 0;
    bool lowLatency = false;
    do
    {
        int count = 0;
        for (; event != end && count < static_cast<int>(events_.size()); ++event, ++count)
        {
            const auto metadata = *event;
            BlockEvent& e = events_[static_cast<size_t>(count)];
            e.sample = std::max(0, metadata.samplePosition - from);
            e.size = std::min(metadata.numBytes, 3);
            std::copy_n(metadata.data, e.size, e.data);
        }
        // Where the events left over begin.
        const int to = event == end ? n : std::clamp((*event).samplePosition, from, n);
        BlockRunner::Block part = block;
        part.n = to - from;
        if (audio)
        {
            part.inLeft = block.inLeft + from;
            part.inRight = block.inRight != nullptr ? block.inRight + from : nullptr;
            part.outLeft = block.outLeft + from;
            part.outRight = block.outRight != nullptr ? block.outRight + from : nullptr;
        }
        part.events = events_.data();
        part.eventCount = count;
        if (from > 0)
        {
            part.changeCount = 0;
            part.restartSung = false;
        }
        std::array<SungNoteOut, BlockRunner::kMaxSungEvents> partSung;
        const BlockRunner::Result result = runner_.run(host, part, partSung.data());
        lowLatency |= result.lowLatencyChanged;
        for (int i = 0; i < result.sungCount && sungCount < static_cast<int>(sung_.size()); ++i)
        {
            SungNoteOut out = partSung[static_cast<size_t>(i)];
            out.time += from;
            sung_[static_cast<size_t>(sungCount++)] = out;
        }
        from = to;
    } while (event != end);
    writeSungNotes(midi, numSamples, sung_.data(), sungCount);
    // Low Latency set on this thread (a host's own path): the new latency
    // is told from the message thread.
    if (lowLatency)
        triggerAsyncUpdate();
}

void QuavelAudioProcessor::writeSungNotes(juce::MidiBuffer& midi, int numSamples, const SungNoteOut* sung,
                                          int count) noexcept
{
    // The input's events were taken as held notes: none go through. The
    // buffer keeps its storage when cleared; the framework's plug-in
    // wrappers size theirs ahead (2048 bytes and more), so ensureSize finds
    // room and the events below are added without allocating. A host
    // handing a smaller buffer has it grown once.
    midi.clear();
    midi.ensureSize(kMidiOutBytes);
    for (int i = 0; i < count; ++i)
    {
        const SungNoteOut& e = sung[i];
        // A note-on is known once it has held, after its place: it goes at
        // the block's start.
        const int sample = std::clamp(e.time, 0, std::max(0, numSamples - 1));
        if (e.velocity == 0)
            midi.addEvent(juce::MidiMessage::noteOff(kMidiOutChannel, e.note), sample);
        else
            midi.addEvent(juce::MidiMessage::noteOn(kMidiOutChannel, e.note, static_cast<juce::uint8>(e.velocity)),
                          sample);
    }
}

void QuavelAudioProcessor::parameterValueChanged(int index, float normalised)
{
    // Any thread, the audio thread included: the value is stored for the
    // next block.
    if (index < 0 || index >= kHostParameterCount)
        return;
    const juce::RangedAudioParameter& parameter = *hostParameters_[static_cast<size_t>(index)];
    const auto which = static_cast<HostParameter>(index);
    const float value = parameter.convertFrom0to1(normalised);
    if (readingBack)
    {
        bridge_.valueReloaded(which, value);
        return;
    }
    bridge_.valueChanged(which, value);
    // A control of the window or a host's own editor: queued at once, as the
    // window's other edits are (applied here while no audio runs).
    if (juce::MessageManager::existsAndIsCurrentThread())
        syncParameters();
}

juce::AudioProcessorEditor* QuavelAudioProcessor::createEditor()
{
    return new PluginEditor(*this);
}

void QuavelAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (!engineHost_->isReady())
        return;
    // Values set on another thread and not yet taken by a block are part of
    // the state.
    syncParameters();
    const std::string text = engineHost_->stateDocument(bypass_->get() ? 1 : 0);
    destData.replaceAll(text.data(), text.size());
}

void QuavelAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 0)
        return;
    // Applied (and the parameters set to it, by the reload listener) before
    // this returns: a host reading the parameters now sees the restored
    // values, and the next block sounds them.
    engineHost_->receiveHostState(static_cast<const char*>(data), static_cast<size_t>(sizeInBytes));
    // The bypass is the processor's: a state without it restores it off.
    // Set as the host's own value: the next block takes it.
    if (engineHost_->isReady())
    {
        const bool on = engineHost_->restoredBypass() == 1;
        if (bypass_->get() != on)
            *bypass_ = on;
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuavelAudioProcessor();
}
