// Runs the shell tests with a framework message manager (the message bus
// delivers through it) and a scratch data folder, so no test touches the
// real user folder.
#include <cstdlib>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main(int argc, char** argv)
{
    const juce::File data = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                .getNonexistentChildFile("quavel-plugin-tests", "", false);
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
