// Engine host: configuration through init, the block path, preset loading,
// host state, the editor accessors, the hand-over of changes to the audio
// thread and the current preset's name.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "audiokit/dsp/AudioKitDsp.h"
#include "mastering/MasteringChain.h"
#include "plugin/BuiltinPresets.h"
#include "plugin/EngineHost.h"
#include "TestSupport.h"

namespace
{
// Fixture giving each test a fresh host that logs into a scratch folder. Members are initialised
// in declaration order: logFile uses scratch and host uses logFile, so that order must stay.
class EngineHostTest : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    juce::File logFile = scratch.folder.getChildFile("QuavelLog.txt");
    std::unique_ptr<EngineHost> host = std::make_unique<EngineHost>(logFile);

    // Returns the whole log so far. A test that expects a new entry searches from an offset, so an
    // older entry cannot satisfy the search.
    std::string logText()
    {
        host->log(); // the logger writes through to the file as it goes
        return logFile.loadFileAsString().toStdString();
    }

    // Feeds input through the host in pieces of the given lengths. right receives the right
    // channel when it is non-null.
    std::vector<float> run(const std::vector<float>& input, const std::vector<int>& lengths,
                           std::vector<float>* right = nullptr)
    {
        return runHost(*host, input, lengths, right);
    }

    // Takes a copy of the engine's settings struct, so a before snapshot stays fixed while the
    // live settings change. Tests compare such copies byte by byte with memcmp.
    EngineSettings settingsCopy() { return *engineGetSettingsConst(host->engine()); }
};

// One row per init call: the requested rate and host block, whether an engine results, and the
// engine block and ring size expected. Both of the last two are 0 when no engine is expected.
struct ConfigCase
{
    int rate;
    int block;
    bool ready;
    int engineBlock;
    int ringSize;
};

TEST_F(EngineHostTest, InitConfiguresTheEngineForRateAndBlock)
{
    // Blocks of 0.1 s or more are configured at the longest accepted block
    // and sliced, instead of leaving the host without an engine.
    const ConfigCase cases[] = {
        { 44100, 512, true, 512, 2048 },  { 48000, 4096, true, 4096, 8192 }, { 48000, 4801, true, 4799, 10240 },
        { 8000, 800, true, 799, 1792 },   { 8000, 799, true, 799, 1792 },    { 44100, 8192, true, 4409, 9216 },
        { 37800, 512, false, 0, 0 },      { 44100, 0, false, 0, 0 },
    };
    // All rows run on the same host in turn, so each init must replace the previous configuration,
    // including going from ready back to not ready.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.block));
        host->init(c.rate, c.block);
        EXPECT_EQ(host->isReady(), c.ready);
        // getBlockSize reports the host's requested block even when init refused it, for example 0
        // in the 44100/0 row.
        EXPECT_EQ(host->getBlockSize(), c.block);
        // Worked cases: at 48000 Hz, 0.1 s is 4800 samples, so a 4801 block is configured at 4799.
        // At 8000 Hz both 800 and 799 give 799. At 44100 Hz, 8192 gives 4409 because 0.1 s is
        // 4410.
        EXPECT_EQ(host->getEngineBlockSize(), c.engineBlock);
        if (c.ready)
        {
            ASSERT_NE(host->config(), nullptr);
            EXPECT_EQ(host->config()->maxBlockSize, c.engineBlock);
            EXPECT_EQ(host->config()->ringSize, c.ringSize);
            EXPECT_EQ(host->config()->overlap, 2);
            // The latency reported to the host equals the engine's analysis frame size. Without an
            // engine the host reports 0.
            EXPECT_EQ(host->getLatency(), host->config()->frameSize);
        }
        else
        {
            EXPECT_EQ(host->config(), nullptr);
            EXPECT_EQ(host->getLatency(), 0);
        }
    }
}

TEST_F(EngineHostTest, InitWritesItsDiagnostics)
{
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    host->init(44100, 512);
    host->init(37800, 256);
    // Both streams are read before checking. Each init writes its configuration line to stderr,
    // while the refused rate adds one line on stdout.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Initing engine with SR 44100 samples per block: 512"), std::string::npos);
    EXPECT_NE(err.find("Initing engine with SR 37800 samples per block: 256"), std::string::npos);
    EXPECT_EQ(out, "Bad sample rate 37800\n");
}

TEST_F(EngineHostTest, WithoutEngineBothOutputsAreHalfTheInput)
{
    host->init(37800, 512);
    ASSERT_FALSE(host->isReady());
    const auto input = testSignal(2000, 37800.0, 0.8f);
    std::vector<float> right;
    const auto left = run(input, { 512 }, &right);
    for (size_t i = 0; i < input.size(); ++i)
    {
        // Exact equality for every sample: with no engine each channel is the mono input times
        // 0.5, with no delay.
        ASSERT_EQ(left[i], 0.5f * input[i]) << i;
        ASSERT_EQ(right[i], 0.5f * input[i]) << i;
    }
}

