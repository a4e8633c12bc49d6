#include "plugin/EngineHost.h"

#include "engine/core/Harmony.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

#include "audiokit/dsp/AudioKitDsp.h"
#include "audiokit/fx/Limiter.h"
#include "mastering/MasteringChain.h"
#include "mastering/MasteringPresetTable.h"
#include "plugin/DataFolder.h"
#include "presets/StateDocument.h"

namespace
{
constexpr const char* kLogWelcome = "Yet Another Log File";
constexpr int kLogTrimBytes = 128 * 1024;

bool validScaleIndex(int index)
{
    return index >= 0 && index < kScaleCount;
}
} // namespace

EngineHost::EngineHost() : EngineHost(quavelLogFile(quavelDataFolder()))
{
}

EngineHost::EngineHost(const juce::File& logFile)
    : log_(std::make_unique<juce::FileLogger>(logFile, kLogWelcome, kLogTrimBytes))
{
}

EngineHost::~EngineHost()
{
    std::lock_guard<std::mutex> load(loadLock_);
    std::lock_guard<std::mutex> guard(engineLock_);
    teardown();
    log_.reset();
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
    scratch_.reset();
    engineBlockSize_ = 0;
}

void EngineHost::init(int sampleRate, int blockSize)
{
    std::lock_guard<std::mutex> load(loadLock_);
    std::lock_guard<std::mutex> guard(engineLock_);

    teardown();

    juce::Logger::outputDebugString("Initing engine with SR " + juce::String(sampleRate) +
                                    " samples per block: " + juce::String(blockSize));

    sampleRate_ = static_cast<double>(sampleRate);
    blockSize_ = blockSize;
    selectedVoice_ = 0;
    selectedBus_ = 0;
    reportedLengthCount_ = 0;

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
    scratch_ = std::make_unique<EngineSettings>();
    applyMasteringLocked();
    ready_.store(true, std::memory_order_release);

    // A host state that arrived before any engine existed is applied at every
    // init; its mastering sections reach the settings but not the chain.
    if (pendingStatePresent_ && pendingState_.size() > 10)
    {
        *scratch_ = *engineGetSettingsConst(engine_);
        if (engineReadPresetText(engine_, pendingState_.data(), pendingState_.size(), scratch_.get()) == 0)
            engineCommitSettings(engine_, scratch_.get());
        selectSuggestedScaleLocked();
    }
}

void EngineHost::setPrepared(double sampleRate, int blockSize) noexcept
{
    std::lock_guard<std::mutex> guard(engineLock_);
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;
}

int EngineHost::getLatency()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    return engine_ != nullptr ? engineGetLatency(engine_) : 0;
}

void EngineHost::logLine(const juce::String& line)
{
    if (log_ != nullptr)
        log_->logMessage(line);
}

void EngineHost::reportLengthConflict(int n) noexcept
{
    for (int i = 0; i < reportedLengthCount_; ++i)
        if (reportedLengths_[i] == n)
            return;
    if (reportedLengthCount_ == kReportedLengthSlots)
        return;
    reportedLengths_[reportedLengthCount_++] = n;
    // Builds a text once per distinct length; later blocks of this length
    // stay allocation-free.
    juce::Logger::outputDebugString("Conflict in array length! buffer size: " + juce::String(blockSize_) +
                                    " len: " + juce::String(n));
}

void EngineHost::process(float* mono, float* left, float* right, int n) noexcept
{
    if (n <= 0)
        return;

    std::unique_lock<std::mutex> guard(engineLock_, std::try_to_lock);
    if (!guard.owns_lock())
    {
        // The engine is being changed: this block is silent.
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

    const bool limit = engineGetSettingsConst(engine_)->limiterOn != 0;
    float* work = workBuffer_.data();
    for (int start = 0; start < n; start += engineBlockSize_)
    {
        const int count = std::min(engineBlockSize_, n - start);
        float* l = left + start;
        float* r = right + start;
        engineProcess(engine_, mono + start, l, r, count);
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
                engineSetTempo(engine_, tempo);
        }
    }
    lastPpq_ = ppq;
}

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
    std::lock_guard<std::mutex> guard(engineLock_);
    applyMasteringLocked();
}

