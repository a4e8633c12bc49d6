#include "plugin/EngineHost.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "plugin/DataFolder.h"
#include "plugin/QuavelLog.h"
#include "plugin/host/CommandApplier.h"

namespace
{
constexpr const char* kLogWelcome = "Yet Another Log File";
constexpr int kLogTrimBytes = 128 * 1024;

bool validScaleIndex(int index)
{
    return index >= 0 && index < kScaleCount;
}

// How long without a block counts as no audio running: several block periods
// (a host's callback jitters, a loaded machine delays it), at least 150 ms.
std::int64_t idleNanosFor(int sampleRate, int blockSize) noexcept
{
    constexpr std::int64_t kMinimum = 150000000;
    if (sampleRate <= 0 || blockSize <= 0)
        return kMinimum;
    const std::int64_t periods = 4 * static_cast<std::int64_t>(blockSize) * 1000000000 / sampleRate;
    return std::max(kMinimum, periods);
}
} // namespace

EngineHost::EngineHost() : EngineHost(quavelProcessLogFile())
{
}

EngineHost::EngineHost(const juce::File& logFile)
    : log_(logFile == juce::File() ? nullptr : std::make_unique<QuavelLog>(logFile, kLogWelcome, kLogTrimBytes)),
      session_(
          handOver_, view_, payloads_, [this] { return isReady() && engine_ != nullptr; },
          [this](const juce::String& line) { logLine(line); }),
      diagnostics_([this](const juce::String& line) { logLine(line); })
{
    diagnostics_.start();
}

EngineHost::~EngineHost()
{
    diagnostics_.stop();

    const EveryLock locks = lockEverything();
    diagnostics_.drainLocked();
    teardown();
    log_.reset();
}

void EngineHost::drainDiagnostics()
{
    diagnostics_.drain();
}

EngineHost::EveryLock EngineHost::lockEverything()
{
    // Braced members are initialised in order: the locks are taken in order.
    return EveryLock { std::unique_lock<std::mutex>(session_.lock()), std::unique_lock<std::mutex>(engineLock_),
                       std::unique_lock<std::mutex>(handOver_.lock()),
                       std::unique_lock<std::mutex>(diagnostics_.lock()) };
}

void EngineHost::teardown()
{
    ready_.store(false, std::memory_order_release);
    output_.release();
    diagnostics_.attachEngineLocked(nullptr);
    if (engine_ != nullptr)
        engineDestroy(engine_);
    engine_ = nullptr;
    config_.reset();
    engineBlockSize_ = 0;
    midi_.clear();
    view_.valuesLocked().present = false;
    handOver_.clearLocked();
}

void EngineHost::init(int sampleRate, int blockSize)
{
    {
        const EveryLock locks = lockEverything();
        initLocked(sampleRate, blockSize);
    }
    if (reloadListener_)
        reloadListener_();
}

void EngineHost::initLocked(int sampleRate, int blockSize)
{
    // What the old engine reported is written before it goes.
    diagnostics_.drainLocked();
    // The settings of the engine being replaced (with the changes still
    // queued for it) go to the new one: a new rate or block size loses no
    // preset, edit, key, scale, strength, mode or switch.
    std::unique_ptr<CarriedSettings> carried;
    if (engine_ != nullptr && ready_.load(std::memory_order_relaxed))
    {
        handOver_.applyLocked();
        carried = std::make_unique<CarriedSettings>();
        carried->settings = *engineGetSettingsConst(engine_);
        carried->key = engineGetKey(engine_);
        carried->scaleIndex = view_.valuesLocked().scaleIndex;
        carried->strength = strength_.target();
        carried->midiMode = engineGetMidiMode(engine_);
        carried->live = engineGetLiveMode(engine_);
        carried->tempo = engineGetTempo(engine_);
    }
    teardown();
    // A new engine without settings to carry starts from its initial
    // settings (or the pending state): a preset file loaded before no longer
    // names the sound.
    if (carried == nullptr)
        view_.forgetNameLocked();
    handOver_.resetActivity(idleNanosFor(sampleRate, blockSize));

    juce::Logger::outputDebugString("Initing engine with SR " + juce::String(sampleRate) +
                                    " samples per block: " + juce::String(blockSize));

    sampleRate_ = static_cast<double>(sampleRate);
    blockSize_ = blockSize;
    diagnostics_.resetLengthsLocked();

    // The engine refuses blocks of 0.1 s or more. Rather than run without an
    // engine (a dry, half-gain output), configure it for the longest block it
    // accepts and slice longer host blocks in process.
    int engineBlock = blockSize;
    const int maxAccepted = engineMaxAcceptedBlockSize(sampleRate);
    if (maxAccepted > 0 && engineBlock > maxAccepted)
        engineBlock = maxAccepted;

    auto config = std::make_unique<EngineConfig>();
    EngineConfigRequest request {};
    request.config = config.get();
    request.sampleRate = sampleRate;
    request.overlap = 2;
    request.maxBlockSize = engineBlock;
    if (engineBlock <= 0 || engineBuildConfig(&request) != 0)
        return;

    VoiceEngine* engine = engineCreate(config.get());
    if (engine == nullptr)
        return;

    config_ = std::move(config);
    engine_ = engine;
    engineAttachHopRecords(engine_, hopRecords_.get());
    engineBlockSize_ = engineBlock;
    diagnostics_.attachEngineLocked(engine_);
    output_.prepare(sampleRate_, engineBlock);
    strength_.prepare(engine_, sampleRate_);
    audioStarted_ = false;
    ready_.store(true, std::memory_order_release);

    if (carried != nullptr)
    {
        // As a restored session: the settings, then the key and scale the
        // old engine had selected, its strength, modes and switches.
        EngineSettings& settings = carried->settings;
        settings.correctionStrength = carried->strength;
        settings.midiMode = carried->midiMode;
        settings.lowLatency = carried->live;
        engineCommitSettings(engine_, &settings);
        if (carried->scaleIndex >= 0 && carried->scaleIndex < kScaleCount)
            engineSetScale(engine_, &kScaleTable[carried->scaleIndex]);
        if (carried->key >= 0 && carried->key < kKeyCount)
            engineSetKey(engine_, &kKeyTable[carried->key]);
        if (carried->tempo >= 1 && carried->tempo <= 1000)
            engineSetTempo(engine_, carried->tempo);
    }
    else
    {
        // A host state that arrived before any engine existed is applied at
        // the first init, with its strength and mastering switch.
        session_.applyPendingLocked(engine_);
    }
    applyDocumentChoices(engine_, output_, strength_, true);
    publish();
    view_.valuesLocked().present = true;
    settingsGeneration_.fetch_add(1, std::memory_order_acq_rel);
}

