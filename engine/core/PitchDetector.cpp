#include "engine/core/PitchDetector.h"

#include <cstdlib>

// Placeholder until pitch detection lands: the record holds only its
// configuration and the analysis stage reports every hop unvoiced.
struct PitchDetector
{
    const EngineConfig* config;
};

PitchDetector* pitchDetectorCreate(const EngineConfig* config)
{
    PitchDetector* d = (PitchDetector*)std::calloc(1, sizeof(PitchDetector));
    if (d != nullptr)
        d->config = config;
    return d;
}

void pitchDetectorDestroy(PitchDetector* detector)
{
    std::free(detector);
}
