#include "plugin/EngineHost.h"

#include "engine/core/Harmony.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>

#include "audiokit/dsp/AudioKitDsp.h"
#include "audiokit/fx/Limiter.h"
#include "mastering/MasteringChain.h"
#include "mastering/MasteringPresetTable.h"
#include "plugin/BuiltinPresets.h"
#include "plugin/DataFolder.h"
#include "presets/PresetLoading.h"
#include "presets/StateDocument.h"

namespace
{
constexpr const char* kLogWelcome = "Yet Another Log File";
constexpr int kLogTrimBytes = 128 * 1024;

bool validScaleIndex(int index)
{
    return index >= 0 && index < kScaleCount;
}

std::int64_t nowNanos() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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

// A queued delay or mastering record into a settings record: the same fields
// go to the published view and to the engine's live settings.
void copyDelayRecord(const EngineHost::DelaySettings& from, EngineSettings& to) noexcept
{
    to.delayTimeLeft = from.delayTimeLeft;
    to.delayTimeRight = from.delayTimeRight;
    to.delayFBLeft = from.delayFBLeft;
    to.delayFBRight = from.delayFBRight;
    to.crossoverFB = from.crossoverFB;
}

void copyMasteringRecords(const EngineHost::MasteringRecords& from, EngineSettings& to) noexcept
{
    to.compression = from.compression;
    to.eq = from.eq;
    to.reverb = from.reverb;
}
} // namespace

EngineHost::EngineHost() : EngineHost(quavelLogFile(quavelDataFolder()))
{
}

EngineHost::EngineHost(const juce::File& logFile)
    : log_(std::make_unique<juce::FileLogger>(logFile, kLogWelcome, kLogTrimBytes)),
      scratch_(std::make_unique<EngineSettings>()),
      commitPayload_(std::make_unique<EngineSettings>()),
      viewSettings_(std::make_unique<EngineSettings>())
{
    diagnosticsThread_ = std::thread([this] { diagnosticsLoop(); });
}

EngineHost::~EngineHost()
{
    {
        std::lock_guard<std::mutex> wake(diagnosticsWakeLock_);
        diagnosticsStop_ = true;
    }
    diagnosticsWake_.notify_all();
    diagnosticsThread_.join();

    std::lock_guard<std::mutex> load(loadLock_);
    std::lock_guard<std::mutex> guard(engineLock_);
    std::lock_guard<std::mutex> handover(handoverLock_);
    std::lock_guard<std::mutex> diagnostics(diagnosticsLock_);
    writeDiagnosticsLocked();
    teardown();
    log_.reset();
}

void EngineHost::diagnosticsLoop()
{
    std::unique_lock<std::mutex> wake(diagnosticsWakeLock_);
    while (!diagnosticsStop_)
    {
        diagnosticsWake_.wait_for(wake, std::chrono::milliseconds(100));
        if (diagnosticsStop_)
            break;
        wake.unlock();
        drainDiagnostics();
        wake.lock();
    }
}

void EngineHost::drainDiagnostics()
{
    std::lock_guard<std::mutex> diagnostics(diagnosticsLock_);
    writeDiagnosticsLocked();
}

void EngineHost::writeDiagnosticsLocked()
{
    // Each text ends in a newline: standard output takes it as it is, the
    // log as one entry without it.
    const auto write = [](void* context, const char* text, size_t length) {
        std::fwrite(text, 1, length, stdout);
        std::fflush(stdout);
        auto* host = static_cast<EngineHost*>(context);
        const size_t body = length > 0 && text[length - 1] == '\n' ? length - 1 : length;
        host->logLine(juce::String::fromUTF8(text, static_cast<int>(body)));
    };
    const int count = reportedLengthCount_.load(std::memory_order_acquire);
    for (; printedLengthCount_ < count; ++printedLengthCount_)
    {
        const std::string line =
            "Conflict in array length! buffer size: " +
            std::to_string(reportedBlockSizes_[printedLengthCount_].load(std::memory_order_relaxed)) +
            " len: " + std::to_string(reportedLengths_[printedLengthCount_].load(std::memory_order_relaxed)) + "\n";
        write(this, line.data(), line.size());
    }
    if (engine_ != nullptr)
        engineDrainDiagnostics(engine_, write, this);
}

