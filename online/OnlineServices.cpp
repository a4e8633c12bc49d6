/*
 * Reads the online addresses from a settings document and builds the services in dependency order:
 * first the client, then analytics on top of the client, then the update check using both.
 * Construction queues the update request first, followed by the system events when analytics is
 * enabled.
 */
#include "online/OnlineServices.h"

#include "online/WebAddress.h"

namespace
{
std::string stringSetting(const nlohmann::json& settings, const char* key)
{
    // A non-object document, a missing key or a non-string value all give an empty string, so get
    // is never reached with the wrong type.
    if (!settings.is_object())
        return {};
    const auto it = settings.find(key);
    return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}
} // namespace

OnlineSettings OnlineSettings::fromDocument(const nlohmann::json& settings)
{
    OnlineSettings online;
    online.collector = stringSetting(settings, collectorKey);
    online.propertyId = stringSetting(settings, propertyIdKey);
    online.updateDocument = stringSetting(settings, updateAddressKey);
    return online;
}

OnlineServices::OnlineServices(const OnlineSettings& settings, const std::string& clientId, juce::FileLogger* logger,
                               MessagePost post, std::optional<SystemFacts> facts)
{
    std::string collector = settings.collector;
    // A collector is only checked when a property id is also set. A rejected address is cleared,
    // so analytics receives an empty collector.
    if (!collector.empty() && !settings.propertyId.empty() && !isAllowedServiceAddress(collector))
    {
        if (logger != nullptr)
            logger->logMessage("Usage events refused: the collector address must be https (http only on this machine): "
                               + juce::String::fromUTF8(printableForLog(collector).c_str()));
        collector.clear();
    }

    // The answer handler reaches the update check only once it exists; the
    // first answer cannot come before the request below is queued.
    client_ = std::make_unique<HttpClient>(logger, [this](const std::string& answer) {
        if (updateCheck_ != nullptr)
            updateCheck_->handleAnswer(answer);
    });
    analytics_ = std::make_unique<UsageAnalytics>(*client_, collector, settings.propertyId, clientId);
    updateCheck_ = std::make_unique<UpdateCheck>(settings.updateDocument, logger, std::move(post), *analytics_);

    updateCheck_->queueRequest(*client_);
    if (analytics_->enabled())
        analytics_->sendSystemEvents(facts ? *facts : SystemFacts::ofThisMachine());
}

OnlineServices::~OnlineServices()
{
    // Members are destroyed in reverse order, updateCheck_ first. Stopping the thread first
    // ensures no answer handler call can reach it while that happens.
    client_->stop();
}
