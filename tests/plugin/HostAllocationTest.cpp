// The audio path must not touch the heap: calls into the allocator are
// counted (tests/support) while blocks run.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/DataFolder.h"
#include "plugin/QuavelAudioProcessor.h"
#include "AllocationCounter.h"

namespace
{
using quavel::test::AllocationCount;

// Process a signal that makes the engine work (voiced, then silent).
std::vector<float> voiced(int n, double rate)
{
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 196.0 * i / rate));
    return x;
}

TEST(HostAllocation, CounterSeesHeapCalls)
{
    EXPECT_TRUE(quavel::test::allocationCounterSeesCalls());
}

TEST(HostAllocation, EngineHostProcessDoesNotTouchTheHeap)
{
    struct Case
    {
        int rate;
        int block;
    };
    // The second row has no engine (half-gain path); the third slices host
    // blocks longer than the engine accepts.
    const Case cases[] = { { 44100, 512 }, { 37800, 512 }, { 48000, 6000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        EngineHost host(quavelLogFile(quavelDataFolder()));
        host.init(c.rate, c.block);
        host.bypassMastering();
        std::vector<float> mono = voiced(c.block, c.rate);
        std::vector<float> left(static_cast<size_t>(c.block));
        std::vector<float> right(static_cast<size_t>(c.block));
        AllocationCount counting;
        for (int b = 0; b < 200; ++b)
        {
            host.syncTransport(static_cast<float>(b) * 0.25f, 120.0f);
            host.process(mono.data(), left.data(), right.data(), c.block);
        }
        counting.stop();
        EXPECT_EQ(counting.total(), 0);
    }
}

TEST(HostAllocation, ProcessorProcessBlockDoesNotTouchTheHeap)
{
    QuavelAudioProcessor processor;
    processor.prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    const auto x = voiced(512, 44100.0);
    AllocationCount counting;
    for (int b = 0; b < 200; ++b)
    {
        buffer.copyFrom(0, 0, x.data(), 512);
        buffer.copyFrom(1, 0, x.data(), 512);
        processor.processBlock(buffer, midi);
    }
    counting.stop();
    EXPECT_EQ(counting.total(), 0);
}
} // namespace
