// A fresh folder under the temporary directory for one test process.
// ctest runs test processes side by side, so the name carries the process id
// and a random id and the folder is created at once: two processes must
// never share (and one never delete) the other's folder.
#pragma once

#include <unistd.h>

#include <juce_core/juce_core.h>

inline juce::File makeScratchFolder(const juce::String& prefix)
{
    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getChildFile(prefix + "-" + juce::String(static_cast<int>(getpid())) + "-"
                                                + juce::Uuid().toDashedString());
    folder.createDirectory();
    return folder;
}
