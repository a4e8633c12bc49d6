#include "plugin/ParameterBridge.h"

#include <chrono>
#include <cmath>

#include "engine/tables/ScaleNames.h"
#include "plugin/EngineHost.h"

namespace
{
// How often the bridge's thread looks for new values.
constexpr auto kPollPeriod = std::chrono::milliseconds(2);

int choiceIndex(float value, int count) noexcept
{
    if (!std::isfinite(value))
        return 0;
    const int index = static_cast<int>(std::lround(value));
    return index < 0 ? 0 : (index >= count ? count - 1 : index);
}
} // namespace

const char* const kMidiModeNames[kMidiModeCount] = { "Off", "Target notes", "Harmony" };

// The strength's default is the engine's initial strength, which the simple
// page's knob shows once an engine runs.
const HostParameterInfo kHostParameters[kHostParameterCount] = {
    { "correctionStrength", "Correction Strength", 0.9f, nullptr, 0, false },
    { "key", "Key", 0.0f, kKeyNames, kKeyCount, false },
    { "scale", "Scale", 0.0f, kScaleNames, kScaleCount, false },
    { "mastering", "Mastering", 0.0f, nullptr, 0, true },
    { "midiMode", "MIDI Mode", 0.0f, kMidiModeNames, kMidiModeCount, false },
    { "lowLatency", "Low Latency", 0.0f, nullptr, 0, true },
    { "bypass", "Bypass", 0.0f, nullptr, 0, true },
};

ParameterBridge::ParameterBridge(EngineHost& host, Publisher publisher, bool ownThread,
                                 std::function<void()> afterPass)
    : host_(host), publisher_(std::move(publisher)), afterPass_(std::move(afterPass))
{
    for (int i = 0; i < kBridgedParameterCount; ++i)
    {
        pending_[i].store(kHostParameters[i].defaultValue, std::memory_order_relaxed);
        synced_[i] = kHostParameters[i].defaultValue;
    }
    if (ownThread)
        thread_ = std::thread([this] { loop(); });
}

ParameterBridge::~ParameterBridge()
{
    {
        std::lock_guard<std::mutex> wake(wakeLock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ParameterBridge::valueChanged(HostParameter parameter, float value) noexcept
{
    const int slot = static_cast<int>(parameter);
    if (slot >= 0 && slot < kBridgedParameterCount)
        pending_[slot].store(value, std::memory_order_release);
}

void ParameterBridge::loop()
{
    std::unique_lock<std::mutex> wake(wakeLock_);
    while (!stop_)
    {
        wake_.wait_for(wake, kPollPeriod);
        if (stop_)
            break;
        wake.unlock();
        sync();
        wake.lock();
    }
}

void ParameterBridge::sync()
{
    // The publisher's parameter update comes back here on the same thread:
    // the pass under way already accounts for it.
    thread_local bool syncing = false;
    if (syncing)
        return;
    syncing = true;
    struct Done
    {
        bool& flag;
        ~Done() { flag = false; }
    } done { syncing };
    std::lock_guard<std::mutex> guard(syncLock_);
    if (!host_.isReady())
        return;
    const std::uint32_t generation = host_.settingsGeneration();
    if (!seenAny_ || generation != seenGeneration_)
    {
        seenGeneration_ = generation;
        seenAny_ = true;
        pullLocked();
    }
    pushLocked();
    if (afterPass_)
        afterPass_();
}

void ParameterBridge::pullLocked()
{
    const float values[kBridgedParameterCount] = {
        host_.getCorrectionStrength(),
        static_cast<float>(host_.getTonic()),
        static_cast<float>(host_.getScaleIndex()),
        host_.getMasteringOn() ? 1.0f : 0.0f,
        static_cast<float>(host_.getMidiMode()),
        host_.getLowLatency() ? 1.0f : 0.0f,
    };
    for (int i = 0; i < kBridgedParameterCount; ++i)
    {
        // A parameter moved since the last pass is newer than the reload:
        // the push below hands it to the engine.
        const float pending = pending_[i].load(std::memory_order_acquire);
        if (pending != synced_[i])
            continue;
        synced_[i] = values[i];
        if (pending == values[i])
            continue;
        if (publisher_)
            publisher_(static_cast<HostParameter>(i), values[i]);
        // What the parameter now says is what the engine has: nothing to
        // send back.
        pending_[i].store(values[i], std::memory_order_release);
    }
}

void ParameterBridge::pushLocked()
{
    for (int i = 0; i < kBridgedParameterCount; ++i)
    {
        const float value = pending_[i].load(std::memory_order_acquire);
        if (value == synced_[i])
            continue;
        synced_[i] = value;
        switch (static_cast<HostParameter>(i))
        {
        case HostParameter::strength:
            host_.automateCorrectionStrength(value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value));
            break;
        case HostParameter::key:
            host_.setKey(choiceIndex(value, kKeyCount));
            break;
        case HostParameter::scale:
            host_.setScale(choiceIndex(value, kScaleCount));
            break;
        case HostParameter::mastering:
            host_.setMasteringOn(value >= 0.5f);
            break;
        case HostParameter::midiMode:
            host_.setMidiMode(choiceIndex(value, kMidiModeCount));
            break;
        case HostParameter::lowLatency:
            host_.setLowLatency(value >= 0.5f);
            break;
        case HostParameter::bypass:
            break;
        }
    }
}
