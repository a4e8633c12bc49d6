// Counts every call into the allocator while the engine processes audio.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AllocationCounter.h"
#include "TestConfig.h"
#include "engine/Engine.h"

using quavel::test::AllocationCount;

TEST(EngineAllocation, ProcessingAllocatesNothing)
{
    // The counts below mean nothing unless the counting allocator is actually seeing calls, so the
    // test stops here if it is not.
    ASSERT_TRUE(quavel::test::allocationCounterSeesCalls());

    EngineConfig config = makeConfig(48000, 1024);
    VoiceEngine* engine = engineCreate(&config);
    ASSERT_NE(engine, nullptr);
    EngineSettings* s = engineGetSettings(engine);
    s->numVoices = 3;
    s->voices[1].resynthesisGroup = 1;
    s->group1.chopperOn = 1;
    s->group1.distortionOn = 1;
    s->group1.distortionPostGain = 0.5f;
    s->group2.stereoDelaySend = 0.5f;
    s->group1.stereoDelaySend = 0.5f;
    s->group0Used = 1;
    s->group1Used = 1;
    engineApplyBusSettings(engine);
    engineApplyDelaySettings(engine);
    engineSetTransportStopped(engine, 1);

    // The lengths include 0, 1, odd sizes and 2000, which is longer than the 1024 passed to
    // makeConfig, so every buffering path in engineProcess runs while counting; the buffers hold
    // 2048 to fit the longest.
    const int lengths[] = {1024, 1, 300, 512, 1023, 77, 2000, 0, 256};
    std::vector<float> in(2048), left(2048), right(2048);
    long observed = 0;
    {
        // Only allocations made while count is alive are totalled, so engine setup above and
        // engineDestroy below are not counted.
        AllocationCount count;
        for (int block = 0; block < 400; ++block)
        {
            const int n = lengths[block % 9];
            for (int i = 0; i < n; ++i)
                in[i] = std::sin(0.01f * (float)(block * 997 + i));
            engineProcess(engine, in.data(), left.data(), right.data(), n);
            // A position change halfway through adds a seek to the counted work.
            if (block == 200)
                engineSetPosition(engine, 17.25f);
        }
        observed = count.total();
    }
    EXPECT_EQ(observed, 0);
    engineDestroy(engine);
}
