// Malformed documents are rejected as a whole: -3, a message naming the
// first problem, and the record left byte for byte as it was.
#include <gtest/gtest.h>

#include <functional>

#include "PresetTestSupport.h"

using namespace presettest;

namespace
{

// A record that differs from the reset everywhere a read would write, so a
// partial read could not go unnoticed.
EngineSettings liveSettings()
{
    // Reads over the reset record a three-voice document that changes a voice's clampFactor, the
    // level adjustment, the group1 bus and the reverb preset index. This way voices, buses and
    // mastering all hold non-reset values before any case runs.
    EngineSettings s = initialSettings();
    json d = document(3);
    d["voices"][1]["clampFactor"] = 0.1;
    d["levelAdjustment"] = 5.0;
    d["group1"] = busObject();
    d["group1"]["stereoDelaySend"] = 0.3;
    d["mastering_reverb"] = {{"preset_idx", 5}};
    // If this read failed, the record would keep reset values. A partial write by a rejected case
    // could then match it by chance and go unnoticed.
    EXPECT_EQ(readJson(d, &s), 0);
    return s;
}

// The baseline every case mutates has two voices and both bus sections, so cases can reach
// voices[1], group1 and group2. Erasing a key from a bus that was never added would call erase on
// a JSON null rather than reach the reader.
json withBuses()
{
    json d = document(2);
    d["group1"] = busObject();
    d["group2"] = busObject();
    return d;
}

// name labels the failure through SCOPED_TRACE, mutate edits the baseline in place, and message is
// compared with the reader's text exactly.
struct Case
{
    const char* name;
    std::function<void(json&)> mutate;
    const char* message;
};

} // namespace

TEST(PresetRejection, MalformedDocumentsChangeNothing)
{
    // Voices are numbered from 1 in the messages, so a fault in voices[1] is reported as voice 2.
    // A text "2" for numVoices is reported as 0, like any out-of-range count. The eq case erases
    // one entry of kEqPoints and expects 59 against 60.
    const Case cases[] = {
        {"numVoices absent", [](json& d) { d.erase("numVoices"); },
         "Preset rejected: document lacks \"numVoices\""},
        {"numVoices 0", [](json& d) { d["numVoices"] = 0; }, "Preset rejected: \"numVoices\" is 0, must be 1 to 8"},
        {"numVoices 9", [](json& d) { d["numVoices"] = 9; }, "Preset rejected: \"numVoices\" is 9, must be 1 to 8"},
        {"numVoices as text", [](json& d) { d["numVoices"] = "2"; },
         "Preset rejected: \"numVoices\" is 0, must be 1 to 8"},
        {"tempo absent", [](json& d) { d.erase("tempo"); }, "Preset rejected: document lacks \"tempo\""},
        {"presetScaleLength absent", [](json& d) { d.erase("presetScaleLength"); },
         "Preset rejected: document lacks \"presetScaleLength\""},
        {"postVtfEq short", [](json& d) { d["postVtfEq"] = {1, 2, 3}; },
         "Preset rejected: document \"postVtfEq\" has 3 elements, needs 7"},
        {"postVtfEq not an array", [](json& d) { d["postVtfEq"] = 1; },
         "Preset rejected: document \"postVtfEq\" is not an array"},
        {"voices absent", [](json& d) { d.erase("voices"); }, "Preset rejected: document lacks \"voices\""},
        {"voices an object", [](json& d) { d["voices"] = {{"a", 1}, {"b", 2}}; },
         "Preset rejected: document \"voices\" is not an array"},
        {"fewer voices than numVoices", [](json& d) { d["voices"].erase(1); },
         "Preset rejected: \"voices\" lists 1 voice objects, \"numVoices\" is 2"},
        {"voice not an object", [](json& d) { d["voices"][1] = 7; }, "Preset rejected: voice 2 is not an object"},
        {"voice lacks synthesisType", [](json& d) { d["voices"][0].erase("synthesisType"); },
         "Preset rejected: voice 1 lacks \"synthesisType\""},
        {"voice lacks clampFactor", [](json& d) { d["voices"][1].erase("clampFactor"); },
         "Preset rejected: voice 2 lacks \"clampFactor\""},
        {"voice lacks sequencer", [](json& d) { d["voices"][1].erase("sequencer"); },
         "Preset rejected: voice 2 lacks \"sequencer\""},
        {"pan LFO amount absent while panning", [](json& d) {
             // panningType is made nonzero before panLfoAmount is erased, so the missing key is
             // met in the panning state the case name describes.
             d["voices"][0]["panningType"] = 1;
             d["voices"][0].erase("panLfoAmount");
         },
         "Preset rejected: voice 1 lacks \"panLfoAmount\""},
        {"eq short", [](json& d) { d["voices"][0]["eq"].erase(0); },
         "Preset rejected: voice 1 \"eq\" has 59 elements, needs 60"},
        {"eq an object", [](json& d) { d["voices"][0]["eq"] = json::object(); },
         "Preset rejected: voice 1 \"eq\" is not an array"},
        {"harmonicEq short", [](json& d) { d["voices"][1]["harmonicEq"].erase(0); },
         "Preset rejected: voice 2 \"harmonicEq\" has 31 elements, needs 32"},
        {"harmony short", [](json& d) { d["voices"][0]["harmony"] = {1, 2}; },
         "Preset rejected: voice 1 \"harmony\" has 2 elements, needs 12"},
        {"sequencer short", [](json& d) { d["voices"][0]["sequencer"] = json::array(); },
         "Preset rejected: voice 1 \"sequencer\" has 0 elements, needs 16"},
        {"panData a number", [](json& d) { d["voices"][0]["panData"] = 0.5; },
         "Preset rejected: voice 1 \"panData\" is not an array"},
        {"harmRatios a string", [](json& d) { d["voices"][0]["harmRatios"] = "1,2"; },
         "Preset rejected: voice 1 \"harmRatios\" is not an array"},
        {"delay key absent", [](json& d) { d.erase("crossoverFB"); },
         "Preset rejected: document lacks \"crossoverFB\""},
        {"bus lacks distortionOn", [](json& d) { d["group1"].erase("distortionOn"); },
         "Preset rejected: \"group1\" lacks \"distortionOn\""},
        {"bus lacks gateSequencer", [](json& d) { d["group2"].erase("gateSequencer"); },
         "Preset rejected: \"group2\" lacks \"gateSequencer\""},
        {"bus gate not an array", [](json& d) { d["group2"]["gateSequencer"] = 1; },
         "Preset rejected: \"group2\" \"gateSequencer\" is not an array"},
        {"bus not an object", [](json& d) { d["group1"] = json::array(); },
         "Preset rejected: \"group1\" is not an object"},
        {"mastering lacks preset_idx", [](json& d) { d["mastering_eq"] = {{"enabled", 1}}; },
         "Preset rejected: \"mastering_eq\" lacks \"preset_idx\""},
        {"own compression lacks release", [](json& d) {
             // Every compression key except release is present with preset_idx -1. That leaves
             // release as the first problem the reader can report.
             d["mastering_compression"] = {{"preset_idx", -1}, {"enabled", 1},      {"attack_sec", 0.1},
                                           {"hp_cutoff", 2.0},  {"input_gain", 3.0}, {"output_gain", -1.0},
                                           {"ratio", 4.0},      {"wet_dry", 0.5},    {"threshold_db", -20.0}};
         },
         "Preset rejected: \"mastering_compression\" lacks \"release\""},
        {"own reverb lacks width", [](json& d) {
             // Every reverb key except width is listed, so width is the key the message names.
             d["mastering_reverb"] = {{"preset_idx", 6}, {"enabled", 1}, {"damp", 0.1}, {"mix", 0.2}, {"room_size", 0.3}};
         },
         "Preset rejected: \"mastering_reverb\" lacks \"width\""},
        {"mastering section null", [](json& d) { d["mastering_reverb"] = nullptr; },
         "Preset rejected: \"mastering_reverb\" is not an object"},
    };

    // Built once and copied into scratch for each case, so a write made by one case cannot carry
    // into the next.
    const EngineSettings live = liveSettings();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh baseline per case, because mutate edits d in place.
        json d = withBuses();
        c.mutate(d);
        EngineSettings scratch = live;
        std::string error;
        // Each mutated document still dumps to valid JSON, so cJSON parses it and readText does
        // not return its own -2. The -3 comes from presetReadDocument.
        EXPECT_EQ(readJson(d, &scratch, &error), -3);
        EXPECT_EQ(error, c.message);
        // Compares the whole record byte for byte against live. Any field the reader wrote before
        // finding the problem would show here.
        EXPECT_TRUE(sameBytes(scratch, live));
    }
    // The unmutated document is accepted, so each case fails by its mutation.
    EngineSettings scratch = live;
    // No error pointer is passed here, so readText skips copying the message.
    EXPECT_EQ(readJson(withBuses(), &scratch), 0);
}

