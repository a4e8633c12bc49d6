// Counts allocator calls made while the analysis stage runs hops.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "AnalysisTestSupport.h"

namespace
{
using quavel::test::AllocationCount;

// The counter itself must see allocations, or the test below proves nothing.
TEST(AnalysisAllocation, CounterSeesAllocations)
{
    EXPECT_TRUE(quavel::test::allocationCounterSeesCalls());
}

// Every path of a hop: voiced with and without the vocal-tract model, every
// cutoff strategy, unvoiced noise and silence.
TEST(AnalysisAllocation, RunningHopsNeverAllocates)
{
    for (int rate : {44100, 96000})
    {
        AnalysisRig rig(rate);
        ASSERT_NE(rig.stage, nullptr);
        std::vector<float> s = vowelTone([](double t) { return 150.0 + 100.0 * t; }, 0.3, (size_t)rate, rate);
        unsigned seed = 1;
        for (size_t i = s.size() / 2; i < s.size() * 3 / 4; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            s[i] = (float)((seed >> 8) & 0xffff) / 327680.0f - 0.05f;
        }
        for (size_t i = s.size() * 3 / 4; i < s.size() * 7 / 8; ++i)
            s[i] = 0.0f;

        int hops = 0, voiced = 0;
        for (int strategy : {1, 0, 2, 3, 4})
        {
            for (int vtf : {0, 1})
            {
                analysisApplySettings(rig.stage, strategy, 12.0f, 2.0f, vtf);
                AllocationCount count;
                rig.runAll(s, [&](int, const HopAnalysis& hop) {
                    ++hops;
                    voiced += hop.voiced;
                });
                count.stop();
                EXPECT_EQ(count.total(), 0) << "rate " << rate << " strategy " << strategy << " vtf " << vtf;
            }
        }
        EXPECT_GT(voiced, hops / 4);
        EXPECT_LT(voiced, hops);

        // An invalid hop queues its report without the allocator and without
        // writing anything.
        rig.drainReports();
        std::vector<float> frame(s.begin(), s.begin() + rig.config.pitchWindowSize);
        frame.back() = NAN;
        testing::internal::CaptureStdout();
        AllocationCount count;
        const HopAnalysis* hop = analysisRun(rig.stage, frame.data(), frame.data() + rig.config.hopSize);
        count.stop();
        const long reportCalls = count.total();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(hop->invalid, 1);
        EXPECT_FALSE(rig.drainReports().empty());
        EXPECT_EQ(reportCalls, 0) << "rate " << rate;
    }
}
} // namespace