// The audio thread only notes a short block; the line reaches standard
// output and the log from the host's draining thread, once per length.
TEST_F(EngineHostTest, ShortBlockIsReportedOnceAndProcessed)
{
    host->init(44100, 512);
    // Clears what init queued, so the captures below only see lines caused by the short blocks.
    host->drainDiagnostics();
    std::vector<float> mono(256, 0.1f);
    // The outputs start as NaN, so the finiteness check at the end proves that every sample of a
    // short block was written.
    std::vector<float> left(256, std::numeric_limits<float>::quiet_NaN());
    std::vector<float> right(256, std::numeric_limits<float>::quiet_NaN());

    ::testing::internal::CaptureStderr();
    host->process(mono.data(), left.data(), right.data(), 256);
    host->process(mono.data(), left.data(), right.data(), 256);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the audio thread wrote the debug line";

    // The host's own thread writes it within its 100 ms period.
    const std::string line = "Conflict in array length! buffer size: 512 len: 256";
    std::string log;
    // Polls the log every 20 ms for at most 100 tries, about 2 s, well past the draining thread's
    // period. It stops as soon as the line appears.
    for (int wait = 0; wait < 100 && log.find(line) == std::string::npos; ++wait)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        log = logFile.loadFileAsString().toStdString();
    }
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos);
    // The second 256-sample call must not add a line: each distinct length is reported once,
    // however often it recurs.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "one line per distinct length";
    ::testing::internal::CaptureStdout();
    host->process(mono.data(), left.data(), right.data(), 256);
    // A third 256 block adds nothing, while the new length 100 yields its own line.
    // drainDiagnostics writes that line at once, so the stdout capture holds exactly that one
    // line.
    host->process(mono.data(), left.data(), right.data(), 100);
    host->drainDiagnostics();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Conflict in array length! buffer size: 512 len: 100\n");
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_TRUE(std::isfinite(left[static_cast<size_t>(i)])) << i;
        ASSERT_TRUE(std::isfinite(right[static_cast<size_t>(i)])) << i;
    }
}

