// The state document: its shape and number format, and that saving and
// reloading it is stable.
#include <gtest/gtest.h>

#include "PresetTestSupport.h"
#include "engine/core/Harmony.h"
#include "presets/StateDocument.h"

using namespace presettest;

namespace
{

// Reads text, lets the voice maps follow the document's scale as the engine
// does when the saved scale is selected, and writes it again.
std::string reloadAndWrite(const std::string& text, EngineSettings* s)
{
    // The read must succeed. Otherwise the rewrite below would serialize whatever record the
    // failed read left.
    std::string error;
    EXPECT_EQ(readText(text, s, &error), 0) << error;
    // The voice maps are rebuilt for the record's own scale length before writing, as the writer
    // takes harmony from them (see SourcesOfTheWrittenValues).
    rescaleVoiceMaps(s, s->presetScaleLength);
    // Tonic, suggested scale and scale length are passed from the record itself, so the output
    // depends on the record alone.
    return stateDocumentWrite(*s, s->tonicPitchClass, s->suggestedScaleIdx, s->presetScaleLength);
}

} // namespace

TEST(StateDocument, FreshSettings)
{
    const EngineSettings s = initialSettings();
    // The writer takes tonic pitch class, suggested scale index and scale length as arguments
    // apart from the record, here 0, 0 and 7.
    const std::string text = stateDocumentWrite(s, 0, 0, 7);
    // The output is compact: no whitespace at all anywhere in the text.
    EXPECT_EQ(text.find_first_of(" \t\r\n"), std::string::npos);
    // Keys come out in byte order: crossoverFB, then delayFBLeft, then engineVersion.
    EXPECT_LT(text.find("\"crossoverFB\""), text.find("\"delayFBLeft\""));
    EXPECT_LT(text.find("\"delayFBLeft\""), text.find("\"engineVersion\""));

    const json d = json::parse(text);
    EXPECT_EQ(d["numVoices"], 1);
    EXPECT_EQ(d["tempo"], 120);
    EXPECT_EQ(d["engineVersion"], 10);
    EXPECT_EQ(d["levelAdjustment"], 7.0);
    EXPECT_EQ(d["voices"].size(), 1u);
    // The voice sings in group 0, so its bus is saved even before any audio
    // has marked the group used; nothing uses group 1.
    ASSERT_TRUE(d.contains("group1"));
    // Bus gains are saved relative to the level adjustment. Reading adds it back, as
    // StateSavedBeforePlaybackKeepsTheBuses checks.
    EXPECT_EQ(d["group1"]["busGain"], 0.0); // held 7 minus levelAdjustment 7
    EXPECT_FALSE(d.contains("group2"));
    EXPECT_EQ(d["mastering_compression"]["preset_idx"], 1);
    EXPECT_EQ(d["mastering_eq"]["preset_idx"], 1);
    EXPECT_EQ(d["mastering_reverb"]["preset_idx"], 3);
    const json& v = d["voices"][0];
    // The writer gives eq and panData 61 entries, one more than the 60 the reader demands of eq in
    // the rejection test. harmRatios has 32 because the fresh count covers every slot.
    EXPECT_EQ(v["harmRatios"].size(), 32u);
    EXPECT_EQ(v["eq"].size(), 61u);
    EXPECT_EQ(v["panData"].size(), 61u);
    EXPECT_EQ(v["harmonicEq"].size(), 32u);
    EXPECT_EQ(v["harmony"].size(), 12u);
    EXPECT_EQ(v["sequencer"].size(), 16u);
    // Integer fields are written without a decimal point and float fields with one, so nlohmann
    // types them differently.
    EXPECT_TRUE(v["maxSinusoids"].is_number_integer());
    EXPECT_TRUE(v["clampFactor"].is_number_float());
    // The keys the reader knows beyond the sound's main settings are saved
    // too, so a restored project keeps them.
    for (const char* key : {"usesPitchCorrection", "usesArp", "usesVtfModel", "vtfAlterationAlgo", "vtfMultiplier",
                            "maxNoiseJitter", "postVtfEq"})
        EXPECT_TRUE(d.contains(key)) << key;
    // Seven entries, the length the reader requires of postVtfEq.
    EXPECT_EQ(d["postVtfEq"].size(), 7u);
    EXPECT_EQ(d["usesPitchCorrection"], 1);
    for (const char* key : {"glottalSynthType", "continuous1DefaultValue", "glottalJitter", "glottalShimmer",
                            "rdWiggle", "lfoType", "lfoFreq", "lfoDepth", "lfoOnsetTime", "useTonicScaleDegree"})
        EXPECT_TRUE(v.contains(key)) << key;
    EXPECT_EQ(v["glottalSynthType"], -1);
    EXPECT_EQ(v["continuous1DefaultValue"], 0.5);
    // The written document is itself a valid preset.
    EngineSettings back = initialSettings();
    std::string error;
    // Reading into a fresh record must succeed, or the writer could emit documents its own reader
    // rejects.
    EXPECT_EQ(readText(text, &back, &error), 0) << error;
}

