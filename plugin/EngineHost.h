// The engine host: turns the host's sample rate and block size into an engine
// configuration, owns the voice engine, the mastering chain, the limiter and
// the log, and runs one host block (mono in, stereo out).
//
// Threads: while audio runs, only the audio thread touches the engine. A
// change from another thread is prepared on that thread (parsed, validated,
// copied) and queued in the hand-over; process takes the queue over at the start of
// its next block, with a try-lock it never waits on (a queue it cannot take
// now is taken a block later), and applies it allocation-free. After applying
// it publishes a copy of the engine's settings, key, scale, strength and
// tempo: the view that the getters and the state document read. A change
// queued while no block has started for a while is applied at once by the
// thread that made it. Preset loads, host state and the state document wait
// until their change has been applied. init and destruction run with
// processing stopped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <juce_core/juce_core.h>

#include "engine/Engine.h"

class MasteringChain;
namespace audiokit
{
class Limiter;
}

// The sample rates the plug-in processes at; at any other rate the audio
// passes through untouched.
constexpr int kMinActiveRate = 22050;
constexpr int kMaxActiveRate = 96000;
inline bool isActiveRate(double sampleRate) noexcept
{
    return sampleRate >= kMinActiveRate && sampleRate <= kMaxActiveRate;
}

class EngineHost
{
public:
    // Preset loader results.
    static constexpr int kLoadOk = 0;
    static constexpr int kLoadFailed = 2;
    static constexpr int kLoadNoEngine = 4;

    // Opens the log in the plug-in's data folder.
    EngineHost();
    // Opens the log at logFile (tests point it elsewhere).
    explicit EngineHost(const juce::File& logFile);
    ~EngineHost();

    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // Tears down any previous engine and builds a new one for this rate and
    // block size. Call with processing stopped.
    void init(int sampleRate, int blockSize);

    // One host block of n samples on the audio thread. mono is overwritten by
    // the engine with its DC-blocked copy. Blocks longer than the engine was
    // configured for are processed in slices. Never blocks or allocates.
    void process(float* mono, float* left, float* right, int n) noexcept;

    // Feeds the host transport to the engine clock (audio thread, try-lock):
    // stopped when ppq equals the previous block's, else position and the
    // tempo rounded to whole beats per minute, sent only when it changed.
    void syncTransport(float ppq, float bpm) noexcept;

    // Push the settings' mastering records (apply) or the bypass presets
    // (bypass) to the chain at the next block; the records stay as they are.
    void applyMastering();
    void bypassMastering();

    // Read a preset document here, then wait until a block has applied it
    // (with its suggested scale and mastering). kLoadOk, kLoadFailed (logged,
    // nothing changed) or kLoadNoEngine.
    int loadPresetText(const std::string& text);
    int loadPresetFile(const std::string& path);

    // The host's saved state arriving: read into the engine as a preset
    // document (no scale selection, no mastering push) when an engine exists;
    // otherwise kept as the pending state for the next init. Text that does
    // not parse changes nothing.
    void receiveHostState(const char* data, size_t size);
    void storePendingState(const std::string& text);

    // State document of the current settings; empty without an engine.
    // Waits until every queued change has been applied.
    std::string stateDocument();

    // Display name of the current preset: a file's factory name or file name,
    // else the built-in preset of the preset selection index, else "Default".
    std::string currentPresetName();

    // Blocks that came out silent because another thread held the engine
    // (a change applied outside the audio thread just as processing resumed,
    // or a caller holding engineLock()).
    std::uint64_t lostBlockCount() const noexcept { return lostBlocks_.load(std::memory_order_relaxed); }
    // Changes queued and not yet applied.
    int queuedChangeCount();
    // Blocks that found the hand-over busy and left the queue for the next.
    std::uint64_t deferredHandOverCount() const noexcept { return deferredHandOvers_.load(std::memory_order_relaxed); }

    bool isReady() const noexcept { return ready_.load(std::memory_order_acquire); }
    bool isActive() const noexcept { return active_.load(std::memory_order_acquire); }
    void setActive(bool active) noexcept { active_.store(active, std::memory_order_release); }
    double getSampleRate() const noexcept { return sampleRate_; }
    int getBlockSize() const noexcept { return blockSize_; }
    void setPrepared(double sampleRate, int blockSize) noexcept;
    // Block length the engine was configured for (0 without an engine).
    int getEngineBlockSize() const noexcept { return engineBlockSize_; }
    // The configuration the engine was built for (null without an engine).
    const EngineConfig* config() const noexcept { return config_.get(); }
    int getLatency();

