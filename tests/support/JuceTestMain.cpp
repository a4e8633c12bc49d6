// Entry point of the framework-side test programs: a framework message
// manager (the message bus delivers through it) and a scratch data folder of
// this process's own, so no test touches the user's folder or another test
// process's log and settings.
#include <cstdlib>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ScratchFolder.h"

int main(int argc, char** argv)
{
    const juce::File data = makeScratchFolder("quavel-tests");
    setenv("QUAVEL_TEST_DATA_DIR", data.getFullPathName().toRawUTF8(), 1);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    data.deleteRecursively();
    return result;
}
