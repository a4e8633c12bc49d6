// Reading rules of the preset document: key matching, value conversion,
// arrays, the reset, defaults of absent keys, derived flags, bus and
// mastering sections.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>

#include "PresetTestSupport.h"
#include "engine/core/VoiceEngine.h"
#include "tests/support/EngineConfigFor.h"

using namespace presettest;

namespace
{

// Rebuilds the document with every object key upper-cased at every depth, including objects inside
// arrays such as the voice list. Values, array order and non-object items pass through unchanged.
json upperCaseKeys(const json& j)
{
    if (j.is_object())
    {
        json out = json::object();
        for (auto it = j.begin(); it != j.end(); ++it)
        {
            std::string key = it.key();
            for (char& c : key)
                c = (char)std::toupper((unsigned char)c);
            out[key] = upperCaseKeys(it.value());
        }
        return out;
    }
    if (j.is_array())
    {
        json out = json::array();
        for (const auto& e : j)
            out.push_back(upperCaseKeys(e));
        return out;
    }
    return j;
}

// Inserts raw members at the start of the JSON object text (keys may repeat
// ones that follow).
std::string prependMembers(const std::string& objectText, const std::string& members)
{
    // Replaces the opening brace, so objectText must start with '{' and hold at least one member,
    // or the comma would land before the closing brace. Example: {"a":1} with members "b":2 gives
    // {"b":2,"a":1}.
    return "{" + members + "," + objectText.substr(1);
}

// A three-voice document that sets keys at the top level, in the voices, in both bus sections and
// in two mastering sections, so the case test reaches the key matching of every section.
json fullDocument()
{
    json d = document(3);
    d["voices"][1]["resynthesisGroup"] = 1;
    d["voices"][2]["synthesisType"] = 2;
    d["voices"][2]["panningType"] = 1;
    d["voices"][2]["panLfoSpeed"] = 0.7;
    d["voices"][2]["panLfoAmount"] = 0.3;
    d["voices"][0]["harmRatios"] = {1.0, 2.2, 3.0};
    d["levelAdjustment"] = 2.0;
    d["postVtfEq"] = {1, 2, 3, 4, 5, 6, 7};
    d["group1"] = busObject();
    d["group1"]["busGain"] = 1.5;
    d["group1"]["stereoDelaySend"] = 0.2;
    d["group2"] = busObject();
    // Index -1 makes the reader take this section's own values instead of a table row (see the
    // mastering test).
    d["mastering_compression"] = {{"preset_idx", -1}, {"enabled", 1},      {"attack_sec", 0.1},
                                  {"hp_cutoff", 2.0},  {"input_gain", 3.0}, {"output_gain", -1.0},
                                  {"ratio", 4.0},      {"wet_dry", 0.5},    {"threshold_db", -20.0},
                                  {"release", 0.3}};
    // Only an index is given here; the table row supplies the rest of the section.
    d["mastering_eq"] = {{"preset_idx", 2}};
    return d;
}

} // namespace

TEST(PresetReadingRules, KeysMatchWithoutRegardToCase)
{
    EngineSettings canonical = initialSettings();
    EngineSettings shouted = initialSettings();
    ASSERT_EQ(readJson(fullDocument(), &canonical), 0);
    ASSERT_EQ(readJson(upperCaseKeys(fullDocument()), &shouted), 0);
    // Equal records would also follow if both reads ignored the same keys. The spot checks below
    // show the upper-case keys were really taken: clampFactor comes from the base document and the
    // compression index from the mastering section.
    EXPECT_TRUE(sameBytes(canonical, shouted));
    EXPECT_EQ(shouted.numVoices, 3);
    EXPECT_FLOAT_EQ(shouted.voices[0].clampFactor, 0.75f);
    EXPECT_EQ(shouted.compression.preset_idx, -1);
}

TEST(PresetReadingRules, FirstOccurrenceOfAKeyCounts)
{
    // The document is edited as text, because a json value holds each key of an object once and
    // cannot carry duplicates; that is why these cases go through readText rather than readJson.
    const std::string base = document(1).dump();
    struct Case
    {
        const char* members;
        int tempo;
    } cases[] = {
        {"\"tempo\":90", 90},                 // before the document's own 100
        {"\"Tempo\":80,\"tempo\":70", 80},    // differently spelt duplicates
        {"\"TEMPO\":\"fast\"", 0},            // a first occurrence that is no number
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.members);
        EngineSettings s = initialSettings();
        // Every case leaves the document's own tempo after the prepended members, so 100 never
        // wins. The third case shows that a first occurrence which is not a number still wins, and
        // converts to 0.
        ASSERT_EQ(readText(prependMembers(base, c.members), &s), 0);
        EXPECT_EQ(s.tempo, c.tempo);
    }

    // Inside a voice object too.
    json d = document(1);
    // The compact dump of a voice object is the same text as its part in the whole document's
    // dump, so find can locate it for the replacement.
    std::string voice = d["voices"][0].dump();
    std::string text = d.dump();
    // The upper-case key placed first shadows the voice's own clampFactor of 0.75.
    const std::string doubled = prependMembers(voice, "\"CLAMPFACTOR\":0.25");
    text.replace(text.find(voice), voice.size(), doubled);
    EngineSettings s = initialSettings();
    ASSERT_EQ(readText(text, &s), 0);
    EXPECT_FLOAT_EQ(s.voices[0].clampFactor, 0.25f);
}

