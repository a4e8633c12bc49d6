// Builds engine configurations for the tests.
#pragma once

#include <gtest/gtest.h>

#include "EngineConfigFor.h"

inline EngineConfig makeConfig(int rate, int block = 512)
{
    EngineConfig config;
    EXPECT_EQ(buildEngineConfig(&config, rate, block), 0) << "rate " << rate << " block " << block;
    return config;
}
