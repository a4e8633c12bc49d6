#include "engine/core/EngineCore.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/EngineMath.h"


EngineCore* coreCreate(const EngineConfig* config, AnalysisStage* analysis, SynthesisStage* synthesis,
                       InputFramer* framer, StereoDelayState* delay, SequencedGateState* bus1,
                       SequencedGateState* bus2, EngineSettings* settings, RunningState* running,
                       PhaseTracker* phaseTracker,
                       PitchMarkFinder* pitchMarks, PitchCorrector* corrector, HeldNotes* heldNotes)
{
    EngineCore* c = (EngineCore*)std::calloc(1, sizeof(EngineCore));
    if (c == nullptr)
        return nullptr;
    c->config = config;
    c->analysis = analysis;
    c->synthesis = synthesis;
    c->framer = framer;
    c->delay = delay;
    c->bus1 = bus1;
    c->bus2 = bus2;
    c->settings = settings;
    c->running = running;
    c->phaseTracker = phaseTracker;
    c->pitchMarks = pitchMarks;
    c->corrector = corrector;
    c->heldNotes = heldNotes;
    c->outputBuses = {{&settings->group1, &settings->group2}, {bus1, bus2}, delay};
    synthesisAttachSettings(synthesis, settings, running);
    const size_t block = config->maxBlockSize > 0 ? (size_t)config->maxBlockSize : 1;
    c->group0Left = allocFloats(block);
    c->group0Right = allocFloats(block);
    c->group1Left = allocFloats(block);
    c->group1Right = allocFloats(block);
    for (float*& buffer : c->liveGroups)
        buffer = allocFloats((size_t)config->hopSize);
    c->fullRunning = 1;
    if (c->group0Left == nullptr || c->group0Right == nullptr || c->group1Left == nullptr ||
        c->group1Right == nullptr || c->liveGroups[0] == nullptr || c->liveGroups[1] == nullptr ||
        c->liveGroups[2] == nullptr || c->liveGroups[3] == nullptr)
    {
        coreDestroy(c);
        return nullptr;
    }
    return c;
}

void coreDestroy(EngineCore* core)
{
    if (core == nullptr)
        return;
    std::free(core->group0Left);
    std::free(core->group0Right);
    std::free(core->group1Left);
    std::free(core->group1Right);
    for (float* buffer : core->liveGroups)
        std::free(buffer);
    std::free(core);
}

void coreAttachLive(EngineCore* core, LiveShifter* live, PitchMarkFinder* liveMarks)
{
    core->live = live;
    core->liveMarks = liveMarks;
}

void coreAttachHopRecords(EngineCore* core, HopRecordRing* ring)
{
    core->hopRecords = ring;
}

void coreSetLive(EngineCore* core, int on)
{
    if (core->live == nullptr)
        return;
    core->liveTarget = on != 0 ? 1 : 0;
    if (!core->started)
    {
        // Before the first block there is nothing to fade: the mode asked
        // for runs alone from the first sample.
        core->liveRunning = core->liveTarget;
        core->fullRunning = !core->liveTarget;
        core->liveMix = core->liveTarget ? 1.0f : 0.0f;
        core->fullWarm = 0;
        pitchMarksReset(core->liveMarks);
        liveShifterClearVoices(core->live);
        return;
    }
    if (core->liveTarget && !core->liveRunning)
    {
        core->liveRunning = 1;
        pitchMarksReset(core->liveMarks);
    }
    if (!core->liveTarget && !core->fullRunning)
    {
        core->fullRunning = 1;
        core->fullWarm = 0;
    }
}

int32_t clockStep(int32_t beat, int32_t tick)
{
    return tick / 25 + (beat % 4) * 4;
}

void clockAdvance(EngineCore* core, int len)
{
    double acc = (double)core->tickRemainder + (double)len;
    while (acc > core->samplesPerTick)
    {
        core->tick = (core->tick + 1) % 100;
        if (core->tick == 0)
            core->beat = (core->beat + 1) % 32;
        acc -= core->samplesPerTick;
    }
    // The fraction of a sample is dropped, as the clock has always done.
    core->tickRemainder = (int32_t)acc;
}