TEST_F(EngineHostTest, OddAndLongBlocksGiveThePreparedSizeOutput)
{
    // Host blocks of any length, including ones longer than the engine
    // accepts (8192 at 44100 Hz exceeds 0.1 s and is sliced), must give the
    // same audio as blocks of the prepared size.
    const auto input = testSignal(44100, 44100.0, 0.1f);
    std::vector<float> expectedRight;
    // The expected channels come from the test helper at the prepared size of 512, which logs to
    // its own file in the scratch folder.
    const auto expected = referenceOutput(scratch.folder.getChildFile("ref.txt"), 44100, 512, input, &expectedRight);
    struct Case
    {
        int block;
        std::vector<int> lengths;
    };
    // Cases: one 8192 block on a host prepared for 8192 (engine block 4409, so sliced); a 512 host
    // fed irregular lengths from 1 to 4096; and a 6000 host, also above the 4409 limit, fed a
    // long, a tiny and a mid-sized block.
    const Case cases[] = { { 8192, { 8192 } }, { 512, { 1, 300, 512, 4096, 700 } }, { 6000, { 6000, 13, 4500 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.block);
        // A fresh host for each case keeps audio state from the previous case out of the
        // comparison.
        host = std::make_unique<EngineHost>(logFile);
        host->init(44100, c.block);
        host->setMasteringOn(false);
        ASSERT_TRUE(host->isReady());
        // The latency is 1024 for every host block at 44100 Hz, because it follows the engine
        // frame size rather than the block size.
        EXPECT_EQ(host->getLatency(), 1024);
        std::vector<float> right;
        const auto left = run(input, c.lengths, &right);
        // A small tolerance allows for float differences between the slicings.
        EXPECT_LT(maxAbsDifference(left, expected), 1e-4f);
        EXPECT_LT(maxAbsDifference(right, expectedRight), 1e-4f);
    }
}

TEST_F(EngineHostTest, OutputLinesUpWithTheInputAtTheReportedLatency)
{
    host->init(44100, 512);
    host->setMasteringOn(false);
    const auto input = bandNoise(22050, 44100.0, 0.2f);
    const auto left = run(input, { 512 });
    // bestLag is given a search range of 2048, twice the 1024 latency, and must find exactly the
    // reported latency.
    EXPECT_EQ(bestLag(input, left, 2048), host->getLatency());
}

TEST_F(EngineHostTest, LimiterSwitchOffLeavesTheBlockAsTheReverbMadeIt)
{
    // A loud input, the mastering switch on: the chain as the engine's settings say.
    // Reference: the same engine and a chain of our own, without limiter.
    const auto input = testSignal(22050, 44100.0, 4.0f);
    std::vector<float> reference(input.size());
    {
        // Builds the reference engine by hand from a request of 44100 Hz, overlap 2 and a maximum
        // block of 512, the figures the fixture's init(44100, 512) reports.
        EngineConfig config {};
        EngineConfigRequest request {};
        request.config = &config;
        request.sampleRate = 44100;
        request.overlap = 2;
        request.maxBlockSize = 512;
        ASSERT_EQ(engineBuildConfig(&request), 0);
        VoiceEngine* engine = engineCreate(&config);
        ASSERT_NE(engine, nullptr);
        MasteringChain chain(44100.0);
        const EngineSettings* settings = engineGetSettingsConst(engine);
        // The chain receives the engine's own compression, EQ and reverb settings and is given no
        // limiter. Its output is what the host's limiter-off path must match bit for bit.
        chain.applyCompression(settings->compression);
        chain.applyEqualiser(settings->eq);
        chain.applyReverb(settings->reverb);
        std::vector<float> mono(512), l(512), r(512), work(1024);
        for (size_t pos = 0; pos < input.size(); pos += 512)
        {
            // The last piece is short: 22050 samples give 43 full blocks of 512 (22016 samples)
            // and a final n of 34.
            const int n = static_cast<int>(std::min<size_t>(512, input.size() - pos));
            std::copy(input.begin() + static_cast<long>(pos), input.begin() + static_cast<long>(pos) + n, mono.begin());
            engineProcess(engine, mono.data(), l.data(), r.data(), n);
            // The chain works on interleaved stereo, so work holds 2 × 512 floats. The channels
            // are split back afterwards, and only the left is kept as the reference.
            akInterleave(l.data(), r.data(), work.data(), n);
            chain.process(work.data(), n);
            akDeInterleave(work.data(), l.data(), r.data(), n);
            std::copy(l.begin(), l.begin() + n, reference.begin() + static_cast<long>(pos));
        }
        engineDestroy(engine);
    }
    float referencePeak = 0.0f;
    for (float v : reference)
        referencePeak = std::max(referencePeak, std::abs(v));
    ASSERT_GT(referencePeak, 1.1f) << "the input must drive the output past full scale";

    for (const bool limiterOn : { false, true })
    {
        SCOPED_TRACE(limiterOn);
        host = std::make_unique<EngineHost>(logFile);
        host->init(44100, 512);
        host->setMasteringOn(true);
        host->setLimiterOn(limiterOn);
        EXPECT_EQ(host->getLimiterOn(), limiterOn);
        const auto left = run(input, { 512 });
        if (limiterOn)
        {
            float peak = 0.0f;
            for (float v : left)
                peak = std::max(peak, std::abs(v));
            // With the limiter on, every sample stays within full scale, allowing 0.0001 for
            // rounding.
            EXPECT_LE(peak, 1.0001f);
        }
        else
        {
            // With the limiter off, the left channel must equal the hand-built reference sample
            // for sample.
            for (size_t i = 0; i < left.size(); ++i)
                ASSERT_EQ(left[i], reference[i]) << i;
        }
    }
}

TEST_F(EngineHostTest, PresetLoadersReturnFourWithoutEngine)
{
    // Without an engine even a nonexistent path answers kLoadNoEngine rather than a file failure,
    // and the state document is empty.
    EXPECT_EQ(host->loadPresetText("{}"), EngineHost::kLoadNoEngine);
    EXPECT_EQ(host->loadPresetFile("/nonexistent.json"), EngineHost::kLoadNoEngine);
    EXPECT_EQ(host->stateDocument(), "");
}

TEST_F(EngineHostTest, PresetTextThatDoesNotParseChangesNothing)
{
    host->init(44100, 512);
    // A non-default voice count makes the snapshot differ from the defaults, so a failed load that
    // reset the settings would be caught.
    host->setVoiceCount(3);
    const EngineSettings before = settingsCopy();
    // An unclosed object, plain words and an empty text each fail to parse and must leave the
    // settings byte-for-byte unchanged.
    for (const char* text : { "{", "not json", "" })
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(host->loadPresetText(text), EngineHost::kLoadFailed);
        const EngineSettings after = settingsCopy();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof(EngineSettings)), 0);
    }
    EXPECT_NE(logText().find("Failed to read preset."), std::string::npos);
}