// The table fixes integer conversion. Numbers truncate toward zero (2.7 to 2, -1.5 to -1, -0.9 to
// 0), true and false give 1 and 0, and strings, null, arrays and objects give 0. Magnitudes past
// the int32 range saturate at INT_MAX or INT_MIN.
TEST(PresetReadingRules, IntegerKeysTruncateAndConvert)
{
    struct Case
    {
        const char* value;
        int32_t expected;
    } cases[] = {
        {"2.7", 2},          {"-1.5", -1},       {"true", 1},   {"false", 0},  {"\"12\"", 0},
        {"null", 0},         {"[3]", 0},         {"{}", 0},     {"1e12", INT_MAX}, {"-1e12", INT_MIN},
        {"-0.9", 0},         {"2147483647", INT_MAX},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        json d = document(1);
        std::string text = d.dump();
        // "tempo" is required: a present key of any type counts and converts.
        const std::string from = "\"tempo\":100";
        // Relies on the dump holding exactly "tempo":100, the value document(1) sets.
        text.replace(text.find(from), from.size(), std::string("\"tempo\":") + c.value);
        EngineSettings s = initialSettings();
        ASSERT_EQ(readText(text, &s), 0);
        EXPECT_EQ(s.tempo, c.expected);
    }
}

// Unlike the integer keys, real keys read true as 0: only numbers convert. They are narrowed to
// float, so 0.1 compares exactly equal to 0.1f.
TEST(PresetReadingRules, RealKeysNarrowAndConvert)
{
    struct Case
    {
        const char* value;
        float expected;
    } cases[] = {
        {"0.1", 0.1f}, {"-3", -3.0f}, {"true", 0.0f}, {"false", 0.0f}, {"\"0.5\"", 0.0f}, {"null", 0.0f}, {"[1]", 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        json d = document(1);
        std::string text = d.dump();
        const std::string from = "\"clampFactor\":0.75";
        text.replace(text.find(from), from.size(), std::string("\"clampFactor\":") + c.value);
        // The same value also goes into a top-level real key, so one edit checks both the voice
        // level and the document level.
        text = prependMembers(text, std::string("\"nrRatio\":") + c.value);
        EngineSettings s = initialSettings();
        ASSERT_EQ(readText(text, &s), 0);
        EXPECT_EQ(s.voices[0].clampFactor, c.expected);
        EXPECT_EQ(s.nrRatio, c.expected);
    }
}

TEST(PresetReadingRules, VoiceArraysByPosition)
{
    json d = document(1);
    json& v = d["voices"][0];
    // Harmony values truncate toward zero like integer keys, although they are stored as float:
    // 2.7 becomes 2 and -7.9 becomes -7.
    v["harmony"] = {2.7, -1.5, 3, 0, 0, 0, 0, 0, 0, 0, 0, -7.9, 99};
    json pan = json::array();
    for (int k = 0; k < 10; ++k)
        pan.push_back(0.1 * k);
    // Ten points fill slots 0 to 9. The rest keep the reset value 0.5, including the extra slot at
    // kPanPoints.
    v["panData"] = pan;
    json seq = json(std::vector<double>(20, 0.25));
    seq[15] = 0.9;
    v["sequencer"] = seq;

    EngineSettings s = initialSettings();
    ASSERT_EQ(readJson(d, &s), 0);
    const VoiceSettings& r = s.voices[0];
    EXPECT_EQ(r.harmony[0], 2.0f);
    EXPECT_EQ(r.harmony[1], -1.0f);
    EXPECT_EQ(r.harmony[2], 3.0f);
    EXPECT_EQ(r.harmony[11], -7.0f);
    for (int k = 0; k < 10; ++k)
        EXPECT_FLOAT_EQ(r.panData[k], 0.1f * k);
    for (int k = 10; k <= kPanPoints; ++k)
        EXPECT_EQ(r.panData[k], 0.5f) << k;
    EXPECT_EQ(r.sequencer[15], 0.9f);
    // "eq" element 0 lands in the copy slot after the 60 values.
    EXPECT_EQ(r.eq[59], -0.25f * 59);
    EXPECT_EQ(r.eq[kEqPoints], r.eq[0]);
}

TEST(PresetReadingRules, PanDataOfSixtyOrMoreCopiesTheLastSlot)
{
    json d = document(1);
    json pan = json::array();
    for (int k = 0; k < 70; ++k)
        pan.push_back(k / 100.0);
    d["voices"][0]["panData"] = pan;
    EngineSettings s = initialSettings();
    ASSERT_EQ(readJson(d, &s), 0);
    // Slots 0 to 59 take the first sixty values. The extra slot after them takes 0.59, the value
    // of slot 59, not the array's next value 0.60.
    EXPECT_FLOAT_EQ(s.voices[0].panData[59], 0.59f);
    EXPECT_FLOAT_EQ(s.voices[0].panData[kPanPoints], 0.59f);
}

TEST(PresetReadingRules, HarmonicRatiosAndTheirCount)
{
    EngineSettings s = initialSettings();
    json d = document(1);
    // Five ratios give a count of 5. The slots past them keep the reset ratios, index plus one, so
    // slot 5 holds 6 and slot 31 holds 32.
    d["voices"][0]["harmRatios"] = {1.0, 2.5, 3.0, 4.0, 5.5};
    ASSERT_EQ(readJson(d, &s), 0);
    EXPECT_EQ(s.voices[0].numHarmRatios, 5);
    EXPECT_EQ(s.voices[0].harmRatios[1], 2.5f);
    EXPECT_EQ(s.voices[0].harmRatios[5], 6.0f);
    EXPECT_EQ(s.voices[0].harmRatios[31], 32.0f);

    // Without the key the reset ratios come back but the count stays.
    d["voices"][0].erase("harmRatios");
    ASSERT_EQ(readJson(d, &s), 0);
    EXPECT_EQ(s.voices[0].numHarmRatios, 5);
    EXPECT_EQ(s.voices[0].harmRatios[1], 2.0f);

    // More than the 32 slots: the first 32 fill them.
    d["voices"][0]["harmRatios"] = json(std::vector<double>(40, 0.5));
    ASSERT_EQ(readJson(d, &s), 0);
    EXPECT_EQ(s.voices[0].numHarmRatios, kHarmRatioCount);
    EXPECT_EQ(s.voices[0].harmRatios[31], 0.5f);
}

TEST(PresetReadingRules, PanLfoKeysReadOnlyForPanningAboveZero)
{
    // Zero and negative types are both skipped. The document's LFO keys are ignored, and the
    // record's earlier 9 and 8 survive without even being reset.
    for (int panningType : {0, -1, 1, 2})
    {
        SCOPED_TRACE(panningType);
        EngineSettings s = initialSettings();
        s.voices[0].panLfoSpeed = 9.0f;
        s.voices[0].panLfoAmount = 8.0f;
        json d = document(1);
        d["voices"][0]["panningType"] = panningType;
        d["voices"][0]["panLfoSpeed"] = 0.7;
        d["voices"][0]["panLfoAmount"] = 0.3;
        ASSERT_EQ(readJson(d, &s), 0);
        const VoiceSettings& v = s.voices[0];
        if (panningType > 0)
        {
            EXPECT_FLOAT_EQ(v.panLfoSpeed, 0.7f);
            EXPECT_FLOAT_EQ(v.panLfoAmount, 0.3f);
        }
        else
        {
            EXPECT_EQ(v.panLfoSpeed, 9.0f);
            EXPECT_EQ(v.panLfoAmount, 8.0f);
        }
    }
}

TEST(PresetReadingRules, ResetCoversAllEightVoicesAndKeepsWorkingFields)
{
    EngineSettings s = initialSettings();
    json four = document(4);
    for (int v = 0; v < 4; ++v)
        four["voices"][v]["clampFactor"] = 0.3;
    // Four voices are read with clampFactor 0.3, then two working fields of voice 4 are set by
    // hand.
    ASSERT_EQ(readJson(four, &s), 0);
    s.voices[3].voiceMap[0] = 5.0f;
    s.voices[3].effectiveStrength = 0.6f;

    // Reading only one voice still reaches voice 4. Its clampFactor goes from 0.3 to the reset
    // 0.9, not the 0.75 the document gives voice 0, while the hand-set voiceMap and
    // effectiveStrength stay at 5 and 0.6.
    ASSERT_EQ(readJson(document(1), &s), 0);
    // Voice 4 is inactive now: reset values, working fields kept.
    EXPECT_FLOAT_EQ(s.voices[3].clampFactor, 0.9f);
    EXPECT_EQ(s.voices[3].harmony[0], 0.0f);
    EXPECT_EQ(s.voices[3].panData[0], 0.5f);
    EXPECT_EQ(s.voices[3].sequencer[0], 1.0f);
    EXPECT_EQ(s.voices[3].maxSinusoids, 128);
    EXPECT_EQ(s.voices[3].voiceMap[0], 5.0f);
    EXPECT_EQ(s.voices[3].effectiveStrength, 0.6f);
}

// Committing a document restarts part of the voices' running state, which
// the engine keeps beside the settings the reader fills.
class DocumentCommit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A real engine at 44100 Hz with 512-sample blocks, built from the shared test
        // configuration. Both steps must succeed before any test touches its running state.
        ASSERT_EQ(buildEngineConfig(&config, 44100, 512), 0);
        engine = engineCreate(&config);
        ASSERT_NE(engine, nullptr);
    }
    // Pairs with engineCreate in SetUp.
    void TearDown() override { engineDestroy(engine); }

    // What the engine host does: read over a copy of the live settings and
    // commit a complete read.
    void commit(const json& doc)
    {
        // Starting from the live settings keeps fields the reader leaves alone, such as voiceMap,
        // as the engine holds them. A failed read stops before anything is committed.
        EngineSettings scratch = *engineGetSettingsConst(engine);
        ASSERT_EQ(readJson(doc, &scratch), 0);
        engineCommitSettings(engine, &scratch);
    }

    // Reaches straight into the engine's running state, which sits outside the settings record, so
    // tests can seed it and inspect it.
    VoiceRunningState& running(int voice) { return engine->running->voices[voice]; }

    EngineConfig config;
    VoiceEngine* engine = nullptr;
};

