// Shared by the window's tests: dialogs that record what the editor asks for
// and answer at once, a usage-event recorder, and a prepared processor with a
// fresh settings file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/EditorDialogs.h"
#include "editor/PluginEditor.h"
#include "online/UsageEvents.h"
#include "plugin/BuiltinPresets.h"
#include "plugin/DataFolder.h"
#include "plugin/QuavelAudioProcessor.h"

// Answers every dialog at once with the answer the test set, and records
// every request.
class RecordingDialogs final : public EditorDialogs
{
public:
    struct FileRequest
    {
        bool save;
        juce::String title;
        juce::File initial;
        juce::String patterns;
    };
    struct Message
    {
        juce::String title;
        juce::String text;
        bool withIcon;
    };

    void chooseFileToOpen(const juce::String& title, const juce::File& initial, const juce::String& patterns,
                          FileCallback done) override
    {
        fileRequests.push_back({ false, title, initial, patterns });
        done(fileAnswer);
    }
    void chooseFileToSave(const juce::String& title, const juce::File& initial, const juce::String& patterns,
                          FileCallback done) override
    {
        fileRequests.push_back({ true, title, initial, patterns });
        done(fileAnswer);
    }
    void showMessage(const juce::String& title, const juce::String& text, bool withIcon) override
    {
        messages.push_back({ title, text, withIcon });
    }
    void showMenu(const juce::PopupMenu& menu, std::function<void(int)> done) override
    {
        menusShown.push_back(menu.getNumItems());
        done(menuAnswer);
    }

    // What the next file dialog answers (an empty URL: cancelled).
    juce::URL fileAnswer;
    // What the next popup menu answers (0: dismissed).
    int menuAnswer = 0;

    std::vector<FileRequest> fileRequests;
    std::vector<Message> messages;
    std::vector<int> menusShown;
};

class RecordingUsageEvents final : public UsageEvents
{
public:
    void presetChosen(const std::string& displayName) override { presets.push_back(displayName); }
    void scaleChosen(const std::string& scaleName) override { scales.push_back(scaleName); }

    std::vector<std::string> presets;
    std::vector<std::string> scales;
};

// Runs the message loop for a moment, so posted messages are delivered.
inline void pumpMessages(int milliseconds = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// A processor as a host leaves it after prepare (its "redrawGui" already
// delivered), with a settings file of its own (no paths stored yet). A rate
// of 0 leaves it unprepared.
inline std::unique_ptr<QuavelAudioProcessor> makePreparedProcessor(double rate = 44100.0, int block = 512)
{
    quavelSettingsFile(quavelDataFolder()).deleteFile();
    auto processor = std::make_unique<QuavelAudioProcessor>();
    if (rate > 0.0)
    {
        processor->setRateAndBufferSizeDetails(rate, block);
        processor->prepareToPlay(rate, block);
        pumpMessages();
    }
    return processor;
}

// The settings file as the next start would read it.
inline nlohmann::json settingsOnDisk(QuavelAudioProcessor& processor)
{
    const juce::File file = processor.appServices().settingsFile();
    return nlohmann::json::parse(file.loadFileAsString().toStdString(), nullptr, false);
}

// Every shipped preset (the six built-in documents, then the 37 factory files
// in catalogue order) with a loader into host, as the window loads them.
struct ShippedPreset
{
    juce::String name;
    std::function<int()> load;
};

inline std::vector<ShippedPreset> shippedPresets(EngineHost& host)
{
    std::vector<ShippedPreset> presets;
    for (int item = 1; item <= kBuiltinPresetCount; ++item)
        presets.push_back({ builtinPresetByItem(item)->displayName,
                            [&host, item] { return host.loadPresetText(builtinPresetByItem(item)->text); } });
    const juce::File folder = juce::File(QUAVEL_RESOURCES_DIR).getChildFile("presets");
    for (const auto& entry : kFactoryPresets)
    {
        const std::string path = folder.getChildFile(entry.fileName).getFullPathName().toStdString();
        presets.push_back({ entry.displayName, [&host, path] { return host.loadPresetFile(path); } });
    }
    return presets;
}
