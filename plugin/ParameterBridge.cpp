/*
 * Turns host parameter values, in their own units, into engine HostCommands and reads the engine's
 * values back. The bridge keeps one atomic value and one atomic mark per table row. valueChanged
 * stores a value and sets its mark; takeMarked on the audio thread and handOver off it each claim
 * marks with an exchange, so each mark is consumed by exactly one of them. readBack publishes the
 * engine's values and stores them without marking, so nothing flows back to the engine.
 */
#include "plugin/ParameterBridge.h"

#include <cmath>

#include "plugin/EngineHost.h"

namespace
{
int choiceIndex(float value, int count) noexcept
{
    // Non-finite values pick the first item. Otherwise the value is rounded and clamped: 2.6 with
    // a count of 3 rounds to 3 and becomes 2, and -0.4 becomes 0.
    if (!std::isfinite(value))
        return 0;
    const int index = static_cast<int>(std::lround(value));
    return index < 0 ? 0 : (index >= count ? count - 1 : index);
}

HostCommand command(HostCommand::Change change, int i0, float f = 0.0f) noexcept
{
    return HostCommand { change, i0, 0, f };
}
} // namespace

namespace hostparameters
{
bool strengthChange(float value, HostCommand& change) noexcept
{
    // A non-finite strength makes no change; finite values are clamped, so 1.3 glides to 1.
    if (!std::isfinite(value))
        return false;
    // Automation glides the engine's strength to the value (StrengthGlide).
    change = command(HostCommand::Change::strengthTarget, 0, value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value));
    return true;
}

bool keyChange(float value, HostCommand& change) noexcept
{
    change = command(HostCommand::Change::key, choiceIndex(value, kKeyCount));
    return true;
}

bool scaleChange(float value, HostCommand& change) noexcept
{
    change = command(HostCommand::Change::scale, choiceIndex(value, kScaleCount));
    return true;
}

bool masteringChange(float value, HostCommand& change) noexcept
{
    // Switches split at 0.5, so 0.49 turns mastering off and 0.5 turns it on.
    change = command(HostCommand::Change::masteringSwitch, value >= 0.5f ? 1 : 0);
    return true;
}

bool midiModeChange(float value, HostCommand& change) noexcept
{
    change = command(HostCommand::Change::midiMode, choiceIndex(value, kMidiModeCount));
    return true;
}

bool lowLatencyChange(float value, HostCommand& change) noexcept
{
    change = command(HostCommand::Change::lowLatency, value >= 0.5f ? 1 : 0);
    return true;
}

float strengthOf(EngineHost& host)
{
    return host.getCorrectionStrength();
}

float keyOf(EngineHost& host)
{
    return static_cast<float>(host.getTonic());
}

float scaleOf(EngineHost& host)
{
    return static_cast<float>(host.getScaleIndex());
}

float masteringOf(EngineHost& host)
{
    return host.getMasteringOn() ? 1.0f : 0.0f;
}

float midiModeOf(EngineHost& host)
{
    return static_cast<float>(host.getMidiMode());
}

float lowLatencyOf(EngineHost& host)
{
    return host.getLowLatency() ? 1.0f : 0.0f;
}
} // namespace hostparameters

ParameterBridge::ParameterBridge()
{
    // Every slot starts at its table default, unmarked, so nothing reaches the engine until a
    // value actually changes.
    for (int i = 0; i < kHostParameterCount; ++i)
    {
        values_[static_cast<size_t>(i)].store(kHostParameters[i].defaultValue, std::memory_order_relaxed);
        marked_[static_cast<size_t>(i)].store(false, std::memory_order_relaxed);
    }
}

void ParameterBridge::valueChanged(HostParameter parameter, float value) noexcept
{
    const auto slot = static_cast<size_t>(parameter);
    if (slot >= values_.size())
        return;
    // The value is stored before the mark, so whoever claims the mark also sees this value or a
    // later one.
    values_[slot].store(value, std::memory_order_release);
    marked_[slot].store(true, std::memory_order_release);
}

void ParameterBridge::valueReloaded(HostParameter parameter, float value) noexcept
{
    const auto slot = static_cast<size_t>(parameter);
    if (slot < values_.size())
        values_[slot].store(value, std::memory_order_release);
}

float ParameterBridge::value(HostParameter parameter) const noexcept
{
    return values_[static_cast<size_t>(parameter)].load(std::memory_order_acquire);
}

int ParameterBridge::takeMarked(BlockChange* changes, int max) noexcept
{
    int count = 0;
    for (int i = 0; i < kHostParameterCount && count < max; ++i)
    {
        // Rows with no engine change, such as bypass, are not claimed here. For the rest, exchange
        // clears and tests the mark in one step, so two callers cannot both take it. Marks left
        // unclaimed once max is reached wait for the next call.
        if (kHostParameters[i].toChange == nullptr ||
            !marked_[static_cast<size_t>(i)].exchange(false, std::memory_order_acq_rel))
            continue;
        changes[count++] =
            BlockChange { 0, kHostParameters[i].parameter, values_[static_cast<size_t>(i)].load(std::memory_order_acquire) };
    }
    return count;
}

bool ParameterBridge::handOver(EngineHost& host)
{
    // Sized to the table, so every marked row fits in one call.
    BlockChange marked[kHostParameterCount];
    const int count = takeMarked(marked, kHostParameterCount);
    bool lowLatency = false;
    for (int i = 0; i < count; ++i)
    {
        HostCommand change {};
        // A conversion that returns false, such as a non-finite strength, queues nothing.
        if (!hostParameterInfo(marked[i].parameter).toChange(marked[i].value, change))
            continue;
        host.queueChange(change);
        lowLatency |= marked[i].parameter == HostParameter::lowLatency;
    }
    return lowLatency;
}

void ParameterBridge::readBack(EngineHost& host, const Publisher& publish)
{
    // Without a ready engine nothing is published or stored.
    if (!host.isReady())
        return;
    for (const HostParameterInfo& row : kHostParameters)
    {
        // Rows without an engine value, such as bypass, keep whatever the host last set.
        if (row.engineValue == nullptr)
            continue;
        const float engine = row.engineValue(host);
        // Every parameter: one a host set without telling its listeners
        // still shows the engine's value afterwards.
        if (publish)
            publish(row.parameter, engine);
        // Stored whether or not the publisher's listener reached us.
        valueReloaded(row.parameter, engine);
    }
}
