// A test fixture holding one engine, built for a rate and block size and
// destroyed after the test.
#pragma once

#include <gtest/gtest.h>

#include "TestConfig.h"
#include "engine/Engine.h"

class EngineFixture : public testing::Test
{
protected:
    // Replaces the engine with a fresh one for rate and block.
    void build(int rate, int block)
    {
        engineDestroy(engine);
        config = makeConfig(rate, block);
        engine = engineCreate(&config);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override { engineDestroy(engine); }

    EngineConfig config;
    VoiceEngine* engine = nullptr;
};
