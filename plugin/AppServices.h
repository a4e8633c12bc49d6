// Per-user application services: the settings file (last preset folders, the
// anonymous machine identifier and the online addresses) and the online
// services built from it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include "online/OnlineServices.h"
#include "online/UsageEvents.h"

class MessageBus;

class AppServices
{
public:
    // Loads (or creates) "settings.json" in dataFolder, then starts the online
    // services (which send nothing unless the settings name their addresses).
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
    // Whether the window opens on the full editor ("fullEditor" in the
    // settings; anything but true means the simple page).
    bool getFullEditorShown() const;
    void setFullEditorShown(bool shown);
    // The window's size in percent of its design size, one for each page
    // ("simplePageSize", "fullEditorSize"). None when the key is missing or
    // holds anything but a number from kMinWindowSize to kMaxWindowSize.
    static constexpr int kMinWindowSize = 75;
    static constexpr int kMaxWindowSize = 200;
    std::optional<int> getWindowSize(bool fullEditor) const;
    void setWindowSize(bool fullEditor, int percent);

    // Where the window reports preset and scale choices.
    UsageEvents& usageEvents() noexcept { return online_->analytics(); }
    // Every usage event (the processor's build number and audio configuration).
    UsageAnalytics& analytics() noexcept { return online_->analytics(); }
    // The update check; an editor runs its decision on "updateCheck".
    UpdateCheck& updateCheck() noexcept { return online_->updateCheck(); }
    HttpClient& httpClient() noexcept { return online_->client(); }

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
    MessageBus* bus_;
    std::optional<std::string> savePath_;
    std::optional<std::string> openPath_;
    nlohmann::json settings_ = nlohmann::json::object();
    juce::File settingsFile_;
    bool writable_ = true;
    std::unique_ptr<OnlineServices> online_;
};
