// The engine host: turns the host's sample rate and block size into an engine
// configuration, owns the voice engine, the output chain and the log, and runs
// one host block (mono in, stereo out). Its jobs live beside it in plugin/host/:
//  - HandOver.h: the queue that carries changes to the audio thread;
//  - CommandApplier.cpp: the one switch where a change is applied (the place a
//    new setting is added);
//  - PublishedView: the view the getters and the state document read;
//  - OutputChain: mastering (and its switch), limiter, interleave;
//  - StrengthGlide: the correction strength moving to an automation target;
//  - HostDiagnostics: the thread writing block-length conflicts and the
//    engine's reports;
//  - PresetSession: presets, host state, the state document, the preset name.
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

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <juce_core/juce_core.h>

#include "engine/Engine.h"
#include "plugin/host/HandOver.h"
#include "plugin/host/HostCommand.h"
#include "plugin/host/HostDiagnostics.h"
#include "plugin/host/MidiPort.h"
#include "plugin/host/OutputChain.h"
#include "plugin/host/PresetSession.h"
#include "plugin/host/PublishedView.h"
#include "plugin/host/StrengthGlide.h"

// The sample rates the plug-in processes at; at any other rate the audio
// passes through untouched.
constexpr int kMinActiveRate = 22050;
constexpr int kMaxActiveRate = 96000;
inline bool isActiveRate(double sampleRate) noexcept
{
    return sampleRate >= kMinActiveRate && sampleRate <= kMaxActiveRate;
}

class EngineHost : private HandOverTarget<HostCommand>
{
public:
    // Preset loader results.
    static constexpr int kLoadOk = PresetSession::kLoadOk;
    static constexpr int kLoadFailed = PresetSession::kLoadFailed;
    static constexpr int kLoadNoEngine = PresetSession::kLoadNoEngine;

    // Opens the log in the plug-in's data folder.
    EngineHost();
    // Opens the log at logFile (tests point it elsewhere); an empty File
    // (juce::File()) logs nowhere.
    explicit EngineHost(const juce::File& logFile);
    ~EngineHost() override;

    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // Tears down any previous engine and builds a new one for this rate and
    // block size, with the settings the previous one had (queued changes
    // included); the first engine starts from the pending host state or its
    // initial settings. Call with processing stopped.
    void init(int sampleRate, int blockSize);

    // One host block of n samples on the audio thread. mono is overwritten by
    // the engine with its DC-blocked copy. Blocks longer than the engine was
    // configured for are processed in slices. Never blocks or allocates.
    // A slice of a block split at MIDI events is not noted as a block of
    // unexpected length: pass wholeBlock false for it. changes (host
    // parameter values that came with this block, no records) are applied
    // before the block, after anything queued. Returns false when they could
    // not be (no engine, or another thread held it): the caller keeps them
    // for the next block.
    bool process(float* mono, float* left, float* right, int n, bool wholeBlock = true,
                 const HostCommand* changes = nullptr, int changeCount = 0) noexcept;

    // Feeds the host transport to the engine clock (audio thread, try-lock):
    // stopped when ppq equals the previous block's, else position and the
    // tempo rounded to whole beats per minute, sent only when it changed.
    // restart first restarts the engine's time base (engineRestart, the
    // strength at its target), so what follows depends only on the input
    // and settings from here on: two exports of a session give the same
    // samples, however long the plug-in ran before. always: the host's
    // transport has just started (if the engine is held, the next block
    // restarts it); ifQuiet: a jump while playing, restarted only when the
    // engine's input history and output in flight are silent (below
    // kQuietLevel), so no audible output is cut.
    enum class Restart { no, always, ifQuiet };
    static constexpr float kQuietLevel = 1.0e-5f; // -100 dBFS
    void syncTransport(float ppq, float bpm, Restart restart = Restart::no) noexcept;

    // The same restart at the start of the next block (any thread: the
    // processor's reset()).
    void restartTimeBase() noexcept { restartPending_.store(true, std::memory_order_release); }