TEST_F(DocumentCommit, RestartsThePanModulatorOnlyForPanningAboveZero)
{
    for (int panningType : {0, -1, 1, 2})
    {
        SCOPED_TRACE(panningType);
        // Seeded before every commit, so each panning type starts from the same nonzero phase and
        // offset.
        running(0).panPhase = 7.0f;
        running(0).panOffset = 6.0f;
        json d = document(1);
        d["voices"][0]["panningType"] = panningType;
        commit(d);
        if (panningType > 0)
        {
            EXPECT_EQ(running(0).panPhase, 0.0f);
            EXPECT_EQ(running(0).panOffset, 0.0f);
        }
        else
        {
            EXPECT_EQ(running(0).panPhase, 7.0f);
            EXPECT_EQ(running(0).panOffset, 6.0f);
        }
    }
}

TEST_F(DocumentCommit, RestartsEveryVibratoAndTheListedVoicesSpectralEqPhase)
{
    commit(document(4));
    // Seeded after the four-voice commit, so only the effect of the second commit shows.
    running(3).vibratoTime = 2.0f;
    running(3).eqPhase = 1.0f;
    running(0).vibratoTime = 3.0f;
    running(0).eqPhase = 1.0f;
    running(0).eqIncrement = 4.0f;

    commit(document(1));
    // Voice 4 is no longer listed: only its vibrato restarts.
    EXPECT_EQ(running(3).vibratoTime, 0.0f);
    EXPECT_EQ(running(3).eqPhase, 1.0f);
    // The listed voice restarts its vibrato and spectral-EQ LFO phase only.
    EXPECT_EQ(running(0).vibratoTime, 0.0f);
    EXPECT_EQ(running(0).eqPhase, 0.0f);
    EXPECT_EQ(running(0).eqIncrement, 4.0f);
}

