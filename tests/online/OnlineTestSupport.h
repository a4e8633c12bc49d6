// Shared by the online tests: a log file of the test's own and a bounded
// wait for conditions that the HTTP thread fulfils.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <juce_core/juce_core.h>

#include "tests/plugin/TestSupport.h"

struct TestLog
{
    ScratchFolder scratch;
    juce::File file = scratch.folder.getChildFile("QuavelLog.txt");
    juce::FileLogger logger { file, "test log" };

    juce::String text() const { return file.loadFileAsString(); }

    // The log's lines after the welcome message.
    std::vector<std::string> lines() const
    {
        juce::StringArray all = juce::StringArray::fromLines(text());
        std::vector<std::string> out;
        for (const auto& line : all)
            out.push_back(line.toStdString());
        return out;
    }

    int count(const juce::String& fragment) const
    {
        const juce::String all = text();
        int n = 0;
        for (int at = all.indexOf(fragment); at >= 0; at = all.indexOf(at + 1, fragment))
            ++n;
        return n;
    }
};

// Polls condition until it holds or timeoutMs passed; returns its last value.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}