namespace
{
float noteOf(float hz)
{
    return 69.0f + 12.0f * std::log2(hz / 440.0f);
}

// The allowed note the lead's last choice took (before any harmony interval):
// the corrector's choice rule (the upper of the two notes around the sung
// one unless the lower has more evidence) read again after the hop, without
// touching its state.
float leadTargetNote(const PitchCorrector* c, const VoiceSettings* lead, float sung)
{
    if (c->scaleLength <= 0)
        return kHopRecordNoPitch;
    bool harmony = false;
    const int reached = lead->useTonicScaleDegree ? 1 : c->scaleLength;
    for (int j = 0; j < reached && j < kHarmonySlots; ++j)
        harmony = harmony || std::trunc(lead->voiceMap[j]) != 0.0f;
    const bool held = c->heldLength > 0 && !harmony;
    const float* table = held ? c->heldTable : c->noteTable;
    const float* evidence = held ? c->heldEvidence : c->noteEvidence;
    int m = 1;
    while (m < kNoteTableSize - 1 && sung > table[m])
        ++m;
    return evidence[m - 1] <= evidence[m] ? table[m] : table[m - 1];
}

// One record of what this hop decided, written to the core's ring.
void publishHop(EngineCore* core, const HopAnalysis* hop, int32_t step)
{
    const EngineConfig* config = core->config;
    const EngineSettings* s = core->settings;
    const PitchCorrector* c = core->corrector;
    HopRecord r = {};
    r.hop = core->hopCount;
    const double end = ((double)core->hopCount + 1.0) * (double)config->hopSize;
    r.seconds = (float)((end - 0.5 * (double)config->pitchWindowSize) / (double)config->sampleRate);
    const bool voiced = hop->voiced != 0 && hop->invalid == 0 && hop->f0Hz > 0.0f && std::isfinite(hop->f0Hz);
    r.voiced = voiced ? 1 : 0;
    r.key = c->key;
    r.scale = core->scaleIndex;
    for (int i = 0; i < c->heldLength && i < 12; ++i)
        r.heldPitchClasses |= 1 << ((int)c->heldTable[i] % 12);
    const int count = activeVoiceCount(s);
    r.voiceCount = count;
    if (voiced)
    {
        r.sungNote = noteOf(hop->f0Hz);
        r.correctedNote = noteOf(hop->f0Hz * core->voiceRatios[0]);
        r.targetNote = leadTargetNote(c, &s->voices[0], r.sungNote);
        const int index = sequencerStepIndex(step);
        for (int v = 0; v < count; ++v)
        {
            const VoiceSettings* voice = &s->voices[v];
            const bool sings = (voice->resynthesisGroup == 0 || voice->resynthesisGroup == 1) &&
                               voice->sequencer[index] > kSequencerGate && core->voiceGainsDb[v] > kSilentVoiceDb;
            if (sings)
                r.voiceNotes[v] = noteOf(hop->f0Hz * core->voiceRatios[v]);
        }
    }
    // The peak of the hop's new input, at the end of its frame.
    const float* fresh = core->framer->frame + (config->frameSize - config->hopSize);
    float peak = 0.0f;
    for (int i = 0; i < config->hopSize; ++i)
        peak = std::fabs(fresh[i]) > peak ? std::fabs(fresh[i]) : peak;
    r.inputPeakDb = peak > 1e-6f ? 20.0f * std::log10(peak) : -120.0f;
    hopRecordRingPush(core->hopRecords, &r);
}

// The live path's view of a hop: the grid of the analysis marks, and every
// voice's target, group, level and pan as the full path would give them.
void liveHop(EngineCore* core, const HopAnalysis* hop)
{
    InputFramer* framer = core->framer;
    const EngineSettings* s = core->settings;
    LiveShifter* live = core->live;
    LiveHopInputs in = {};
    in.voiced = hop->voiced;
    in.f0Hz = hop->f0Hz;
    if (hop->voiced)
    {
        PitchMarkFinder* marks = core->liveMarks;
        findPitchMarks(marks, framer->pitchWindow, hop);
        const int32_t window = core->config->pitchWindowSize;
        const int32_t last = marks->lastMark;
        // The window ends now; without a usable mark the grid starts here.
        int32_t position = window;
        if (last >= 0 && last < kMaxPitchMarks && marks->marks[last] > 0 && marks->marks[last] < window)
            position = marks->marks[last];
        in.markTime = live->clock - window + position;
    }
    const int numVoices = activeVoiceCount(s);
    const int step = sequencerStepIndex(clockStep(core->beat, core->tick));
    const float* law = core->synthesis->panLaws->compromise;
    for (int v = 0; v < kMaxVoices; ++v)
    {
        in.groups[v] = -1;
        if (v >= numVoices)
            continue;
        const VoiceSettings* voice = &s->voices[v];
        if (voice->resynthesisGroup != 0 && voice->resynthesisGroup != 1)
            continue;
        in.groups[v] = voice->resynthesisGroup;
        in.ratios[v] = core->voiceRatios[v];
        in.passesUnvoiced[v] = voice->skipNoise == 0;
        // A voice gated off by its sequencer, or silenced by the held notes,
        // sings nothing.
        const bool gated = hop->voiced && voice->sequencer[step] <= kSequencerGate;
        if (gated || core->voiceGainsDb[v] <= kSilentVoiceDb)
            continue;
        const float g = std::pow(10.0f, (voice->voiceAdjustmentDb + core->voiceGainsDb[v]) / 20.0f);
        float left, right;
        panGains(law, voice->panData[0], &left, &right);
        in.gainLeft[v] = g * left;
        in.gainRight[v] = g * right;
    }
    liveShifterHop(live, &in);
}

void runHop(EngineCore* core)
{
    InputFramer* framer = core->framer;
    EngineSettings* s = core->settings;
    const int32_t hopSize = core->config->hopSize;
    const int32_t ring = framer->ringLength;
    const bool full = core->fullRunning != 0;

    // The live path alone needs only the pitch decision.
    const HopAnalysis* hop = full ? analysisRun(core->analysis, framer->pitchWindow, framer->frame)
                                  : analysisRunPitch(core->analysis, framer->pitchWindow, framer->frame);
    // Pitch marks for PSOLA voices, with anyPsolaVoice as it stood before
    // the recount below.
    if (full && s->anyPsolaVoice)
        findPitchMarks(core->pitchMarks, framer->pitchWindow, hop);

    // Synthesis always lands one hop past the write position, so the delay
    // from input to output is exactly one frame whatever the host's block
    // lengths: the hop's frame ends at the boundary just crossed, and the
    // block being read reaches at most one hop beyond it.
    const int32_t writeAt = (framer->writePos + hopSize) % ring;

    countVoiceGroups(s, &s->group0Used, &s->group1Used, &s->anyPsolaVoice);
    heldNotesBeforeHop(core->heldNotes, core->corrector);
    correctorHopTargets(core->corrector, hop, s, core->running, clockStep(core->beat, core->tick),
                        core->config->hopSeconds, core->voiceRatios);
    heldNotesAfterHop(core->heldNotes, hop, s, core->voiceRatios, core->voiceGainsDb);
    if (core->sungNotes != nullptr)
        sungNotesHop(core->sungNotes, hop);
    if (core->hopRecords != nullptr)
        publishHop(core, hop, clockStep(core->beat, core->tick));
    ++core->hopCount;

    if (full)
    {
        const NoiseFloor* noiseFloor = analysisGetNoiseFloor(core->analysis);
        if (s->group0Used)
            synthesizeGroup(core->synthesis, hop, core->voiceRatios, core->voiceGainsDb, noiseFloor, framer->pitchWindow, core->pitchMarks,
                            framer, writeAt, 0);
        if (s->group1Used)
            synthesizeGroup(core->synthesis, hop, core->voiceRatios, core->voiceGainsDb, noiseFloor, framer->pitchWindow, core->pitchMarks,
                            framer, writeAt, 1);
    }
    framer->writePos = (framer->writePos + hopSize) % ring;
    if (full)
        synthesisEndHop(core->synthesis);
    if (hop->invalid)
        phaseTrackerReset(core->phaseTracker);
    if (core->liveRunning)
        liveHop(core, hop);
}

// The live path over count samples of the sub-block from offset.
void liveRun(EngineCore* core, const float* input, int offset, int count)
{
    float* const left[2] = {core->liveGroups[0] + offset, core->liveGroups[2] + offset};
    float* const right[2] = {core->liveGroups[1] + offset, core->liveGroups[3] + offset};
    liveShifterProcess(core->live, input + offset, count, left, right);
}

// Fades each used group from the full path's output to the live path's by the
// live share, which moves one fade step per sample toward the mode asked for.
// The way back waits until the full path's frames cover the output again.
void mixLive(EngineCore* core, int start, int count)
{
    EngineSettings* s = core->settings;
    const float step = 2.0f / (float)core->config->frameSize;
    const bool fullReady = core->fullWarm >= core->config->frameSize + core->config->hopSize;
    const float target = core->liveTarget ? 1.0f : (fullReady ? 0.0f : core->liveMix);
    float* full[4] = {core->group0Left + start, core->group0Right + start, core->group1Left + start,
                      core->group1Right + start};
    const int32_t used[4] = {s->group0Used, s->group0Used, s->group1Used, s->group1Used};
    float mix = core->liveMix;
    for (int i = 0; i < count; ++i)
    {
        mix = target > mix ? (mix + step < target ? mix + step : target) : (mix - step > target ? mix - step : target);
        for (int c = 0; c < 4; ++c)
            if (used[c])
                full[c][i] += mix * (core->liveGroups[c][i] - full[c][i]);
    }
    core->liveMix = mix;
}
} // namespace

