// The published view: a copy of the engine's settings, key, scale, strength
// and tempo as last applied, plus the values of changes still queued, and the
// name of the current preset. The getters (any thread but the audio thread)
// and the state document read it; nothing here reads the live engine.
// Guarded by the hand-over lock, which the view is given.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "engine/Engine.h"
#include "plugin/host/HostCommand.h"

class PublishedView
{
public:
    // Reported while no engine exists.
    static constexpr int kDefaultVoiceCount = 1;
    static constexpr int kDefaultScaleLength = 7;

    // The values; written by the hand-over (publish, queued changes) with its
    // lock held.
    struct Values
    {
        bool present = false;
        std::unique_ptr<EngineSettings> settings = std::make_unique<EngineSettings>();
        int key = 0;
        int scaleIndex = 0;
        int scaleLength = kDefaultScaleLength;
        float strength = 0.0f;
        int tempo = 0;
        // Name of the last preset file loaded; empty when the preset selection
        // index names the preset, which it does once a preset was chosen,
        // loaded or restored (the initial settings' index names none).
        std::string fileNamedPreset;
        bool selectionNamesPreset = false;
    };

    explicit PublishedView(std::mutex& handOverLock) : lock_(handOverLock) {}

    PublishedView(const PublishedView&) = delete;
    PublishedView& operator=(const PublishedView&) = delete;

    // Holding the hand-over lock.
    Values& valuesLocked() noexcept { return values_; }
    const Values& valuesLocked() const noexcept { return values_; }
    // Copies the engine's values in, with strength where the engine's
    // strength is heading (a glide may be under way). Holding the hand-over
    // lock and the engine.
    void publishLocked(const VoiceEngine* engine, float strength) noexcept;
    // Holding the hand-over lock: the preset is named by a file, by the
    // preset selection index, or (a new engine) by neither.
    void nameByFileLocked(const std::string& name);
    void nameBySelectionLocked() noexcept;
    void forgetNameLocked() noexcept;

    // Getters; the defaults without an engine.
    int presetSelectionIndex();
    int tonic();
    int midiMode();
    // 1 while live mode is on (or queued on).
    int lowLatency();
    // The bypass the last document carried (-1 none).
    int savedBypass();
    float correctionStrength();
    bool limiterOn();
    bool masteringOn();
    int tempo();
    int scaleIndex();
    int scaleLength();
    int voiceCount();
    // Copies out a record; false, nothing copied, without an engine or for an
    // index outside the records.
    bool readVoice(int index, VoiceSettings& out);
    bool readBus(int bus, BusSettings& out);
    bool readDelay(HostDelaySettings& out);
    bool readMastering(HostMasteringRecords& out);
    // Display name of the current preset: a file's factory name or file name,
    // else the built-in preset of the preset selection index, else "Default".
    std::string currentPresetName();

private:
    // The value get picks from the view, or absent without an engine.
    template <typename T, typename Get>
    T read(T absent, Get get)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return values_.present ? get(values_) : absent;
    }

    std::mutex& lock_;
    Values values_;
};
