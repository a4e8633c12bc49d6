/*
 * Builds usage-event hits and queues them on the HTTP client as bodiless POSTs. The constructor
 * turns the collector and property id into a fixed address prefix, or leaves it empty to switch
 * sending off; each public send method names a category and action and encodes its label, and the
 * private send checks enabled() and the queue length before enqueueing the hitAddress result.
 * ofThisMachine separately gathers the operating system, language, region, device and host facts
 * that sendSystemEvents reports.
 */
#include "online/UsageAnalytics.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#if JUCE_MODULE_AVAILABLE_juce_audio_processors
 #include <juce_audio_processors/juce_audio_processors.h>
#endif

namespace
{
std::string percentEncode(const std::string& text, const char* kept)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text)
    {
        const auto c = static_cast<unsigned char>(ch);
        // Letters and digits are taken only from ASCII, so the result does not depend on the C
        // locale for bytes 0x80 and up; the c != 0 test is needed because strchr also finds the
        // terminating NUL. Example: a space becomes "%20", the UTF-8 byte 0xC3 becomes "%C3".
        if ((c < 0x80 && std::isalnum(c)) || (c != 0 && std::strchr(kept, c) != nullptr))
            out += ch;
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
    return out;
}

bool allOf(const std::string& text, int (*test)(int))
{
    return std::all_of(text.begin(), text.end(), [test](unsigned char c) { return test(c) != 0; });
}

std::string hostDescription()
{
#if JUCE_MODULE_AVAILABLE_juce_audio_processors
    return juce::PluginHostType().getHostDescription();
#else
    return "Unknown";
#endif
}
} // namespace

std::string encodeParameter(const std::string& text)
{
    return percentEncode(text, "_-.~()");
}

std::string encodePath(const std::string& text)
{
    return percentEncode(text, ",$_-.*!'()");
}

void languageAndRegionOfLocale(const std::string& localeName, std::string& language, std::string& region)
{
    language = "en";
    region = "US";
    // language[_territory][.codeset][@modifier]
    const std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    const size_t underscore = name.find('_');
    const std::string lang = name.substr(0, underscore);
    if (lang.size() < 2 || lang.size() > 3 || !allOf(lang, ::islower))
        return;
    // The language is kept even when the territory is rejected, so "de_at" gives "de" and "US"; a
    // three-digit territory such as "419" is accepted.
    language = lang;
    if (underscore == std::string::npos)
        return;
    const std::string territory = name.substr(underscore + 1);
    if ((territory.size() == 2 && allOf(territory, ::isupper)) || (territory.size() == 3 && allOf(territory, ::isdigit)))
        region = territory;
}

SystemFacts SystemFacts::ofThisMachine()
{
    SystemFacts facts;
    facts.osName = juce::SystemStats::getOperatingSystemName().toStdString();
    if (facts.osName.empty())
        facts.osName = "Unknown OS";

    // The framework's locale queries switch the whole process's locale on
    // Linux (and leave it switched), under the host's other threads: read the
    // locale the user chose from the environment instead, in POSIX order.
    std::string locale;
    // The first variable that is set and non-empty wins; with none set, the empty name yields "en"
    // and "US".
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
        {
            locale = value;
            break;
        }
    }
    languageAndRegionOfLocale(locale, facts.language, facts.region);

    facts.deviceDescription = juce::SystemStats::getDeviceDescription().toStdString();
    facts.hostName = hostDescription();
    return facts;
}

UsageAnalytics::UsageAnalytics(HttpClient& client, const std::string& collector, const std::string& propertyId,
                               std::string clientId)
    : client_(client), clientId_(std::move(clientId))
{
    if (collector.empty() || propertyId.empty())
        return;
    std::string base = collector;
    // Trailing slashes are trimmed so exactly one slash comes before "collect".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    // The prefix is built once here; a non-empty prefix is what enabled() tests.
    collectorBase_ = base + "/collect?v=1&tid=" + encodeParameter(propertyId) + "&aip=1";
}

std::string UsageAnalytics::hitAddress(const char* categoryAndAction, const std::string& encodedLabel) const
{
    // categoryAndAction must begin with "&"; every caller passes a literal of the form
    // "&ec=...&ea=...".
    return collectorBase_ + "&t=event" + "&cid=" + clientId_ + categoryAndAction + "&el=" + encodedLabel;
}

void UsageAnalytics::send(const char* categoryAndAction, const std::string& encodedLabel)
{
    // Events are dropped, not delayed, when sending is off or the queue is over the limit.
    if (!enabled() || client_.pendingCount() > HttpClient::maxPendingRequests)
        return;
    HttpRequest request;
    request.url = hitAddress(categoryAndAction, encodedLabel);
    request.method = "POST";
    request.headers = eventHeaders;
    request.requestKind = HttpRequest::usageEvent;
    client_.enqueue(std::move(request));
}

void UsageAnalytics::sendSystemEvents(const SystemFacts& facts)
{
    send("&ec=system&ea=osType", encodeParameter(facts.osName));
    // Language and region go unencoded because languageAndRegionOfLocale only ever stores ASCII
    // letters and digits in them.
    send("&ec=system&ea=userLanguage", facts.language);
    send("&ec=system&ea=userRegion", facts.region);
    send("&ec=system&ea=deviceDescription", encodeParameter(facts.deviceDescription));
    send("&ec=system&ea=hostName", encodeParameter(facts.hostName));
}

void UsageAnalytics::sendBuildNumber(int buildNumber)
{
    send("&ec=appInfo&ea=buildNum", std::to_string(buildNumber));
}

void UsageAnalytics::sendAudioConfiguration(int sampleRate, int blockSize)
{
    // Example: 48000 and 512 give the label "48000_512".
    send("&ec=audio&ea=sr_bufsize", std::to_string(sampleRate) + "_" + std::to_string(blockSize));
}

void UsageAnalytics::sendWrapper(const std::string& wrapperName)
{
    send("&ec=system&ea=wrapper", encodeParameter(wrapperName));
}

void UsageAnalytics::sendError(const std::string& label)
{
    // Path encoding additionally keeps , $ * ! and ', so those stay unescaped in error labels.
    send("&ec=error&ea=error", encodePath(label));
}

void UsageAnalytics::presetChosen(const std::string& displayName)
{
    send("&ec=userAction&ea=preset", encodeParameter(displayName));
}

void UsageAnalytics::scaleChosen(const std::string& scaleName)
{
    send("&ec=userAction&ea=scale", scaleName);
}
