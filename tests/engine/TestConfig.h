// Builds engine configurations for the tests.
#pragma once

#include <cstring>

#include "engine/EngineConfig.h"

// Both structs are zeroed so request fields not set here are 0. The overlap is always 2, and the
// built config is returned by value.
inline EngineConfig makeConfig(int rate, int block)
{
    EngineConfig config;
    std::memset(&config, 0, sizeof(config));
    EngineConfigRequest r;
    std::memset(&r, 0, sizeof(r));
    r.config = &config;
    r.sampleRate = rate;
    r.maxBlockSize = block;
    r.overlap = 2;
    engineBuildConfig(&r);
    return config;
}