TEST_F(EngineHostTest, PresetFileFailuresPrintAndLog)
{
    host->init(44100, 512);
    const juce::File bad = scratch.folder.getChildFile("bad.json");
    bad.replaceWithText("{\"numVoices\": ");
    struct Case
    {
        std::string path;
        std::string printed;
    };
    // The missing file fails its existence check, and the truncated file exists but fails to
    // parse. Each prints its own stdout line and logs the full path.
    const Case cases[] = { { scratch.folder.getChildFile("missing.json").getFullPathName().toStdString(),
                             "stat check failed\n" },
                           { bad.getFullPathName().toStdString(), "json parse error\n" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        const EngineSettings before = settingsCopy();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(host->loadPresetFile(c.path), EngineHost::kLoadFailed);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_NE(logText().find("Failed to read preset " + c.path + "\n"), std::string::npos);
        const EngineSettings after = settingsCopy();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof(EngineSettings)), 0);
    }
}

// A refused document is logged with the first problem the reader found,
// whether it came as text, as a file or as the host's saved state.
TEST_F(EngineHostTest, RefusedPresetIsLoggedWithItsReason)
{
    host->init(44100, 512);
    // Starting from the host's own state document keeps every other field valid, so the removed
    // key is the only problem.
    auto doc = nlohmann::json::parse(host->stateDocument());
    doc["numVoices"] = 2;
    // voices[1] is voice 0 without clampFactor; the logged reason calls it voice 2, counting from
    // one.
    doc["voices"][1] = doc["voices"][0];
    doc["voices"][1].erase("clampFactor");
    const std::string text = doc.dump();
    const std::string reason = "Preset rejected: voice 2 lacks \"clampFactor\"";
    const juce::File file = scratch.folder.getChildFile("refused.json");
    file.replaceWithText(text);

    const EngineSettings before = settingsCopy();
    // The same document arrives three ways: as text, as a file (which prints the parse-error line
    // on stdout) and as host state. Host state returns no result, so only the log and the settings
    // show the refusal.
    const std::function<void()> loads[] = {
        [&] { EXPECT_EQ(host->loadPresetText(text), EngineHost::kLoadFailed); },
        [&] {
            ::testing::internal::CaptureStdout();
            EXPECT_EQ(host->loadPresetFile(file.getFullPathName().toStdString()), EngineHost::kLoadFailed);
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "json parse error\n");
        },
        [&] { host->receiveHostState(text.data(), text.size()); },
    };
    size_t logged = 0;
    for (size_t k = 0; k < std::size(loads); ++k)
    {
        SCOPED_TRACE(k);
        loads[k]();
        const std::string log = logText();
        // Searching from the end of the previous match requires each route to add its own entry
        // rather than re-matching the first one.
        const size_t at = log.find(reason, logged);
        ASSERT_NE(at, std::string::npos);
        logged = at + reason.size();
        const EngineSettings after = settingsCopy();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof(EngineSettings)), 0);
    }
    // Text that is not JSON at all logs a different reason, found only after the refused-document
    // entries.
    host->loadPresetText("{");
    EXPECT_NE(logText().find("Preset text is not valid JSON", logged), std::string::npos);
}

TEST_F(EngineHostTest, PresetLoadSelectsSuggestedScaleAndPushesMastering)
{
    host->init(44100, 512);
    auto doc = nlohmann::json::parse(host->stateDocument());
    doc["suggestedScaleIdx"] = 2;
    doc["numVoices"] = 1;
    doc["mastering_reverb"]["preset_idx"] = 4;

    const juce::File file = scratch.folder.getChildFile("preset.json");
    file.replaceWithText(doc.dump());
    for (const bool fromFile : { false, true })
    {
        SCOPED_TRACE(fromFile);
        // Resetting to scale 0 before each load shows that the load itself selects the suggested
        // scale, for text and file alike.
        host->setScale(0);
        ASSERT_EQ(host->getScaleIndex(), 0);
        const int result = fromFile ? host->loadPresetFile(file.getFullPathName().toStdString())
                                    : host->loadPresetText(doc.dump());
        EXPECT_EQ(result, EngineHost::kLoadOk);
        EXPECT_EQ(host->getScaleIndex(), 2);
        // The scale length is read from the table row that the selected index picks.
        EXPECT_EQ(host->getScaleLength(), kScaleTable[2].length);
        EXPECT_EQ(settingsCopy().suggestedScaleIdx, 2);
    }
}

