// The browser opener starts the desktop's opener with the address as one
// argument and no shell: a stand-in "xdg-open" on PATH records what it got.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "OnlineTestSupport.h"
#include "online/SystemBrowser.h"

namespace
{
TEST(SystemBrowser, PassesTheAddressAsOneArgumentWithoutAShell)
{
    ScratchFolder scratch;
    const juce::File bin = scratch.folder.getChildFile("bin");
    const juce::File record = scratch.folder.getChildFile("arguments.txt");
    const juce::File marker = scratch.folder.getChildFile("shell-ran");
    bin.createDirectory();
    const juce::File opener = bin.getChildFile("xdg-open");
    opener.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record.getFullPathName() + ".tmp'\nmv '"
                           + record.getFullPathName() + ".tmp' '" + record.getFullPathName() + "'\n",
                           false, false, "\n");
    ASSERT_TRUE(opener.setExecutePermission(true));

    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (bin.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
    // Text a shell would run or split, were one involved.
    const std::string address = "https://kestrane.audio/get?a=1&b=2 \"$(touch " + marker.getFullPathName().toStdString()
                                + ")\" `touch " + marker.getFullPathName().toStdString() + "`;x";
    const bool started = SystemBrowser().openInBrowser(address);
    setenv("PATH", oldPath.c_str(), 1);

    ASSERT_TRUE(started);
    ASSERT_TRUE(waitUntil([&] { return record.existsAsFile(); }, 10000));
    juce::StringArray lines = juce::StringArray::fromLines(record.loadFileAsString());
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1].toStdString(), address);
    EXPECT_FALSE(marker.exists());
}
} // namespace