void EngineHost::teardown()
{
    ready_.store(false, std::memory_order_release);
    workBuffer_.clear();
    workBuffer_.shrink_to_fit();
    chain_.reset();
    if (engine_ != nullptr)
        engineDestroy(engine_);
    engine_ = nullptr;
    limiter_.reset();
    config_.reset();
    engineBlockSize_ = 0;
    viewPresent_ = false;
    queued_ = 0;
    publishWanted_ = false;
}

void EngineHost::init(int sampleRate, int blockSize)
{
    std::lock_guard<std::mutex> load(loadLock_);
    std::lock_guard<std::mutex> guard(engineLock_);
    std::lock_guard<std::mutex> handover(handoverLock_);
    std::lock_guard<std::mutex> diagnostics(diagnosticsLock_);

    // What the old engine reported is written before it goes.
    writeDiagnosticsLocked();
    teardown();
    // The engine starts from its initial settings (or the pending state): a
    // preset file loaded before no longer names the sound.
    fileNamedPreset_.clear();
    selectionNamesPreset_ = false;
    lastBlockNanos_.store(0, std::memory_order_relaxed);
    audioThread_.store(std::thread::id(), std::memory_order_relaxed);
    idleNanos_.store(idleNanosFor(sampleRate, blockSize), std::memory_order_relaxed);

    juce::Logger::outputDebugString("Initing engine with SR " + juce::String(sampleRate) +
                                    " samples per block: " + juce::String(blockSize));

    sampleRate_ = static_cast<double>(sampleRate);
    blockSize_ = blockSize;
    reportedLengthCount_.store(0, std::memory_order_relaxed);
    printedLengthCount_ = 0;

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
    engineBlockSize_ = engineBlock;
    chain_ = std::make_unique<MasteringChain>(sampleRate_);
    workBuffer_.assign(static_cast<size_t>(2 * engineBlock), 0.0f);
    limiter_ = std::make_unique<audiokit::Limiter>(sampleRate_);
    limiter_->setEnabled(true);
    applyMasteringLocked();
    ready_.store(true, std::memory_order_release);

    // A host state that arrived before any engine existed is applied at every
    // init; its mastering sections reach the settings but not the chain.
    if (pendingStatePresent_ && pendingState_.size() > 10)
    {
        *scratch_ = *engineGetSettingsConst(engine_);
        if (presetReadText(pendingState_.data(), pendingState_.size(), scratch_.get()) == 0)
        {
            engineCommitSettings(engine_, scratch_.get());
            selectionNamesPreset_ = true;
        }
        selectSuggestedScaleLocked();
    }
    publishLocked();
    viewPresent_ = true;
}


void EngineHost::setPrepared(double sampleRate, int blockSize) noexcept
{
    std::lock_guard<std::mutex> guard(engineLock_);
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;
    idleNanos_.store(idleNanosFor(static_cast<int>(sampleRate), blockSize), std::memory_order_relaxed);
}

int EngineHost::getLatency()
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    return viewPresent_ ? engineGetLatency(engine_) : 0;
}

void EngineHost::logLine(const juce::String& line)
{
    if (log_ != nullptr)
        log_->logMessage(line);
}

void EngineHost::reportLengthConflict(int n) noexcept
{
    // Only noted here: the draining thread writes the line.
    const int count = reportedLengthCount_.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        if (reportedLengths_[i].load(std::memory_order_relaxed) == n)
            return;
    if (count == kReportedLengthSlots)
        return;
    reportedLengths_[count].store(n, std::memory_order_relaxed);
    reportedBlockSizes_[count].store(blockSize_, std::memory_order_relaxed);
    reportedLengthCount_.store(count + 1, std::memory_order_release);
}

