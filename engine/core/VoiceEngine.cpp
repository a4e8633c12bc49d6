/*
 * Builds, wires, drives and tears down the engine's components behind the public engine
 * operations. engineCreate allocates each stage and hands the shared ones to the core. It then
 * applies the initial settings, scale and tempo, and passes any partly built engine to
 * engineDestroy. engineProcess runs the core over slices of at most maxBlockSize samples and
 * advances an output-sample clock. engineTakeSungNotes combines that clock with the latency to
 * release sung-note events once their output time has come. The setters check their input and
 * forward it to the corrector, core, gates, delay or synthesis; the settings calls re-derive the
 * stages' parameters from the one live settings record.
 */
#include "engine/core/VoiceEngine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/SettingsDefaults.h"
#include "engine/core/Harmony.h"
#include "engine/synthesis/FormantProcessing.h"

namespace
{
constexpr int kEngineVersion = 10;
// Tempi outside this range are ignored: zero or negative ones divide by zero,
// and absurdly fast ones would make the free-running clock spin for ages.
constexpr int kMinTempo = 1;
constexpr int kMaxTempo = 1000;
// Reports waiting to be drained; a drain every few hundred milliseconds
// keeps up with an invalid hop at every hop of a 96 kHz stream.
constexpr int32_t kDiagnosticSlots = 32;
} // namespace

VoiceEngine* engineCreate(const EngineConfig* config)
{
    // Slicing needs at least one sample per slice, and the hop clock needs at least one sample per
    // hop.
    if (config == nullptr || config->maxBlockSize < 1 || config->hopSize < 1)
        return nullptr;
    // calloc zeroes every member: a partly built engine reaches engineDestroy with null pointers
    // for the stages not yet created, and outputTime starts at 0.
    VoiceEngine* e = (VoiceEngine*)std::calloc(1, sizeof(VoiceEngine));
    if (e == nullptr)
        return nullptr;
    e->config = config;
    e->settings = (EngineSettings*)std::calloc(1, sizeof(EngineSettings));
    e->running = runningStateCreate();
    e->diagnostics = diagnosticQueueCreate(kDiagnosticSlots, config->frameSize);
    if (e->settings == nullptr || e->running == nullptr || e->diagnostics == nullptr)
    {
        engineDestroy(e);
        return nullptr;
    }
    // These stages are built from the config alone and checked together below.
    e->pitchDetector = pitchDetectorCreate(config);
    e->phaseTracker = phaseTrackerCreate(config);
    e->pitchCorrector = correctorCreate(config);
    e->heldNotes = heldNotesCreate(config);
    e->bus1 = gateCreate(config);
    e->bus2 = gateCreate(config);
    e->delay = delayCreate(config);
    e->framer = framerCreate(config);
    e->pitchMarks = pitchMarksCreate(config);
    const LiveShifterParams liveParams = liveShifterDefaultParams(config);
    e->live = liveShifterCreate(config, &liveParams);
    e->liveMarks = pitchMarksCreate(config);
    const SungNotesParams sungParams = sungNotesDefaultParams();
    e->sungNotes = sungNotesCreate(config, &sungParams);
    if (e->live == nullptr || e->liveMarks == nullptr || e->pitchDetector == nullptr || e->phaseTracker == nullptr ||
        e->pitchCorrector == nullptr || e->heldNotes == nullptr ||
        e->bus1 == nullptr || e->bus2 == nullptr || e->delay == nullptr || e->framer == nullptr ||
        e->pitchMarks == nullptr || e->sungNotes == nullptr)
    {
        engineDestroy(e);
        return nullptr;
    }
    // The analysis takes the phase tracker and pitch detector, so it is built only after both are
    // known to exist.
    e->analysis = analysisCreate(config, e->phaseTracker, e->pitchDetector);
    if (e->analysis == nullptr)
    {
        engineDestroy(e);
        return nullptr;
    }
    // The synthesis is given the analysis's windows, so it must follow the analysis.
    e->synthesis = synthesisCreate(config, analysisGetWindows(e->analysis));
    if (e->synthesis == nullptr)
    {
        engineDestroy(e);
        return nullptr;
    }
    // The core receives the shared stages and settings, so it is built last.
    e->core = coreCreate(config, e->analysis, e->synthesis, e->framer, e->delay, e->bus1, e->bus2, e->settings,
                         e->running, e->phaseTracker, e->pitchMarks, e->pitchCorrector, e->heldNotes);
    if (e->core == nullptr)
    {
        engineDestroy(e);
        return nullptr;
    }

    coreAttachLive(e->core, e->live, e->liveMarks);
    // The core is handed the same sung-notes record that engineTakeSungNotes drains.
    e->core->sungNotes = e->sungNotes;
    analysisSetDiagnostics(e->analysis, e->diagnostics);

    // The corrector starts with global strength 0.9; applying the initial
    // settings derives the voices' strengths and selects their key (C).
    settingsInitial(e->settings, &kMasteringPresetTable);
    // The scale is set before the settings are applied, because engineApplySettings rescales the
    // voice maps to the corrector's scaleLength.
    engineSetScale(e, &kScaleTable[0]);
    engineApplySettings(e, e->settings);
    // The tempo comes last, because it reaches the core, synthesis, gates and delay and re-applies
    // the delay and bus settings.
    engineSetTempo(e, 120);
    return e;
}

