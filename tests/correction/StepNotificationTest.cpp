// The free-running clock's sixteenth-note step reaches both buses once per
// change: a gate restarts where its pattern holds 1, and not again while the
// step stays the same across sub-blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestConfig.h"
#include "engine/Engine.h"
#include "engine/core/EngineCore.h"
#include "engine/core/VoiceEngine.h"

TEST(StepNotification, GatesRestartOnTheirPatternStepsOnly)
{
    EngineConfig config = makeConfig(48000, 512);
    VoiceEngine* engine = engineCreate(&config);
    ASSERT_NE(engine, nullptr);
    EngineSettings* s = engineGetSettings(engine);
    for (int k = 0; k < kGateSteps; ++k)
    {
        s->group1.gateSequencer[k] = (k == 0 || k == 4) ? 1 : 0;
        s->group2.gateSequencer[k] = (k == 1 || k == 15) ? 1 : 0;
    }
    s->group1.chopperOn = 0;
    s->group2.chopperOn = 0;
    engineApplyBusSettings(engine);
    engineSetTransportStopped(engine, 1);

    // 120 bpm at 48 kHz: a step is 6000 samples, about 11.7 blocks of 512.
    const int blocks = 700;
    std::vector<float> in(512, 0.0f), left(512), right(512);
    int previousStep = clockStep(engineGetBeat(engine), engineGetTick(engine));
    int restarts1 = 0;
    int restarts2 = 0;
    std::vector<int> stepsSeen;
    for (int b = 0; b < blocks; ++b)
    {
        // A restart sets the position to 0; the gates are off, so nothing
        // else moves it.
        engine->bus1->position = 777;
        engine->bus2->position = 777;
        engineProcess(engine, in.data(), left.data(), right.data(), 512);
        const int step = clockStep(engineGetBeat(engine), engineGetTick(engine));
        const bool changed = step != previousStep;
        SCOPED_TRACE("block " + std::to_string(b) + ", step " + std::to_string(step));
        ASSERT_EQ(engine->bus1->currentStep, step);
        ASSERT_EQ(engine->bus2->currentStep, step);
        const bool want1 = changed && (step == 0 || step == 4);
        const bool want2 = changed && (step == 1 || step == 15);
        ASSERT_EQ(engine->bus1->position == 0, want1);
        ASSERT_EQ(engine->bus2->position == 0, want2);
        restarts1 += want1 ? 1 : 0;
        restarts2 += want2 ? 1 : 0;
        if (changed)
            stepsSeen.push_back(step);
        previousStep = step;
    }
    // About 60 steps: every step in order, wrapping after 15.
    ASSERT_GE(stepsSeen.size(), 55u);
    for (size_t i = 0; i < stepsSeen.size(); ++i)
        EXPECT_EQ(stepsSeen[i], (int)(i + 1) % 16) << i;
    EXPECT_GE(restarts1, 6);
    EXPECT_GE(restarts2, 6);
    engineDestroy(engine);
}