void EngineHost::setPrepared(double sampleRate, int blockSize) noexcept
{
    std::lock_guard<std::mutex> guard(engineLock_);
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;
    handOver_.setIdleNanos(idleNanosFor(static_cast<int>(sampleRate), blockSize));
}

int EngineHost::getLatency()
{
    // From the view, so that a queued mode change answers at once.
    std::lock_guard<std::mutex> handover(handOver_.lock());
    const PublishedView::Values& values = view_.valuesLocked();
    return values.present && config_ != nullptr ? engineLatencyFor(config_.get(), values.settings->lowLatency == 1)
                                                : 0;
}

void EngineHost::logLine(const juce::String& line)
{
    if (log_ != nullptr)
        log_->logMessage(line);
}

void EngineHost::restartEngine() noexcept
{
    // Engine lock held, on the audio thread.
    restartPending_.store(false, std::memory_order_relaxed);
    engineRestart(engine_);
    strength_.setNow(engine_, strength_.target());
}

bool EngineHost::process(float* mono, float* left, float* right, int n, bool wholeBlock, const HostCommand* changes,
                         int changeCount) noexcept
{
    // A block without samples still takes its changes and held notes.
    n = std::max(n, 0);

    handOver_.noteBlock();
    std::unique_lock<std::mutex> guard(engineLock_, std::try_to_lock);
    if (!guard.owns_lock())
    {
        // Another thread holds the engine (init, or a change applied while
        // no audio seemed to run): this block is silent, and counted.
        lostBlocks_.fetch_add(1, std::memory_order_relaxed);
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
        return changeCount <= 0;
    }

    if (wholeBlock && n > 0 && n != blockSize_)
        diagnostics_.noteLength(n, blockSize_);

    if (!ready_.load(std::memory_order_relaxed))
    {
        for (int i = 0; i < n; ++i)
        {
            const float half = 0.5f * mono[i];
            left[i] = half;
            right[i] = half;
        }
        return changeCount <= 0;
    }

    // Changes queued since the last block, then the block's own. A busy
    // hand-over (another thread queueing or reading the view) is taken over
    // by the next block instead.
    audioStarted_ = true;
    handOver_.takeOver(changes, changeCount);
    if (restartPending_.load(std::memory_order_acquire))
        restartEngine();
    // Held notes given since the last block reach the engine with it.
    midi_.deliver(engine_);

    const bool limit = engineGetSettingsConst(engine_)->limiterOn != 0;
    for (int start = 0, count = 0; start < n; start += count)
    {
        count = strength_.step(engine_, std::min(engineBlockSize_, n - start));
        float* l = left + start;
        float* r = right + start;
        engineProcess(engine_, mono + start, l, r, count);
        output_.process(l, r, count, limit);
    }

    noteOutputPeak(left, right, n);
    return true;
}