    // The mastering switch, applied at the next block (the chain fades in or
    // out): on, the chain follows the settings' mastering records; off, it is
    // not heard and the records stay as they are. Saved in the state
    // document; a preset or host state sets it.
    void setMasteringOn(bool on);
    bool getMasteringOn();
    // MIDI mode: 0 off, 1 target notes, 2 harmony; other values are ignored.
    void setMidiMode(int mode);
    int getMidiMode();
    // Live mode: the voice shifted at a quarter frame's latency (256 samples
    // at 44.1 and 48 kHz) instead of a frame's. getLatency answers for the
    // mode at once; the output fades over at the next block.
    void setLowLatency(bool on);
    bool getLowLatency();
    // The notes held on the MIDI input, for the engine's next hop. Audio
    // thread only, between blocks or slices of one; no lock, no allocation.
    void setHeldNotes(const int32_t* notes, const int32_t* velocities, int count) noexcept;
    // The notes the engine holds (those given reach it with the next
    // block), as a set of note numbers, for the window: any thread, no lock.
    // The two halves are read one after the other, so a refresh may mix two
    // moments; the next one shows the settled set.
    std::bitset<128> heldNoteSet() const noexcept;
    // The lead's sung notes for the MIDI output (audio thread, after process):
    // moves up to max events due by the end of the samples processed into
    // out, oldest first, and returns how many. Each event's time becomes its
    // sample counted from the start of the last blockLength samples
    // processed: lined up with the output audio, so negative for a note-on
    // due before them (a note is known only once it has held). None without
    // an engine or while another thread holds it; they wait for the next call.
    int takeSungNotes(SungNoteEvent* out, int max, int blockLength) noexcept;
    // Forgets the sounding note and the events waiting (audio thread).
    void resetSungNotes() noexcept;

    // Read a preset document here, then wait until a block has applied it
    // (with its suggested scale, strength and mastering switch). kLoadOk,
    // kLoadFailed (logged, nothing changed) or kLoadNoEngine.
    int loadPresetText(const std::string& text);
    int loadPresetFile(const std::string& path);

    // The host's saved state arriving: read into the engine as a preset
    // document (its scale, strength and mastering switch too) when an engine exists;
    // otherwise kept as the pending state for the next init. Text that does
    // not parse changes nothing.
    void receiveHostState(const char* data, size_t size);
    void storePendingState(const std::string& text);

    // State document of the current settings, with the processor's bypass
    // switch (1 on, 0 off; -1 leaves it out of the state); empty without an
    // engine. Waits until every queued change has been applied.
    std::string stateDocument(int bypass = -1);
    // The bypass switch the last document applied carried (1 on, 0 off, -1
    // none): the processor reads it after a host state.
    int restoredBypass();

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
    std::uint64_t deferredHandOverCount() const noexcept { return handOver_.deferredCount(); }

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
    // The log, or null when the host logs nowhere.
    juce::FileLogger* log() noexcept { return log_.get(); }

    // Queues one value change (a key, a scale, a strength target, a switch or
    // a mode, already in range; no records), as the setters below do. Off the
    // audio thread.
    void queueChange(const HostCommand& change);

    // Called on the thread that made the change, once a preset load or a
    // host state has been applied (the view shows it), and after init: the
    // processor sets its parameters to the engine's values there. Set before
    // audio starts; not called with any lock held.
    void setReloadListener(std::function<void()> listener) { reloadListener_ = std::move(listener); }

    // Settings accessors for the editor. Getters read the view (with changes
    // still queued already in it); setters queue their change. Values that
    // need an engine answer the defaults without one.
    int getPresetSelectionIndex();
    void setPresetSelectionIndex(int index);
    int getTonic();
    void setKey(int pitchClass);
    float getCorrectionStrength();
    void setCorrectionStrength(float strength);
    // The strength from host automation: the engine's strength glides to it
    // (StrengthGlide), so that automation at any rate makes no step in the
    // sound. Values outside 0..1 are ignored.
    void automateCorrectionStrength(float strength);
    // Counts the preset loads, host states and engine builds applied (the
    // view already shows them): when it moves, key, scale, strength and the
    // mastering switch may all have changed at once.
    std::uint32_t settingsGeneration() const noexcept { return settingsGeneration_.load(std::memory_order_acquire); }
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
    using DelaySettings = HostDelaySettings;
    bool readDelaySettings(DelaySettings& out);
    void setDelaySettings(const DelaySettings& record);
    using MasteringRecords = HostMasteringRecords;
    bool readMasteringRecords(MasteringRecords& out);
    // Queues the records; the chain takes them while the mastering switch is on.
    void setMasteringRecords(const MasteringRecords& records);
    void applyBusSettings();
    // Pushes the settings' delay values (and the no-send flag they imply) to
    // the stereo delay.
    void applyDelaySettings();
    // Sets a voice's harmony slot in degrees of the selected scale and keeps
    // its document-scale form in step.
    void setHarmonySlot(int voice, int slot, float value);