// A state saved before any audio ran (group marks still 0) restores the
// buses as they were: gains, switches and patterns.
TEST(StateDocument, StateSavedBeforePlaybackKeepsTheBuses)
{
    EngineSettings s = initialSettings();
    // The reset record has no group marked used, yet group1 must still be saved and restored.
    ASSERT_EQ(s.group0Used, 0);
    s.group1.chopperOn = 1;
    s.group1.gateSequencer[3] = 0;
    const std::string text = stateDocumentWrite(s, 0, 0, 7);
    EngineSettings back = initialSettings();
    std::string error;
    ASSERT_EQ(readText(text, &back, &error), 0) << error;
    // Saved as 0 (held 7 minus level adjustment 7) and read back as 0 + 7 = 7.
    EXPECT_EQ(back.group1.busGain, 7.0f);
    EXPECT_EQ(back.group1.chopperOn, 1);
    EXPECT_EQ(back.group1.gateSequencer[3], 0);
    // Writing the restored record reproduces the first text exactly.
    EXPECT_EQ(stateDocumentWrite(back, 0, 0, 7), text);
}

TEST(StateDocument, NumberFormat)
{
    EngineSettings s = initialSettings();
    // 25 is whole, yet the float field must still be written with a fractional part.
    s.voices[0].noiseShiftAmountHz = 25.0f;
    s.voices[0].clampFactor = 0.9f;
    const std::string text = stateDocumentWrite(s, 0, 0, 7);
    EXPECT_NE(text.find("\"noiseShiftAmountHz\":25.0"), std::string::npos);
    // 0.9f is not exact in binary. Its widened double value is written in full and narrows back to
    // exactly 0.9f on reading.
    EXPECT_NE(text.find("\"clampFactor\":0.8999999761581421"), std::string::npos);
    // An integer field is written bare, with no ".0", and followed directly by a comma.
    EXPECT_NE(text.find("\"tempo\":120,"), std::string::npos);

    EngineSettings back = initialSettings();
    ASSERT_EQ(readText(text, &back), 0);
    EXPECT_EQ(back.voices[0].noiseShiftAmountHz, 25.0f);
    EXPECT_EQ(back.voices[0].clampFactor, 0.9f);
}

TEST(StateDocument, SourcesOfTheWrittenValues)
{
    EngineSettings s = initialSettings();
    s.numVoices = 2;
    s.tonicPitchClass = 4;
    // Record values 4, 1 and 7 differ from the arguments 9, 3 and 5 below, so the checks show the
    // arguments win.
    s.suggestedScaleIdx = 1;
    s.presetScaleLength = 7;
    s.voices[0].harmony[0] = 2.0f;
    // harmony[0] is 2 but voiceMap[0] is 1, and the document shows 1. The written harmony
    // therefore comes from the voice map.
    s.voices[0].voiceMap[0] = 1.0f;
    s.voices[0].resynthesisGroup = 1;
    // Both voices sing in group 1, so group 0 has no voice and its record group1 is not written,
    // even with its gain set to 10.
    s.voices[1].resynthesisGroup = 1;
    s.group1Used = 1;
    s.levelAdjustment = 3.0f;
    s.group1.busGain = 10.0f;
    s.group1.gateSequencer[2] = 0;
    const json d = json::parse(stateDocumentWrite(s, 9, 3, 5));

    EXPECT_EQ(d["tonicPitchClass"], 9);
    EXPECT_EQ(d["suggestedScaleIdx"], 3);
    EXPECT_EQ(d["presetScaleLength"], 5);
    EXPECT_EQ(d["voices"].size(), 2u);
    EXPECT_EQ(d["voices"][0]["harmony"][0], 1.0); // the current scale's form
    EXPECT_FALSE(d.contains("group1"));
    ASSERT_TRUE(d.contains("group2"));
    // The bus written as "group2" is the record's group2, still at the reset 7, saved as 7 − 3 =
    // 4.
    EXPECT_EQ(d["group2"]["busGain"], 4.0); // held 7 minus levelAdjustment 3
    // Gate steps stay integers in the document, even though the reader accepts any number there.
    EXPECT_TRUE(d["group2"]["gateSequencer"][0].is_number_integer());
}

