#include "plugin/DataFolder.h"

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
