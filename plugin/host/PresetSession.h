// The preset and state session: reads preset documents, preset files and the
// host's saved state over a copy of the view and queues the result as one
// settings commit, writes the state document, keeps a host state that arrived
// before any engine existed, and names the current preset in the view.
//
// Preset loads, host state and the state document wait until their change has
// been applied. They are serialised with each other and with init by the
// session lock (never taken by the audio thread; taken before the engine).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <juce_core/juce_core.h>

#include "engine/Engine.h"
#include "plugin/host/HandOver.h"
#include "plugin/host/HostCommand.h"
#include "plugin/host/PublishedView.h"

class PresetSession
{
public:
    using Queue = HandOver<HostCommand, 64>;
    // Whether an engine exists to load into.
    using EngineReady = std::function<bool()>;
    using LogLine = std::function<void(const juce::String&)>;

    static constexpr int kLoadOk = 0;
    static constexpr int kLoadFailed = 2;
    static constexpr int kLoadNoEngine = 4;

    PresetSession(Queue& handOver, PublishedView& view, HostPayloads& payloads, EngineReady engineReady,
                  LogLine logLine);

    PresetSession(const PresetSession&) = delete;
    PresetSession& operator=(const PresetSession&) = delete;

    std::mutex& lock() noexcept { return lock_; }

    // Read a preset document here, then wait until a block has applied it
    // (with its suggested scale, strength and mastering switch).
    int loadPresetText(const std::string& text);
    int loadPresetFile(const std::string& path);
    // Read into the engine as a preset document (its scale, strength and
    // mastering switch too) when an engine exists; otherwise kept as the
    // pending state. Text that does not parse changes nothing.
    void receiveHostState(const char* data, size_t size);
    void storePendingState(const std::string& text);
    // Empty without an engine. bypass: the processor's switch (1 on, 0 off),
    // or -1 for none.
    std::string stateDocument(int bypass = -1);

    // Holding the session lock, the engine and the hand-over lock, on a new
    // engine: reads the pending state into it and selects its scale (the
    // engine host applies its strength and mastering switch). A pending state
    // is applied once, at the first init after it arrived.
    void applyPendingLocked(VoiceEngine* engine);

private:
    // Reads into the scratch record (a copy of the view's settings) with read
    // and commits it when read returns 0; a refused read is logged with the
    // reason the reader gives. Session lock held. Returns read's result.
    int readAndCommitLocked(const std::function<int(EngineSettings*)>& read, HostCommand::Change change);

    Queue& handOver_;
    PublishedView& view_;
    HostPayloads& payloads_;
    EngineReady engineReady_;
    LogLine logLine_;

    std::mutex lock_;
    std::unique_ptr<EngineSettings> scratch_ = std::make_unique<EngineSettings>();
    std::string pendingState_;
    bool pendingStatePresent_ = false;
};