TEST_F(EngineHostTest, HostStateRestoresItsScale)
{
    // A saved project comes back with the scale it was saved with.
    host->init(44100, 512);
    auto doc = nlohmann::json::parse(host->stateDocument());
    doc["suggestedScaleIdx"] = 3;
    doc["tempo"] = 90;
    const std::string text = doc.dump();
    host->receiveHostState(text.data(), text.size());
    EXPECT_EQ(settingsCopy().suggestedScaleIdx, 3);
    EXPECT_EQ(settingsCopy().tempo, 90);
    EXPECT_EQ(host->getScaleIndex(), 3);

    const EngineSettings before = settingsCopy();
    const std::string broken = "{\"numVoices\":";
    // A truncated state has no result to check, so the test checks the settings instead: they must
    // be unchanged.
    host->receiveHostState(broken.data(), broken.size());
    const EngineSettings after = settingsCopy();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(EngineSettings)), 0);
}

// A state that came before any engine is applied at the first init; a later
// engine (a new rate) takes over what the user changed since, not the state
// again.
TEST_F(EngineHostTest, PendingStateIsAppliedOnceAndANewEngineKeepsTheSettings)
{
    std::string text;
    {
        // The state comes from a separate host with its own log, so the host under test still has
        // no engine when the state arrives.
        EngineHost source(scratch.folder.getChildFile("other.txt"));
        source.init(44100, 512);
        auto doc = nlohmann::json::parse(source.stateDocument());
        doc["suggestedScaleIdx"] = 1;
        doc["presetSelectionIndex"] = 4;
        text = doc.dump();
    }
    host->receiveHostState(text.data(), text.size());
    // Receiving state does not create an engine; the state is held until init.
    EXPECT_FALSE(host->isReady());
    host->init(44100, 512);
    EXPECT_EQ(host->getPresetSelectionIndex(), 4);
    EXPECT_EQ(host->getScaleIndex(), 1);
    host->setPresetSelectionIndex(2);
    host->setScale(3);
    // A new rate rebuilds the engine. The user's later choices, 2 and 3, survive instead of the
    // pending 4 and 1, showing the pending state was used up at the first init.
    host->init(48000, 512);
    EXPECT_EQ(host->getPresetSelectionIndex(), 2);
    EXPECT_EQ(host->getScaleIndex(), 3);
}

TEST_F(EngineHostTest, AccessorsAnswerDefaultsWithoutEngine)
{
    // Without an engine the accessors answer fixed values: one voice and a seven-note scale at
    // index 0. Reading a voice or bus record fails.
    EXPECT_EQ(host->getVoiceCount(), 1);
    EXPECT_EQ(host->getScaleLength(), 7);
    EXPECT_EQ(host->getScaleIndex(), 0);
    VoiceSettings voice {};
    BusSettings bus {};
    EXPECT_FALSE(host->readVoiceSettings(0, voice));
    EXPECT_FALSE(host->readBusSettings(0, bus));
    host->setTempo(100);
    host->setScale(3);
    // Setters without an engine are dropped, not stored: tempo reads 0 after setTempo(100).
    EXPECT_EQ(host->getTempo(), 0);
}

TEST_F(EngineHostTest, AccessorsReachTheEngine)
{
    host->init(44100, 512);
    host->setTempo(97);
    EXPECT_EQ(host->getTempo(), 97);
    EXPECT_EQ(settingsCopy().tempo, 97);
    host->setKey(9);
    EXPECT_EQ(host->getTonic(), 9);
    // kScaleCount is one past the last table row, so the index stays at its initial 0.
    host->setScale(kScaleCount); // outside the table: ignored
    EXPECT_EQ(host->getScaleIndex(), 0);
    host->setCorrectionStrength(0.25f);
    EXPECT_FLOAT_EQ(host->getCorrectionStrength(), 0.25f);
}