void EngineHost::process(float* mono, float* left, float* right, int n) noexcept
{
    if (n <= 0)
        return;

    lastBlockNanos_.store(nowNanos(), std::memory_order_relaxed);
    audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    std::unique_lock<std::mutex> guard(engineLock_, std::try_to_lock);
    if (!guard.owns_lock())
    {
        // Another thread holds the engine (init, or a change applied while
        // no audio seemed to run): this block is silent, and counted.
        lostBlocks_.fetch_add(1, std::memory_order_relaxed);
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
        return;
    }

    if (n != blockSize_)
        reportLengthConflict(n);

    if (!ready_.load(std::memory_order_relaxed))
    {
        for (int i = 0; i < n; ++i)
        {
            const float half = 0.5f * mono[i];
            left[i] = half;
            right[i] = half;
        }
        return;
    }

    // Changes queued since the last block. A busy hand-over (another thread
    // queueing or reading the view) is taken over by the next block instead.
    {
        std::unique_lock<std::mutex> handover(handoverLock_, std::try_to_lock);
        if (handover.owns_lock())
        {
            if (queued_ > 0 || publishWanted_)
                drainLocked();
        }
        else
            deferredHandOvers_.fetch_add(1, std::memory_order_relaxed);
    }

    const bool limit = engineGetSettingsConst(engine_)->limiterOn != 0;
    float* work = workBuffer_.data();
    for (int start = 0; start < n; start += engineBlockSize_)
    {
        const int count = std::min(engineBlockSize_, n - start);
        float* l = left + start;
        float* r = right + start;
        engineProcess(engine_, mono + start, l, r, count);
        // Mastering bypassed and the limiter leaving this block as it is:
        // no need to interleave it for them.
        if (chain_->isBypassed() &&
            (!limit || (limiter_->leavesUntouched(l, count) && limiter_->leavesUntouched(r, count))))
            continue;
        akInterleave(l, r, work, count);
        chain_->process(work, count);
        if (limit)
            limiter_->process(work, count);
        akDeInterleave(work, l, r, count);
    }
}

void EngineHost::syncTransport(float ppq, float bpm) noexcept
{
    std::unique_lock<std::mutex> guard(engineLock_, std::try_to_lock);
    if (!guard.owns_lock() || engine_ == nullptr)
        return;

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
                publishWanted_ = true;
            }
        }
    }
    lastPpq_ = ppq;
}

// ---- the hand-over -----------------------------------------------------

bool EngineHost::audioIdle() const noexcept
{
    if (audioThread_.load(std::memory_order_relaxed) == std::this_thread::get_id())
        return true;
    const std::int64_t last = lastBlockNanos_.load(std::memory_order_relaxed);
    return last == 0 || nowNanos() - last > idleNanos_.load(std::memory_order_relaxed);
}

void EngineHost::post(const Command& command, const std::function<void()>& storePayload)
{
    // A repeated change of one kind replaces the queued one (a knob turned
    // fast queues one value per block, not one per move).
    const auto replaces = [](const Command& queued, const Command& next) {
        const auto mastering = [](Change c) { return c == Change::applyMastering || c == Change::bypassMastering; };
        if (mastering(queued.change) && mastering(next.change))
            return true;
        if (queued.change != next.change)
            return false;
        const bool record = next.change == Change::voiceRecord || next.change == Change::busRecord;
        if (record)
            return queued.i0 == next.i0;
        return next.change != Change::harmonySlot && next.change != Change::commitPreset
            && next.change != Change::commitState;
    };
    for (;;)
    {
        {
            std::lock_guard<std::mutex> handover(handoverLock_);
            if (!viewPresent_)
                return;
            bool queuedIt = true;
            if (command.change == Change::publish && queued_ > 0)
                ; // applying what is queued publishes the view anyway
            else if (queued_ > 0 && replaces(queue_[queued_ - 1], command))
                queue_[queued_ - 1] = command;
            else if (queued_ < kQueueCapacity)
                queue_[queued_++] = command;
            else
                queuedIt = false;
            if (queuedIt)
            {
                if (storePayload)
                    storePayload();
                writeToViewLocked(command);
                break;
            }
        }
        // A full queue: the audio thread has not taken the last 64 changes.
        waitForHandOver();
    }
    if (audioIdle())
        applyHere();
}

void EngineHost::postCommit(const EngineSettings& settings, Change change)
{
    for (;;)
    {
        // Only one commit is ever queued: commits are made under loadLock_,
        // and each waits below until it has been applied.
        waitForHandOver();
        std::lock_guard<std::mutex> handover(handoverLock_);
        if (!viewPresent_)
            return;
        if (queued_ < kQueueCapacity)
        {
            *commitPayload_ = settings;
            queue_[queued_++] = Command { change, 0, 0, 0.0f };
            break;
        }
    }
    if (audioIdle())
        applyHere();
    waitForHandOver();
}