void EngineHost::noteOutputPeak(const float* left, const float* right, int n) noexcept
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
    // Raised, never lowered, here: the reader takes it back to 0.
    float held = outputPeak_.load(std::memory_order_relaxed);
    while (peak > held && !outputPeak_.compare_exchange_weak(held, peak, std::memory_order_relaxed))
    {
    }
}

int EngineHost::takeSungNotes(SungNoteEvent* out, int max, int blockLength) noexcept
{
    std::unique_lock<std::mutex> guard(engineLock_, std::try_to_lock);
    if (!guard.owns_lock() || engine_ == nullptr || !ready_.load(std::memory_order_relaxed))
        return 0;
    return MidiPort::takeSungNotes(engine_, out, max, blockLength);
}

void EngineHost::resetSungNotes() noexcept
{
    std::unique_lock<std::mutex> guard(engineLock_, std::try_to_lock);
    if (guard.owns_lock() && engine_ != nullptr)
        engineResetSungNotes(engine_);
}

void EngineHost::syncTransport(float ppq, float bpm, Restart restart) noexcept
{
    std::unique_lock<std::mutex> guard(engineLock_, std::try_to_lock);
    if (!guard.owns_lock() || engine_ == nullptr)
    {
        if (restart == Restart::always)
            restartTimeBase();
        return;
    }
    if (restart == Restart::always || (restart == Restart::ifQuiet && engineInFlightPeak(engine_) < kQuietLevel))
        restartEngine();

    const bool stopped = (ppq == lastPpq_);
    engineSetTransportStopped(engine_, stopped ? 1 : 0);
    if (!stopped)
    {
        engineSetPosition(engine_, ppq);
        // Only a tempo the engine accepts (1..1000 bpm once rounded) is
        // converted: a host reporting none, or a non-finite or huge one,
        // keeps the current tempo.
        if (bpm >= 0.5f && bpm < 1000.5f)
        {
            const int tempo = static_cast<int>(bpm + 0.5f);
            if (tempo != engineGetTempo(engine_))
            {
                engineSetTempo(engine_, tempo);
                handOver_.requestPublish();
            }
        }
    }
    lastPpq_ = ppq;
}

// ---- the hand-over's target ---------------------------------------------

bool EngineHost::acceptsChanges() const noexcept
{
    return view_.valuesLocked().present;
}

void EngineHost::apply(const HostCommand& command) noexcept
{
    applyHostCommand(command, CommandTargets { engine_, output_, strength_, payloads_, audioStarted_ });
    if (command.change == Change::commitPreset || command.change == Change::commitState)
        settingsReloaded_ = true;
}

void EngineHost::publish() noexcept
{
    view_.publishLocked(engine_, strength_.target());
    // The generation moves once the view shows the reloaded values.
    if (settingsReloaded_)
        settingsGeneration_.fetch_add(1, std::memory_order_acq_rel);
    settingsReloaded_ = false;
}

template <typename StorePayload>
void EngineHost::post(const HostCommand& command, StorePayload&& storePayload)
{
    handOver_.post(command, [&] {
        storePayload();
        writeHostCommandToView(command, payloads_, view_);
    });
}

void EngineHost::post(const HostCommand& command)
{
    post(command, [] {});
}

void EngineHost::queueChange(const HostCommand& change)
{
    post(change);
}

int EngineHost::queuedChangeCount()
{
    return handOver_.queuedCount();
}

// ---- presets and state ---------------------------------------------------

int EngineHost::loadPresetText(const std::string& text)
{
    const int result = session_.loadPresetText(text);
    if (result == kLoadOk && reloadListener_)
        reloadListener_();
    return result;
}

int EngineHost::loadPresetFile(const std::string& path)
{
    const int result = session_.loadPresetFile(path);
    if (result == kLoadOk && reloadListener_)
        reloadListener_();
    return result;
}

void EngineHost::receiveHostState(const char* data, size_t size)
{
    session_.receiveHostState(data, size);
    if (reloadListener_)
        reloadListener_();
}

void EngineHost::storePendingState(const std::string& text)
{
    session_.storePendingState(text);
}

std::string EngineHost::stateDocument(int bypass)
{
    return session_.stateDocument(bypass);
}

int EngineHost::restoredBypass()
{
    return view_.savedBypass();
}

std::string EngineHost::currentPresetName()
{
    return view_.currentPresetName();
}

// ---- settings accessors: getters read the view, setters post a change ----

void EngineHost::setMasteringOn(bool on)
{
    post(HostCommand { Change::masteringSwitch, on ? 1 : 0, 0, 0.0f });
}

bool EngineHost::getMasteringOn()
{
    return view_.masteringOn();
}

void EngineHost::setMidiMode(int mode)
{
    if (mode < 0 || mode > 2)
        return;
    post(HostCommand { Change::midiMode, mode, 0, 0.0f });
}

