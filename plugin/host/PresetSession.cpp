#include "plugin/host/PresetSession.h"

#include <cstdio>
#include <utility>

#include <sys/stat.h>

#include "plugin/BuiltinPresets.h"
#include "plugin/host/CommandApplier.h"
#include "presets/PresetLoading.h"
#include "presets/StateDocument.h"

PresetSession::PresetSession(Queue& handOver, PublishedView& view, HostPayloads& payloads, EngineReady engineReady,
                             LogLine logLine)
    : handOver_(handOver), view_(view), payloads_(payloads), engineReady_(std::move(engineReady)),
      logLine_(std::move(logLine))
{
}

void PresetSession::applyPendingLocked(VoiceEngine* engine)
{
    if (!pendingStatePresent_ || pendingState_.size() <= 10)
        return;
    *scratch_ = *engineGetSettingsConst(engine);
    if (presetReadText(pendingState_.data(), pendingState_.size(), scratch_.get()) == 0)
    {
        engineCommitSettings(engine, scratch_.get());
        view_.nameBySelectionLocked();
    }
    selectSuggestedScale(engine);
    // Applied once: a later engine takes over the settings of the one before.
    pendingState_.clear();
    pendingStatePresent_ = false;
}

int PresetSession::readAndCommitLocked(const std::function<int(EngineSettings*)>& read, HostCommand::Change change)
{
    // Once the queue is applied the view equals the engine: the document is
    // read over a copy of it, without holding anything the audio thread uses.
    handOver_.waitUntilApplied();
    {
        std::lock_guard<std::mutex> guard(handOver_.lock());
        *scratch_ = *view_.valuesLocked().settings;
    }
    const int result = read(scratch_.get());
    if (result != 0)
    {
        logLine_(juce::String::fromUTF8(presetLastError()));
        return result;
    }
    // Only one commit is ever queued: commits are made under the session lock,
    // and each waits until it has been applied.
    handOver_.waitUntilApplied();
    handOver_.post(HostCommand { change, 0, 0, 0.0f }, [&] { *payloads_.commit = *scratch_; });
    handOver_.waitUntilApplied();
    return 0;
}

int PresetSession::loadPresetText(const std::string& text)
{
    std::lock_guard<std::mutex> session(lock_);
    if (!engineReady_())
        return kLoadNoEngine;

    const auto readText = [&](EngineSettings* scratch) {
        return presetReadText(text.data(), text.size(), scratch);
    };
    if (readAndCommitLocked(readText, HostCommand::Change::commitPreset) != 0)
    {
        logLine_("Failed to read preset.");
        return kLoadFailed;
    }
    std::lock_guard<std::mutex> guard(handOver_.lock());
    view_.nameBySelectionLocked();
    return kLoadOk;
}

int PresetSession::loadPresetFile(const std::string& path)
{
    std::lock_guard<std::mutex> session(lock_);
    if (!engineReady_())
        return kLoadNoEngine;

    // The preset reader reads the file (on this thread) and prints its lines. A
    // folder would open and read as nothing: it is refused here like a
    // missing file.
    struct stat info {};
    int result = -1;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    {
        std::fputs("stat check failed\n", stdout);
        std::fflush(stdout);
    }
    else
        result = readAndCommitLocked(
            [&](EngineSettings* scratch) { return presetReadFile(path.c_str(), scratch); },
            HostCommand::Change::commitPreset);

    if (result != 0)
    {
        logLine_("Failed to read preset " + juce::String::fromUTF8(path.c_str()) + "\n");
        return kLoadFailed;
    }

    // A factory file is named as the factory menu names it; any other file
    // by its name.
    const std::string stem =
        juce::File(juce::String::fromUTF8(path.c_str())).getFileNameWithoutExtension().toStdString();
    const FactoryPresetEntry* factory = factoryPresetByName(stem);
    const std::string name = factory != nullptr ? std::string(factory->displayName) : stem;
    std::lock_guard<std::mutex> guard(handOver_.lock());
    view_.nameByFileLocked(name);
    return kLoadOk;
}

void PresetSession::receiveHostState(const char* data, size_t size)
{
    std::lock_guard<std::mutex> session(lock_);
    if (!engineReady_())
    {
        pendingState_.assign(data != nullptr ? data : "", data != nullptr ? size : 0);
        pendingStatePresent_ = true;
        return;
    }
    if (data == nullptr || size == 0)
        return;
    const auto readState = [&](EngineSettings* scratch) { return presetReadText(data, size, scratch); };
    if (readAndCommitLocked(readState, HostCommand::Change::commitState) == 0)
    {
        std::lock_guard<std::mutex> guard(handOver_.lock());
        view_.nameBySelectionLocked();
    }
}

void PresetSession::storePendingState(const std::string& text)
{
    std::lock_guard<std::mutex> session(lock_);
    pendingState_ = text;
    pendingStatePresent_ = true;
}

std::string PresetSession::stateDocument(int bypass)
{
    std::lock_guard<std::mutex> session(lock_);
    if (!engineReady_())
        return {};
    // A fresh view: what the audio thread changed itself (the host's tempo)
    // is read by the thread that owns the engine.
    handOver_.post(HostCommand { HostCommand::Change::publish, 0, 0, 0.0f }, [] {});
    handOver_.waitUntilApplied();
    int key = 0;
    int scaleIndex = 0;
    int scaleLength = PublishedView::kDefaultScaleLength;
    float strength = 0.0f;
    {
        std::lock_guard<std::mutex> guard(handOver_.lock());
        const PublishedView::Values& values = view_.valuesLocked();
        if (!values.present)
            return {};
        *scratch_ = *values.settings;
        scratch_->bypass = bypass;
        key = values.key;
        scaleIndex = values.scaleIndex;
        scaleLength = values.scaleLength;
        strength = values.strength;
    }
    return stateDocumentWrite(*scratch_, key, scaleIndex, scaleLength, strength);
}
