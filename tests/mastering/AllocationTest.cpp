// Counts heap traffic while the chain and the limiter process.
#include <gtest/gtest.h>

#include <vector>

#include "AllocationCounter.h"
#include "audiokit/fx/Limiter.h"
#include "mastering/MasteringChain.h"
#include "mastering/MasteringPresetTable.h"
#include "tests/mastering/TestSignals.h"

using quavel::test::AllocationCount;
using namespace testsig;

// The counter itself must see allocations, or the test below proves nothing.
TEST(Allocation, CounterSeesHeapTraffic)
{
    EXPECT_TRUE(quavel::test::allocationCounterSeesCalls());
}

// Process never touches the heap: steady state, odd block sizes, and the
// switch fades (which reset filter and reverb state when an effect comes back).
TEST(Allocation, ChainAndLimiterProcessWithoutHeap)
{
    const MasteringPresetTable& t = kMasteringPresetTable;
    MasteringChain chain(kRate);
    audiokit::Limiter limiter(kRate);
    chain.applyCompression(t.compression[1]);
    chain.applyEqualiser(t.eq[1]);
    chain.applyReverb(t.reverb[3]);

    auto signal = noise(1.5f, 8192);
    auto run = [&](int block) {
        inBlocks(signal, block, [&](float* b, int n) {
            chain.process(b, n);
            limiter.process(b, n);
        });
    };

    long allocated = 0;
    long released = 0;
    {
        AllocationCount count;
        run(512);
        run(1);
        run(4096);
        allocated += count.allocations();
        released += count.releases();
    }
    // Switching happens off the audio thread; the fades it starts run in process.
    chain.applyCompression(t.compression[0]);
    chain.applyEqualiser(t.eq[0]);
    chain.applyReverb(t.reverb[0]);
    limiter.setEnabled(false);
    {
        AllocationCount count;
        run(333);
        allocated += count.allocations();
        released += count.releases();
    }
    chain.applyCompression(t.compression[5]);
    chain.applyEqualiser(t.eq[2]);
    chain.applyReverb(t.reverb[5]);
    limiter.setEnabled(true);
    {
        AllocationCount count;
        run(512);
        allocated += count.allocations();
        released += count.releases();
    }
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(released, 0);
}