void engineDestroy(VoiceEngine* e)
{
    if (e == nullptr)
        return;
    // The core goes first, since it holds pointers to the other stages.
    coreDestroy(e->core);
    synthesisDestroy(e->synthesis);
    analysisDestroy(e->analysis);
    framerDestroy(e->framer);
    pitchMarksDestroy(e->pitchMarks);
    pitchMarksDestroy(e->liveMarks);
    liveShifterDestroy(e->live);
    delayDestroy(e->delay);
    gateDestroy(e->bus2);
    gateDestroy(e->bus1);
    correctorDestroy(e->pitchCorrector);
    heldNotesDestroy(e->heldNotes);
    sungNotesDestroy(e->sungNotes);
    phaseTrackerDestroy(e->phaseTracker);
    pitchDetectorDestroy(e->pitchDetector);
    diagnosticQueueDestroy(e->diagnostics);
    runningStateDestroy(e->running);
    std::free(e->settings);
    std::free(e);
}

void engineProcess(VoiceEngine* e, float* input, float* outLeft, float* outRight, int count)
{
    if (e == nullptr || input == nullptr || outLeft == nullptr || outRight == nullptr || count <= 0)
        return;
    // The block buffers hold maxBlockSize samples: a longer block is run in
    // slices of that size, which yields the same output as the host slicing.
    const int maxBlock = e->config->maxBlockSize;
    for (int start = 0; start < count; start += maxBlock)
    {
        // For example, a count of 1000 with maxBlockSize 256 runs slices of 256, 256, 256 and 232.
        const int n = count - start < maxBlock ? count - start : maxBlock;
        coreProcess(e->core, input + start, outLeft + start, outRight + start, n);
    }
    // The output clock advances by the whole block and wraps through unsigned addition.
    e->outputTime = (int32_t)((uint32_t)e->outputTime + (uint32_t)count);
}

void engineSetScale(VoiceEngine* e, const ScaleDefinition* scale)
{
    // Only scales of 1 to 12 degrees are taken; any other scale is ignored and the current one
    // stays.
    if (scale == nullptr || scale->length < 1 || scale->length > 12)
        return;
    correctorSetScale(e->pitchCorrector, scale);
    if (e->settings->presetScaleLength > 0)
        rescaleVoiceMaps(e->settings, scale->length);
    e->currentScale = scale;
    // A pointer comparison against the table gives the core the scale's index; a scale from
    // anywhere else gives -1.
    const bool inTable = scale >= kScaleTable && scale < kScaleTable + kScaleCount;
    e->core->scaleIndex = inTable ? (int32_t)(scale - kScaleTable) : -1;
}

void engineAttachHopRecords(VoiceEngine* e, HopRecordRing* ring)
{
    coreAttachHopRecords(e->core, ring);
}

const ScaleDefinition* engineGetScale(const VoiceEngine* e)
{
    return e->currentScale;
}

void engineSetKey(VoiceEngine* e, const KeyDefinition* key)
{
    // Pitch classes outside 0..11 are ignored.
    if (key == nullptr || key->pitchClass < 0 || key->pitchClass > 11)
        return;
    correctorSetKey(e->pitchCorrector, key->pitchClass);
}

int engineGetKey(const VoiceEngine* e)
{
    return e->pitchCorrector->key;
}

