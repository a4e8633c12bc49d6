/*
 * Integration tests for the voice engine, driven through EngineFixture, which builds a 44100 Hz
 * engine with a 512-sample prepared block before each test. Cases that need other sizes rebuild
 * it. The tests pin the initial settings and stage state, and check that output does not depend on
 * how the host splits blocks and lines up with the reported latency. They also check that bad
 * calls and out-of-range voice counts do no harm, that preset text and files either load
 * completely or change nothing, and that the pitch corrector's note choice runs once per singing
 * voice in each voiced hop. Several checks compare whole EngineSettings or PitchCorrector records
 * with memcmp.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "PresetLoad.h"
#include "engine/core/VoiceEngine.h"

namespace
{
// A pure function of t, so two runs see the same input however it is split into blocks; the hashed
// term adds noise in about ±0.025 that repeats exactly between runs.
float testSignal(int t)
{
    // A DC offset, two tones and a little deterministic noise.
    const unsigned h = (unsigned)t * 2654435761u;
    return 0.25f + 0.4f * std::sin(0.031f * t) + 0.2f * std::sin(0.47f * t + 0.3f) +
           0.05f * ((float)(h >> 8) / (float)(1u << 24) - 0.5f);
}

class EngineTest : public EngineFixture
{
protected:
    // Every test starts from a freshly built engine; later build calls replace it with a new one.
    void SetUp() override { build(44100, 512); }
};
} // namespace

// Pins the defaults. At tempo 120 a beat is 44100 × 60 / 120 = 22050 samples, so samplesPerTick
// 220.5 gives 100 ticks per beat. releaseSamples 22050 is half a second, and latency 1024 is one
// frame at this rate.
TEST_F(EngineTest, StartsWithTheInitialSettings)
{
    const EngineSettings* s = engineGetSettingsConst(engine);
    EXPECT_EQ(engineGetScale(engine), &kScaleTable[0]);
    EXPECT_EQ(engineGetKey(engine), 0);
    EXPECT_EQ(engineGetGlobalStrength(engine), 0.9f);
    EXPECT_EQ(engineGetTempo(engine), 120);
    EXPECT_EQ(engineGetTransportStopped(engine), 0);
    EXPECT_EQ(engineGetLatency(engine), 1024);
    EXPECT_EQ(engineGetVersion(), 10);
    EXPECT_EQ(s->numVoices, 1);
    EXPECT_EQ(s->presetScaleLength, 7);
    EXPECT_EQ(s->levelAdjustment, 7.0f);
    EXPECT_EQ(s->group1.busGain, 7.0f);
    EXPECT_EQ(s->noDelaySend, 1);
    EXPECT_EQ(s->limiterOn, 1);
    EXPECT_EQ(s->group0Used, 0);
    EXPECT_NEAR(s->voices[0].effectiveStrength, 0.9f, 1e-6f);
    EXPECT_NEAR(s->voices[0].correctionTime, 0.4f, 1e-6f);
    EXPECT_EQ(engine->pitchCorrector->scaleLength, 7);
    EXPECT_EQ(engine->pitchCorrector->noteTable[28], 60.0f);
    EXPECT_EQ(engine->core->beat, 0);
    EXPECT_EQ(engine->core->tick, 0);
    EXPECT_DOUBLE_EQ(engine->core->samplesPerTick, 220.5);
    EXPECT_EQ(engine->delay->bypassed, 1);
    EXPECT_EQ(engine->bus1->enabled, 0);
    EXPECT_EQ(engine->bus1->releaseSamples, 22050);
    // Both framer positions at 0 show that nothing has been buffered before the first call.
    EXPECT_EQ(engine->framer->writePos, 0);
    EXPECT_EQ(engine->framer->readPos, 0);
}

namespace
{
// Runs len samples of signal through the engine in blocks of the repeating
// pattern; returns the left output (right must equal it for a centred voice).
std::vector<float> runPattern(VoiceEngine* engine, std::vector<float> input, const std::vector<int>& pattern,
                              std::vector<float>* blocked = nullptr)
{
    // input is taken by value, so the engine's in-place changes land in this copy, which is what
    // blocked receives.
    const int len = (int)input.size();
    // Prefilling with -9 makes any output sample the engine failed to write stand out in the
    // comparisons.
    std::vector<float> left(len, -9.0f), right(len, -9.0f);
    int s = 0;
    for (size_t k = 0; s < len; ++k)
    {
        // The pattern repeats through k % pattern.size(), and the last block is cut to the samples
        // that remain.
        const int n = std::min(pattern[k % pattern.size()], len - s);
        engineProcess(engine, input.data() + s, left.data() + s, right.data() + s, n);
        s += n;
    }
    for (int t = 0; t < len; ++t)
        EXPECT_EQ(right[t], left[t]) << "sample " << t;
    if (blocked != nullptr)
        *blocked = input;  // the engine leaves the DC-blocked copy in its input
    return left;
}

// Mixes the index with multiplies and xor-shifts into broadband noise in about ±0.15; noise like
// this correlates with itself only near the true lag, which the alignment test relies on.
float noiseSample(int t)
{
    unsigned h = (unsigned)t * 2654435761u + 12345u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return 0.3f * ((float)(h >> 8) / (float)(1u << 24) - 0.5f);
}
} // namespace

// Whatever the host's block lengths, every hop lands at the same place: the
// output is identical sample for sample to the output of prepared-size blocks.
TEST_F(EngineTest, OutputDoesNotDependOnTheBlockPattern)
{
    const struct
    {
        const char* name;
        int rate;
        int maxBlock;
        std::vector<int> pattern;  // repeated
    } cases[] = {
        {"single samples", 44100, 4096, {1}},
        {"300", 44100, 4096, {300}},
        {"512", 44100, 4096, {512}},
        {"mixed", 44100, 4096, {1, 17, 511, 512, 513, 4096, 1000, 3, 2048}},
        {"longer than the prepared block", 44100, 4096, {5000, 7}},
        {"prepared block of 256", 22050, 256, {256, 100}},
        {"exactly the prepared block", 48000, 512, {300, 212}},
    };
    // The odd tail of 777 samples makes the last block of most patterns a partial one.
    const int len = 3 * 8192 + 777;
    std::vector<float> input(len);
    for (int t = 0; t < len; ++t)
        input[t] = testSignal(t);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        build(c.rate, c.maxBlock);
        // Rebuilding before each run resets all engine state, so the two outputs can differ only
        // through the block pattern.
        const std::vector<float> reference = runPattern(engine, input, {c.maxBlock});
        build(c.rate, c.maxBlock);
        const std::vector<float> out = runPattern(engine, input, c.pattern);
        float peak = 0.0f;
        for (int t = 0; t < len; ++t)
        {
            ASSERT_NEAR(out[t], reference[t], 1e-6f) << "sample " << t;
            peak = std::max(peak, std::fabs(out[t]));
        }
        EXPECT_GT(peak, 0.05f);  // the voice is heard
        // The first half-latency of output must be exactly zero, e.g. 512 samples at 44100 where
        // latency is 1024.
        for (int t = 0; t < engineGetLatency(engine) / 2; ++t)
            ASSERT_EQ(out[t], 0.0f) << "nothing before the first hop has been synthesised";
    }
}

// PSOLA and glottal-source voices carry state from hop to hop (marks, grain
// buffers, pulse phases, LFOs, the random sequence): their output must not
// depend on the block pattern either.
TEST_F(EngineTest, TimeDomainVoicesDoNotDependOnTheBlockPattern)
{
    const struct
    {
        const char* name;
        const char* preset;  // a shipped preset, or null for the voice below
        int synthesisType;
        int glottalSynthType;
        int reverseGrain;
    } voices[] = {
        {"Natural Tune", "builtin/natural_tune.json", 0, 0, 0},
        {"Danger Bot", "presets/robo_duo_1.json", 0, 0, 0},
        {"PSOLA, reversed grains", nullptr, 2, -1, 1},
        {"LF pulses", nullptr, 4, 0, 0},
        {"FM patch 7 with its LFO fading in", nullptr, 4, 7, 0},
    };
    // One irregular pattern, including a block longer than the 4096 prepared, and one steady
    // pattern of 300.
    const std::vector<std::vector<int>> patterns = {{1, 17, 511, 512, 513, 4096, 1000, 3, 2048}, {300}};
    // A vowel-like tone gliding from 180 to 240 Hz, with a pause.
    const int len = 3 * 8192 + 777;
    std::vector<float> input(len);
    double phase = 0.0;
    for (int t = 0; t < len; ++t)
    {
        // The fundamental glides linearly from 180 to 240 Hz over the input, with 12 harmonics at
        // 1/k amplitude.
        phase += (180.0 + 60.0 * t / len) / 44100.0;
        double v = 0.0;
        for (int k = 1; k <= 12; ++k)
            v += std::sin(2.0 * M_PI * k * phase) / k;
        // The silent stretch gives unvoiced hops in the middle, so hop-to-hop state must also
        // survive a pause.
        input[t] = (t > 12000 && t < 14000) ? 0.0f : (float)(0.3 * v);
    }
    for (const auto& voice : voices)
    {
        SCOPED_TRACE(voice.name);
        // setUp rebuilds the engine, so the reference and every pattern start from the same state;
        // a failed ASSERT inside the lambda only returns from the lambda.
        auto setUp = [&]() {
            build(44100, 4096);
            if (voice.preset != nullptr)
            {
                const std::string path = std::string(QUAVEL_RESOURCES) + "/" + voice.preset;
                ASSERT_EQ(loadPresetFile(engine, path), 0) << path;
                return;
            }
            EngineSettings* s = engineGetSettings(engine);
            s->usesVtfModel = 1;
            s->vtfAlterationAlgo = 5;
            VoiceSettings& v = s->voices[0];
            v.synthesisType = voice.synthesisType;
            v.reverseGrain = voice.reverseGrain;
            v.glottal.glottalSynthType = voice.glottalSynthType;
            v.glottal.glottalJitter = 0.05f;
            v.glottal.glottalShimmer = 0.1f;
            // The clock stands (transport "playing" without a host): the
            // free-running clock moves by whole sub-blocks, so its position at
            // a hop depends on the block pattern by design.
            v.lfoFreq = 2.0f;
            v.lfoDepth = 1.0f;
            v.lfoOnsetTime = 0.3f;
            engineApplySettings(engine, s);
        };
        setUp();
        // The reference is rendered in blocks of exactly the prepared 4096.
        const std::vector<float> reference = runPattern(engine, input, {4096});
        float peak = 0.0f;
        for (float v : reference)
            peak = std::max(peak, std::fabs(v));
        // A silent reference would make the comparison below pass trivially, so the voice must
        // reach a peak above 0.02.
        EXPECT_GT(peak, 0.02f) << "the voice is heard";
        for (const auto& pattern : patterns)
        {
            setUp();
            const std::vector<float> out = runPattern(engine, input, pattern);
            for (int t = 0; t < len; ++t)
                ASSERT_NEAR(out[t], reference[t], 1e-6f) << "sample " << t << ", pattern starting " << pattern[0];
        }
    }
}

// The resynthesised voice lines up with its input exactly one frame (the
// reported latency) later, whatever the block pattern.
TEST_F(EngineTest, OutputIsAlignedToTheReportedLatency)
{
    for (const std::vector<int>& pattern : {std::vector<int>{4096}, std::vector<int>{512}, std::vector<int>{300},
                                            std::vector<int>{1, 4096, 77}})
    {
        build(44100, 4096);
        // Six 8192 blocks of noise; correlation starts at 2 × 8192 so that the start-up, before
        // output exists, is left out.
        const int len = 6 * 8192;
        std::vector<float> input(len), blocked;
        for (int t = 0; t < len; ++t)
            input[t] = noiseSample(t);
        // The correlation uses the DC-blocked input the engine returned through blocked, which is
        // what the engine actually resynthesised.
        const std::vector<float> out = runPattern(engine, input, pattern, &blocked);
        const int latency = engineGetLatency(engine);
        int bestLag = -1;
        double best = -1.0;
        // Searching lags up to three latencies means a peak at the wrong hop would be found rather
        // than missed; the best lag must equal the latency exactly.
        for (int lag = 0; lag <= 3 * latency; ++lag)
        {
            double c = 0.0;
            for (int t = 2 * 8192; t < len; ++t)
                c += (double)out[t] * blocked[t - lag];
            if (c > best)
            {
                best = c;
                bestLag = lag;
            }
        }
        EXPECT_EQ(bestLag, latency) << "pattern starting " << pattern[0];
        EXPECT_GT(best, 0.0);
    }
}

// A zero or negative count, a null input or output buffer, or a null engine must leave the buffers
// untouched, and framer inputIndex staying 0 shows nothing was buffered.
TEST_F(EngineTest, IgnoresEmptyAndNegativeBlocksAndMissingBuffers)
{
    std::vector<float> in(64, 0.5f), l(64, 3.0f), r(64, 3.0f);
    engineProcess(engine, in.data(), l.data(), r.data(), 0);
    engineProcess(engine, in.data(), l.data(), r.data(), -5);
    engineProcess(engine, nullptr, l.data(), r.data(), 64);
    engineProcess(engine, in.data(), nullptr, r.data(), 64);
    engineProcess(nullptr, in.data(), l.data(), r.data(), 64);
    EXPECT_EQ(in[0], 0.5f);
    EXPECT_EQ(l[0], 3.0f);
    EXPECT_EQ(engine->framer->inputIndex, 0);
}

TEST_F(EngineTest, VoiceCountsBeyondTheRecordsDoNotOverrun)
{
    EngineSettings* s = engineGetSettings(engine);
    std::vector<float> in(512), l(512), r(512);
    // Counts above the voice records, negative and zero are each run through processing, settings
    // application and a scale change; the last count is 0, which the final check relies on.
    for (int count : {9, 1000, -3, 0})
    {
        s->numVoices = count;
        for (int b = 0; b < 4; ++b)
        {
            std::fill(in.begin(), in.end(), 0.1f);
            engineProcess(engine, in.data(), l.data(), r.data(), 512);
        }
        engineSetGlobalStrength(engine, 0.7f);
        engineApplySettings(engine, s);
        engineSetScale(engine, &kScaleTable[2]);
    }
    EXPECT_EQ(s->group0Used, 0);  // no active voice at all
}

// Both voices sit in group 1, and voice 1 uses synthesis type 2, the PSOLA case in the table
// above, so anyPsolaVoice must be set while group 0 stays unused.
TEST_F(EngineTest, VoicesInGroupOneOnlyLeaveGroupZeroUntouched)
{
    EngineSettings* s = engineGetSettings(engine);
    s->numVoices = 2;
    s->voices[0].resynthesisGroup = 1;
    s->voices[1].resynthesisGroup = 1;
    s->voices[1].synthesisType = 2;
    std::vector<float> in(512), l(512), r(512);
    for (int b = 0; b < 8; ++b)
    {
        for (int i = 0; i < 512; ++i)
            in[i] = testSignal(b * 512 + i);
        engineProcess(engine, in.data(), l.data(), r.data(), 512);
    }
    EXPECT_EQ(s->group0Used, 0);
    EXPECT_EQ(s->group1Used, 1);
    EXPECT_EQ(s->anyPsolaVoice, 1);
    // Across the whole ring, group 0's left output must still be exactly zero after eight blocks.
    for (int i = 0; i < config.ringSize; ++i)
        ASSERT_EQ(engine->framer->group0RingLeft[i], 0.0f);
}

namespace
{
// A complete preset document: two voices, the second on bus 2.
std::string presetDocument()
{
    // Builds a JSON array holding count copies of value, e.g. list(3, "0") gives "[0, 0, 0]".
    auto list = [](int count, const char* value) {
        std::string out = "[";
        for (int i = 0; i < count; ++i)
            out += std::string(i ? ", " : "") + value;
        return out + "]";
    };
    // One voice object with every field filled in; only the group and clampFactor change between
    // the two voices.
    auto voice = [&](int group, float clamp) {
        return "{\"synthesisType\": 0, \"resynthesisGroup\": " + std::to_string(group) +
               ", \"unvoicedGainDb\": 0, \"hiPassNoiseGainDb\": 0, \"maxSinusoids\": 64,"
               " \"voiceAdjustmentDb\": 0, \"reverseGrain\": 0, \"vibratoStrategy\": 0,"
               " \"vibratoAmplitude\": 0, \"vibratoFrequency\": 5, \"vibratoAttackSec\": 0,"
               " \"frequencyStrategy\": 0, \"stretchCoefficient\": 1, \"formantStrategy\": 0,"
               " \"formantPivot\": 0, \"formantMul\": 1, \"formantConstant\": 0, \"spectralEqType\": 0,"
               " \"eqSpeed\": 0, \"eqAmount\": 0, \"eq\": " +
               list(60, "0") + ", \"evidenceThreshold\": 1, \"clampFactor\": " + std::to_string(clamp) +
               ", \"panningType\": 0, \"panData\": " + list(60, "0.5") + ", \"harmonicEq\": " + list(32, "0") +
               ", \"harmony\": " + list(12, "2") + ", \"sequencer\": " + list(16, "1") + "}";
    };
    // tonicPitchClass 9, delayTimeLeft 1 and crossoverFB 0.3 are the values the load test reads
    // back as key 9, targetLeft 88200 and crossover 0.3.
    return "{\"numVoices\": 2, \"tempo\": 120, \"presetScaleLength\": 7, \"tonicPitchClass\": 9,"
           " \"voices\": [" + voice(0, 0.5f) + ", " + voice(1, 1.0f) + "],"
           " \"wetDry\": 0, \"delayTimeRight\": 0, \"delayFBRight\": 0, \"delayTimeLeft\": 1,"
           " \"delayFBLeft\": 0, \"crossoverFB\": 0.3}";
}

std::string writeTempFile(const std::string& name, const std::string& content)
{
    // If the open fails, the path is still returned, so the load under test reports the failure
    // itself.
    const std::string path = testing::TempDir() + name;
    FILE* f = std::fopen(path.c_str(), "w");
    if (f != nullptr)
    {
        std::fputs(content.c_str(), f);
        std::fclose(f);
    }
    return path;
}
} // namespace

TEST_F(EngineTest, RefusedPresetTextChangesNothing)
{
    EngineSettings* s = engineGetSettings(engine);
    // Setting numVoices away from its default makes before differ from the defaults, so a load
    // that reset the record would also fail the memcmp.
    s->numVoices = 3;
    const EngineSettings before = *s;
    // The texts are malformed, empty, not JSON, incomplete (a document with only numVoices), and
    // an array instead of an object.
    for (const char* text : {"{", "", "not json", "{\"numVoices\": 2}", "[1, 2]"})
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(loadPresetText(engine, text), -2);
        EXPECT_EQ(0, std::memcmp(s, &before, sizeof(EngineSettings)));
        EXPECT_STRNE(presetLastError(), "");
    }
    EngineSettings scratch = *s;
    // A null text of length 0 is refused the same way.
    EXPECT_EQ(presetReadText(nullptr, 0, &scratch), -2);
}

// File loads report failure as -1, not the -2 of text loads, and print one line naming the step
// that failed.
TEST_F(EngineTest, PresetFileFailuresPrintTheirLineAndChangeNothing)
{
    EngineSettings* s = engineGetSettings(engine);
    const EngineSettings before = *s;
    const std::string missing = testing::TempDir() + "quavel-no-such-preset.json";
    // Removing the file first keeps a leftover from an earlier run from turning the stat failure
    // into a read.
    std::remove(missing.c_str());
    const struct
    {
        std::string path;
        const char* line;
    } cases[] = {
        {missing, "stat check failed\n"},
        {writeTempFile("quavel-broken-preset.json", "{\"numVoices\": "), "json parse error\n"},
        {writeTempFile("quavel-empty-preset.json", ""), "json parse error\n"},
        {testing::TempDir(), "json parse error\n"},  // a folder reads as nothing
        // Parses, but the document is refused: handled like unparseable text.
        {writeTempFile("quavel-refused-preset.json", "{\"numVoices\": 1}"), "json parse error\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStdout();
        const int rc = loadPresetFile(engine, c.path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(0, std::memcmp(s, &before, sizeof(EngineSettings)));
    }
    // The root user can open a file with mode 0, so the locked case runs only for other users; the
    // expected line ends in a space.
    if (geteuid() != 0)
    {
        const std::string locked = writeTempFile("quavel-locked-preset.json", "{}");
        chmod(locked.c_str(), 0);
        testing::internal::CaptureStdout();
        EXPECT_EQ(loadPresetFile(engine, locked), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "open failed \n");
    }
}

TEST_F(EngineTest, ReadingIntoScratchLeavesTheEngineAloneUntilCommitted)
{
    EngineSettings* live = engineGetSettings(engine);
    const EngineSettings before = *live;
    EngineSettings scratch = *live;
    // The first 16 characters are exactly {"numVoices": 2}, so the length, not the trailing word,
    // ends the text, and the reader refuses it as an incomplete document.
    const char text[] = "{\"numVoices\": 2} trailing";
    EXPECT_EQ(presetReadText(text, 16, &scratch), -2);  // refused by the reader
    EXPECT_EQ(0, std::memcmp(live, &before, sizeof(EngineSettings)));
    // Five characters give {"num, which does not parse.
    EXPECT_EQ(presetReadText(text, 5, &scratch), -2);  // cut short: does not parse
    EXPECT_EQ(0, std::memcmp(live, &before, sizeof(EngineSettings)));

    // Committing copies the record and applies it to the stages.
    scratch = *live;
    scratch.numVoices = 2;
    scratch.tonicPitchClass = 7;
    scratch.voices[0].clampFactor = 0.5f;
    scratch.voices[1].clampFactor = 1.0f;
    scratch.voices[1].harmony[0] = 4.0f;
    scratch.group2.chopperOn = 1;
    scratch.delayTimeLeft = 1.0f;
    // After the commit, key 7 follows tonicPitchClass, voiceMap[0] follows harmony[0], bus2 is
    // enabled by group2.chopperOn, and the delay target follows delayTimeLeft; clamp factors 0.5
    // and 1.0 give strengths 0.45 and 0.95.
    engineCommitSettings(engine, &scratch);
    EXPECT_EQ(live->numVoices, 2);
    EXPECT_EQ(engineGetKey(engine), 7);
    EXPECT_NEAR(live->voices[0].effectiveStrength, 0.45f, 1e-6f);
    EXPECT_NEAR(live->voices[1].effectiveStrength, 0.95f, 1e-6f);
    EXPECT_EQ(live->voices[1].voiceMap[0], 4.0f);
    EXPECT_EQ(engine->bus2->enabled, 1);
    EXPECT_DOUBLE_EQ(engine->delay->targetLeft, 88200.0);
}

TEST_F(EngineTest, LoadsACompleteDocumentFromTextAndFile)
{
    const std::string text = presetDocument();
    const std::string path = writeTempFile("quavel-good-preset.json", text);
    for (bool fromFile : {false, true})
    {
        SCOPED_TRACE(fromFile ? "file" : "text");
        // Rebuilding for each source means text and file loads both start from the defaults.
        build(44100, 512);
        testing::internal::CaptureStdout();
        const int rc = fromFile ? loadPresetFile(engine, path) : loadPresetText(engine, text);
        // A successful load prints nothing and leaves presetLastError empty.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_EQ(rc, 0) << presetLastError();
        const EngineSettings* s = engineGetSettingsConst(engine);
        EXPECT_EQ(s->numVoices, 2);
        EXPECT_EQ(engineGetKey(engine), 9);
        EXPECT_NEAR(s->voices[0].effectiveStrength, 0.45f, 1e-6f);
        EXPECT_NEAR(s->voices[1].effectiveStrength, 0.95f, 1e-6f);
        EXPECT_EQ(s->voices[1].voiceMap[0], 2.0f);
        EXPECT_DOUBLE_EQ(engine->delay->targetLeft, 88200.0);
        EXPECT_FLOAT_EQ(engine->delay->crossover, 0.3f);
        EXPECT_STREQ(presetLastError(), "");
        // The first hop recounts the groups from the voices.
        std::vector<float> in(512, 0.1f), l(512), r(512);
        // The group flags are not set by the load itself; they appear only once a hop has run.
        engineProcess(engine, in.data(), l.data(), r.data(), 512);
        EXPECT_EQ(s->group0Used, 1);
        EXPECT_EQ(s->group1Used, 1);
    }
}

// The corrector's note choice runs once per voice that sings in a voiced hop,
// whichever group the voice is in, and never for a voice the sequencer
// silences; a voice's vibrato advances only when its target is taken. Each
// choice decays the evidence, so the evidence after every hop pins the
// number of choices exactly.
TEST_F(EngineTest, NoteChoiceRunsOncePerSingingVoiceInEveryVoicedHop)
{
    EngineSettings* s = engineGetSettings(engine);
    // Voices 1 to 3 are copied from voice 0, so they differ only in group, sequencer and vibrato;
    // the groups alternate 0, 1, 0, 1 so that note choice is counted in both groups.
    s->numVoices = 4;
    const int groups[4] = {0, 1, 0, 1};
    for (int v = 0; v < 4; ++v)
    {
        if (v > 0)
            s->voices[v] = s->voices[0];
        VoiceSettings& voice = s->voices[v];
        voice.resynthesisGroup = groups[v];
        for (float& step : voice.sequencer)
            step = v == 2 ? 0.0f : 1.0f;  // voice 2 is silenced on every step
        voice.vibratoStrategy = 2;
        voice.vibratoAmplitude = 0.3f;
        voice.vibratoFrequency = 5.0f;
    }
    // singing lists the voices whose sequencer steps are all 1; voice 2 is left out.
    engineApplySettings(engine, s);
    const int singing[] = {0, 1, 3};

    // A tone gliding over two semitones, with a pause.
    const int hopSize = config.hopSize;
    const int len = 40 * 8192;
    std::vector<float> input(len);
    double phase = 0.0;
    for (int t = 0; t < len; ++t)
    {
        // The fundamental rises from 200 Hz by two semitones over the whole input.
        phase += (200.0 * std::pow(2.0, 2.0 * t / len / 12.0)) / 44100.0;
        double v = 0.0;
        for (int k = 1; k <= 10; ++k)
            v += std::sin(2.0 * M_PI * k * phase) / k;
        // The pause, 30000 samples of silence, produces unvoiced hops and then a restart after the
        // gap.
        input[t] = (t > 100000 && t < 130000) ? 0.0f : (float)(0.3 * v);
    }
    // Each call passes exactly one hop, so each loop turn can be checked on its own; 40 × 8192 /
    // 512 gives 640 hops.
    std::vector<float> l(hopSize), r(hopSize);
    int voicedHops = 0;
    float vibratoTime = 0.0f;
    const auto vibratoOf = [&](int v) { return engineGetVoiceRunning(engine, v)->vibratoTime; };
    for (int start = 0; start + hopSize <= len; start += hopSize)
    {
        PitchCorrector before = *engine->pitchCorrector;
        engineProcess(engine, input.data() + start, l.data(), r.data(), hopSize);
        const PitchCorrector& after = *engine->pitchCorrector;
        // An unvoiced hop only counts its time.
        const float unvoicedBefore = before.unvoicedSeconds;
        // The corrector is copied before the hop, and its unvoicedSeconds is then overwritten with
        // the new value, so a hop that changed only that counter compares equal and counts as
        // unvoiced; unvoicedBefore keeps the old value for the gap check.
        before.unvoicedSeconds = after.unvoicedSeconds;
        if (std::memcmp(&before, &after, sizeof before) == 0)
        {
            // In an unvoiced hop, no voice's vibrato may advance.
            for (int v : singing)
                ASSERT_EQ(vibratoOf(v), vibratoTime) << "voice " << v << " at " << start;
            continue;
        }
        ++voicedHops;
        // The expected evidence is rebuilt by replaying on the pre-hop copy: a restart if the
        // pause reached kNoteGapSeconds, then exactly three choices, one per singing voice, using
        // the note the engine recorded; any other count leaves different evidence.
        PitchCorrector expected = before;
        // After the pause the note starts without the evidence before it.
        if (unvoicedBefore >= kNoteGapSeconds)
            correctorStartAfterGap(&expected, after.lastInputNote);
        for (int i = 0; i < 3; ++i)
            correctorChooseNote(&expected, after.lastInputNote);
        ASSERT_EQ(std::memcmp(expected.noteEvidence, after.noteEvidence, sizeof expected.noteEvidence), 0)
            << "hop at sample " << start;
        // Vibrato time advances by one hopSeconds per voiced hop, and because it is compared with
        // exact equality, the engine must build up the same float sum.
        vibratoTime += config.hopSeconds;
        for (int v : singing)
            ASSERT_EQ(vibratoOf(v), vibratoTime) << "voice " << v << " at " << start;
        // The silenced voice's vibrato never starts.
        ASSERT_EQ(vibratoOf(2), 0.0f);
    }
    // Most of the 640 hops must be voiced, so the evidence check has actually run.
    EXPECT_GT(voicedHops, 400);
}