    // One line to the log file.
    void logLine(const juce::String& line);
    // Writes the diagnostics waiting now (the engine's reports, block-length
    // conflicts) to standard output and the log. A thread of the host's does
    // this every 100 ms, and init and destruction do it before the engine
    // goes; the audio thread never writes them itself.
    void drainDiagnostics();
    juce::FileLogger& log() noexcept { return *log_; }

    // Settings accessors for the editor. Getters read the view (with changes
    // still queued already in it); setters queue their change. Values that
    // need an engine answer the defaults without one.
    int getPresetSelectionIndex();
    void setPresetSelectionIndex(int index);
    int getTonic();
    void setKey(int pitchClass);
    float getCorrectionStrength();
    void setCorrectionStrength(float strength);
    bool getLimiterOn();
    void setLimiterOn(bool on);
    int getTempo();
    void setTempo(int bpm);
    void setScale(int index);
    int getScaleIndex();
    int getScaleLength();
    int getVoiceCount();
    void setVoiceCount(int count);
    // The editor's records. read* copies a record out of the view (queued
    // edits included); false, nothing copied, without an engine or for an
    // index outside the records. set* queues a whole record: the next block
    // copies it in and re-derives what depends on it (a voice keeps its
    // running modulator and vibrato state; a bus re-applies the buses and the
    // delay; the delay re-applies the delay; mastering re-applies the chain).
    // The live records are never handed out.
    bool readVoiceSettings(int index, VoiceSettings& out);
    void setVoiceSettings(int index, const VoiceSettings& record);
    bool readBusSettings(int bus, BusSettings& out);
    void setBusSettings(int bus, const BusSettings& record);
    struct DelaySettings
    {
        float delayTimeLeft;
        float delayTimeRight;
        float delayFBLeft;
        float delayFBRight;
        float crossoverFB;
    };
    bool readDelaySettings(DelaySettings& out);
    void setDelaySettings(const DelaySettings& record);
    struct MasteringRecords
    {
        CompressionSettings compression;
        EqSettings eq;
        ReverbSettings reverb;
    };
    bool readMasteringRecords(MasteringRecords& out);
    // Queues the records and makes the chain follow them from now on (see
    // masteringFollowsRecords).
    void setMasteringRecords(const MasteringRecords& records);
    // True once the user edited a mastering record, or while a window shows
    // the mastering records: the simple page then pushes the records instead
    // of the bypass presets.
    bool masteringFollowsRecords() const noexcept
    {
        return masteringEdited_.load(std::memory_order_relaxed) || masteringShown_.load(std::memory_order_relaxed);
    }
    void setMasteringShown(bool shown) noexcept { masteringShown_.store(shown, std::memory_order_relaxed); }
    void applyBusSettings();
    // Pushes the settings' delay values (and the no-send flag they imply) to
    // the stereo delay.
    void applyDelaySettings();
    // Sets a voice's harmony slot in degrees of the selected scale and keeps
    // its document-scale form in step.
    void setHarmonySlot(int voice, int slot, float value);

    // For the engine's own read-only queries (tests, the renderer's engine
    // benchmark). Null without an engine. Changes queued from other threads
    // reach the engine with the next block.
    VoiceEngine* engine() noexcept { return engine_; }
    // Held by process for each block; a block that finds it held is silent
    // and counted.
    std::mutex& engineLock() noexcept { return engineLock_; }

private:
    // One queued change. Values travel in i0, i1 and f; a settings commit
    // travels in commitPayload_.
    enum class Change : int
    {
        key,
        scale,
        strength,
        limiter,
        presetSelection,
        tempo,
        voiceCount,
        harmonySlot,
        applyMastering,
        bypassMastering,
        applyBus,
        applyDelay,
        voiceRecord,     // i0: voice; the record in voicePayload_
        busRecord,       // i0: bus; the record in busPayload_
        delayRecord,     // the values in delayPayload_
        masteringRecord, // the records in masteringPayload_
        commitPreset, // a preset: commit, select its scale, push its mastering
        commitState,  // a host state: commit only
        publish,      // nothing to change: refresh the view
    };
    struct Command
    {
        Change change;
        int i0;
        int i1;
        float f;
    };
    static constexpr int kQueueCapacity = 64;

    void teardown();
    void applyMasteringLocked();
    void selectSuggestedScaleLocked();
    // Queues a change and writes its value into the view; applies the queue
    // at once when no audio is running.
    // A record change's payload is stored by storePayload under the
    // hand-over lock.
    void post(const Command& command, const std::function<void()>& storePayload = {});
    // Queues a settings commit (caller holds loadLock_) and waits for it.
    void postCommit(const EngineSettings& settings, Change change);
    // Applies everything queued, then publishes the view. Caller holds
    // engineLock_ and handoverLock_.
    void drainLocked() noexcept;
    void applyLocked(const Command& command) noexcept;
    void publishLocked() noexcept;
    // The view's value for a queued change (caller holds handoverLock_).
    void writeToViewLocked(const Command& command) noexcept;
    // Applies the queue on the calling thread if the engine is free.
    bool applyHere();
    // Returns once the queue is empty, applying it here while no audio runs.
    void waitForHandOver();
    bool audioIdle() const noexcept;
    // Reads into the scratch record (a copy of the view's settings) with read
    // and commits it when read returns 0; a refused read is logged with the
    // reason the engine gives. Caller holds loadLock_. Returns read's result.
    int readAndCommitLocked(const std::function<int(EngineSettings*)>& read, Change change);
    void reportLengthConflict(int n) noexcept;