void EngineHost::writeToViewLocked(const Command& command) noexcept
{
    switch (command.change)
    {
    case Change::key:
        viewKey_ = command.i0;
        break;
    case Change::scale:
        viewScaleIndex_ = command.i0;
        viewScaleLength_ = kScaleTable[command.i0].length;
        // The voice maps follow the scale as the engine's will.
        rescaleVoiceMaps(viewSettings_.get(), viewScaleLength_);
        break;
    case Change::strength:
        viewStrength_ = command.f;
        break;
    case Change::limiter:
        viewSettings_->limiterOn = command.i0;
        break;
    case Change::presetSelection:
        viewSettings_->presetSelectionIndex = command.i0;
        // The selection names the preset from now on.
        fileNamedPreset_.clear();
        selectionNamesPreset_ = true;
        break;
    case Change::tempo:
        viewSettings_->tempo = command.i0;
        if (command.i0 <= 1000)
            viewTempo_ = command.i0;
        break;
    case Change::voiceCount:
        viewSettings_->numVoices = command.i0;
        break;
    case Change::harmonySlot:
        setVoiceMapEntry(&viewSettings_->voices[command.i0], command.i1, command.f, viewSettings_->presetScaleLength,
                         viewScaleLength_);
        break;
    case Change::voiceRecord:
        viewSettings_->voices[command.i0] = voicePayload_[command.i0];
        break;
    case Change::busRecord:
        (command.i0 == 0 ? viewSettings_->group1 : viewSettings_->group2) = busPayload_[command.i0];
        break;
    case Change::delayRecord:
        copyDelayRecord(delayPayload_, *viewSettings_);
        break;
    case Change::masteringRecord:
        copyMasteringRecords(masteringPayload_, *viewSettings_);
        break;
    default:
        // The rest shows in the view once applied.
        break;
    }
}

void EngineHost::applyLocked(const Command& command) noexcept
{
    EngineSettings* settings = engineGetSettings(engine_);
    switch (command.change)
    {
    case Change::key:
        engineSetKey(engine_, &kKeyTable[command.i0]);
        break;
    case Change::scale:
        engineSetScale(engine_, &kScaleTable[command.i0]);
        break;
    case Change::strength:
        engineSetGlobalStrength(engine_, command.f);
        break;
    case Change::limiter:
        settings->limiterOn = command.i0;
        break;
    case Change::presetSelection:
        settings->presetSelectionIndex = command.i0;
        break;
    case Change::tempo:
        settings->tempo = command.i0;
        engineSetTempo(engine_, command.i0);
        break;
    case Change::voiceCount:
        settings->numVoices = command.i0;
        break;
    case Change::harmonySlot:
    {
        const ScaleDefinition* scale = engineGetScale(engine_);
        const int scaleLength = scale != nullptr && scale->length > 0 ? scale->length : defaultScaleLength_;
        // One rounding rule for harmony edits, shared with the engine.
        setVoiceMapEntry(&settings->voices[command.i0], command.i1, command.f, settings->presetScaleLength,
                         scaleLength);
        break;
    }
    case Change::applyMastering:
        applyMasteringLocked();
        break;
    case Change::bypassMastering:
        chain_->applyCompression(kMasteringPresetTable.compression[0]);
        chain_->applyEqualiser(kMasteringPresetTable.eq[0]);
        chain_->applyReverb(kMasteringPresetTable.reverb[0]);
        break;
    case Change::applyBus:
        engineApplyBusSettings(engine_);
        break;
    case Change::applyDelay:
        engineApplyDelaySettings(engine_);
        break;
    case Change::voiceRecord:
    {
        // The record's settings replace the live ones; the audio thread's
        // running state (modulator phases and outputs, vibrato time, glottal
        // source) carries on.
        VoiceSettings& live = settings->voices[command.i0];
        const VoiceSettings running = live;
        live = voicePayload_[command.i0];
        live.vibratoTime = running.vibratoTime;
        live.panPhase = running.panPhase;
        live.panOffset = running.panOffset;
        live.eqIncrement = running.eqIncrement;
        live.eqOffset = running.eqOffset;
        live.eqPhase = running.eqPhase;
        std::copy(std::begin(running.glottal.sourceWork), std::end(running.glottal.sourceWork),
                  std::begin(live.glottal.sourceWork));
        std::copy(std::begin(running.glottal.sourceWork2), std::end(running.glottal.sourceWork2),
                  std::begin(live.glottal.sourceWork2));
        break;
    }
    case Change::busRecord:
        (command.i0 == 0 ? settings->group1 : settings->group2) = busPayload_[command.i0];
        engineApplyBusSettings(engine_);
        // The bus's send reaches the delay.
        engineApplyDelaySettings(engine_);
        break;
    case Change::delayRecord:
        copyDelayRecord(delayPayload_, *settings);
        engineApplyDelaySettings(engine_);
        break;
    case Change::masteringRecord:
        copyMasteringRecords(masteringPayload_, *settings);
        applyMasteringLocked();
        break;
    case Change::commitPreset:
        engineCommitSettings(engine_, commitPayload_.get());
        selectSuggestedScaleLocked();
        applyMasteringLocked();
        break;
    case Change::commitState:
        engineCommitSettings(engine_, commitPayload_.get());
        break;
    case Change::publish:
        break;
    }
}

