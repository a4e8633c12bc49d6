#include "engine/core/PhaseTracker.h"

#include <cstdlib>
#include <cstring>

PhaseTracker* phaseTrackerCreate(const EngineConfig* config)
{
    PhaseTracker* t = (PhaseTracker*)std::calloc(1, sizeof(PhaseTracker));
    if (t == nullptr)
        return nullptr;
    t->config = config;
    t->twoPiInverse = 0.15915494f;
    t->prevPhase = (float*)std::calloc((size_t)config->fftSize, sizeof(float));
    t->phaseAdvance = (float*)std::calloc((size_t)config->fftSize, sizeof(float));
    if (t->prevPhase == nullptr || t->phaseAdvance == nullptr)
    {
        phaseTrackerDestroy(t);
        return nullptr;
    }
    return t;
}

void phaseTrackerDestroy(PhaseTracker* tracker)
{
    if (tracker == nullptr)
        return;
    std::free(tracker->prevPhase);
    std::free(tracker->phaseAdvance);
    std::free(tracker);
}

void phaseTrackerReset(PhaseTracker* tracker)
{
    const size_t bytes = (size_t)tracker->config->fftSize * sizeof(float);
    std::memset(tracker->prevPhase, 0, bytes);
    std::memset(tracker->phaseAdvance, 0, bytes);
}
