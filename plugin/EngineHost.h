// The engine host: turns the host's sample rate and block size into an engine
// configuration, owns the voice engine, the mastering chain, the limiter and
// the log, and runs one host block (mono in, stereo out).
//
// Threads: one mutex guards the engine. The audio thread only try-locks it in
// process and outputs silence for a block that finds it taken; every
// operation that changes engine tables or records takes it (blocking) on the
// control or message thread. Preset text is parsed off the lock into a
// scratch record and committed under it.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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

    void applyMastering();
    void bypassMastering();

    int loadPresetText(const std::string& text);
    int loadPresetFile(const std::string& path);

    // The host's saved state arriving: read into the engine as a preset
    // document (no scale selection, no mastering push) when an engine exists;
    // otherwise kept as the pending state for the next init. Text that does
    // not parse changes nothing.
    void receiveHostState(const char* data, size_t size);
    void storePendingState(const std::string& text);

    // State document of the current settings; empty without an engine.
    std::string stateDocument();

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
    juce::FileLogger& log() noexcept { return *log_; }

    // Settings accessors for the editor. Values that need an engine answer
    // the defaults without one.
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
    // The editor edits the returned records in place; null without an engine
    // or for an index outside 0..7.
    VoiceSettings* getVoiceSettings(int index);
    VoiceSettings* getSelectedVoiceSettings();
    void selectVoice(int index);
    int getSelectedVoice() const noexcept { return selectedVoice_; }
    BusSettings* getSelectedBusSettings();
    void selectBus(int index);
    int getSelectedBus() const noexcept { return selectedBus_; }
    void applyBusSettings();
    // Sets a voice's harmony slot in degrees of the selected scale and keeps
    // its document-scale form in step.
    void setHarmonySlot(int voice, int slot, float value);

    // For the engine's own read-only queries (tests, the renderer's engine
    // benchmark). Null without an engine.
    VoiceEngine* engine() noexcept { return engine_; }
    std::mutex& engineLock() noexcept { return engineLock_; }

private:
    void teardown();
    void applyMasteringLocked();
    void selectSuggestedScaleLocked();
    // Fills the scratch record, a copy of the live settings, with read (off
    // the engine lock) and commits it when read returns 0; a refused read is
    // logged with the reason the engine gives. Caller holds loadLock_.
    // Returns read's result.
    int readAndCommitLocked(const std::function<int(EngineSettings*)>& read);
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
    int selectedVoice_ = 0;
    int selectedBus_ = 0;
    std::unique_ptr<audiokit::Limiter> limiter_;

    std::unique_ptr<EngineConfig> config_;
    int engineBlockSize_ = 0;
    std::unique_ptr<EngineSettings> scratch_;

    // Guards the engine, the chain, the limiter and the work buffer. The audio
    // thread only try-locks it.
    std::mutex engineLock_;
    // Serialises preset loads, state handling and init with each other (never
    // taken by the audio thread); always taken before engineLock_.
    std::mutex loadLock_;

    // Block lengths already reported as differing from the prepared size, so
    // the diagnostic is built once per distinct length.
    static constexpr int kReportedLengthSlots = 32;
    int reportedLengths_[kReportedLengthSlots] = {};
    int reportedLengthCount_ = 0;
};
