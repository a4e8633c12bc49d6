// Feeds arbitrary bytes through the preset reader and the state-document
// writer. Beyond the sanitizers' checks it asserts that a rejected document
// leaves the record untouched and that every accepted document is written as
// a document the reader accepts again.
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/SettingsDefaults.h"
#include "engine/tables/MasteringPresetTable.h"
#include "presets/PresetReader.h"
#include "presets/StateDocument.h"

namespace
{

void check(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "preset fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cJSON* doc = cJSON_ParseWithLength(reinterpret_cast<const char*>(data), size);
    if (doc == nullptr)
        return 0;

    static EngineSettings settings;
    static EngineSettings before;
    settingsInitial(&settings, &kMasteringPresetTable);
    before = settings;

    char error[160];
    const int result = presetReadDocument(doc, &settings, &kMasteringPresetTable, error, sizeof error);
    cJSON_Delete(doc);
    check(result == 0 || result == -3, "unexpected result");
    if (result != 0)
    {
        check(std::memcmp(&settings, &before, sizeof settings) == 0, "rejected document changed the record");
        check(std::strncmp(error, "Preset rejected: ", 17) == 0, "rejection without a message");
        return 0;
    }
    check(settings.numVoices >= 1 && settings.numVoices <= kMaxVoices, "accepted numVoices outside 1..8");

    const std::string text =
        stateDocumentWrite(settings, settings.tonicPitchClass, settings.suggestedScaleIdx, settings.presetScaleLength);
    cJSON* written = cJSON_ParseWithLength(text.data(), text.size());
    check(written != nullptr, "state document does not parse");
    const int again = presetReadDocument(written, &settings, &kMasteringPresetTable, error, sizeof error);
    cJSON_Delete(written);
    check(again == 0, "state document rejected");
    return 0;
}