    std::unique_ptr<juce::FileLogger> log_;
    std::atomic<bool> ready_ { false };
    double sampleRate_ = 0.0;
    int blockSize_ = 0;
    std::atomic<bool> active_ { false };
    int defaultVoiceCount_ = 1;
    int defaultScaleLength_ = 7;
    VoiceEngine* engine_ = nullptr;
    std::vector<float> workBuffer_;
    std::string pendingState_;
    bool pendingStatePresent_ = false;
    std::unique_ptr<MasteringChain> chain_;
    float lastPpq_ = 0.0f;
    std::unique_ptr<audiokit::Limiter> limiter_;

    std::unique_ptr<EngineConfig> config_;
    int engineBlockSize_ = 0;
    std::unique_ptr<EngineSettings> scratch_;

    // The engine, the chain, the limiter and the work buffer: held by process
    // for each block (try-lock), and by init, destruction and a change applied
    // while no audio runs.
    std::mutex engineLock_;
    // Serialises preset loads, state handling and init with each other (never
    // taken by the audio thread); always taken before engineLock_.
    std::mutex loadLock_;
    // The hand-over: the queue and the view. Taken after engineLock_ where
    // both are held; the audio thread only try-locks it.
    std::mutex handoverLock_;
    Command queue_[kQueueCapacity] {};
    int queued_ = 0;
    std::unique_ptr<EngineSettings> commitPayload_;
    // The latest record of each kind queued by the editor.
    VoiceSettings voicePayload_[kMaxVoices] {};
    BusSettings busPayload_[2] {};
    DelaySettings delayPayload_ {};
    MasteringRecords masteringPayload_ {};
    std::atomic<bool> masteringEdited_ { false };
    std::atomic<bool> masteringShown_ { false };
    // The view: the engine as last applied, plus the values of queued changes.
    bool viewPresent_ = false;
    std::unique_ptr<EngineSettings> viewSettings_;
    int viewKey_ = 0;
    int viewScaleIndex_ = 0;
    int viewScaleLength_ = 7;
    float viewStrength_ = 0.0f;
    int viewTempo_ = 0;
    // Name of the last preset file loaded; empty when the preset selection
    // index names the preset, which it does once a preset was chosen, loaded
    // or restored (the initial settings' index names none).
    std::string fileNamedPreset_;
    bool selectionNamesPreset_ = false;
    // Set by the audio thread when it changed the engine itself (the host's
    // tempo): the view is refreshed at the next hand-over. Under engineLock_.
    bool publishWanted_ = false;

    // Steady-clock time of the latest block start (0: none since init), and
    // how long without blocks counts as no audio running.
    std::atomic<std::int64_t> lastBlockNanos_ { 0 };
    std::atomic<std::int64_t> idleNanos_ { 150000000 };
    // The thread that ran the latest block: between its own blocks it may
    // apply changes at once (an offline render, a test).
    std::atomic<std::thread::id> audioThread_ {};
    std::atomic<std::uint64_t> lostBlocks_ { 0 };
    std::atomic<std::uint64_t> deferredHandOvers_ { 0 };

    // Block lengths found differing from the prepared size, once per distinct
    // length, with the prepared size of the time. The audio thread fills the
    // slots and then publishes the count; the draining thread writes the
    // lines from printedLengthCount_ up to it.
    static constexpr int kReportedLengthSlots = 32;
    std::atomic<int> reportedLengths_[kReportedLengthSlots] {};
    std::atomic<int> reportedBlockSizes_[kReportedLengthSlots] {};
    std::atomic<int> reportedLengthCount_ { 0 };
    int printedLengthCount_ = 0;

    // The diagnostics thread, woken every 100 ms and at destruction.
    // diagnosticsLock_ is taken by it, by drainDiagnostics, init and
    // destruction (after every other lock); never by the audio thread.
    void diagnosticsLoop();
    void writeDiagnosticsLocked();
    std::mutex diagnosticsLock_;
    std::mutex diagnosticsWakeLock_;
    std::condition_variable diagnosticsWake_;
    bool diagnosticsStop_ = false;
    std::thread diagnosticsThread_;
};
