// The engine host's hand-over under load, as a DAW runs it: an audio thread
// processes 20 s of audio in real time while the message thread changes key,
// scale and strength 100 times a second and the preset every 100 ms (besides
// tempo, limiter, mastering, buses, delay and harmony), and the host's own thread
// saves the state and reads the editor's values. No block may be lost and
// the output must stay finite. Run under ThreadSanitizer, any data race
// fails the test (halt_on_error, exit 66).
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "plugin/BuiltinPresets.h"
#include "plugin/BlockRunner.h"
#include "plugin/EngineHost.h"
#include "plugin/ParameterBridge.h"
#include "ScratchFolder.h"

namespace
{
using Clock = std::chrono::steady_clock;

// Sleeps until block b of a sound card's clock that started at start.
void waitForBlock(Clock::time_point start, std::chrono::duration<double> period, int b)
{
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(period * b));
}

// How many samples of a block's two sides are not finite.
int nonFiniteSamples(const float* left, const float* right, int n)
{
    int count = 0;
    for (int i = 0; i < n; ++i)
        count += !std::isfinite(left[i]) || !std::isfinite(right[i]);
    return count;
}

TEST(HostStress, TwentySecondsOfChangesLoseNoBlock)
{
    constexpr int kRate = 44100;
    constexpr int kBlock = 512;
    constexpr int kBlocks = 20 * kRate / kBlock;
    const juce::File scratch = makeScratchFolder("quavel-stress");
    EngineHost host(scratch.getChildFile("QuavelLog.txt"));
    host.init(kRate, kBlock);
    host.setPrepared(kRate, kBlock);
    ASSERT_TRUE(host.isReady());

    // The preset changes: the built-in documents, factory files, a host state
    // and a document that does not parse.
    std::vector<std::string> texts;
    for (int item = 1; item <= kBuiltinPresetCount; ++item)
        texts.push_back(builtinPresetByItem(item)->text);
    const juce::File factory = juce::File(QUAVEL_RESOURCES_DIR).getChildFile("presets");
    std::vector<std::string> files;
    for (const char* name : { "modern_rap_3.json", "winter_choir_2.json", "robo_duo_1.json" })
        files.push_back(factory.getChildFile(name).getFullPathName().toStdString());
    auto stateDoc = nlohmann::json::parse(host.stateDocument());
    stateDoc["presetSelectionIndex"] = 2;
    const std::string state = stateDoc.dump();

    std::atomic<bool> audioDone { false };
    std::atomic<int> nonFinite { 0 };
    std::set<int> keysHeard;
    const auto start = Clock::now();
    const auto period = std::chrono::duration<double>(static_cast<double>(kBlock) / kRate);

    // The audio thread, paced like a sound card (it runs behind when the
    // machine or the sanitizer is slower than real time).
    std::thread audio([&] {
        std::vector<float> mono(kBlock), left(kBlock), right(kBlock);
        for (int b = 0; b < kBlocks; ++b)
        {
            waitForBlock(start, period, b);
            for (int i = 0; i < kBlock; ++i)
            {
                const double t = static_cast<double>(b * kBlock + i) / kRate;
                mono[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 196.0 * t));
            }
            host.syncTransport(static_cast<float>(b) * 0.02f, 100.0f + static_cast<float>(b / 200));
            host.process(mono.data(), left.data(), right.data(), kBlock);
            nonFinite.fetch_add(nonFiniteSamples(left.data(), right.data(), kBlock));
            // What the engine plays with now: changes must arrive while
            // audio runs, not only once it stops.
            std::lock_guard<std::mutex> engine(host.engineLock());
            keysHeard.insert(engineGetKey(host.engine()));
        }
        audioDone = true;
    });

    // The host's thread: saves the state and reads what the editor shows.
    std::atomic<int> documents { 0 };
    std::atomic<int> badDocuments { 0 };
    std::thread reader([&] {
        while (!audioDone.load())
        {
            const auto doc = nlohmann::json::parse(host.stateDocument(), nullptr, false);
            if (doc.is_discarded() || !doc.contains("numVoices"))
                badDocuments.fetch_add(1);
            documents.fetch_add(1);
            const int key = host.getTonic();
            const int scale = host.getScaleIndex();
            if (key < 0 || key > 11 || scale < 0 || scale >= kScaleCount || host.getScaleLength() < 1 ||
                host.currentPresetName().empty())
                badDocuments.fetch_add(1);
            (void) host.getCorrectionStrength();
            (void) host.getPresetSelectionIndex();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    // The message thread: a tick every 10 ms.
    int changes = 0;
    int presetChanges = 0;
    int loaded = 0;
    for (int tick = 0; !audioDone.load(); ++tick)
    {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * tick));
        host.setKey(tick % 12);
        host.setScale(tick % kScaleCount);
        host.setCorrectionStrength(static_cast<float>(tick % 11) / 10.0f);
        // The full editor's edits: a record copied out of the view, changed,
        // and handed back.
        {
            VoiceSettings voice {};
            if (host.readVoiceSettings(tick % kMaxVoices, voice))
            {
                voice.formantMul = 0.8f + static_cast<float>(tick % 5) * 0.1f;
                voice.eq[tick % kEqPoints] = static_cast<float>(tick % 7 - 3);
                voice.panData[tick % kPanPoints] = static_cast<float>(tick % 11) / 10.0f;
                host.setVoiceSettings(tick % kMaxVoices, voice);
            }
            BusSettings bus {};
            if (host.readBusSettings(tick % 2, bus))
            {
                bus.distortionOn = tick % 2;
                bus.stereoDelaySend = static_cast<float>(tick % 3) * 0.25f;
                host.setBusSettings(tick % 2, bus);
            }
            EngineHost::DelaySettings delay {};
            if (host.readDelaySettings(delay))
            {
                delay.crossoverFB = static_cast<float>(tick % 10) / 10.0f;
                host.setDelaySettings(delay);
            }
            EngineHost::MasteringRecords mastering {};
            if (tick % 5 == 0 && host.readMasteringRecords(mastering))
            {
                mastering.reverb.mix = static_cast<float>(tick % 10) / 10.0f;
                mastering.reverb.preset_idx = 6;
                host.setMasteringRecords(mastering);
            }
        }
        ++changes;
        if (tick % 10 == 0)
        {
            const int which = (tick / 10) % 6;
            if (which < 2)
                loaded += host.loadPresetText(texts[static_cast<size_t>(tick / 10) % texts.size()]) == 0 ? 1 : 0;
            else if (which < 4)
                loaded += host.loadPresetFile(files[static_cast<size_t>(tick / 10) % files.size()]) == 0 ? 1 : 0;
            else if (which == 4)
                host.receiveHostState(state.data(), state.size());
            else
                loaded += host.loadPresetText("{\"numVoices\":") == 0 ? 1 : 0;
            host.setPresetSelectionIndex((tick / 10) % kBuiltinPresetCount);
            ++presetChanges;
        }
        if (tick % 7 == 0)
        {
            host.setTempo(80 + tick % 60);
            host.setLimiterOn(tick % 2 == 0);
            host.setHarmonySlot(tick % 3, tick % 12, static_cast<float>(tick % 5 - 2));
            host.applyBusSettings();
            host.applyDelaySettings();
            if (tick % 14 == 0)
                host.setMasteringOn(true);
            else
                host.setMasteringOn(false);
        }
    }
    audio.join();
    reader.join();

    // One more block takes over the last changes: the view and the engine
    // agree.
    {
        std::vector<float> mono(kBlock, 0.0f), left(kBlock), right(kBlock);
        host.process(mono.data(), left.data(), right.data(), kBlock);
    }
    EXPECT_EQ(host.getTonic(), engineGetKey(host.engine()));
    EXPECT_EQ(host.getScaleIndex(), engineGetScale(host.engine())->index);
    EXPECT_EQ(host.getCorrectionStrength(), engineGetGlobalStrength(host.engine()));
    scratch.deleteRecursively();

    std::printf("%d blocks in %.1f s; %d key/scale/strength rounds, %d preset changes (%d loaded), %d state "
                "documents; blocks lost %llu, hand-overs deferred %llu\n",
                kBlocks, std::chrono::duration<double>(Clock::now() - start).count(), changes, presetChanges, loaded,
                documents.load(), static_cast<unsigned long long>(host.lostBlockCount()),
                static_cast<unsigned long long>(host.deferredHandOverCount()));

    EXPECT_EQ(host.lostBlockCount(), 0u);
    EXPECT_EQ(nonFinite.load(), 0);
    EXPECT_EQ(badDocuments.load(), 0);
    // Rates are wall-clock: a slow machine lowers them, but never this far.
    EXPECT_GE(changes, 500);
    EXPECT_GE(presetChanges, 50);
    EXPECT_GT(loaded, 0);
    EXPECT_GE(keysHeard.size(), 6u);
}

