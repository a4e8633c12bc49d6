// The one place a change is applied. To add a setting:
//  1. add its kind to HostCommand::Change (HostCommand.h), and a record to
//     HostPayloads if it carries more than two ints and a float;
//  2. add its case to applyHostCommand below (what the engine does), and to
//     writeHostCommandToView when getters should see it before a block
//     applies it;
//  3. add the setter to EngineHost, which validates the value and posts the
//     change, and the getter, which reads the published view.
// Nothing else needs to know: the hand-over queues, merges and applies it.
#include "plugin/host/CommandApplier.h"

#include "engine/core/Harmony.h"

namespace
{
// A queued delay or mastering record into a settings record: the same fields
// go to the published view and to the engine's live settings.
void copyDelayRecord(const HostDelaySettings& from, EngineSettings& to) noexcept
{
    to.delayTimeLeft = from.delayTimeLeft;
    to.delayTimeRight = from.delayTimeRight;
    to.delayFBLeft = from.delayFBLeft;
    to.delayFBRight = from.delayFBRight;
    to.crossoverFB = from.crossoverFB;
}

void copyMasteringRecords(const HostMasteringRecords& from, EngineSettings& to) noexcept
{
    to.compression = from.compression;
    to.eq = from.eq;
    to.reverb = from.reverb;
}

BusSettings& busRecord(EngineSettings& settings, int bus) noexcept
{
    return bus == 0 ? settings.group1 : settings.group2;
}
} // namespace

void selectSuggestedScale(VoiceEngine* engine) noexcept
{
    const int index = engineGetSettingsConst(engine)->suggestedScaleIdx;
    if (index >= 0 && index < kScaleCount)
        engineSetScale(engine, &kScaleTable[index]);
}

void applyDocumentChoices(VoiceEngine* engine, OutputChain& output, StrengthGlide& strength, bool hostState) noexcept
{
    const EngineSettings& settings = *engineGetSettingsConst(engine);
    // A document without a strength (or with one out of range) keeps the
    // current one.
    if (settings.correctionStrength >= 0.0f && settings.correctionStrength <= 1.0f)
        strength.setNow(engine, settings.correctionStrength);
    // A document without a MIDI mode keeps the current one.
    if (settings.midiMode >= 0 && settings.midiMode <= 2)
        engineSetMidiMode(engine, settings.midiMode);
    // Live mode is the session's: only a host state sets it (off when it
    // carries none); a preset never changes it.
    if (hostState)
        engineSetLiveMode(engine, settings.lowLatency == 1 ? 1 : 0);
    output.followSwitch(settings, false);
}

void applyHostCommand(const HostCommand& command, const CommandTargets& targets) noexcept
{
    using Change = HostCommand::Change;
    VoiceEngine* engine = targets.engine;
    EngineSettings* settings = engineGetSettings(engine);
    const HostPayloads& payloads = targets.payloads;
    switch (command.change)
    {
    case Change::key:
        engineSetKey(engine, &kKeyTable[command.i0]);
        break;
    case Change::scale:
        engineSetScale(engine, &kScaleTable[command.i0]);
        break;
    case Change::strength:
        targets.strength.setNow(engine, command.f);
        break;
    case Change::strengthTarget:
        targets.strength.setTarget(command.f);
        break;
    case Change::limiter:
        settings->limiterOn = command.i0;
        break;
    case Change::midiMode:
        engineSetMidiMode(engine, command.i0);
        break;
    case Change::lowLatency:
        engineSetLiveMode(engine, command.i0);
        break;
    case Change::presetSelection:
        settings->presetSelectionIndex = command.i0;
        break;
    case Change::tempo:
        settings->tempo = command.i0;
        engineSetTempo(engine, command.i0);
        break;
    case Change::voiceCount:
        settings->numVoices = command.i0;
        break;
    case Change::harmonySlot:
    {
        const ScaleDefinition* scale = engineGetScale(engine);
        const int scaleLength =
            scale != nullptr && scale->length > 0 ? scale->length : PublishedView::kDefaultScaleLength;
        // One rounding rule for harmony edits, shared with the engine.
        setVoiceMapEntry(&settings->voices[command.i0], command.i1, command.f, settings->presetScaleLength,
                         scaleLength);
        break;
    }
    case Change::masteringSwitch:
        settings->masteringOn = command.i0;
        // Before the first block there is nothing to fade.
        targets.output.followSwitch(*settings, targets.audioStarted);
        break;
    case Change::applyBus:
        engineApplyBusSettings(engine);
        break;
    case Change::applyDelay:
        engineApplyDelaySettings(engine);
        break;
    case Change::voiceRecord:
        // Only settings: the voice's running state is the engine's own and
        // carries on.
        settings->voices[command.i0] = payloads.voices[command.i0];
        break;
    case Change::busRecord:
        busRecord(*settings, command.i0) = payloads.buses[command.i0];
        engineApplyBusSettings(engine);
        // The bus's send reaches the delay.
        engineApplyDelaySettings(engine);
        break;
    case Change::delayRecord:
        copyDelayRecord(payloads.delay, *settings);
        engineApplyDelaySettings(engine);
        break;
    case Change::masteringRecord:
        copyMasteringRecords(payloads.mastering, *settings);
        // Heard only while the switch is on.
        if (settings->masteringOn != 0)
            targets.output.applyRecords(*settings);
        break;
    case Change::commitPreset:
    case Change::commitState:
        engineCommitSettings(engine, payloads.commit.get());
        selectSuggestedScale(engine);
        applyDocumentChoices(engine, targets.output, targets.strength, command.change == Change::commitState);
        break;
    case Change::publish:
        break;
    }
}

void writeHostCommandToView(const HostCommand& command, const HostPayloads& payloads, PublishedView& view) noexcept
{
    using Change = HostCommand::Change;
    PublishedView::Values& values = view.valuesLocked();
    EngineSettings& settings = *values.settings;
    switch (command.change)
    {
    case Change::key:
        values.key = command.i0;
        break;
    case Change::scale:
        values.scaleIndex = command.i0;
        values.scaleLength = kScaleTable[command.i0].length;
        // The voice maps follow the scale as the engine's will.
        rescaleVoiceMaps(&settings, values.scaleLength);
        break;
    case Change::strength:
    case Change::strengthTarget:
        values.strength = command.f;
        break;
    case Change::limiter:
        settings.limiterOn = command.i0;
        break;
    case Change::masteringSwitch:
        settings.masteringOn = command.i0;
        break;
    case Change::midiMode:
        settings.midiMode = command.i0;
        break;
    case Change::lowLatency:
        settings.lowLatency = command.i0;
        break;
    case Change::presetSelection:
        settings.presetSelectionIndex = command.i0;
        // The selection names the preset from now on.
        view.nameBySelectionLocked();
        break;
    case Change::tempo:
        settings.tempo = command.i0;
        if (command.i0 <= 1000)
            values.tempo = command.i0;
        break;
    case Change::voiceCount:
        settings.numVoices = command.i0;
        break;
    case Change::harmonySlot:
        setVoiceMapEntry(&settings.voices[command.i0], command.i1, command.f, settings.presetScaleLength,
                         values.scaleLength);
        break;
    case Change::voiceRecord:
        settings.voices[command.i0] = payloads.voices[command.i0];
        break;
    case Change::busRecord:
        busRecord(settings, command.i0) = payloads.buses[command.i0];
        break;
    case Change::delayRecord:
        copyDelayRecord(payloads.delay, settings);
        break;
    case Change::masteringRecord:
        copyMasteringRecords(payloads.mastering, settings);
        break;
    default:
        // The rest shows in the view once applied.
        break;
    }
}