void coreProcess(EngineCore* core, float* input, float* outLeft, float* outRight, int count)
{
    const int32_t hopSize = core->config->hopSize;
    InputFramer* framer = core->framer;
    EngineSettings* s = core->settings;
    core->started = 1;
    for (int start = 0; start < count; start += hopSize)
    {
        const int n = count - start < hopSize ? count - start : hopSize;

        if (core->transportStopped)
            clockAdvance(core, n);
        const int32_t step = clockStep(core->beat, core->tick);
        stepGate(core->bus1, step);
        stepGate(core->bus2, step);
        clockToSynthesis(core->synthesis, core->beat, core->tick, step);

        if (core->live == nullptr)
        {
            if (framerPush(framer, input + start, n))
                runHop(core);
        }
        else
        {
            // The live path keeps the input's history even while it is off;
            // the hop's decision takes effect at the hop boundary itself.
            if (core->liveRunning)
                for (float* buffer : core->liveGroups)
                    std::memset(buffer, 0, sizeof(float) * (size_t)n);
            const int32_t before = framer->inputIndex;
            if (framerPush(framer, input + start, n))
            {
                const int32_t ring = framer->ringLength;
                const int upTo = (int)((framer->hopEnd - before + ring) % ring);
                const int atBoundary = upTo == 0 ? n : upTo;
                liveRun(core, input + start, 0, atBoundary);
                runHop(core);
                liveRun(core, input + start, atBoundary, n - atBoundary);
            }
            else
                liveRun(core, input + start, 0, n);
        }

        if (s->group0Used)
            framerReadGroup(framer, core->group0Left + start, core->group0Right + start, n, 0);
        if (s->group1Used)
            framerReadGroup(framer, core->group1Left + start, core->group1Right + start, n, 1);
        framer->readPos = (framer->readPos + n) % framer->ringLength;

        if (core->liveRunning)
        {
            if (core->fullRunning)
                core->fullWarm += n;
            mixLive(core, start, n);
            if (core->liveTarget && core->liveMix == 1.0f)
                core->fullRunning = 0;
            if (!core->liveTarget && core->liveMix == 0.0f)
            {
                core->liveRunning = 0;
                liveShifterClearVoices(core->live);
            }
        }

        const OutputBlock block = {{core->group0Left + start, core->group1Left + start},
                                   {core->group0Right + start, core->group1Right + start},
                                   {s->group0Used, s->group1Used}};
        outputStage(&core->outputBuses, &block, outLeft + start, outRight + start, n);
    }
}
