// The engine host's hand-over under load: one thread processes blocks while
// another loads presets and changes key, scale and tempo. Run under
// ThreadSanitizer, any data race fails the test (halt_on_error, exit 66).
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plugin/EngineHost.h"
#include "ScratchFolder.h"

TEST(HostStress, ProcessWhileChanging)
{
    const juce::File scratch = makeScratchFolder("quavel-stress");
    const juce::File logFile = scratch.getChildFile("QuavelLog.txt");
    EngineHost host(logFile);
    host.init(44100, 512);
    ASSERT_TRUE(host.isReady());

    // Two valid documents (the host's own state with different scales and
    // voice counts) and one that does not parse.
    auto doc = nlohmann::json::parse(host.stateDocument());
    std::vector<std::string> texts;
    for (int scale : { 1, 5 })
    {
        doc["suggestedScaleIdx"] = scale;
        texts.push_back(doc.dump());
    }
    texts.push_back("{\"numVoices\":");

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::thread audio([&] {
        std::vector<float> mono(512), left(512), right(512);
        long n = 0;
        while (!stop.load())
        {
            for (int i = 0; i < 512; ++i)
                mono[static_cast<size_t>(i)] = 0.3f * std::sin(0.03f * static_cast<float>(n * 512 + i));
            host.syncTransport(static_cast<float>(n) * 0.05f, 100.0f + static_cast<float>(n % 3));
            host.process(mono.data(), left.data(), right.data(), 512);
            ++n;
            blocks.store(n);
        }
    });

    long loads = 0;
    long loaded = 0;
    // At least 3 s, 20 rounds of changes and 50 blocks (a busy machine or the
    // sanitizer may slow either side down), at most 60 s.
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
    for (int i = 0; elapsed() < std::chrono::seconds(60) &&
                    (elapsed() < std::chrono::seconds(3) || loads < 20 || blocks.load() < 50);
         ++i)
    {
        loaded += host.loadPresetText(texts[static_cast<size_t>(i) % texts.size()]) == EngineHost::kLoadOk ? 1 : 0;
        ++loads;
        host.setKey(i % 12);
        host.setScale(i % kScaleCount);
        host.setTempo(80 + i % 60);
        host.setCorrectionStrength(static_cast<float>(i % 10) / 10.0f);
        host.applyMastering();
        host.bypassMastering();
        (void) host.stateDocument();
    }
    stop = true;
    audio.join();
    scratch.deleteRecursively();

    EXPECT_GE(blocks.load(), 50);
    EXPECT_GE(loads, 20);
    EXPECT_GT(loaded, 0);
}
