// The engine's diagnostics queue: messages come out in order and formatted,
// a full queue drops and counts, and the engine's process path writes
// nothing while its reports wait for another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "EngineFixture.h"
#include "engine/core/DiagnosticQueue.h"
#include "engine/core/VoiceEngine.h"

using quavel::test::AllocationCount;

namespace
{
void appendTo(void* context, const char* text, size_t length)
{
    static_cast<std::string*>(context)->append(text, length);
}

std::string drain(DiagnosticQueue* q)
{
    std::string text;
    diagnosticQueueDrain(q, appendTo, &text);
    return text;
}

std::string drainEngine(VoiceEngine* engine)
{
    std::string text;
    engineDrainDiagnostics(engine, appendTo, &text);
    return text;
}
} // namespace

TEST(DiagnosticQueue, MessagesComeOutInOrderAndAFullQueueDropsAndCounts)
{
    DiagnosticQueue* q = diagnosticQueueCreate(3, 4);
    ASSERT_NE(q, nullptr);
    const float values[] = { 1.5f, -2.0f, INFINITY, NAN, 9.0f };
    EXPECT_EQ(diagnosticQueuePushLine(q, "first\n"), 0);
    EXPECT_EQ(diagnosticQueuePushValues(q, values, 5), 0); // the fifth value does not fit
    EXPECT_EQ(diagnosticQueuePushLine(q, "third\n"), 0);
    EXPECT_EQ(diagnosticQueuePushLine(q, "lost\n"), -1);
    EXPECT_EQ(diagnosticQueueDropped(q), 1);
    EXPECT_EQ(drain(q), "first\n*******************\n1.500000,-2.000000,inf,nan,\nthird\n");
    EXPECT_EQ(drain(q), "");
    // Slots are reused once drained, around the ring.
    for (int round = 0; round < 5; ++round)
    {
        EXPECT_EQ(diagnosticQueuePushLine(q, "again\n"), 0);
        EXPECT_EQ(drain(q), "again\n");
    }
    EXPECT_EQ(diagnosticQueueDropped(q), 1);
    diagnosticQueueDestroy(q);

    // Twenty values to a line.
    std::vector<float> many(41, 0.0f);
    q = diagnosticQueueCreate(1, 64);
    ASSERT_EQ(diagnosticQueuePushValues(q, many.data(), 41), 0);
    const std::string text = drain(q);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 3);
    diagnosticQueueDestroy(q);

    EXPECT_EQ(diagnosticQueueCreate(0, 4), nullptr);
    EXPECT_EQ(diagnosticQueueCreate(4, 0), nullptr);
}

class EngineDiagnosticsTest : public EngineFixture
{
protected:
    void SetUp() override { build(44100, 512); }

    // A voice-like tone, with a stretch of huge samples that overflow the
    // spectrum (an invalid hop per hop they fill).
    std::vector<float> hostileInput(int blocks)
    {
        std::vector<float> input((size_t)blocks * 512);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = 0.3f * std::sin(0.03f * (float)i);
        for (size_t i = 4096; i < 4096 + 2048 && i < input.size(); ++i)
            input[i] = (i % 2) ? 3e38f : -3e38f;
        return input;
    }
};

TEST_F(EngineDiagnosticsTest, ReportsWaitInTheQueueWhileTheEngineProcesses)
{
    // An unknown formant strategy, reported once per voice when applied.
    EngineSettings* s = engineGetSettings(engine);
    s->numVoices = 2;
    s->voices[0].formantStrategy = 9;
    s->voices[1].formantStrategy = 9;
    testing::internal::CaptureStdout();
    engineApplySettings(engine, s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(drainEngine(engine), "Error in formant processing\nError in formant processing\n");

    // Invalid hops during processing: nothing written, nothing allocated.
    std::vector<float> input = hostileInput(24);
    std::vector<float> left(512), right(512);
    testing::internal::CaptureStdout();
    AllocationCount count;
    for (size_t start = 0; start < input.size(); start += 512)
        engineProcess(engine, input.data() + start, left.data(), right.data(), 512);
    count.stop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(count.total(), 0);

    const std::string reports = drainEngine(engine);
    EXPECT_EQ(reports.rfind("*******************\n", 0), 0u) << reports.substr(0, 80);
    EXPECT_EQ(engineGetDroppedDiagnostics(engine), 0);
}

// A drain on another thread while the audio thread keeps pushing: every
// report arrives whole, and none is lost while the drain keeps up.
TEST_F(EngineDiagnosticsTest, AnotherThreadDrainsWhileAudioRuns)
{
    std::vector<float> input = hostileInput(24);
    std::atomic<bool> done { false };
    std::string reports;
    std::thread drainer([&] {
        while (!done.load())
        {
            engineDrainDiagnostics(engine, appendTo, &reports);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        engineDrainDiagnostics(engine, appendTo, &reports);
    });
    std::vector<float> left(512), right(512);
    for (int pass = 0; pass < 4; ++pass)
    {
        std::vector<float> block = input;
        for (size_t start = 0; start < block.size(); start += 512)
        {
            engineProcess(engine, block.data() + start, left.data(), right.data(), 512);
            // Paced like a host, far faster than real time still.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    done.store(true);
    drainer.join();

    const size_t reportCount = (size_t)std::count(reports.begin(), reports.end(), '*') / 19;
    EXPECT_GE(reportCount, 4u); // at least one per pass
    EXPECT_EQ(engineGetDroppedDiagnostics(engine), 0);
    // Each report is whole: its asterisk line, then 1024 values on 52 lines.
    EXPECT_EQ((size_t)std::count(reports.begin(), reports.end(), '\n'), reportCount * (1 + 1024 / 20 + 1));
}