void EngineHost::bypassMastering()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    if (engine_ == nullptr || chain_ == nullptr)
        return;
    chain_->applyCompression(kMasteringPresetTable.compression[0]);
    chain_->applyEqualiser(kMasteringPresetTable.eq[0]);
    chain_->applyReverb(kMasteringPresetTable.reverb[0]);
}

void EngineHost::selectSuggestedScaleLocked()
{
    const int index = engineGetSettingsConst(engine_)->suggestedScaleIdx;
    if (validScaleIndex(index))
        engineSetScale(engine_, &kScaleTable[index]);
}

int EngineHost::readAndCommitLocked(const std::function<int(EngineSettings*)>& read)
{
    {
        std::lock_guard<std::mutex> guard(engineLock_);
        *scratch_ = *engineGetSettingsConst(engine_);
    }
    // Reading happens without the engine lock so the audio thread keeps
    // running; only the commit below holds it.
    const int result = read(scratch_.get());
    if (result != 0)
    {
        logLine(juce::String::fromUTF8(engineGetLastPresetError(engine_)));
        return result;
    }
    std::lock_guard<std::mutex> guard(engineLock_);
    engineCommitSettings(engine_, scratch_.get());
    return 0;
}

int EngineHost::loadPresetText(const std::string& text)
{
    std::lock_guard<std::mutex> load(loadLock_);
    if (!isReady() || engine_ == nullptr)
        return kLoadNoEngine;

    const auto readText = [&](EngineSettings* scratch) {
        return engineReadPresetText(engine_, text.data(), text.size(), scratch);
    };
    if (readAndCommitLocked(readText) != 0)
    {
        logLine("Failed to read preset.");
        return kLoadFailed;
    }
    std::lock_guard<std::mutex> guard(engineLock_);
    selectSuggestedScaleLocked();
    applyMasteringLocked();
    return kLoadOk;
}

int EngineHost::loadPresetFile(const std::string& path)
{
    std::lock_guard<std::mutex> load(loadLock_);
    if (!isReady() || engine_ == nullptr)
        return kLoadNoEngine;

    // The engine reads the file (off the engine lock) and prints its lines. A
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
            [&](EngineSettings* scratch) { return engineReadPresetFile(engine_, path.c_str(), scratch); });

    if (result != 0)
    {
        logLine("Failed to read preset " + juce::String::fromUTF8(path.c_str()) + "\n");
        return kLoadFailed;
    }

    std::lock_guard<std::mutex> guard(engineLock_);
    selectSuggestedScaleLocked();
    applyMasteringLocked();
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
    if (data != nullptr && size > 0)
        readAndCommitLocked([&](EngineSettings* scratch) { return engineReadPresetText(engine_, data, size, scratch); });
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
    int key = 0;
    int scaleIndex = 0;
    int scaleLength = defaultScaleLength_;
    {
        std::lock_guard<std::mutex> guard(engineLock_);
        *scratch_ = *engineGetSettingsConst(engine_);
        key = engineGetKey(engine_);
        if (const ScaleDefinition* scale = engineGetScale(engine_))
        {
            scaleIndex = scale->index;
            scaleLength = scale->length;
        }
    }
    return stateDocumentWrite(*scratch_, key, scaleIndex, scaleLength);
}

// ---- settings accessors -------------------------------------------------

int EngineHost::getPresetSelectionIndex()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    return engine_ != nullptr ? engineGetSettingsConst(engine_)->presetSelectionIndex : 0;
}

void EngineHost::setPresetSelectionIndex(int index)
{
    std::lock_guard<std::mutex> guard(engineLock_);
    if (engine_ != nullptr)
        engineGetSettings(engine_)->presetSelectionIndex = index;
}

int EngineHost::getTonic()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    return engine_ != nullptr ? engineGetKey(engine_) : 0;
}

void EngineHost::setKey(int pitchClass)
{
    if (pitchClass < 0 || pitchClass >= kKeyCount)
        return;
    std::lock_guard<std::mutex> guard(engineLock_);
    if (engine_ != nullptr)
        engineSetKey(engine_, &kKeyTable[pitchClass]);
}

