// Per-user application services: the settings file (last preset folders and
// the anonymous machine identifier).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include "online/UsageEvents.h"

class MessageBus;

class AppServices
{
public:
    // Loads (or creates) "settings.json" in dataFolder.
    AppServices(juce::FileLogger* log, MessageBus* bus, const juce::File& dataFolder);
    // The same in the plug-in's data folder.
    AppServices(juce::FileLogger* log, MessageBus* bus);
    ~AppServices();

    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    std::optional<std::string> getOpenPath() const { return openPath_; }
    std::optional<std::string> getSavePath() const { return savePath_; }
    void setOpenPath(const std::string& path);
    void setSavePath(const std::string& path);
    std::string machineId() const;

    // Where the window reports preset and scale choices.
    UsageEvents& usageEvents() noexcept { return *usageEvents_; }

    const nlohmann::json& document() const noexcept { return settings_; }
    juce::File settingsFile() const { return settingsFile_; }

    bool hasUserFile = false;

private:
    void loadSettings();
    void saveSettings();
    // Moves an unreadable settings file aside as "settings.json.bad" (replacing
    // an older one) so that nothing the user had is destroyed.
    bool setAsideUnreadableFile();

    juce::FileLogger* log_;
    [[maybe_unused]] MessageBus* bus_;
    // The HTTP client thread (with the machine identifier, the log and the
    // bus) comes here.
    std::optional<std::string> savePath_;
    std::optional<std::string> openPath_;
    nlohmann::json settings_ = nlohmann::json::object();
    juce::File settingsFile_;
    bool writable_ = true;
    std::unique_ptr<UsageEvents> usageEvents_ = std::make_unique<NoUsageEvents>();
};