TEST(PresetReadingRules, AbsentOptionalKeysTakeTheirDefaults)
{
    // Start from a record full of other values, so a kept value shows.
    EngineSettings s = initialSettings();
    s.engineVersion = 3;
    s.presetSelectionIndex = 4;
    s.suggestedScaleIdx = 5;
    s.tonicPitchClass = 6;
    s.nrThreshold = 1.0f;
    s.nrRatio = 1.0f;
    s.vcoStrategy = 7;
    s.levelAdjustment = 9.0f;
    s.vtfAlterationAlgo = 2;
    s.vtfMultiplier = 0.0f;
    s.usesVtfModel = 1;
    s.maxNoiseJitter = 3.0f;
    s.usesArp = 1;
    s.usesPitchCorrection = 0;
    for (float& p : s.postVtfEq)
        p = 4.0f;
    VoiceSettings& v = s.voices[0];
    v.glottal.glottalSynthType = 3;
    v.glottal.continuous1DefaultValue = 2.0f;
    v.glottal.glottalJitter = 2.0f;
    v.glottal.glottalShimmer = 2.0f;
    v.glottal.rdWiggle = 2.0f;
    v.lfoType = 2;
    v.lfoFreq = 2.0f;
    v.lfoDepth = 2.0f;
    v.lfoOnsetTime = 2.0f;
    v.useTonicScaleDegree = 1;
    v.resynthesisGroup = 1;
    v.skipNoise = 1;
    v.noiseShiftAmountHz = 2.0f;

    // document(1) holds none of these keys, so each takes its absent-key default, which need not
    // match initialSettings. vcoStrategy becomes 0 against an initial 1, vtfMultiplier becomes 1
    // against 0, and levelAdjustment becomes 0 against 7.
    ASSERT_EQ(readJson(document(1), &s), 0);
    EXPECT_EQ(s.engineVersion, 10);
    EXPECT_EQ(s.presetSelectionIndex, -1);
    EXPECT_EQ(s.suggestedScaleIdx, -1);
    EXPECT_EQ(s.tonicPitchClass, -1);
    EXPECT_EQ(s.nrThreshold, 12.0f);
    EXPECT_EQ(s.nrRatio, 2.0f);
    EXPECT_EQ(s.vcoStrategy, 0);
    EXPECT_EQ(s.levelAdjustment, 0.0f);
    EXPECT_EQ(s.vtfAlterationAlgo, 0);
    EXPECT_EQ(s.vtfMultiplier, 1.0f);
    EXPECT_EQ(s.usesVtfModel, 0);
    EXPECT_EQ(s.maxNoiseJitter, 0.0f);
    EXPECT_EQ(s.usesArp, 0);
    EXPECT_EQ(s.usesPitchCorrection, 1);
    for (float p : s.postVtfEq)
        EXPECT_EQ(p, 0.0f);
    // The glottal, LFO and noise keys of voice 0 fall back to their defaults in the same way.
    EXPECT_EQ(v.glottal.glottalSynthType, -1);
    EXPECT_EQ(v.glottal.continuous1DefaultValue, 0.5f);
    EXPECT_EQ(v.glottal.glottalJitter, 0.0f);
    EXPECT_EQ(v.glottal.glottalShimmer, 0.0f);
    EXPECT_EQ(v.glottal.rdWiggle, 0.0f);
    EXPECT_EQ(v.lfoType, 0);
    EXPECT_EQ(v.lfoFreq, 0.0f);
    EXPECT_EQ(v.lfoDepth, 0.0f);
    EXPECT_EQ(v.lfoOnsetTime, 0.0f);
    EXPECT_EQ(v.useTonicScaleDegree, 0);
    EXPECT_EQ(v.resynthesisGroup, 0);
    EXPECT_EQ(v.skipNoise, 0);
    EXPECT_EQ(v.noiseShiftAmountHz, 0.0f);
}