float EngineHost::getCorrectionStrength()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    return engine_ != nullptr ? engineGetGlobalStrength(engine_) : 0.0f;
}

void EngineHost::setCorrectionStrength(float strength)
{
    std::lock_guard<std::mutex> guard(engineLock_);
    if (engine_ != nullptr)
        engineSetGlobalStrength(engine_, strength);
}

bool EngineHost::getLimiterOn()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    return engine_ != nullptr && engineGetSettingsConst(engine_)->limiterOn != 0;
}

void EngineHost::setLimiterOn(bool on)
{
    std::lock_guard<std::mutex> guard(engineLock_);
    if (engine_ != nullptr)
        engineGetSettings(engine_)->limiterOn = on ? 1 : 0;
}

int EngineHost::getTempo()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    return engine_ != nullptr ? engineGetTempo(engine_) : 0;
}

void EngineHost::setTempo(int bpm)
{
    if (bpm < 1)
        return;
    std::lock_guard<std::mutex> guard(engineLock_);
    if (engine_ == nullptr)
        return;
    engineGetSettings(engine_)->tempo = bpm;
    engineSetTempo(engine_, bpm);
}

void EngineHost::setScale(int index)
{
    if (!validScaleIndex(index))
        return;
    std::lock_guard<std::mutex> guard(engineLock_);
    if (engine_ != nullptr)
        engineSetScale(engine_, &kScaleTable[index]);
}

int EngineHost::getScaleIndex()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    const ScaleDefinition* scale = engine_ != nullptr ? engineGetScale(engine_) : nullptr;
    return scale != nullptr ? scale->index : 0;
}

int EngineHost::getScaleLength()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    const ScaleDefinition* scale = engine_ != nullptr ? engineGetScale(engine_) : nullptr;
    return scale != nullptr ? scale->length : defaultScaleLength_;
}

int EngineHost::getVoiceCount()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    return engine_ != nullptr ? engineGetSettingsConst(engine_)->numVoices : defaultVoiceCount_;
}

void EngineHost::setVoiceCount(int count)
{
    if (count < 0 || count > kMaxVoices)
        return;
    std::lock_guard<std::mutex> guard(engineLock_);
    if (engine_ != nullptr)
        engineGetSettings(engine_)->numVoices = count;
}

VoiceSettings* EngineHost::getVoiceSettings(int index)
{
    std::lock_guard<std::mutex> guard(engineLock_);
    if (engine_ == nullptr || index < 0 || index >= kMaxVoices)
        return nullptr;
    return &engineGetSettings(engine_)->voices[index];
}

VoiceSettings* EngineHost::getSelectedVoiceSettings()
{
    return getVoiceSettings(selectedVoice_);
}

void EngineHost::selectVoice(int index)
{
    if (index >= 0 && index < kMaxVoices)
        selectedVoice_ = index;
}

BusSettings* EngineHost::getSelectedBusSettings()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    if (engine_ == nullptr)
        return nullptr;
    EngineSettings* settings = engineGetSettings(engine_);
    return selectedBus_ == 0 ? &settings->group1 : &settings->group2;
}

void EngineHost::selectBus(int index)
{
    if (index == 0 || index == 1)
        selectedBus_ = index;
}

void EngineHost::applyBusSettings()
{
    std::lock_guard<std::mutex> guard(engineLock_);
    if (engine_ != nullptr)
        engineApplyBusSettings(engine_);
}

void EngineHost::setHarmonySlot(int voice, int slot, float value)
{
    if (voice < 0 || voice >= kMaxVoices || slot < 0 || slot >= kHarmonySlots)
        return;
    std::lock_guard<std::mutex> guard(engineLock_);
    if (engine_ == nullptr)
        return;
    EngineSettings* settings = engineGetSettings(engine_);
    const ScaleDefinition* scale = engineGetScale(engine_);
    const int scaleLength = scale != nullptr && scale->length > 0 ? scale->length : defaultScaleLength_;
    // One rounding rule for harmony edits, shared with the engine.
    setVoiceMapEntry(&settings->voices[voice], slot, value, settings->presetScaleLength, scaleLength);
}
