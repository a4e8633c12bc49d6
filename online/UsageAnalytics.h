// Anonymous usage events: one analytics event hit per event, sent as a POST
// without a body through the HTTP client and never read back.
#pragma once

#include <string>

#include "online/HttpClient.h"
#include "online/UsageEvents.h"

// Label encodings of the hit address. Parameter encoding keeps ASCII letters,
// digits and _ - . ~ ( ); path encoding keeps letters, digits and
// , $ _ - . * ! ' ( ). Every other byte of the UTF-8 text becomes %XX.
std::string encodeParameter(const std::string& text);
std::string encodePath(const std::string& text);

// Facts about the system sent at start-up.
struct SystemFacts
{
    std::string osName;            // "Unknown OS" when the framework gives none
    std::string language;          // ISO 639, "en" when the system gives none
    std::string region;            // ISO 3166, "US" when the system gives none
    std::string deviceDescription; // as the framework gives it
    std::string hostName;          // the host application as the framework detects it

    static SystemFacts ofThisMachine();
};

// Language and region of a POSIX locale name such as "de_AT.UTF-8@euro";
// "en" and "US" for "C", "POSIX" and anything that is not a locale name.
void languageAndRegionOfLocale(const std::string& localeName, std::string& language, std::string& region);

/**
    Builds and queues the usage-event hits.

    With no collector or no property id configured it is switched off: no
    send operation queues anything. Every send operation first compares the
    client's waiting requests with HttpClient::maxPendingRequests and drops
    the event when more are waiting.
*/
class UsageAnalytics final : public UsageEvents
{
public:
    static constexpr const char* eventHeaders = "User-Agent: Quavel-Plugin \n Content-Length: 0";

    /** collector is the collector's address without "/collect"; empty collector or propertyId switch sending off. */
    UsageAnalytics(HttpClient& client, const std::string& collector, const std::string& propertyId,
                   std::string clientId);

    /** Returns true when events are sent at all. */
    bool enabled() const noexcept { return !collectorBase_.empty(); }

    /** Sends osType, userLanguage, userRegion, deviceDescription and hostName, in this order. */
    void sendSystemEvents(const SystemFacts& facts);
    /** Sends the build-number event. */
    void sendBuildNumber(int buildNumber);
    /** Sends the sample-rate-and-block-size event. */
    void sendAudioConfiguration(int sampleRate, int blockSize);
    /** Sends the plug-in wrapper's name ("VST3", "Standalone"). */
    void sendWrapper(const std::string& wrapperName);
    /** Sends an error event with the label as it is (path-encoded here). */
    void sendError(const std::string& label);

    void presetChosen(const std::string& displayName) override;
    void scaleChosen(const std::string& scaleName) override;

    /** Returns the hit address of an event whose label is already encoded. */
    std::string hitAddress(const char* categoryAndAction, const std::string& encodedLabel) const;

private:
    void send(const char* categoryAndAction, const std::string& encodedLabel);

    HttpClient& client_;
    std::string collectorBase_;
    std::string clientId_;
};