    // What the engine decided in each hop (sung and corrected pitch, the note
    // chosen, the voices' targets, the input peak), for displays: any thread
    // reads with a cursor of its own (hopRecordRingRead) and writes nothing.
    // The ring lives as long as the host, across engine rebuilds.
    const HopRecordRing* hopRecords() const noexcept { return hopRecords_.get(); }
    // The output's peak (absolute sample value) since the last call, for a
    // meter: any thread, no lock. The audio thread only raises it.
    float takeOutputPeak() noexcept { return outputPeak_.exchange(0.0f, std::memory_order_relaxed); }

    // For the engine's own read-only queries (tests, the renderer's engine
    // benchmark). Null without an engine. Changes queued from other threads
    // reach the engine with the next block.
    VoiceEngine* engine() noexcept { return engine_; }
    // Held by process for each block; a block that finds it held is silent
    // and counted.
    std::mutex& engineLock() noexcept { return engineLock_; }

private:
    void restartEngine() noexcept;
    using Change = HostCommand::Change;

    // The hand-over's target: the engine and the output chain, and the view.
    bool acceptsChanges() const noexcept override;
    void apply(const HostCommand& command) noexcept override;
    void publish() noexcept override;

    // Every lock of the host, in the order they are taken (session, engine,
    // hand-over, diagnostics): init and destruction hold them all.
    struct EveryLock
    {
        std::unique_lock<std::mutex> session;
        std::unique_lock<std::mutex> engine;
        std::unique_lock<std::mutex> handOver;
        std::unique_lock<std::mutex> diagnostics;
    };
    EveryLock lockEverything();
    // What a replaced engine hands to the new one.
    struct CarriedSettings
    {
        EngineSettings settings;
        int key;
        int scaleIndex;
        float strength;
        int midiMode;
        int live;
        int tempo;
    };
    // init's work, holding every lock.
    void initLocked(int sampleRate, int blockSize);
    // Frees the engine and the output chain. Caller holds every lock.
    void teardown();
    // Queues a change and writes its value into the view; applies the queue
    // at once when no audio is running. A record change's payload is stored
    // by storePayload under the hand-over lock.
    template <typename StorePayload>
    void post(const HostCommand& command, StorePayload&& storePayload);
    void post(const HostCommand& command);

    std::unique_ptr<juce::FileLogger> log_;
    std::atomic<bool> ready_ { false };
    double sampleRate_ = 0.0;
    int blockSize_ = 0;
    std::atomic<bool> active_ { false };
    VoiceEngine* engine_ = nullptr;
    float lastPpq_ = 0.0f;
    std::atomic<bool> restartPending_ { false };

    std::unique_ptr<EngineConfig> config_;
    int engineBlockSize_ = 0;

    // The engine and the output chain: held by process for each block
    // (try-lock), and by init, destruction and a change applied while no
    // audio runs. Taken after the session lock, before the hand-over lock.
    std::mutex engineLock_;
    OutputChain output_;
    StrengthGlide strength_;
    // Under the engine: a block has run since init (a switch then fades), and
    // a preset or state was applied since the last publish.
    bool audioStarted_ = false;
    // Held notes staged for the engine and the sung-note clock.
    MidiPort midi_;
    bool settingsReloaded_ = false;
    std::atomic<std::uint32_t> settingsGeneration_ { 0 };
    PresetSession::Queue handOver_ { *this, engineLock_ };
    // The latest record of each kind queued, and the one settings commit.
    HostPayloads payloads_;
    PublishedView view_ { handOver_.lock() };
    PresetSession session_;
    std::atomic<std::uint64_t> lostBlocks_ { 0 };
    HostDiagnostics diagnostics_;
    std::function<void()> reloadListener_;

    // Displays' readings: the hop records and the output peak (audio thread
    // writes, any thread reads).
    struct HopRecordRingFree
    {
        void operator()(HopRecordRing* ring) const noexcept { hopRecordRingDestroy(ring); }
    };
    static constexpr int kHopRecordCapacity = 1024;
    std::unique_ptr<HopRecordRing, HopRecordRingFree> hopRecords_ { hopRecordRingCreate(kHopRecordCapacity) };
    std::atomic<float> outputPeak_ { 0.0f };
    void noteOutputPeak(const float* left, const float* right, int n) noexcept;
};