void engineSetTempo(VoiceEngine* e, int bpm)
{
    if (bpm < kMinTempo || bpm > kMaxTempo)
        return;
    // Samples per tick, at 100 ticks per beat: 120 bpm at 48000 Hz is 0.5 s per beat, 0.005 s per
    // tick, so 240 samples.
    e->core->samplesPerTick = 60.0 / bpm / 100.0 * e->config->sampleRate;
    synthesisSetTempo(e->synthesis, bpm);
    const float secondsPerBeat = 60.0f / (float)bpm;
    gateSetSecondsPerBeat(e->bus1, secondsPerBeat);
    gateSetSecondsPerBeat(e->bus2, secondsPerBeat);
    delaySetTempo(e->delay, secondsPerBeat);
    // The delay and bus settings are applied again after the gates and delay receive the new beat
    // length.
    engineApplyDelaySettings(e);
    engineApplyBusSettings(e);
}

int engineGetTempo(const VoiceEngine* e)
{
    // Rounded rather than truncated: the quotient of a whole-bpm tempo often
    // lands a hair below it (90 bpm at 44100 Hz reads 89.999...).
    const double bpm = 60.0 / (e->core->samplesPerTick / e->config->sampleRate * 100.0);
    // Adding one half and taking the floor rounds to the nearest whole bpm.
    return (int)std::floor(bpm + 0.5);
}

void engineSetGlobalStrength(VoiceEngine* e, float strength)
{
    e->pitchCorrector->globalStrength = strength;
    // The voices' strengths are derived again from the new global strength and the settings.
    applyStrengths(e->pitchCorrector, e->settings);
}

float engineGetGlobalStrength(const VoiceEngine* e)
{
    return e->pitchCorrector->globalStrength;
}

void engineSetTransportStopped(VoiceEngine* e, int stopped)
{
    e->core->transportStopped = stopped;
}

int engineGetTransportStopped(const VoiceEngine* e)
{
    return e->core->transportStopped;
}

void engineSetPosition(VoiceEngine* e, float positionBeats)
{
    if (!std::isfinite(positionBeats))
        return;
    const double position = positionBeats;
    // The whole beat wraps into 0..31 and the fraction becomes ticks 0..99. For example, 35.257
    // gives beat 3 and tick 25; -0.5 gives whole -1, fmod -1, so beat 31 and tick 50.
    const double whole = std::floor(position);
    int32_t beat = (int32_t)std::fmod(whole, 32.0);
    if (beat < 0)
        beat += 32;
    int32_t tick = (int32_t)((position - whole) * 100.0);
    // Clamped to 99 in case the fraction's product rounds up to 100.
    if (tick > 99)
        tick = 99;
    e->core->beat = beat;
    e->core->tick = tick < 0 ? 0 : tick;
}

int engineGetBeat(const VoiceEngine* e)
{
    return e->core->beat;
}

int engineGetTick(const VoiceEngine* e)
{
    return e->core->tick;
}

void engineCommitSettings(VoiceEngine* e, const EngineSettings* scratch)
{
    // Applying copies scratch into the live settings when it is another record.
    engineApplySettings(e, const_cast<EngineSettings*>(scratch));
    // The running state restarts from the settings just committed.
    runningStateRestart(e->running, e->settings);
}

void engineApplySettings(VoiceEngine* e, EngineSettings* settings)
{
    if (settings == nullptr)
        return;
    // Copying is skipped when the live record itself is passed in.
    if (settings != e->settings)
        *e->settings = *settings;
    EngineSettings* s = e->settings;
    applyStrengths(e->pitchCorrector, s);
    rescaleVoiceMaps(s, e->pitchCorrector->scaleLength);
    // A tonic outside the key table leaves the current key as it is.
    if (s->tonicPitchClass >= 0 && s->tonicPitchClass < kKeyCount)
        correctorSetKey(e->pitchCorrector, kKeyTable[s->tonicPitchClass].pitchClass);
    synthesisApplySettings(e->synthesis, s->maxNoiseJitter, s->vtfAlterationAlgo, s->vtfMultiplier, s->postVtfEq);
    // Runs after synthesisApplySettings, so the number of report lines follows the settings just
    // applied.
    for (int32_t v = 0; v < e->synthesis->formantErrorVoices; ++v)
        diagnosticQueuePushLine(e->diagnostics, kFormantErrorMessage);
    analysisApplySettings(e->analysis, s->vcoStrategy, s->nrThreshold, s->nrRatio, s->usesVtfModel);
    engineApplyBusSettings(e);
    // This uses the stored noDelaySend as it stands; engineApplyDelaySettings derives it again
    // before applying.
    applyDelaySettings(e->delay, s, s->noDelaySend);
}

void engineApplyBusSettings(VoiceEngine* e)
{
    applyBusSettings(e->bus1, &e->settings->group1);
    applyBusSettings(e->bus2, &e->settings->group2);
}

