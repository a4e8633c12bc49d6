// The plug-in's online services: the HTTP client, the usage events and the
// update check, built from the settings and started together.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "online/HttpClient.h"
#include "online/UpdateCheck.h"
#include "online/UsageAnalytics.h"

// Where the online services send. Every address is empty out of the box:
// nothing is sent until a user or a build configures it.
struct OnlineSettings
{
    static constexpr const char* collectorKey = "analyticsCollectorUrl";
    static constexpr const char* propertyIdKey = "analyticsPropertyId";
    static constexpr const char* updateAddressKey = "updateDocumentUrl";

    std::string collector;       // analytics collector, without "/collect"
    std::string propertyId;      // analytics property; empty = no usage events
    std::string updateDocument;  // update document; empty = no update check

    // The keys of the settings document; a missing key or one that is not a
    // string counts as empty.
    static OnlineSettings fromDocument(const nlohmann::json& settings);
};

/**
    Owns the HTTP client, the usage events and the update check.

    Construction starts the client's thread and queues the start-up requests:
    the update check, then the five system events. Destruction stops the
    thread (cancelling a request in progress) before anything it uses goes.
*/
class OnlineServices
{
public:
    /** The logger may be null and must outlive this object; post takes the
        update check's message (may be empty). Without facts, this machine's
        are gathered (only when events are sent at all). */
    OnlineServices(const OnlineSettings& settings, const std::string& clientId, juce::FileLogger* logger,
                   MessagePost post, std::optional<SystemFacts> facts = std::nullopt);
    ~OnlineServices();

    OnlineServices(const OnlineServices&) = delete;
    OnlineServices& operator=(const OnlineServices&) = delete;

    HttpClient& client() noexcept { return *client_; }
    UsageAnalytics& analytics() noexcept { return *analytics_; }
    UpdateCheck& updateCheck() noexcept { return *updateCheck_; }

private:
    std::unique_ptr<HttpClient> client_;
    std::unique_ptr<UsageAnalytics> analytics_;
    std::unique_ptr<UpdateCheck> updateCheck_;
};