TEST(StateDocument, VoiceCountOutsideTheRecords)
{
    for (int numVoices : {0, -3, 12})
    {
        SCOPED_TRACE(numVoices);
        EngineSettings s = initialSettings();
        s.numVoices = numVoices;
        const json d = json::parse(stateDocumentWrite(s, 0, 0, 7));
        ASSERT_TRUE(d["voices"].is_array());
        // A nonpositive count writes an empty voices array. Any positive count, including 12,
        // writes kMaxVoices voice objects.
        EXPECT_EQ(d["voices"].size(), numVoices > 0 ? (size_t)kMaxVoices : 0u);
    }
}

// The ratios are written as far as their count goes, so the count (which
// decides how many partials take a ratio) comes back with them.
TEST(StateDocument, RatiosAreWrittenWithTheirCount)
{
    // A five-entry list and an empty list. The empty one must come back empty, not as the 32 slots
    // of a fresh record.
    for (const std::vector<double>& given : {std::vector<double> {1.0, 2.5, 3.0, 4.0, 5.0}, std::vector<double> {}})
    {
        SCOPED_TRACE(given.size());
        json d = document(1);
        d["voices"][0]["harmRatios"] = given;
        EngineSettings s = initialSettings();
        ASSERT_EQ(readJson(d, &s), 0);
        const json out = json::parse(stateDocumentWrite(s, 0, 0, 7));
        const json& ratios = out["voices"][0]["harmRatios"];
        ASSERT_EQ(ratios.size(), given.size());
        for (size_t k = 0; k < given.size(); ++k)
            EXPECT_EQ(ratios[k], given[k]) << k;

        EngineSettings back = initialSettings();
        ASSERT_EQ(readText(out.dump(), &back), 0);
        // The count read from the rewritten document equals the original list length, 5 or 0.
        EXPECT_EQ(back.voices[0].numHarmRatios, (int32_t)given.size());
    }
    // Never read: the initial count covers all 32 slots.
    const json fresh = json::parse(stateDocumentWrite(initialSettings(), 0, 0, 7));
    EXPECT_EQ(fresh["voices"][0]["harmRatios"].size(), 32u);
}

