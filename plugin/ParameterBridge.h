// The plug-in's host parameters (correction strength, key, scale, the
// mastering switch, the MIDI mode, live mode and bypass) and the bridge that
// carries their values to the engine host and the engine's values back to
// them.
//
// Threads: a parameter's new value may arrive on any thread, the audio
// thread included (host automation); valueChanged only stores it in an atomic.
// The bridge's own thread looks every 2 ms and hands what changed to the
// engine host's setters, which prepare off the audio thread and queue the
// change for the start of a block. When the engine's values change under the
// parameters (a preset load, a host state, a new engine), the same thread
// sets the parameters to them through the publisher, without a gesture, and
// without queueing the same change back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class EngineHost;

// The parameters in the order the host lists them. Their ids never change
// between versions: a host's saved automation finds them by id.
enum class HostParameter : int
{
    strength,
    key,
    scale,
    mastering,
    midiMode,
    lowLatency,
    bypass,
};
constexpr int kHostParameterCount = 7;
// The parameters the bridge carries to the engine host (bypass is the
// processor's own).
constexpr int kBridgedParameterCount = 6;

struct HostParameterInfo
{
    const char* id;
    const char* name;
    float defaultValue;
    // Names of a choice's items in index order; null for a number (0 to 1)
    // or a switch.
    const char* const* choices;
    int choiceCount;
    bool isSwitch;
};

extern const HostParameterInfo kHostParameters[kHostParameterCount];

// The MIDI mode's choices, by the engine's mode number.
constexpr int kMidiModeCount = 3;
extern const char* const kMidiModeNames[kMidiModeCount];

inline const HostParameterInfo& hostParameterInfo(HostParameter p) noexcept
{
    return kHostParameters[static_cast<int>(p)];
}

class ParameterBridge
{
public:
    // Sets a parameter to a value the engine now has (bridge thread, or the
    // caller of sync). Must not begin or end a gesture.
    using Publisher = std::function<void(HostParameter, float value)>;

    // Starts the bridge's thread when ownThread; otherwise the owner calls
    // sync itself (the renderer, between its blocks). afterPass, when given,
    // runs at the end of every pass with an engine, on the same thread (the
    // processor reports a changed latency there).
    ParameterBridge(EngineHost& host, Publisher publisher, bool ownThread = true,
                    std::function<void()> afterPass = {});
    ~ParameterBridge();

    ParameterBridge(const ParameterBridge&) = delete;
    ParameterBridge& operator=(const ParameterBridge&) = delete;

    // A parameter's new value in its own units (strength 0..1, a choice's
    // index, a switch 0 or 1). Any thread; lock-free, allocation-free.
    void valueChanged(HostParameter parameter, float value) noexcept;

    // One pass: reads the engine's values back when they were reloaded, then
    // hands every value that differs from what the engine has to the engine
    // host. Never on the audio thread.
    void sync();

private:
    void loop();
    void pullLocked();
    void pushLocked();

    EngineHost& host_;
    Publisher publisher_;
    std::function<void()> afterPass_;
    std::atomic<float> pending_[kBridgedParameterCount];
    // What the engine holds (or has queued), as far as the bridge knows.
    float synced_[kBridgedParameterCount] {};
    std::uint32_t seenGeneration_ = 0;
    bool seenAny_ = false;
    std::mutex syncLock_;

    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};