int EngineHost::getMidiMode()
{
    return view_.midiMode();
}

void EngineHost::setLowLatency(bool on)
{
    post(HostCommand { Change::lowLatency, on ? 1 : 0, 0, 0.0f });
}

bool EngineHost::getLowLatency()
{
    return view_.lowLatency() != 0;
}

void EngineHost::setHeldNotes(const int32_t* notes, const int32_t* velocities, int count) noexcept
{
    midi_.stage(notes, velocities, count);
}

std::bitset<128> EngineHost::heldNoteSet() const noexcept
{
    return midi_.heldNoteSet();
}

int EngineHost::getPresetSelectionIndex()
{
    return view_.presetSelectionIndex();
}

void EngineHost::setPresetSelectionIndex(int index)
{
    post(HostCommand { Change::presetSelection, index, 0, 0.0f });
}

int EngineHost::getTonic()
{
    return view_.tonic();
}

void EngineHost::setKey(int pitchClass)
{
    if (pitchClass < 0 || pitchClass >= kKeyCount)
        return;
    post(HostCommand { Change::key, pitchClass, 0, 0.0f });
}

float EngineHost::getCorrectionStrength()
{
    return view_.correctionStrength();
}

void EngineHost::setCorrectionStrength(float strength)
{
    post(HostCommand { Change::strength, 0, 0, strength });
}

void EngineHost::automateCorrectionStrength(float strength)
{
    if (!(strength >= 0.0f && strength <= 1.0f))
        return;
    post(HostCommand { Change::strengthTarget, 0, 0, strength });
}

bool EngineHost::getLimiterOn()
{
    return view_.limiterOn();
}

void EngineHost::setLimiterOn(bool on)
{
    post(HostCommand { Change::limiter, on ? 1 : 0, 0, 0.0f });
}

int EngineHost::getTempo()
{
    return view_.tempo();
}

void EngineHost::setTempo(int bpm)
{
    if (bpm < 1)
        return;
    post(HostCommand { Change::tempo, bpm, 0, 0.0f });
}

void EngineHost::setScale(int index)
{
    if (!validScaleIndex(index))
        return;
    post(HostCommand { Change::scale, index, 0, 0.0f });
}

int EngineHost::getScaleIndex()
{
    return view_.scaleIndex();
}

int EngineHost::getScaleLength()
{
    return view_.scaleLength();
}

int EngineHost::getVoiceCount()
{
    return view_.voiceCount();
}

void EngineHost::setVoiceCount(int count)
{
    if (count < 0 || count > kMaxVoices)
        return;
    post(HostCommand { Change::voiceCount, count, 0, 0.0f });
}

bool EngineHost::readVoiceSettings(int index, VoiceSettings& out)
{
    return view_.readVoice(index, out);
}

void EngineHost::setVoiceSettings(int index, const VoiceSettings& record)
{
    if (index < 0 || index >= kMaxVoices)
        return;
    VoiceSettings copy = record;
    // The copy slots after the spectral EQ and the pan pattern mirror their
    // neighbours, as the preset reader leaves them.
    copy.eq[kEqPoints] = copy.eq[0];
    copy.panData[kPanPoints] = copy.panData[kPanPoints - 1];
    post(HostCommand { Change::voiceRecord, index, 0, 0.0f }, [&] { payloads_.voices[index] = copy; });
}

bool EngineHost::readBusSettings(int bus, BusSettings& out)
{
    return view_.readBus(bus, out);
}

void EngineHost::setBusSettings(int bus, const BusSettings& record)
{
    if (bus != 0 && bus != 1)
        return;
    post(HostCommand { Change::busRecord, bus, 0, 0.0f }, [&] { payloads_.buses[bus] = record; });
}

bool EngineHost::readDelaySettings(DelaySettings& out)
{
    return view_.readDelay(out);
}

void EngineHost::setDelaySettings(const DelaySettings& record)
{
    post(HostCommand { Change::delayRecord, 0, 0, 0.0f }, [&] { payloads_.delay = record; });
}

bool EngineHost::readMasteringRecords(MasteringRecords& out)
{
    return view_.readMastering(out);
}

void EngineHost::setMasteringRecords(const MasteringRecords& records)
{
    post(HostCommand { Change::masteringRecord, 0, 0, 0.0f }, [&] { payloads_.mastering = records; });
}

void EngineHost::applyBusSettings()
{
    post(HostCommand { Change::applyBus, 0, 0, 0.0f });
}

void EngineHost::applyDelaySettings()
{
    post(HostCommand { Change::applyDelay, 0, 0, 0.0f });
}

void EngineHost::setHarmonySlot(int voice, int slot, float value)
{
    if (voice < 0 || voice >= kMaxVoices || slot < 0 || slot >= kHarmonySlots)
        return;
    post(HostCommand { Change::harmonySlot, voice, slot, value });
}