void engineApplyDelaySettings(VoiceEngine* e)
{
    EngineSettings* s = e->settings;
    s->noDelaySend = settingsNoDelaySend(s);
    applyDelaySettings(e->delay, s, s->noDelaySend);
}

EngineSettings* engineGetSettings(VoiceEngine* e)
{
    return e->settings;
}

const EngineSettings* engineGetSettingsConst(const VoiceEngine* e)
{
    return e->settings;
}

const VoiceRunningState* engineGetVoiceRunning(const VoiceEngine* e, int voice)
{
    // Voices outside 0..kMaxVoices-1 give null.
    if (voice < 0 || voice >= kMaxVoices)
        return nullptr;
    return &e->running->voices[voice];
}

int engineGetLatency(const VoiceEngine* e)
{
    // The live path's shifter latency when live mode is the target; otherwise one frame.
    return e->core->liveTarget ? e->live->params.latency : e->config->frameSize;
}

int engineLatencyFor(const EngineConfig* config, int live)
{
    // Gives the same figures without an engine, using the live shifter's default parameters.
    return live ? liveShifterDefaultParams(config).latency : config->frameSize;
}

void engineSetLiveMode(VoiceEngine* e, int on)
{
    coreSetLive(e->core, on);
}

int engineGetLiveMode(const VoiceEngine* e)
{
    return e->core->liveTarget;
}

int engineGetVersion()
{
    return kEngineVersion;
}

int engineDrainDiagnostics(VoiceEngine* e, DiagnosticSink sink, void* context)
{
    // A null engine drains nothing and returns 0.
    return e != nullptr ? diagnosticQueueDrain(e->diagnostics, sink, context) : 0;
}

int engineGetDroppedDiagnostics(const VoiceEngine* e)
{
    return e != nullptr ? diagnosticQueueDropped(e->diagnostics) : 0;
}

void engineSetHeldNotes(VoiceEngine* e, const int32_t* notes, const int32_t* velocities, int count)
{
    heldNotesSet(e->heldNotes, notes, velocities, count);
}

void engineSetMidiMode(VoiceEngine* e, int mode)
{
    heldNotesSetMode(e->heldNotes, mode);
}

int engineGetMidiMode(const VoiceEngine* e)
{
    return e->heldNotes->mode;
}

int32_t engineGetOutputTime(const VoiceEngine* e)
{
    return e->outputTime;
}

int engineTakeSungNotes(VoiceEngine* e, SungNoteEvent* out, int max)
{
    if (e == nullptr || out == nullptr || max <= 0)
        return 0;
    // An event's output time is its input time plus the latency: the
    // events due are those of input before the output clock less it.
    const int32_t latency = engineGetLatency(e);
    // For example, with outputTime 10000 and latency 2048 the cut-off is 7952: an event at input
    // time 7000 is taken and gets output time 9048.
    const int32_t before = (int32_t)((uint32_t)e->outputTime - (uint32_t)latency);
    const int taken = sungNotesTake(e->sungNotes, out, max, before);
    for (int i = 0; i < taken; ++i)
        out[i].time = (int32_t)((uint32_t)out[i].time + (uint32_t)latency);
    return taken;
}

void engineResetSungNotes(VoiceEngine* e)
{
    if (e != nullptr)
        sungNotesReset(e->sungNotes);
}

void engineRestart(VoiceEngine* e)
{
    if (e == nullptr)
        return;
    framerRestart(e->framer);
    // Only the running state is cleared; the settings stay.
    std::memset(e->running, 0, sizeof(RunningState));
    EngineCore* core = e->core;
    core->beat = 0;
    core->tick = 0;
    core->tickRemainder = 0;
    phaseTrackerReset(e->phaseTracker);
    analysisRestart(e->analysis);
    pitchMarksReset(e->pitchMarks);
    liveShifterReset(e->live);
    // The mode asked for runs alone from the next sample, as in a new engine.
    core->started = 0;
    // Selecting the target mode again after started is cleared restarts it as if in a new engine.
    coreSetLive(core, core->liveTarget);
}

float engineInFlightPeak(const VoiceEngine* e)
{
    const InputFramer* f = e->framer;
    const float* const rings[] = {f->inputRing, f->group0RingLeft, f->group0RingRight, f->group1RingLeft,
                                  f->group1RingRight};
    // The largest magnitude over the framer's five rings, or 0 when they hold only zeros.
    float peak = 0.0f;
    for (const float* ring : rings)
        for (int32_t i = 0; i < f->ringLength; ++i)
            peak = std::fmax(peak, std::fabs(ring[i]));
    return peak;
}
