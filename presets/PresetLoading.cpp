#include "presets/PresetLoading.h"

#include <sys/stat.h>

#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>

#include "engine/tables/MasteringPresetTable.h"
#include "presets/PresetReader.h"

namespace
{
constexpr size_t kErrorLength = 256;

// One reason per thread: readers on different threads (two plug-in instances)
// never see each other's.
thread_local char tLastError[kErrorLength];

void setError(const char* text)
{
    std::snprintf(tLastError, sizeof tLastError, "%s", text);
}

void printLine(const char* line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}
} // namespace

const char* presetLastError()
{
    return tLastError;
}

int presetReadText(const char* text, size_t len, EngineSettings* settings)
{
    if (text == nullptr || settings == nullptr)
    {
        setError("No preset text");
        return -2;
    }
    cJSON* doc = cJSON_ParseWithLength(text, len);
    if (doc == nullptr)
    {
        setError("Preset text is not valid JSON");
        return -2;
    }
    const int rc = presetReadDocument(doc, settings, &kMasteringPresetTable, tLastError, sizeof tLastError);
    cJSON_Delete(doc);
    if (rc != 0)
    {
        if (tLastError[0] == '\0')
            setError("Preset document rejected");
        return -2;
    }
    return 0;
}

int presetReadFile(const char* path, EngineSettings* settings)
{
    struct stat info;
    if (path == nullptr || stat(path, &info) != 0)
    {
        printLine("stat check failed\n");
        setError("stat check failed");
        return -1;
    }
    char* buffer = (char*)std::malloc((size_t)info.st_size + 1);
    if (buffer == nullptr)
    {
        printLine("buf error\n");
        setError("buf error");
        return -1;
    }
    FILE* file = std::fopen(path, "r");
    if (file == nullptr)
    {
        std::free(buffer);
        printLine("open failed \n");
        setError("open failed");
        return -1;
    }
    // Parse only what was actually read (the file may have shrunk, or be a
    // directory that reads nothing).
    const size_t got = std::fread(buffer, 1, (size_t)info.st_size, file);
    std::fclose(file);
    buffer[got] = '\0';

    const int rc = presetReadText(buffer, got, settings);
    std::free(buffer);
    if (rc != 0)
    {
        // A refused document fails like one that does not parse.
        printLine("json parse error\n");
        return -1;
    }
    return 0;
}