void EngineHost::publishLocked() noexcept
{
    *viewSettings_ = *engineGetSettingsConst(engine_);
    viewKey_ = engineGetKey(engine_);
    const ScaleDefinition* scale = engineGetScale(engine_);
    viewScaleIndex_ = scale != nullptr ? scale->index : 0;
    viewScaleLength_ = scale != nullptr ? scale->length : defaultScaleLength_;
    viewStrength_ = engineGetGlobalStrength(engine_);
    viewTempo_ = engineGetTempo(engine_);
}

void EngineHost::drainLocked() noexcept
{
    for (int i = 0; i < queued_; ++i)
        applyLocked(queue_[i]);
    queued_ = 0;
    publishWanted_ = false;
    publishLocked();
}

bool EngineHost::applyHere()
{
    std::unique_lock<std::mutex> guard(engineLock_, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    std::lock_guard<std::mutex> handover(handoverLock_);
    if (engine_ != nullptr)
        drainLocked();
    queued_ = 0;
    return true;
}

void EngineHost::waitForHandOver()
{
    for (;;)
    {
        {
            std::lock_guard<std::mutex> handover(handoverLock_);
            if (queued_ == 0)
                return;
        }
        if (audioIdle() && applyHere())
            continue;
        // The audio thread takes the queue at its next block.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// ---- mastering and presets ----------------------------------------------

void EngineHost::applyMasteringLocked()
{
    if (engine_ == nullptr || chain_ == nullptr)
        return;
    const EngineSettings* settings = engineGetSettingsConst(engine_);
    chain_->applyCompression(settings->compression);
    chain_->applyEqualiser(settings->eq);
    chain_->applyReverb(settings->reverb);
}

void EngineHost::applyMastering()
{
    post(Command { Change::applyMastering, 0, 0, 0.0f });
}

void EngineHost::bypassMastering()
{
    post(Command { Change::bypassMastering, 0, 0, 0.0f });
}

void EngineHost::selectSuggestedScaleLocked()
{
    const int index = engineGetSettingsConst(engine_)->suggestedScaleIdx;
    if (validScaleIndex(index))
        engineSetScale(engine_, &kScaleTable[index]);
}

int EngineHost::readAndCommitLocked(const std::function<int(EngineSettings*)>& read, Change change)
{
    // Once the queue is applied the view equals the engine: the document is
    // read over a copy of it, without holding anything the audio thread uses.
    waitForHandOver();
    {
        std::lock_guard<std::mutex> handover(handoverLock_);
        *scratch_ = *viewSettings_;
    }
    const int result = read(scratch_.get());
    if (result != 0)
    {
        logLine(juce::String::fromUTF8(presetLastError()));
        return result;
    }
    postCommit(*scratch_, change);
    return 0;
}

int EngineHost::loadPresetText(const std::string& text)
{
    std::lock_guard<std::mutex> load(loadLock_);
    if (!isReady() || engine_ == nullptr)
        return kLoadNoEngine;

    const auto readText = [&](EngineSettings* scratch) {
        return presetReadText(text.data(), text.size(), scratch);
    };
    if (readAndCommitLocked(readText, Change::commitPreset) != 0)
    {
        logLine("Failed to read preset.");
        return kLoadFailed;
    }
    std::lock_guard<std::mutex> handover(handoverLock_);
    fileNamedPreset_.clear();
    selectionNamesPreset_ = true;
    return kLoadOk;
}

int EngineHost::loadPresetFile(const std::string& path)
{
    std::lock_guard<std::mutex> load(loadLock_);
    if (!isReady() || engine_ == nullptr)
        return kLoadNoEngine;

    // The preset reader reads the file (on this thread) and prints its lines. A
    // folder would open and read as nothing: it is refused here like a
    // missing file.
    struct stat info {};
    int result = -1;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        std::fputs("stat check failed\n", stdout);
        std::fflush(stdout);
    }
    else
        result = readAndCommitLocked(
            [&](EngineSettings* scratch) { return presetReadFile(path.c_str(), scratch); },
            Change::commitPreset);

    if (result != 0)
    {
        logLine("Failed to read preset " + juce::String::fromUTF8(path.c_str()) + "\n");
        return kLoadFailed;
    }

    // A factory file is named as the factory menu names it; any other file
    // by its name.
    const std::string stem =
        juce::File(juce::String::fromUTF8(path.c_str())).getFileNameWithoutExtension().toStdString();
    const FactoryPresetEntry* factory = factoryPresetByName(stem);
    const std::string name = factory != nullptr ? std::string(factory->displayName) : stem;
    std::lock_guard<std::mutex> handover(handoverLock_);
    fileNamedPreset_ = name;
    return kLoadOk;
}

void EngineHost::receiveHostState(const char* data, size_t size)
{
    std::lock_guard<std::mutex> load(loadLock_);
    if (!isReady() || engine_ == nullptr)
    {
        pendingState_.assign(data != nullptr ? data : "", data != nullptr ? size : 0);
        pendingStatePresent_ = true;
        return;
    }
    if (data == nullptr || size == 0)
        return;
    const auto readState = [&](EngineSettings* scratch) { return presetReadText(data, size, scratch); };
    if (readAndCommitLocked(readState, Change::commitState) == 0)
    {
        std::lock_guard<std::mutex> handover(handoverLock_);
        fileNamedPreset_.clear();
        selectionNamesPreset_ = true;
    }
}

void EngineHost::storePendingState(const std::string& text)
{
    std::lock_guard<std::mutex> load(loadLock_);
    pendingState_ = text;
    pendingStatePresent_ = true;
}

std::string EngineHost::stateDocument()
{
    std::lock_guard<std::mutex> load(loadLock_);
    if (!isReady() || engine_ == nullptr)
        return {};
    // A fresh view: what the audio thread changed itself (the host's tempo)
    // is read by the thread that owns the engine.
    post(Command { Change::publish, 0, 0, 0.0f });
    waitForHandOver();
    int key = 0;
    int scaleIndex = 0;
    int scaleLength = defaultScaleLength_;
    {
        std::lock_guard<std::mutex> handover(handoverLock_);
        if (!viewPresent_)
            return {};
        *scratch_ = *viewSettings_;
        key = viewKey_;
        scaleIndex = viewScaleIndex_;
        scaleLength = viewScaleLength_;
    }
    return stateDocumentWrite(*scratch_, key, scaleIndex, scaleLength);
}

int EngineHost::queuedChangeCount()
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    return queued_;
}

std::string EngineHost::currentPresetName()
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    if (!fileNamedPreset_.empty())
        return fileNamedPreset_;
    // The simple page's selection index counts its items from 0.
    if (viewPresent_ && selectionNamesPreset_)
        if (const BuiltinPreset* preset = builtinPresetByItem(viewSettings_->presetSelectionIndex + 1))
            return preset->displayName;
    return "Default";
}