// Every value a document can give survives save and reload: a document that
// sets every key to a value other than its default reads back into exactly
// the same record.
TEST(StateDocument, EveryKeyReadIsWrittenBack)
{
    json d = document(2);
    d["engineVersion"] = 7;
    d["presetSelectionIndex"] = 3;
    d["suggestedScaleIdx"] = 2;
    d["tonicPitchClass"] = 5;
    d["nrThreshold"] = 9.5;
    d["nrRatio"] = 3.5;
    d["vcoStrategy"] = 2;
    d["levelAdjustment"] = -2.5;
    d["vtfAlterationAlgo"] = 4;
    d["vtfMultiplier"] = 1.3;
    d["usesVtfModel"] = 1;
    d["maxNoiseJitter"] = 0.25;
    d["usesArp"] = 1;
    d["usesPitchCorrection"] = 0;
    d["postVtfEq"] = {1.0, -2.0, 3.0, -4.0, 5.0, -6.0, 7.5};
    for (int v = 0; v < 2; ++v)
    {
        json& voice = d["voices"][v];
        voice["synthesisType"] = 4;
        // Voice 0 gets 3 and voice 1 gets 4, so a swap between voices would show in the check on
        // voices[1] below.
        voice["glottalSynthType"] = 3 + v;
        voice["continuous1DefaultValue"] = 0.7;
        voice["glottalJitter"] = 0.05;
        voice["glottalShimmer"] = 0.1;
        voice["rdWiggle"] = 0.2;
        voice["lfoType"] = 2;
        voice["lfoFreq"] = 4.5;
        voice["lfoDepth"] = 0.6;
        voice["lfoOnsetTime"] = 0.3;
        voice["useTonicScaleDegree"] = 1;
        // Voice 0 sings in group 0 and voice 1 in group 1, so both buses are in use and written.
        voice["resynthesisGroup"] = v;
        voice["skipNoise"] = 1;
        voice["harmRatios"] = {1.0, 2.01, 2.99};
        voice["noiseShiftAmountHz"] = 12.5;
        voice["panningType"] = 1;
        voice["panLfoSpeed"] = 0.4;
        voice["panLfoAmount"] = 0.8;
    }
    d["group1"] = busObject();
    d["group1"]["busGain"] = 1.5;
    d["group2"] = busObject();
    d["group2"]["stereoDelaySend"] = 0.2;
    // A full 16-step pattern of mixed values, so each step's position is checked by the byte
    // comparison.
    d["group2"]["gateSequencer"] = {1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    d["mastering_compression"] = {{"preset_idx", 6},  {"enabled", 1},      {"attack_sec", 0.1},
                                  {"hp_cutoff", 2.0},  {"input_gain", 3.0}, {"output_gain", -1.0},
                                  {"ratio", 4.0},      {"wet_dry", 0.5},    {"threshold_db", -20.0},
                                  {"release", 0.3}};
    // preset_idx -1 with every band gain listed, beside a compression preset 6 with its own keys
    // and a reverb given by index alone.
    d["mastering_eq"] = {{"preset_idx", -1}, {"enabled", 0},      {"band1_gain", 1.0}, {"band2_gain", 2.0},
                         {"band3_gain", 3.0}, {"band4_gain", 4.0}, {"band5_gain", 5.0}, {"band6_gain", 6.0}};
    d["mastering_reverb"] = {{"preset_idx", 2}};

    EngineSettings first = initialSettings();
    std::string error;
    ASSERT_EQ(readJson(d, &first, &error), 0) << error;
    // Both records are rescaled the same way before writing and comparing, so their voice maps
    // match whenever the saved values match.
    rescaleVoiceMaps(&first, first.presetScaleLength);
    const std::string text =
        stateDocumentWrite(first, first.tonicPitchClass, first.suggestedScaleIdx, first.presetScaleLength);

    EngineSettings back = initialSettings();
    ASSERT_EQ(readText(text, &back, &error), 0) << error;
    rescaleVoiceMaps(&back, back.presetScaleLength);
    // Byte equality covers every field at once. The checks after it only make a failure easier to
    // read.
    EXPECT_TRUE(sameBytes(first, back));
    EXPECT_EQ(back.voices[1].glottal.glottalSynthType, 4);
    EXPECT_EQ(back.voices[0].useTonicScaleDegree, 1);
    EXPECT_EQ(back.voices[0].lfoFreq, 4.5f);
    EXPECT_EQ(back.postVtfEq[6], 7.5f);
    EXPECT_EQ(back.usesPitchCorrection, 0);
    EXPECT_EQ(back.voices[0].numHarmRatios, 3);
}

TEST(StateDocument, SaveAndReloadIsStable)
{
    struct Case
    {
        const char* name;
        // levelAdjustment values include 0, positive and fractional negative ones, to test that
        // adding and subtracting it in float does not drift.
        double levelAdjustment;
        double busGain1, busGain2;
    } cases[] = {
        {"no level adjustment", 0.0, 2.0, -3.0},
        {"positive level adjustment", 7.0, 0.0, 1.5},
        {"negative fractional adjustment", -6.3, 0.7, 12.1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        json d = document(3);
        d["levelAdjustment"] = c.levelAdjustment;
        d["voices"][1]["resynthesisGroup"] = 1;
        d["voices"][2]["panningType"] = 2;
        d["voices"][2]["panLfoSpeed"] = 0.3;
        d["voices"][2]["panLfoAmount"] = 0.6;
        d["voices"][0]["harmony"] = {2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4};
        d["voices"][0]["noiseShiftAmountHz"] = 25;
        d["group1"] = busObject();
        d["group1"]["busGain"] = c.busGain1;
        d["group1"]["stereoDelaySend"] = 0.15;
        d["group2"] = busObject();
        d["group2"]["busGain"] = c.busGain2;
        d["group2"]["chopperOn"] = 1;
        // A pattern only four steps long is accepted. The rewritten text must then stay the same
        // across cycles.
        d["group2"]["gateSequencer"] = {1, 0, 1, 0};
        d["mastering_compression"] = {{"preset_idx", 6},     {"enabled", 1},         {"attack_sec", 0.1},
                                      {"hp_cutoff", 2.0},     {"input_gain", 3.0},    {"output_gain", -1.0},
                                      {"ratio", 4.0},         {"wet_dry", 0.5},       {"threshold_db", -20.0},
                                      {"release", 0.3}};
        d["mastering_reverb"] = {{"preset_idx", 4}};

        EngineSettings s = initialSettings();
        const std::string first = reloadAndWrite(d.dump(), &s);
        const float held1 = s.group1.busGain;
        const float held2 = s.group2.busGain;
        // The held gain is the saved gain plus the level adjustment, for example 0.7 + (−6.3) =
        // −5.6 in float.
        EXPECT_FLOAT_EQ(held1, (float)(c.busGain1 + c.levelAdjustment));
        EXPECT_FLOAT_EQ(held2, (float)(c.busGain2 + c.levelAdjustment));

        std::string text = first;
        // Five further read-and-write passes must each reproduce the first text exactly.
        for (int cycle = 0; cycle < 5; ++cycle)
        {
            text = reloadAndWrite(text, &s);
            EXPECT_EQ(text, first) << "cycle " << cycle;
        }
        // After the cycles the held gains are still bit for bit those of the first read.
        EXPECT_EQ(s.group1.busGain, held1);
        EXPECT_EQ(s.group2.busGain, held2);
        EXPECT_EQ(s.compression.preset_idx, 6);
        // The upper harmony value 4 from the document survives repeated rescaling at scale length
        // 7.
        EXPECT_EQ(s.voices[0].harmony[7], 4.0f);
    }
}
