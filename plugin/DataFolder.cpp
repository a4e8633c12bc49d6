/*
 * Derives each per-user file location from one folder, which an environment variable can replace,
 * and keeps a process-wide log-file choice behind a mutex.
 */
#include "plugin/DataFolder.h"

#include <mutex>
#include <optional>

juce::File quavelDataFolder()
{
    const auto overrideDir = juce::SystemStats::getEnvironmentVariable("QUAVEL_TEST_DATA_DIR", {});
    if (overrideDir.isNotEmpty())
        return juce::File(overrideDir);
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("Quavel");
}

juce::File quavelLogFile(const juce::File& dataFolder)
{
    return dataFolder.getChildFile("QuavelLog.txt");
}

juce::File quavelSettingsFile(const juce::File& dataFolder)
{
    return dataFolder.getChildFile("settings.json");
}

namespace
{
std::mutex processLogLock;
// Unset until setQuavelProcessLogFile runs, and until then the data folder's log file is used;
// once set, even to an empty File, the default is no longer used.
std::optional<juce::File> processLog;
} // namespace

juce::File quavelProcessLogFile()
{
    std::lock_guard<std::mutex> guard(processLogLock);
    return processLog ? *processLog : quavelLogFile(quavelDataFolder());
}

void setQuavelProcessLogFile(const juce::File& file)
{
    std::lock_guard<std::mutex> guard(processLogLock);
    processLog = file;
}
