#include "engine/core/EngineCore.h"

#include <cstdlib>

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
    if (c->group0Left == nullptr || c->group0Right == nullptr || c->group1Left == nullptr ||
        c->group1Right == nullptr)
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
    std::free(core);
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
void runHop(EngineCore* core)
{
    InputFramer* framer = core->framer;
    EngineSettings* s = core->settings;
    const int32_t hopSize = core->config->hopSize;
    const int32_t ring = framer->ringLength;

    const HopAnalysis* hop = analysisRun(core->analysis, framer->pitchWindow, framer->frame);
    // Pitch marks for PSOLA voices, with anyPsolaVoice as it stood before
    // the recount below.
    if (s->anyPsolaVoice)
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

    const NoiseFloor* noiseFloor = analysisGetNoiseFloor(core->analysis);
    if (s->group0Used)
        synthesizeGroup(core->synthesis, hop, core->voiceRatios, core->voiceGainsDb, noiseFloor, framer->pitchWindow, core->pitchMarks,
                        framer, writeAt, 0);
    if (s->group1Used)
        synthesizeGroup(core->synthesis, hop, core->voiceRatios, core->voiceGainsDb, noiseFloor, framer->pitchWindow, core->pitchMarks,
                        framer, writeAt, 1);
    framer->writePos = (framer->writePos + hopSize) % ring;
    synthesisEndHop(core->synthesis);
    if (hop->invalid)
        phaseTrackerReset(core->phaseTracker);
}
} // namespace

void coreProcess(EngineCore* core, float* input, float* outLeft, float* outRight, int count)
{
    const int32_t hopSize = core->config->hopSize;
    InputFramer* framer = core->framer;
    EngineSettings* s = core->settings;
    for (int start = 0; start < count; start += hopSize)
    {
        const int n = count - start < hopSize ? count - start : hopSize;

        if (core->transportStopped)
            clockAdvance(core, n);
        const int32_t step = clockStep(core->beat, core->tick);
        stepGate(core->bus1, step);
        stepGate(core->bus2, step);
        clockToSynthesis(core->synthesis, core->beat, core->tick, step);

        if (framerPush(framer, input + start, n))
            runHop(core);

        if (s->group0Used)
            framerReadGroup(framer, core->group0Left + start, core->group0Right + start, n, 0);
        if (s->group1Used)
            framerReadGroup(framer, core->group1Left + start, core->group1Right + start, n, 1);
        framer->readPos = (framer->readPos + n) % framer->ringLength;

        const OutputBlock block = {{core->group0Left + start, core->group1Left + start},
                                   {core->group0Right + start, core->group1Right + start},
                                   {s->group0Used, s->group1Used}};
        outputStage(&core->outputBuses, &block, outLeft + start, outRight + start, n);
    }
}
