/*
 * Keeps the log bounded while it runs: before each message is written, rotateIfFull checks whether
 * the file plus the message would pass the limit and, if so, moves the file onto its old copy
 * before the framework logger writes. A mutex keeps rotation and writing from interleaving.
 */
#include "plugin/QuavelLog.h"

QuavelLog::QuavelLog(const juce::File& file, const juce::String& welcomeMessage, juce::int64 trimAtOpeningBytes,
                     juce::int64 limitBytes)
    : juce::FileLogger(file, welcomeMessage, trimAtOpeningBytes), limit_(limitBytes)
{
}

juce::File QuavelLog::oldCopyOf(const juce::File& file)
{
    return file.getSiblingFile(file.getFileNameWithoutExtension() + ".old" + file.getFileExtension());
}

void QuavelLog::rotateIfFull(juce::int64 adding)
{
    const juce::File file = getLogFile();
    if (file.getSize() + adding <= limit_)
        return;
    const juce::File old = oldCopyOf(file);
    old.deleteFile();
    // When the rename fails (a read-only folder) the file is emptied
    // instead, so that it stays bounded.
    if (!file.moveFileTo(old))
        file.replaceWithText({});
}

void QuavelLog::logMessage(const juce::String& message)
{
    std::lock_guard<std::mutex> guard(rotation_);
    // The message's UTF-8 bytes plus one: a 20-byte message on a 1048560-byte file gives 1048581,
    // past the 1 MB limit, so the file rotates first.
    rotateIfFull(static_cast<juce::int64>(message.getNumBytesAsUTF8()) + 1);
    juce::FileLogger::logMessage(message);
}
