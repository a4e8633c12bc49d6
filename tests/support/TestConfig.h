// Builds engine configurations for the tests.
#pragma once

#include <cstring>

#include <gtest/gtest.h>

#include "engine/EngineConfig.h"

inline EngineConfig makeConfig(int rate, int block = 512)
{
    EngineConfig config;
    std::memset(&config, 0, sizeof(config));
    EngineConfigRequest request;
    std::memset(&request, 0, sizeof(request));
    request.config = &config;
    request.sampleRate = rate;
    request.maxBlockSize = block;
    request.overlap = 2;
    EXPECT_EQ(engineBuildConfig(&request), 0) << "rate " << rate << " block " << block;
    return config;
}
