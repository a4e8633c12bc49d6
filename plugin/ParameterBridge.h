// The plug-in's host parameters (correction strength, key, scale, the
// mastering switch, the MIDI mode, live mode and bypass): one table of rows,
// each with its id, range and the engine change it makes, and the bridge
// that carries their values to the engine host and the engine's values back.
//
// Threads: a parameter's new value may arrive on any thread, the audio thread
// included (host automation); valueChanged only stores it and marks it
// changed. The audio thread takes the marked values at the start of the block
// they came with (takeChanges) and the engine host applies them before that
// block is processed. Off the audio thread, handOver queues the marked values
// in the engine host's hand-over at once (a control of the window, a state
// about to be saved). Each mark is taken once, by whichever comes first.
// When the engine's values change under the parameters (a preset load, a host
// state, a new engine), readBack sets the parameters to them on the thread
// that made the change, without marking them: nothing is queued back.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <iterator>

#include "engine/tables/ScaleNames.h"
#include "plugin/host/HostCommand.h"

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

// The MIDI mode's choices, by the engine's mode number.
inline constexpr const char* kMidiModeNames[] = { "Off", "Target notes", "Harmony" };
constexpr int kMidiModeCount = static_cast<int>(std::size(kMidiModeNames));

struct HostParameterInfo
{
    HostParameter parameter;
    const char* id;
    const char* name;
    float defaultValue;
    // Names of a choice's items in index order; null for a number (0 to 1)
    // or a switch.
    const char* const* choices;
    int choiceCount;
    bool isSwitch;
    // False for a session setting a host must not automate (Low Latency
    // moves the output against the input).
    bool automatable;
    // The engine change a value in the parameter's own units makes; false
    // for none (the bypass is the processor's own).
    bool (*toChange)(float value, HostCommand& change);
    // The engine's current value in the parameter's units, for readBack;
    // null where the engine holds none.
    float (*engineValue)(EngineHost& host);
};

namespace hostparameters
{
bool strengthChange(float value, HostCommand& change) noexcept;
bool keyChange(float value, HostCommand& change) noexcept;
bool scaleChange(float value, HostCommand& change) noexcept;
bool masteringChange(float value, HostCommand& change) noexcept;
bool midiModeChange(float value, HostCommand& change) noexcept;
bool lowLatencyChange(float value, HostCommand& change) noexcept;
float strengthOf(EngineHost& host);
float keyOf(EngineHost& host);
float scaleOf(EngineHost& host);
float masteringOf(EngineHost& host);
float midiModeOf(EngineHost& host);
float lowLatencyOf(EngineHost& host);
} // namespace hostparameters

// The strength's default is the engine's initial strength, which the simple
// page's knob shows once an engine runs.
inline constexpr HostParameterInfo kHostParameters[] = {
    { HostParameter::strength, "correctionStrength", "Correction Strength", 0.9f, nullptr, 0, false, true,
      hostparameters::strengthChange, hostparameters::strengthOf },
    { HostParameter::key, "key", "Key", 0.0f, kKeyNames, kKeyCount, false, true, hostparameters::keyChange,
      hostparameters::keyOf },
    { HostParameter::scale, "scale", "Scale", 0.0f, kScaleNames, kScaleCount, false, true,
      hostparameters::scaleChange, hostparameters::scaleOf },
    { HostParameter::mastering, "mastering", "Mastering", 0.0f, nullptr, 0, true, true,
      hostparameters::masteringChange, hostparameters::masteringOf },
    { HostParameter::midiMode, "midiMode", "MIDI Mode", 0.0f, kMidiModeNames, kMidiModeCount, false, true,
      hostparameters::midiModeChange, hostparameters::midiModeOf },
    { HostParameter::lowLatency, "lowLatency", "Low Latency", 0.0f, nullptr, 0, true, false,
      hostparameters::lowLatencyChange, hostparameters::lowLatencyOf },
    { HostParameter::bypass, "bypass", "Bypass", 0.0f, nullptr, 0, true, true, nullptr, nullptr },
};
constexpr int kHostParameterCount = static_cast<int>(std::size(kHostParameters));

constexpr bool rowsFollowTheEnum() noexcept
{
    for (int i = 0; i < kHostParameterCount; ++i)
        if (static_cast<int>(kHostParameters[i].parameter) != i)
            return false;
    return true;
}
static_assert(rowsFollowTheEnum(), "kHostParameters lists the parameters in HostParameter order");

constexpr const HostParameterInfo& hostParameterInfo(HostParameter p) noexcept
{
    return kHostParameters[static_cast<int>(p)];
}

// A host parameter's new value (in its own units) from a block's sample on.
struct BlockChange
{
    int sample;
    HostParameter parameter;
    float value;
};

class ParameterBridge
{
public:
    // Sets a parameter to a value the engine now has. Must not begin or end
    // a gesture; its listener calls valueReloaded.
    using Publisher = std::function<void(HostParameter, float value)>;

    ParameterBridge();

    ParameterBridge(const ParameterBridge&) = delete;
    ParameterBridge& operator=(const ParameterBridge&) = delete;

    // A parameter's new value in its own units (strength 0..1, a choice's
    // index, a switch 0 or 1), marked for the engine. Any thread; lock-free,
    // allocation-free.
    void valueChanged(HostParameter parameter, float value) noexcept;
    // The same value the engine already has (readBack's own update): stored,
    // not marked.
    void valueReloaded(HostParameter parameter, float value) noexcept;
    // The last value stored.
    float value(HostParameter parameter) const noexcept;

    // Audio thread, at the start of a block: the marked values of the
    // parameters the engine holds, at sample 0, in table order; returns how
    // many (at most max). Lock-free, allocation-free.
    int takeMarked(BlockChange* changes, int max) noexcept;
    // Off the audio thread: queues the marked values in the engine host now
    // (applied at once when no audio runs, else at the next block). Returns
    // whether Low Latency was among them.
    bool handOver(EngineHost& host);
    // Off the audio thread: sets every parameter the engine holds to the
    // engine's value, through publish, where it differs. Without an engine
    // nothing changes.
    void readBack(EngineHost& host, const Publisher& publish);

private:
    std::array<std::atomic<float>, kHostParameterCount> values_;
    std::array<std::atomic<bool>, kHostParameterCount> marked_;
};
