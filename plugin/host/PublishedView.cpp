/*
 * Holds the copy of the engine's state that other threads read. publishLocked snapshots the
 * engine's settings, key, scale, tempo and modes into values_. The Locked calls rely on a lock
 * their caller holds, while the getters and record readers take lock_ themselves and copy one
 * field or record out. The naming calls decide what currentPresetName reports: a file name first,
 * then the built-in preset of the selection, else Default.
 */
#include "plugin/host/PublishedView.h"

#include "plugin/BuiltinPresets.h"

void PublishedView::publishLocked(const VoiceEngine* engine, float strength) noexcept
{
    *values_.settings = *engineGetSettingsConst(engine);
    values_.key = engineGetKey(engine);
    const ScaleDefinition* scale = engineGetScale(engine);
    // An engine with no scale yet reports index 0 and the default length.
    values_.scaleIndex = scale != nullptr ? scale->index : 0;
    values_.scaleLength = scale != nullptr ? scale->length : kDefaultScaleLength;
    values_.strength = strength;
    values_.tempo = engineGetTempo(engine);
    // The view's settings carry the engine's MIDI mode, as the state
    // document does.
    values_.settings->midiMode = engineGetMidiMode(engine);
    values_.settings->lowLatency = engineGetLiveMode(engine);
}

void PublishedView::nameByFileLocked(const std::string& name)
{
    values_.fileNamedPreset = name;
}

void PublishedView::nameBySelectionLocked() noexcept
{
    values_.fileNamedPreset.clear();
    values_.selectionNamesPreset = true;
}

void PublishedView::forgetNameLocked() noexcept
{
    // Clearing both leaves currentPresetName at Default.
    values_.fileNamedPreset.clear();
    values_.selectionNamesPreset = false;
}

int PublishedView::presetSelectionIndex()
{
    return read(0, [](const Values& v) { return v.settings->presetSelectionIndex; });
}

int PublishedView::midiMode()
{
    return read(0, [](const Values& v) { return v.settings->midiMode; });
}

int PublishedView::savedBypass()
{
    // Passed -1, the state document's value for no bypass switch.
    return read(-1, [](const Values& v) { return v.settings->bypass; });
}

int PublishedView::lowLatency()
{
    // Any value but 1 reads as 0, so the answer is always 0 or 1.
    return read(0, [](const Values& v) { return v.settings->lowLatency == 1 ? 1 : 0; });
}

int PublishedView::tonic()
{
    return read(0, [](const Values& v) { return v.key; });
}

float PublishedView::correctionStrength()
{
    return read(0.0f, [](const Values& v) { return v.strength; });
}

bool PublishedView::limiterOn()
{
    return read(false, [](const Values& v) { return v.settings->limiterOn != 0; });
}

bool PublishedView::masteringOn()
{
    return read(false, [](const Values& v) { return v.settings->masteringOn != 0; });
}

int PublishedView::tempo()
{
    return read(0, [](const Values& v) { return v.tempo; });
}

int PublishedView::scaleIndex()
{
    return read(0, [](const Values& v) { return v.scaleIndex; });
}

int PublishedView::scaleLength()
{
    return read(kDefaultScaleLength, [](const Values& v) { return v.scaleLength; });
}

int PublishedView::voiceCount()
{
    return read(kDefaultVoiceCount, [](const Values& v) { return v.settings->numVoices; });
}

bool PublishedView::readVoice(int index, VoiceSettings& out)
{
    std::lock_guard<std::mutex> guard(lock_);
    // out is left untouched on false, which means there is no view yet or the index lies outside
    // 0..kMaxVoices-1.
    if (!values_.present || index < 0 || index >= kMaxVoices)
        return false;
    out = values_.settings->voices[index];
    return true;
}

bool PublishedView::readBus(int bus, BusSettings& out)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!values_.present || (bus != 0 && bus != 1))
        return false;
    // Bus 0 is group1 and bus 1 is group2; any other number is refused.
    out = bus == 0 ? values_.settings->group1 : values_.settings->group2;
    return true;
}

bool PublishedView::readDelay(HostDelaySettings& out)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!values_.present)
        return false;
    const EngineSettings& s = *values_.settings;
    // The fields go in HostDelaySettings order: time left and right, feedback left and right, then
    // crossover.
    out = HostDelaySettings { s.delayTimeLeft, s.delayTimeRight, s.delayFBLeft, s.delayFBRight, s.crossoverFB };
    return true;
}

bool PublishedView::readMastering(HostMasteringRecords& out)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!values_.present)
        return false;
    const EngineSettings& s = *values_.settings;
    out = HostMasteringRecords { s.compression, s.eq, s.reverb };
    return true;
}

std::string PublishedView::currentPresetName()
{
    std::lock_guard<std::mutex> guard(lock_);
    // A file name wins over the selection even when selectionNamesPreset is set. nameByFileLocked
    // with an empty name falls through to the selection.
    if (!values_.fileNamedPreset.empty())
        return values_.fileNamedPreset;
    // The simple page's selection index counts its items from 0.
    if (values_.present && values_.selectionNamesPreset)
        if (const BuiltinPreset* preset = builtinPresetByItem(values_.settings->presetSelectionIndex + 1))
            return preset->displayName;
    return "Default";
}