// ---- settings accessors -------------------------------------------------

int EngineHost::getPresetSelectionIndex()
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    return viewPresent_ ? viewSettings_->presetSelectionIndex : 0;
}

void EngineHost::setPresetSelectionIndex(int index)
{
    post(Command { Change::presetSelection, index, 0, 0.0f });
}

int EngineHost::getTonic()
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    return viewPresent_ ? viewKey_ : 0;
}

void EngineHost::setKey(int pitchClass)
{
    if (pitchClass < 0 || pitchClass >= kKeyCount)
        return;
    post(Command { Change::key, pitchClass, 0, 0.0f });
}

float EngineHost::getCorrectionStrength()
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    return viewPresent_ ? viewStrength_ : 0.0f;
}

void EngineHost::setCorrectionStrength(float strength)
{
    post(Command { Change::strength, 0, 0, strength });
}

bool EngineHost::getLimiterOn()
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    return viewPresent_ && viewSettings_->limiterOn != 0;
}

void EngineHost::setLimiterOn(bool on)
{
    post(Command { Change::limiter, on ? 1 : 0, 0, 0.0f });
}

int EngineHost::getTempo()
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    return viewPresent_ ? viewTempo_ : 0;
}

void EngineHost::setTempo(int bpm)
{
    if (bpm < 1)
        return;
    post(Command { Change::tempo, bpm, 0, 0.0f });
}