// Host automation of every parameter at 100 changes a second, delivered on
// the audio thread as a host does, against 20 s of audio in real time; the
// parameter bridge's thread hands the values to the engine host.
TEST(HostStress, AutomationAtAHundredChangesASecondLosesNoBlockAndMakesNoClick)
{
    constexpr int kRate = 44100;
    constexpr int kBlock = 512;
    constexpr int kBlocks = 20 * kRate / kBlock;
    const juce::File scratch = makeScratchFolder("quavel-stress");
    const auto tone = [](int sample) {
        const double t = static_cast<double>(sample) / kRate;
        return static_cast<float>(0.3 * std::sin(2.0 * M_PI * 196.0 * t));
    };
    const auto largestStep = [](const std::vector<float>& x) {
        float largest = 0.0f;
        for (size_t i = 1; i < x.size(); ++i)
            largest = std::max(largest, std::abs(x[i] - x[i - 1]));
        return largest;
    };

    // The output's own largest step: the same tone through each key of a
    // host left alone, offline.
    float ownStep = 0.0f;
    for (const int key : { 0, 5, 11 })
    {
        EngineHost host(scratch.getChildFile("QuavelLog.txt"));
        host.init(kRate, kBlock);
        host.setKey(key);
        std::vector<float> mono(kBlock), left(kBlock), right(kBlock), out;
        for (int b = 0; b < 2 * kRate / kBlock; ++b)
        {
            for (int i = 0; i < kBlock; ++i)
                mono[static_cast<size_t>(i)] = tone(b * kBlock + i);
            host.process(mono.data(), left.data(), right.data(), kBlock);
            out.insert(out.end(), left.begin(), left.end());
        }
        ownStep = std::max(ownStep, largestStep(out));
    }
    ASSERT_GT(ownStep, 0.0f);

    EngineHost host(scratch.getChildFile("QuavelLog.txt"));
    host.init(kRate, kBlock);
    host.setPrepared(kRate, kBlock);
    ASSERT_TRUE(host.isReady());
    // The audio thread takes the values at each block's start, as the
    // processor does; a window thread takes any it finds first and queues
    // them, and reads the getters.
    ParameterBridge bridge;
    BlockRunner runner;
    runner.prepare(kRate, host.getLatency(), host.getLatency());
    std::atomic<bool> audioDone { false };
    std::thread window([&] {
        while (!audioDone.load())
        {
            bridge.handOver(host);
            (void)host.getTonic();
            (void)host.getCorrectionStrength();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    std::vector<float> output(static_cast<size_t>(kBlocks) * kBlock);
    std::atomic<int> nonFinite { 0 };
    int automationPoints = 0;
    std::set<int> keysHeard;
    const auto start = Clock::now();
    const auto period = std::chrono::duration<double>(static_cast<double>(kBlock) / kRate);
    std::thread audio([&] {
        std::vector<float> mono(kBlock), right(kBlock);
        std::array<SungNoteOut, BlockRunner::kMaxSungEvents> sung;
        int tick = 0;
        for (int b = 0; b < kBlocks; ++b)
        {
            waitForBlock(start, period, b);
            // Every 10 ms of audio a new value of every parameter.
            bool bypassed = false;
            for (; tick * kRate / 100 < (b + 1) * kBlock; ++tick)
            {
                bridge.valueChanged(HostParameter::strength, static_cast<float>((tick * 7) % 11) / 10.0f);
                bridge.valueChanged(HostParameter::key, static_cast<float>(tick % 12));
                bridge.valueChanged(HostParameter::scale, static_cast<float>((tick / 3) % kScaleCount));
                bridge.valueChanged(HostParameter::mastering, static_cast<float>((tick / 50) % 2));
                ++automationPoints;
            }
            bypassed = (tick / 40) % 2 == 1;
            for (int i = 0; i < kBlock; ++i)
                mono[static_cast<size_t>(i)] = tone(b * kBlock + i);
            float* left = output.data() + static_cast<size_t>(b) * kBlock;
            BlockChange changes[kHostParameterCount];
            changes[0] = BlockChange { 0, HostParameter::bypass, bypassed ? 1.0f : 0.0f };
            BlockRunner::Block block;
            block.inLeft = mono.data();
            block.outLeft = left;
            block.outRight = right.data();
            block.n = kBlock;
            block.changes = changes;
            block.changeCount = 1 + bridge.takeMarked(changes + 1, kHostParameterCount - 1);
            block.latency = host.getLatency();
            runner.run(host, block, sung.data());
            nonFinite.fetch_add(nonFiniteSamples(left, right.data(), kBlock));
            std::lock_guard<std::mutex> engine(host.engineLock());
            keysHeard.insert(engineGetKey(host.engine()));
        }
        audioDone = true;
    });
    audio.join();
    window.join();
    scratch.deleteRecursively();

    const float automatedStep = largestStep(output);
    std::printf("%d automation points in %.1f s; largest step %.4f (own %.4f); blocks lost %llu\n", automationPoints,
                std::chrono::duration<double>(Clock::now() - start).count(), automatedStep, ownStep,
                static_cast<unsigned long long>(host.lostBlockCount()));
    EXPECT_EQ(host.lostBlockCount(), 0u);
    EXPECT_EQ(nonFinite.load(), 0);
    EXPECT_GE(automationPoints, 1990);
    EXPECT_GE(keysHeard.size(), 6u);
    // A retuned note may sit a little higher than any steady one; a click
    // (a switched chain, a hard bypass) steps several times further.
    EXPECT_LE(automatedStep, 1.5f * ownStep);
}

TEST(HostStress, LiveModeToggledEveryHundredMillisecondsLosesNoBlock)
{
    // Low Latency switched every 100 ms on the window's thread, handed over
    // at once, while an audio thread processes blocks of 64 in real time;
    // each switch is reported once, with the new latency.
    constexpr int kRate = 44100;
    constexpr int kBlock = 64;
    constexpr int kBlocks = 8 * kRate / kBlock;
    const juce::File scratch = makeScratchFolder("quavel-stress");
    EngineHost host(scratch.getChildFile("QuavelLog.txt"));
    host.init(kRate, kBlock);
    host.setPrepared(kRate, kBlock);
    ASSERT_TRUE(host.isReady());
    int reports = 0;
    int wrongLatency = 0;
    int told = host.getLatency();
    ParameterBridge bridge;
    const auto reportLatency = [&] {
        const int latency = host.getLatency();
        if (latency == told)
            return;
        told = latency;
        ++reports;
        if (latency != 256 && latency != 1024)
            ++wrongLatency;
    };

    std::atomic<bool> audioDone { false };
    std::atomic<int> nonFinite { 0 };
    const auto start = Clock::now();
    const auto period = std::chrono::duration<double>(static_cast<double>(kBlock) / kRate);
    std::thread audio([&] {
        std::vector<float> mono(kBlock), left(kBlock), right(kBlock);
        for (int b = 0; b < kBlocks; ++b)
        {
            waitForBlock(start, period, b);
            for (int i = 0; i < kBlock; ++i)
            {
                const double t = static_cast<double>(b * kBlock + i) / kRate;
                // A held note with its harmonics, slightly off the scale.
                const double phase = 2.0 * M_PI * 201.0 * t;
                mono[static_cast<size_t>(i)] =
                    static_cast<float>(0.2 * std::sin(phase) + 0.1 * std::sin(2.0 * phase) + 0.05 * std::sin(3.0 * phase));
            }
            host.process(mono.data(), left.data(), right.data(), kBlock);
            nonFinite.fetch_add(nonFiniteSamples(left.data(), right.data(), kBlock));
        }
        audioDone = true;
    });

    int toggles = 0;
    for (int tick = 1; !audioDone.load(); ++tick)
    {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * tick));
        bridge.valueChanged(HostParameter::lowLatency, static_cast<float>(tick % 2));
        if (bridge.handOver(host))
            reportLatency();
        ++toggles;
    }
    audio.join();
    scratch.deleteRecursively();

    std::printf("%d switches in %.1f s; latency reported %d times; blocks lost %llu\n", toggles,
                std::chrono::duration<double>(Clock::now() - start).count(), reports,
                static_cast<unsigned long long>(host.lostBlockCount()));
    EXPECT_EQ(host.lostBlockCount(), 0u);
    EXPECT_EQ(nonFinite.load(), 0);
    EXPECT_GE(toggles, 60);
    EXPECT_EQ(reports, toggles);
    EXPECT_EQ(wrongLatency, 0);
    EXPECT_EQ(host.getLatency(), toggles % 2 == 1 ? 256 : 1024);
}
} // namespace
