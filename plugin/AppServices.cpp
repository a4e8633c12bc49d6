/*
 * Keeps the plug-in's settings as one JSON document in the data folder: the constructor loads it,
 * handling a missing or unreadable file, assigns a random machine id when none is stored, and then
 * creates the online services; loading must come first because both OnlineSettings and machineId
 * read settings_. Each setter changes the document and writes the whole document back at once,
 * unless an unreadable file could not be moved aside, in which case changes stay in memory.
 */
#include "plugin/AppServices.h"

#include <cmath>
#include <random>

#include "plugin/DataFolder.h"
#include "plugin/MessageBus.h"

namespace
{
// A document we can work with: an object whose path keys, when present, are
// strings.
bool usableDocument(const nlohmann::json& doc)
{
    // parse with exceptions off, as loadSettings calls it, returns a discarded value for malformed
    // text; it is rejected here like a non-object root or a non-string path.
    if (doc.is_discarded() || !doc.is_object())
        return false;
    for (const char* key : { "openPath", "savePath" })
    {
        const auto it = doc.find(key);
        if (it != doc.end() && !it->is_string())
            return false;
    }
    return true;
}

const char* windowSizeKey(bool fullEditor)
{
    return fullEditor ? "fullEditorSize" : "simplePageSize";
}
} // namespace

AppServices::AppServices(juce::FileLogger* log, MessageBus* bus) : AppServices(log, bus, quavelDataFolder())
{
}

AppServices::AppServices(juce::FileLogger* log, MessageBus* bus, const juce::File& dataFolder)
    : log_(log), bus_(bus), settingsFile_(quavelSettingsFile(dataFolder))
{
    loadSettings();
    online_ = std::make_unique<OnlineServices>(OnlineSettings::fromDocument(settings_), machineId(), log_,
                                               bus_ != nullptr ? bus_->poster() : MessagePost {});
}

AppServices::~AppServices() = default;

void AppServices::loadSettings()
{
    settings_ = nlohmann::json::object();
    // fresh marks the cases where a new file must be created: no file existed, or the unreadable
    // one was moved aside.
    bool fresh = false;

    if (settingsFile_.existsAsFile())
    {
        const std::string text = settingsFile_.loadFileAsString().toStdString();
        auto doc = nlohmann::json::parse(text, nullptr, false);
        if (usableDocument(doc))
        {
            settings_ = std::move(doc);
            if (settings_.contains("openPath"))
                openPath_ = settings_["openPath"].get<std::string>();
            if (settings_.contains("savePath"))
                savePath_ = settings_["savePath"].get<std::string>();
        }
        else if (setAsideUnreadableFile())
            fresh = true;
        else
            // The unreadable file could not be moved aside: work from a fresh
            // document in memory and leave the file as it is.
            writable_ = false;
    }
    else
        fresh = true;

    // A fresh document has no identifier yet, so the save below writes it.
    if (fresh && settingsFile_.create().failed() && log_ != nullptr)
        log_->logMessage("Failed to create settings file.");

    if (!settings_.contains("randomMachineId"))
    {
        // Drawn from the system's entropy source: an unseeded or clock-seeded
        // generator gives many installations the same identifier. The
        // process-wide std::rand state (the engine's) is left alone.
        std::uniform_int_distribution<int> draw(0, 32767);
        // The id lies in 0 to 32767 and is stored as a decimal string; random_device may throw
        // when no entropy source is available, and the fallback seeds a Mersenne Twister from the
        // tick counter XORed with the framework's system random value.
        int id = 0;
        try
        {
            std::random_device entropy;
            id = draw(entropy);
        }
        catch (const std::exception&)
        {
            std::mt19937 generator(static_cast<unsigned>(juce::Time::getHighResolutionTicks())
                                   ^ static_cast<unsigned>(juce::Random::getSystemRandom().nextInt()));
            id = draw(generator);
        }
        settings_["randomMachineId"] = std::to_string(id);
        saveSettings();
    }
}

bool AppServices::setAsideUnreadableFile()
{
    // The move result decides between starting fresh and leaving the file untouched with writing
    // switched off.
    const juce::File bad = settingsFile_.getSiblingFile("settings.json.bad");
    return settingsFile_.moveFileTo(bad);
}

void AppServices::saveSettings()
{
    if (!writable_)
        return;
    // The replace handler swaps invalid UTF-8 in stored strings for replacement characters, so
    // dump does not throw on such paths.
    const std::string text = settings_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Only an existing file is rewritten; creating it is left to loadSettings.
    if (settingsFile_.existsAsFile())
        settingsFile_.replaceWithText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    else
        juce::Logger::outputDebugString("Failed to create settings file for writing to.");
}

void AppServices::setOpenPath(const std::string& path)
{
    openPath_ = path;
    settings_["openPath"] = path;
    saveSettings();
}

void AppServices::setSavePath(const std::string& path)
{
    savePath_ = path;
    settings_["savePath"] = path;
    saveSettings();
}

bool AppServices::getFullEditorShown() const
{
    const auto it = settings_.find("fullEditor");
    // Anything but a stored true, including a missing key or the string "true", reads as false.
    return it != settings_.end() && it->is_boolean() && it->get<bool>();
}

void AppServices::setFullEditorShown(bool shown)
{
    settings_["fullEditor"] = shown;
    saveSettings();
}

std::optional<int> AppServices::getWindowSize(bool fullEditor) const
{
    const auto it = settings_.find(windowSizeKey(fullEditor));
    if (it == settings_.end() || !it->is_number())
        return std::nullopt;
    const double percent = it->get<double>();
    // The negated range test also rejects NaN; in range, lround rounds halves away from zero, so
    // 99.5 gives 100.
    if (!(percent >= kMinWindowSize && percent <= kMaxWindowSize))
        return std::nullopt;
    return static_cast<int>(std::lround(percent));
}

void AppServices::setWindowSize(bool fullEditor, int percent)
{
    settings_[windowSizeKey(fullEditor)] = percent;
    saveSettings();
}

std::string AppServices::machineId() const
{
    const auto it = settings_.find("randomMachineId");
    if (it == settings_.end())
        return {};
    // A non-string id, such as the number 42, is returned as its JSON text "42".
    return it->is_string() ? it->get<std::string>() : it->dump();
}
