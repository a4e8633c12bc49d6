// Where the plug-in keeps its per-user files: the "Quavel" folder of the
// user's application-data folder.
#pragma once

#include <juce_core/juce_core.h>

// The "Quavel" folder. Tests set QUAVEL_TEST_DATA_DIR to a scratch folder so
// that they never touch the real user folder; nothing else sets it.
juce::File quavelDataFolder();

juce::File quavelLogFile(const juce::File& dataFolder);
juce::File quavelSettingsFile(const juce::File& dataFolder);

// Where engine hosts log (EngineHost's default constructor): the data
// folder's log file, unless the program chose another file first, or none
// (an empty File). The renderer logs nowhere unless asked to.
juce::File quavelProcessLogFile();
void setQuavelProcessLogFile(const juce::File& file);
