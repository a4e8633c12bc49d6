// The engine configuration the plug-in uses (overlap 2) for a rate and block
// size, without a test framework: benchmarks and fuzzers use it too.
#pragma once

#include "engine/EngineConfig.h"

// Fills config; returns engineBuildConfig's result (0 on success).
inline int buildEngineConfig(EngineConfig* config, int rate, int block)
{
    *config = EngineConfig {};
    EngineConfigRequest request {};
    request.config = config;
    request.sampleRate = rate;
    request.maxBlockSize = block;
    request.overlap = 2;
    return engineBuildConfig(&request);
}