TEST_F(EngineHostTest, HarmonySlotKeepsDocumentScaleFormInStep)
{
    host->init(44100, 512);
    host->setScale(2); // five notes; the initial document scale has seven
    // The document's scale keeps seven notes after selecting a five-note scale. That mismatch is
    // why the harmony value is converted.
    ASSERT_EQ(settingsCopy().presetScaleLength, 7);
    struct Case
    {
        float value;
        float harmony;
    };
    // value x 7 / 5, rounded half away from zero.
    const Case cases[] = { { 2.5f, 4.0f }, { -2.5f, -4.0f }, { 1.0f, 1.0f }, { 0.0f, 0.0f }, { 5.0f, 7.0f } };
    for (const auto& c : cases)
    {
        host->setHarmonySlot(1, 3, c.value);
        // voiceMap keeps the value as entered; only harmony holds the converted step.
        EXPECT_EQ(settingsCopy().voices[1].voiceMap[3], c.value);
        EXPECT_EQ(settingsCopy().voices[1].harmony[3], c.harmony) << c.value;
    }
}
TEST_F(EngineHostTest, ChangesMadeWhileAudioRunsReachTheEngineAtTheNextBlock)
{
    AudioThread audio;
    host->init(44100, 512);
    // The target tonic and tempo must differ from the initial ones, or the engine-side checks
    // could pass before any change.
    ASSERT_NE(host->getTonic(), 7);
    ASSERT_NE(host->getTempo(), 93);
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::function<bool()> inView;   // what the editor reads back
        std::function<bool()> inEngine; // what the audio thread uses
    };
    const Case cases[] = {
        { "key", [&] { host->setKey(7); }, [&] { return host->getTonic() == 7; },
          [&] { return engineGetKey(host->engine()) == 7; } },
        { "scale", [&] { host->setScale(3); },
          [&] { return host->getScaleIndex() == 3 && host->getScaleLength() == kScaleTable[3].length; },
          [&] { return engineGetScale(host->engine())->index == 3; } },
        { "strength", [&] { host->setCorrectionStrength(0.3f); },
          [&] { return host->getCorrectionStrength() == 0.3f; },
          [&] { return engineGetGlobalStrength(host->engine()) == 0.3f; } },
        { "limiter", [&] { host->setLimiterOn(false); }, [&] { return !host->getLimiterOn(); },
          [&] { return settingsCopy().limiterOn == 0; } },
        { "preset selection", [&] { host->setPresetSelectionIndex(4); },
          [&] { return host->getPresetSelectionIndex() == 4; },
          [&] { return settingsCopy().presetSelectionIndex == 4; } },
        { "tempo", [&] { host->setTempo(93); }, [&] { return host->getTempo() == 93; },
          [&] { return engineGetTempo(host->engine()) == 93 && settingsCopy().tempo == 93; } },
        { "voice count", [&] { host->setVoiceCount(3); }, [&] { return host->getVoiceCount() == 3; },
          [&] { return settingsCopy().numVoices == 3; } },
        { "voice record (copy in, copy out)",
          [&] {
              VoiceSettings v {};
              ASSERT_TRUE(host->readVoiceSettings(2, v));
              v.formantMul = 1.4f;
              v.eq[0] = -7.0f;
              host->setVoiceSettings(2, v);
          },
          [&] {
              VoiceSettings v {};
              return host->readVoiceSettings(2, v) && v.formantMul == 1.4f;
          },
          // The copy slot after the spectral EQ follows its first value.
          [&] {
              const EngineSettings s = settingsCopy();
              const VoiceSettings& v = s.voices[2];
              return v.formantMul == 1.4f && v.eq[kEqPoints] == -7.0f;
          } },
        { "bus record re-applies the buses and the delay",
          [&] {
              BusSettings b {};
              ASSERT_TRUE(host->readBusSettings(1, b));
              b.distortionOn = 1;
              b.stereoDelaySend = 0.5f;
              b.sendActive = 1;
              host->setBusSettings(1, b);
          },
          [&] {
              BusSettings b {};
              return host->readBusSettings(1, b) && b.distortionOn == 1;
          },
          [&] { return settingsCopy().group2.distortionOn == 1 && settingsCopy().group2.stereoDelaySend == 0.5f; } },
        { "delay record",
          [&] {
              EngineHost::DelaySettings d {};
              ASSERT_TRUE(host->readDelaySettings(d));
              d.crossoverFB = 0.37f;
              host->setDelaySettings(d);
          },
          [&] {
              EngineHost::DelaySettings d {};
              return host->readDelaySettings(d) && d.crossoverFB == 0.37f;
          },
          [&] { return settingsCopy().crossoverFB == 0.37f; } },
        { "mastering records",
          [&] {
              EngineHost::MasteringRecords m {};
              ASSERT_TRUE(host->readMasteringRecords(m));
              m.reverb.preset_idx = 6;
              m.reverb.mix = 0.33f;
              host->setMasteringRecords(m);
          },
          [&] {
              EngineHost::MasteringRecords m {};
              return host->readMasteringRecords(m) && m.reverb.mix == 0.33f;
          },
          [&] { return settingsCopy().reverb.mix == 0.33f && settingsCopy().reverb.preset_idx == 6; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A block just ran, so audio counts as running and the change below has to wait for the
        // next block.
        audio.block(*host);
        const auto blockDone = std::chrono::steady_clock::now();
        c.change();
        EXPECT_TRUE(c.inView());
        // Audio counts as running for 150 ms after a block: until then only
        // the audio thread applies changes (a stalled test machine may take
        // longer, and then the change is rightly applied at once).
        if (std::chrono::steady_clock::now() - blockDone < std::chrono::milliseconds(100))
        {
            EXPECT_FALSE(c.inEngine()) << "applied outside the audio thread while audio runs";
        }
        // The next block applies the queued change, and the editor view must still match
        // afterwards.
        audio.block(*host);
        EXPECT_TRUE(c.inEngine());
        EXPECT_TRUE(c.inView());
    }
    // No block in the whole run found the engine held.
    EXPECT_EQ(host->lostBlockCount(), 0u);
}

TEST_F(EngineHostTest, QueuedChangesAreAppliedHereOnceAudioStops)
{
    // The last block ran on the audio thread and no other follows: the state
    // document and a preset load wait until audio counts as stopped, then
    // apply what is queued themselves.
    AudioThread audio;
    host->init(44100, 512);
    audio.block(*host);
    host->setScale(2);
    host->setHarmonySlot(0, 3, 2.5f);
    // stateDocument returns only after applying the queued scale and harmony, so both appear in
    // the document and the engine already holds scale 2.
    const auto doc = nlohmann::json::parse(host->stateDocument());
    EXPECT_EQ(doc.at("suggestedScaleIdx"), 2);
    EXPECT_EQ(doc.at("voices").at(0).at("harmony").at(3), 2.5);
    EXPECT_EQ(engineGetScale(host->engine())->index, 2);

    // Another block restarts the running period. The preset load must likewise apply the queue
    // itself, ending with scale 5 in both host and engine.
    audio.block(*host);
    auto preset = doc;
    preset["suggestedScaleIdx"] = 5;
    preset["presetSelectionIndex"] = 2;
    EXPECT_EQ(host->loadPresetText(preset.dump()), EngineHost::kLoadOk);
    EXPECT_EQ(host->getScaleIndex(), 5);
    EXPECT_EQ(engineGetScale(host->engine())->index, 5);
    EXPECT_EQ(settingsCopy().presetSelectionIndex, 2);
    EXPECT_EQ(host->lostBlockCount(), 0u);
}

TEST_F(EngineHostTest, BlockThatFindsTheEngineHeldIsSilentAndCounted)
{
    AudioThread audio;
    host->init(44100, 512);
    // 8192 samples are sixteen blocks of 512.
    const auto input = testSignal(8192, 44100.0, 0.5f);
    run(input, { 512 }); // past the latency: the engine's output is not silent
    {
        // While the test holds the host's engine lock, the next audio block cannot use the engine:
        // it must output silence and count as one lost block.
        std::lock_guard<std::mutex> held(host->engineLock());
        for (float v : audio.block(*host))
            ASSERT_EQ(v, 0.0f);
    }
    EXPECT_EQ(host->lostBlockCount(), 1u);
    const auto left = audio.block(*host);
    // After the lock is released, the next block is not counted and its output has a positive
    // sample.
    EXPECT_EQ(host->lostBlockCount(), 1u);
    EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.0f);
}

