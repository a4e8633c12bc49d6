// Where the plug-in keeps its per-user files: the "Quavel" folder of the
// user's application-data folder.
#pragma once

#include <juce_core/juce_core.h>

// The "Quavel" folder. Tests set QUAVEL_TEST_DATA_DIR to a scratch folder so
// that they never touch the real user folder; nothing else sets it.
juce::File quavelDataFolder();

juce::File quavelLogFile(const juce::File& dataFolder);
juce::File quavelSettingsFile(const juce::File& dataFolder);
