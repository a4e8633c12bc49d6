// The plug-in's log file: the framework's file logger (the file trimmed to
// its last part when opened), bounded while it runs: once the file passes a
// limit (1 MB) it becomes the one old copy beside it ("QuavelLog.old.txt"
// for "QuavelLog.txt", replacing the previous one) and the log starts afresh.
// So the log and its copy never take more than about twice the limit, however
// many sessions or lines.
#pragma once

#include <mutex>

#include <juce_core/juce_core.h>

class QuavelLog : public juce::FileLogger
{
public:
    static constexpr juce::int64 kLimitBytes = 1024 * 1024;

    QuavelLog(const juce::File& file, const juce::String& welcomeMessage, juce::int64 trimAtOpeningBytes,
              juce::int64 limitBytes = kLimitBytes);

    void logMessage(const juce::String& message) override;

    // The old copy of a log file: its name with ".old" before the extension.
    static juce::File oldCopyOf(const juce::File& file);

private:
    void rotateIfFull(juce::int64 adding);

    std::mutex rotation_;
    juce::int64 limit_;
};