TEST(PresetRejection, DocumentsThatAreNotObjects)
{
    // Four texts that parse as valid JSON but are an array, a number, a string and null. The
    // rejection therefore comes from the reader's object check, not from the parser.
    for (const char* text : {"[]", "7", "\"preset\"", "null"})
    {
        SCOPED_TRACE(text);
        EngineSettings s = liveSettings();
        // A separate copy, since s is handed to the reader by pointer and could be written.
        const EngineSettings before = s;
        std::string error;
        EXPECT_EQ(readText(text, &s, &error), -3);
        EXPECT_EQ(error, "Preset rejected: the document is not a JSON object");
        EXPECT_TRUE(sameBytes(s, before));
    }
}

TEST(PresetRejection, ErrorBufferMayBeSmallOrAbsent)
{
    // One voice with tempo erased gives a message far longer than the 8-byte buffer below.
    json d = document(1);
    d.erase("tempo");
    const std::string text = d.dump();
    cJSON* doc = cJSON_Parse(text.c_str());
    ASSERT_NE(doc, nullptr);
    EngineSettings s = initialSettings();
    // With 8 bytes the message is cut to its first 7 characters plus the terminator, leaving
    // "Preset ".
    char small[8];
    EXPECT_EQ(presetReadDocument(doc, &s, &kMasteringPresetTable, small, sizeof small), -3);
    EXPECT_STREQ(small, "Preset ");
    // A null buffer with size 0 still yields the rejection code and nothing is written.
    EXPECT_EQ(presetReadDocument(doc, &s, &kMasteringPresetTable, nullptr, 0), -3);
    // Prefilled so the check after the accepted read shows that success clears the buffer to an
    // empty string.
    char accepted[64] = "stale";
    d["tempo"] = 90;
    // The rejected document is freed before doc is reused for the repaired text.
    cJSON_Delete(doc);
    const std::string good = d.dump();
    doc = cJSON_Parse(good.c_str());
    // s is still the initial record, since both rejected reads left it untouched. Tempo 90
    // restores the missing key.
    EXPECT_EQ(presetReadDocument(doc, &s, &kMasteringPresetTable, accepted, sizeof accepted), 0);
    EXPECT_STREQ(accepted, "");
    cJSON_Delete(doc);
}