TEST_F(EngineHostTest, CurrentPresetNameFollowsTheLastChoice)
{
    EXPECT_EQ(host->currentPresetName(), "Default");
    host->init(44100, 512);
    EXPECT_EQ(host->currentPresetName(), "Default") << "the initial settings are no preset";

    const juce::File resources(QUAVEL_RESOURCES_DIR);
    const juce::File userFile = scratch.folder.getChildFile("My Take.json");
    // A factory preset is copied under a file name of the test's choosing; the user-file step
    // expects that name without its extension.
    ASSERT_TRUE(resources.getChildFile("presets/tune_king_2.json").copyFileTo(userFile));
    auto state = nlohmann::json::parse(host->stateDocument());
    state["presetSelectionIndex"] = 3;
    const std::string stateText = state.dump();
    const auto file = [&](const char* name) { return resources.getChildFile(name).getFullPathName().toStdString(); };

    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::string name;
    };
    // The steps run in order on one host, and each expects the name from the most recent
    // successful choice. The failed load keeps the previous name.
    const Step steps[] = {
        { "simple-page choice", [&] { host->setPresetSelectionIndex(1); }, "Natural Tune" },
        { "factory file",
          [&] { EXPECT_EQ(host->loadPresetFile(file("presets/modern_rap_3.json")), EngineHost::kLoadOk); },
          "2% Helium" },
        { "failed load", [&] { EXPECT_EQ(host->loadPresetText("{"), EngineHost::kLoadFailed); }, "2% Helium" },
        { "user file",
          [&] { EXPECT_EQ(host->loadPresetFile(userFile.getFullPathName().toStdString()), EngineHost::kLoadOk); },
          "My Take" },
        { "built-in preset",
          [&] {
              // Built-in text is loaded and then simple-page index 0 is selected; the name follows
              // the selection made last.
              EXPECT_EQ(host->loadPresetText(builtinPresetByItem(1)->text), EngineHost::kLoadOk);
              host->setPresetSelectionIndex(0);
          },
          "Hard Tune" },
        { "no selection", [&] { host->setPresetSelectionIndex(-1); }, "Default" },
        { "host state", [&] { host->receiveHostState(stateText.data(), stateText.size()); }, "Big Chorus" },
        { "new engine keeps the settings", [&] { host->init(48000, 512); }, "Big Chorus" },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(host->currentPresetName(), step.name);
    }
}
// The voice's running state (vibrato time, modulator phases) is the engine's
// own: an editor's edit of the voice's record, applied between blocks, leaves
// it going exactly as in a host that saw no edit, while loading a preset or a
// host state restarts what a document restarts.
TEST_F(EngineHostTest, VoiceEditsKeepTheRunningStateAndDocumentsRestartIt)
{
    host->init(44100, 512);
    auto doc = nlohmann::json::parse(host->stateDocument());
    auto& voice = doc["voices"][0];
    voice["vibratoStrategy"] = 2;
    voice["vibratoAmplitude"] = 0.5;
    voice["vibratoFrequency"] = 5.0;
    voice["panningType"] = 3;
    voice["panLfoSpeed"] = 40.0;
    voice["spectralEqType"] = 3;
    voice["eqSpeed"] = 30.0;
    const std::string text = doc.dump();

    EngineHost unedited(scratch.folder.getChildFile("unedited.txt"));
    unedited.init(44100, 512);
    // Both hosts load the same preset with vibrato, pan LFO and spectral EQ modulation set, so
    // their running states advance identically until the edit.
    for (EngineHost* h : { host.get(), &unedited })
        ASSERT_EQ(h->loadPresetText(text), EngineHost::kLoadOk);
    const std::vector<float> sung = testSignal(40 * 512, 44100.0, 0.3f);
    const auto bothRun = [&] {
        runHost(*host, sung, { 512 });
        runHost(unedited, sung, { 512 });
    };
    const auto runningOf = [](EngineHost& h) { return *engineGetVoiceRunning(h.engine(), 0); };

    bothRun();
    VoiceSettings edited;
    ASSERT_TRUE(host->readVoiceSettings(0, edited));
    edited.vibratoAmplitude = 0.2f;
    edited.panLfoAmount = 3.0f;
    edited.eqAmount = 2.0f;
    // Only host is edited, between the two runs, and only amounts change. The running state must
    // then match the unedited host exactly.
    host->setVoiceSettings(0, edited);
    bothRun();

    const VoiceRunningState got = runningOf(*host);
    const VoiceRunningState expected = runningOf(unedited);
    // One run is 40 × 512 / 44100 ≈ 0.464 s, so a larger vibrato time means the voice kept its
    // time across the edit.
    EXPECT_GT(got.vibratoTime, 40 * 512 / 44100.0f);  // sung through both runs
    EXPECT_EQ(got.vibratoTime, expected.vibratoTime);
    EXPECT_EQ(got.panPhase, expected.panPhase);
    EXPECT_EQ(got.panOffset, expected.panOffset);
    EXPECT_EQ(got.eqPhase, expected.eqPhase);
    EXPECT_EQ(got.eqOffset, expected.eqOffset);
    // Non-zero phases show that the pan and EQ modulators actually moved, so the equalities above
    // are not two untouched zeros.
    EXPECT_NE(got.panPhase, 0.0f);
    EXPECT_NE(got.eqPhase, 0.0f);
    // The edited amplitude persists in the voice record.
    ASSERT_TRUE(host->readVoiceSettings(0, edited));
    EXPECT_EQ(edited.vibratoAmplitude, 0.2f);

    const std::function<void()> loads[] = {
        [&] { EXPECT_EQ(host->loadPresetText(text), EngineHost::kLoadOk); },
        [&] { host->receiveHostState(text.data(), text.size()); },
    };
    for (size_t k = 0; k < std::size(loads); ++k)
    {
        SCOPED_TRACE(k);
        // Running first makes the running state non-zero before each load, so the zeros afterwards
        // show that the load reset it.
        runHost(*host, sung, { 512 });
        ASSERT_NE(runningOf(*host).vibratoTime, 0.0f);
        loads[k]();
        const VoiceRunningState restarted = runningOf(*host);
        EXPECT_EQ(restarted.vibratoTime, 0.0f);
        EXPECT_EQ(restarted.panPhase, 0.0f);
        EXPECT_EQ(restarted.panOffset, 0.0f);
        EXPECT_EQ(restarted.eqPhase, 0.0f);
    }
}
} // namespace