TEST(PresetReadingRules, OutOfTableScaleAndTonicAreStoredAsRead)
{
    json d = document(1);
    // 15 is no pitch class in 0 to 11, yet the reader neither clamps nor rejects either value.
    d["suggestedScaleIdx"] = 42;
    d["tonicPitchClass"] = 15;
    EngineSettings s = initialSettings();
    ASSERT_EQ(readJson(d, &s), 0);
    EXPECT_EQ(s.suggestedScaleIdx, 42);
    EXPECT_EQ(s.tonicPitchClass, 15);
}

TEST(PresetReadingRules, MaxSinusoidsPassesThroughSinglePrecision)
{
    struct Case
    {
        double value;
        int32_t expected;
    } cases[] = {{64.9, 64}, {16777217.0, 16777216}, {2147483647.0, INT_MAX}, {-5.5, -5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        json d = document(1);
        d["voices"][0]["maxSinusoids"] = c.value;
        EngineSettings s = initialSettings();
        ASSERT_EQ(readJson(d, &s), 0);
        EXPECT_EQ(s.voices[0].maxSinusoids, c.expected);
    }
}

TEST(PresetReadingRules, PostVtfEqPoints)
{
    json d = document(1);
    // Nine values are given. Each of the kPostVtfEqPoints slots takes its value in order, so slot
    // k holds k+1.
    d["postVtfEq"] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EngineSettings s = initialSettings();
    ASSERT_EQ(readJson(d, &s), 0);
    for (int k = 0; k < kPostVtfEqPoints; ++k)
        EXPECT_EQ(s.postVtfEq[k], (float)(k + 1));
}

TEST(PresetDerivedFlags, FollowTheVoicesRead)
{
    struct Case
    {
        const char* name;
        std::vector<int> synthesisTypes;
        std::vector<int> groups; // -1: key absent
        int numVoices;
        int psola, group0, group1;
    } cases[] = {
        {"psola voice", {0, 2}, {0, 0}, 2, 1, 1, 0},
        {"no psola voice", {0, 1, 3}, {0, 0, 0}, 3, 0, 1, 0},
        {"psola beyond numVoices", {0, 2}, {0, 0}, 1, 0, 1, 0},
        {"all in group 1", {0, 0}, {1, 1}, 2, 0, 0, 1},
        {"absent group counts as 0", {0, 0}, {-1, 1}, 2, 0, 1, 1},
        {"other groups set neither", {0}, {5}, 1, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One voice for each listed type, with numVoices then set on its own. Voices past
        // numVoices are still in the text but do not count toward the flags.
        json d = document((int)c.synthesisTypes.size());
        d["numVoices"] = c.numVoices;
        for (size_t v = 0; v < c.synthesisTypes.size(); ++v)
        {
            d["voices"][v]["synthesisType"] = c.synthesisTypes[v];
            if (c.groups[v] >= 0)
                d["voices"][v]["resynthesisGroup"] = c.groups[v];
        }
        // Both sections are present, because a missing group1 section clears group0Used whatever
        // the voices say (see the bus tests).
        d["group1"] = busObject();
        d["group2"] = busObject();
        EngineSettings s = initialSettings();
        // The flags are preset to 1, so a case expecting 0 shows that the reader recomputes them.
        s.anyPsolaVoice = 1;
        s.group0Used = 1;
        s.group1Used = 1;
        ASSERT_EQ(readJson(d, &s), 0);
        // Among the types tried, only type 2 sets the PSOLA flag, and only for a voice below
        // numVoices. A group other than 0 or 1 sets neither group flag.
        EXPECT_EQ(s.anyPsolaVoice, c.psola);
        EXPECT_EQ(s.group0Used, c.group0);
        EXPECT_EQ(s.group1Used, c.group1);
    }
}

TEST(PresetBusSections, AbsentSectionSwitchesTheBusOff)
{
    EngineSettings s = initialSettings();
    json on = document(1);
    on["levelAdjustment"] = 4.0;
    on["group1"] = busObject();
    on["group1"]["distortionOn"] = 1;
    on["group1"]["chopperOn"] = 1;
    on["group1"]["stereoDelaySend"] = 0.4;
    on["group1"]["busGain"] = 2.0;
    ASSERT_EQ(readJson(on, &s), 0);
    // busGain as read is the section's 2.0 plus levelAdjustment 4.0. The send of 0.4 clears
    // noDelaySend.
    EXPECT_EQ(s.group1.busGain, 6.0f);
    EXPECT_EQ(s.group0Used, 1);
    EXPECT_EQ(s.noDelaySend, 0);

    json off = document(1);
    off["levelAdjustment"] = 4.0;
    // This reads over the same record. Without a group1 section the bus fields return to reset
    // values, and group0Used drops to 0 even though the voice is still in group 0.
    ASSERT_EQ(readJson(off, &s), 0);
    EXPECT_EQ(s.group0Used, 0);
    EXPECT_EQ(s.group1.distortionOn, 0);
    EXPECT_EQ(s.group1.chopperOn, 0);
    EXPECT_EQ(s.group1.stereoDelaySend, 0.0f);
    EXPECT_EQ(s.group1.sendActive, 0);
    EXPECT_EQ(s.group1.busGain, 0.0f); // the reset gain, without levelAdjustment
    EXPECT_EQ(s.group1.distortionMultiplier, 1.0f);
    EXPECT_EQ(s.noDelaySend, 1);
}

TEST(PresetBusSections, KeysOfAPresentSection)
{
    json d = document(1);
    d["levelAdjustment"] = 3.0;
    d["group1"] = busObject();
    d["group1"].erase("distortionPostGain");
    d["group1"]["gateSequencer"] = {1, 0, 1};
    d["group1"]["stereoDelaySend"] = 0.25;
    d["group2"] = busObject();
    d["group2"]["busGain"] = -2.0;
    d["group2"]["gateSequencer"] = json(std::vector<double>(20, 0.0));
    d["group2"]["gateSequencer"][1] = 2.9;
    d["group2"]["stereoDelaySend"] = 0.0;
    EngineSettings s = initialSettings();
    // Preset to 5 to show that reading a present section zeroes it.
    s.group1.reserved = 5;
    ASSERT_EQ(readJson(d, &s), 0);

    // Both gains add levelAdjustment 3: group1's section gain plus 3 gives 3, and group2's -2 plus
    // 3 gives 1.
    EXPECT_EQ(s.group1.busGain, 3.0f);
    // With its key erased, group1's post gain takes the reader's default, while group2 keeps the
    // 0.636 its section holds.
    EXPECT_EQ(s.group1.distortionPostGain, 0.15915494f);
    // Three gate steps fill slots 0 to 2 and the rest keep 1. In group2, 2.9 truncates to 2.
    EXPECT_EQ(s.group1.gateSequencer[0], 1);
    EXPECT_EQ(s.group1.gateSequencer[1], 0);
    EXPECT_EQ(s.group1.gateSequencer[2], 1);
    for (int k = 3; k < kGateSteps; ++k)
        EXPECT_EQ(s.group1.gateSequencer[k], 1) << k;
    EXPECT_FLOAT_EQ(s.group1.gateAttackTime, 0.2f);
    EXPECT_FLOAT_EQ(s.group1.gateReleaseTime, 0.4f);
    EXPECT_EQ(s.group1.sendActive, 1);
    EXPECT_EQ(s.group1.reserved, 0);

    EXPECT_EQ(s.group2.busGain, 1.0f);
    EXPECT_FLOAT_EQ(s.group2.distortionPostGain, 0.636f);
    EXPECT_EQ(s.group2.gateSequencer[1], 2);
    EXPECT_EQ(s.group2.gateSequencer[15], 0);
    // A send of exactly 0 leaves sendActive at 0.
    EXPECT_EQ(s.group2.stereoDelaySend, 0.0f);
    EXPECT_EQ(s.group2.sendActive, 0);
}

TEST(PresetBusSections, DelaySendFlags)
{
    struct Case
    {
        const char* name;
        double send1, send2; // < -1: section absent; NAN: key absent
        int voiceGroup;
        int sendActive1, noDelaySend;
    } cases[] = {
        {"send below the threshold", 0.00005, -2, 0, 1, 1},
        {"send at the threshold", 0.0001, -2, 0, 1, 0},
        {"bus of an unused group", 0.5, 0.0, 1, 1, 1},
        {"second bus sends", 0.0, 0.2, 1, 0, 0},
        {"negative send", -0.5, -2, 0, 0, 1},
        {"send key absent", NAN, -2, 0, 0, 1},
        {"no sections", -2, -2, 0, 0, 1},
    };
    // As the cases show, group1's sendActive follows any send above 0 in its own section, even
    // below 0.0001 or for an unused group. noDelaySend clears only when a send of at least 0.0001
    // sits on a bus whose group a voice uses.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        json d = document(1);
        d["voices"][0]["resynthesisGroup"] = c.voiceGroup;
        // NaN compares false against -1, so the absent-key case needs its own check to still
        // create the section.
        if (c.send1 >= -1 || std::isnan(c.send1))
        {
            d["group1"] = busObject();
            if (std::isnan(c.send1))
                d["group1"].erase("stereoDelaySend");
            else
                d["group1"]["stereoDelaySend"] = c.send1;
        }
        if (c.send2 >= -1)
        {
            d["group2"] = busObject();
            d["group2"]["stereoDelaySend"] = c.send2;
        }
        EngineSettings s = initialSettings();
        // The send and flag are preset so that cases expecting 0 show both are rewritten.
        s.group1.stereoDelaySend = 0.9f;
        s.group1.sendActive = 1;
        ASSERT_EQ(readJson(d, &s), 0);
        EXPECT_EQ(s.group1.sendActive, c.sendActive1);
        EXPECT_EQ(s.noDelaySend, c.noDelaySend);
    }
}

TEST(PresetMasteringSections, RowsOrOwnValues)
{
    const MasteringPresetTable& t = kMasteringPresetTable;
    json d = document(1);
    // A table row wins over whatever else the section holds.
    d["mastering_eq"] = {{"preset_idx", 5}, {"enabled", 0}, {"band1_gain", 9.0}};
    d["mastering_compression"] = {{"PRESET_IDX", 6},    {"enabled", 1},  {"attack_sec", 0.1}, {"hp_cutoff", 2.0},
                                  {"input_gain", 3.0},  {"output_gain", -1.0}, {"ratio", 4.0},
                                  {"wet_dry", 0.5},     {"threshold_db", -20.0}, {"release", 0.3}};
    d["mastering_reverb"] = {{"preset_idx", -1}, {"enabled", 0},  {"damp", 0.1},
                             {"mix", 0.2},       {"room_size", 0.3}, {"width", 0.4}};
    EngineSettings s = initialSettings();
    ASSERT_EQ(readJson(d, &s), 0);

    // The eq section's own enabled and band1_gain lose to row 5, byte for byte.
    EXPECT_EQ(std::memcmp(&s.eq, &t.eq[5], sizeof(EqSettings)), 0);
    // The upper-case PRESET_IDX key matches. Index 6 copies no row here: the section's own values
    // are read and the index is kept as read.
    EXPECT_EQ(s.compression.preset_idx, 6);
    EXPECT_EQ(s.compression.enabled, 1);
    EXPECT_FLOAT_EQ(s.compression.attack_sec, 0.1f);
    EXPECT_FLOAT_EQ(s.compression.hp_cutoff, 2.0f);
    EXPECT_FLOAT_EQ(s.compression.input_gain, 3.0f);
    EXPECT_FLOAT_EQ(s.compression.output_gain, -1.0f);
    EXPECT_FLOAT_EQ(s.compression.ratio, 4.0f);
    EXPECT_FLOAT_EQ(s.compression.wet_dry, 0.5f);
    EXPECT_FLOAT_EQ(s.compression.threshold_db, -20.0f);
    EXPECT_FLOAT_EQ(s.compression.release, 0.3f);
    // Index -1 likewise reads the reverb section's own values.
    EXPECT_EQ(s.reverb.preset_idx, -1);
    EXPECT_EQ(s.reverb.enabled, 0);
    EXPECT_FLOAT_EQ(s.reverb.damp, 0.1f);
    EXPECT_FLOAT_EQ(s.reverb.mix, 0.2f);
    EXPECT_FLOAT_EQ(s.reverb.room_size, 0.3f);
    EXPECT_FLOAT_EQ(s.reverb.width, 0.4f);

    // Every row index copies its row.
    for (int row = 0; row < kMasteringPresetRows; ++row)
    {
        SCOPED_TRACE(row);
        json r = document(1);
        r["mastering_compression"] = {{"preset_idx", row}};
        r["mastering_eq"] = {{"preset_idx", row}};
        r["mastering_reverb"] = {{"preset_idx", row}};
        // Each read goes over the same record, and every section must equal its table row byte for
        // byte.
        ASSERT_EQ(readJson(r, &s), 0);
        EXPECT_EQ(std::memcmp(&s.compression, &t.compression[row], sizeof(CompressionSettings)), 0);
        EXPECT_EQ(std::memcmp(&s.eq, &t.eq[row], sizeof(EqSettings)), 0);
        EXPECT_EQ(std::memcmp(&s.reverb, &t.reverb[row], sizeof(ReverbSettings)), 0);
    }

    // Without sections: compression 1, equaliser 1, reverb 3.
    s.compression.preset_idx = 6;
    ASSERT_EQ(readJson(document(1), &s), 0);
    EXPECT_EQ(std::memcmp(&s.compression, &t.compression[1], sizeof(CompressionSettings)), 0);
    EXPECT_EQ(std::memcmp(&s.eq, &t.eq[1], sizeof(EqSettings)), 0);
    EXPECT_EQ(std::memcmp(&s.reverb, &t.reverb[3], sizeof(ReverbSettings)), 0);
}

TEST(SettingsInitial, MatchesAFreshEngine)
{
    // This is the record the other tests start from. Its levelAdjustment and bus gains of 7 differ
    // from the 0 that a document without those keys or sections yields.
    const EngineSettings s = initialSettings();
    EXPECT_EQ(s.numVoices, 1);
    EXPECT_EQ(s.tempo, 120);
    EXPECT_EQ(s.engineVersion, 10);
    EXPECT_EQ(s.presetScaleLength, 7);
    EXPECT_EQ(s.vcoStrategy, 1);
    EXPECT_EQ(s.usesPitchCorrection, 1);
    EXPECT_EQ(s.vtfMultiplier, 0.0f);
    EXPECT_EQ(s.levelAdjustment, 7.0f);
    EXPECT_EQ(s.group1.busGain, 7.0f);
    EXPECT_EQ(s.group2.busGain, 7.0f);
    EXPECT_EQ(s.limiterOn, 1);
    EXPECT_EQ(s.noDelaySend, 1);
    EXPECT_EQ(s.compression.preset_idx, 1);
    EXPECT_EQ(s.eq.preset_idx, 1);
    EXPECT_EQ(s.reverb.preset_idx, 3);
    for (int v = 0; v < kMaxVoices; ++v)
    {
        // Every one of the kMaxVoices slots carries its own index and the reset voice values, not
        // only voice 0.
        EXPECT_EQ(s.voices[v].glottal.voiceIndex, v);
        EXPECT_FLOAT_EQ(s.voices[v].clampFactor, 0.9f);
        EXPECT_EQ(s.voices[v].harmRatios[31], 32.0f);
        EXPECT_EQ(s.voices[v].panData[kPanPoints], 0.5f);
    }
}
