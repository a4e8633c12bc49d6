// The changes the engine host queues for the audio thread, and the records
// that travel beside them. How a change is applied is in CommandApplier.cpp.
#pragma once

#include <memory>

#include "engine/Engine.h"

// The editor's delay values, a part of the engine's settings.
struct HostDelaySettings
{
    float delayTimeLeft;
    float delayTimeRight;
    float delayFBLeft;
    float delayFBRight;
    float crossoverFB;
};

// The three mastering records of the engine's settings.
struct HostMasteringRecords
{
    CompressionSettings compression;
    EqSettings eq;
    ReverbSettings reverb;
};

// One queued change. Values travel in i0, i1 and f; a record travels in the
// payloads.
struct HostCommand
{
    enum class Change : int
    {
        key,
        scale,
        strength,
        strengthTarget, // automation: the engine's strength glides to f
        limiter,
        presetSelection,
        tempo,
        voiceCount,
        harmonySlot,
        masteringSwitch, // i0: on
        midiMode,        // i0: 0 off, 1 target notes, 2 harmony
        lowLatency,      // i0: live mode on
        applyBus,
        applyDelay,
        voiceRecord,     // i0: voice; the record in HostPayloads::voices
        busRecord,       // i0: bus; the record in HostPayloads::buses
        delayRecord,     // the values in HostPayloads::delay
        masteringRecord, // the records in HostPayloads::mastering
        commitPreset,    // a preset: commit; its scale, strength and mastering switch
        commitState,     // a host state: the same
        publish,         // nothing to change: refresh the view
    };

    Change change;
    int i0;
    int i1;
    float f;

    // A repeated change of one kind replaces the queued one (a knob turned
    // fast queues one value per block, not one per move).
    static bool replaces(const HostCommand& queued, const HostCommand& next) noexcept
    {
        if (queued.change != next.change)
            return false;
        if (next.change == Change::voiceRecord || next.change == Change::busRecord)
            return queued.i0 == next.i0;
        return next.change != Change::harmonySlot && next.change != Change::commitPreset &&
               next.change != Change::commitState;
    }

    // Applying whatever is queued publishes the view anyway.
    bool impliedByQueue() const noexcept { return change == Change::publish; }
};

// The latest record of each kind queued, and the one settings commit a preset
// load or host state queues. Guarded by the hand-over lock.
struct HostPayloads
{
    VoiceSettings voices[kMaxVoices] {};
    BusSettings buses[2] {};
    HostDelaySettings delay {};
    HostMasteringRecords mastering {};
    std::unique_ptr<EngineSettings> commit = std::make_unique<EngineSettings>();
};