void EngineHost::setScale(int index)
{
    if (!validScaleIndex(index))
        return;
    post(Command { Change::scale, index, 0, 0.0f });
}

int EngineHost::getScaleIndex()
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    return viewPresent_ ? viewScaleIndex_ : 0;
}

int EngineHost::getScaleLength()
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    return viewPresent_ ? viewScaleLength_ : defaultScaleLength_;
}

int EngineHost::getVoiceCount()
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    return viewPresent_ ? viewSettings_->numVoices : defaultVoiceCount_;
}

void EngineHost::setVoiceCount(int count)
{
    if (count < 0 || count > kMaxVoices)
        return;
    post(Command { Change::voiceCount, count, 0, 0.0f });
}

bool EngineHost::readVoiceSettings(int index, VoiceSettings& out)
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    if (!viewPresent_ || index < 0 || index >= kMaxVoices)
        return false;
    out = viewSettings_->voices[index];
    return true;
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
    post(Command { Change::voiceRecord, index, 0, 0.0f }, [&] { voicePayload_[index] = copy; });
}

bool EngineHost::readBusSettings(int bus, BusSettings& out)
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    if (!viewPresent_ || (bus != 0 && bus != 1))
        return false;
    out = bus == 0 ? viewSettings_->group1 : viewSettings_->group2;
    return true;
}

void EngineHost::setBusSettings(int bus, const BusSettings& record)
{
    if (bus != 0 && bus != 1)
        return;
    post(Command { Change::busRecord, bus, 0, 0.0f }, [&] { busPayload_[bus] = record; });
}

bool EngineHost::readDelaySettings(DelaySettings& out)
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    if (!viewPresent_)
        return false;
    const EngineSettings& s = *viewSettings_;
    out = DelaySettings { s.delayTimeLeft, s.delayTimeRight, s.delayFBLeft, s.delayFBRight, s.crossoverFB };
    return true;
}

void EngineHost::setDelaySettings(const DelaySettings& record)
{
    post(Command { Change::delayRecord, 0, 0, 0.0f }, [&] { delayPayload_ = record; });
}

bool EngineHost::readMasteringRecords(MasteringRecords& out)
{
    std::lock_guard<std::mutex> handover(handoverLock_);
    if (!viewPresent_)
        return false;
    out = MasteringRecords { viewSettings_->compression, viewSettings_->eq, viewSettings_->reverb };
    return true;
}

void EngineHost::setMasteringRecords(const MasteringRecords& records)
{
    masteringEdited_.store(true, std::memory_order_relaxed);
    post(Command { Change::masteringRecord, 0, 0, 0.0f }, [&] { masteringPayload_ = records; });
}

void EngineHost::applyBusSettings()
{
    post(Command { Change::applyBus, 0, 0, 0.0f });
}

void EngineHost::applyDelaySettings()
{
    post(Command { Change::applyDelay, 0, 0, 0.0f });
}

void EngineHost::setHarmonySlot(int voice, int slot, float value)
{
    if (voice < 0 || voice >= kMaxVoices || slot < 0 || slot >= kHarmonySlots)
        return;
    post(Command { Change::harmonySlot, voice, slot, value });
}
