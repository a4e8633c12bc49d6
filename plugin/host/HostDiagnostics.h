// The engine host's diagnostics: block lengths that differ from the prepared
// size (noted by the audio thread, once per distinct length) and the engine's
// own reports, written to standard output and the log by a thread of their
// own every 100 ms. The audio thread never writes them itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <juce_core/juce_core.h>

#include "engine/Engine.h"

class HostDiagnostics
{
public:
    // Writes one line to the log.
    using LogLine = std::function<void(const juce::String&)>;

    explicit HostDiagnostics(LogLine logLine);
    // Stops the thread if it still runs.
    ~HostDiagnostics();

    HostDiagnostics(const HostDiagnostics&) = delete;
    HostDiagnostics& operator=(const HostDiagnostics&) = delete;

    // Starts the thread; it drains the reports of the engine attached then.
    void start();
    // Stops and joins the thread. What is waiting stays for drain.
    void stop();

    // Taken by the thread, by drain, and by the owner while it replaces the
    // engine (after every other lock); never by the audio thread.
    std::mutex& lock() noexcept { return lock_; }
    // Holding lock(): the engine whose reports are drained (null: none).
    void attachEngineLocked(VoiceEngine* engine) noexcept { engine_ = engine; }
    // Holding lock(): forgets the lengths noted (a new prepared size).
    void resetLengthsLocked() noexcept;

    // Writes what is waiting now.
    void drain();
    void drainLocked();

    // Audio thread: a block of n samples arrived while blockSize was prepared.
    void noteLength(int n, int blockSize) noexcept;

private:
    void loop();

    LogLine logLine_;
    VoiceEngine* engine_ = nullptr;

    // The audio thread fills the slots and then publishes the count; the
    // draining thread writes the lines from printed_ up to it.
    static constexpr int kSlots = 32;
    std::atomic<int> lengths_[kSlots] {};
    std::atomic<int> blockSizes_[kSlots] {};
    std::atomic<int> count_ { 0 };
    int printed_ = 0;

    std::mutex lock_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
