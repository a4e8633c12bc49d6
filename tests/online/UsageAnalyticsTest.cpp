// Usage events: label encodings, the exact hit addresses, the switch-off
// without a property id, and the limit of waiting requests.
#include <string>

#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "OnlineTestSupport.h"
#include "online/OnlineServices.h"
#include "online/UsageAnalytics.h"

namespace
{
// Both encoders turn a space into %20 and escape each non-ASCII byte, an embedded NUL and & = ? /
// # % : as upper-case %XX. They differ on the rest. encodeParameter also escapes ' $ , * ! but
// keeps ~. encodePath keeps ' $ , * ! but turns ~ into %7E. Letters, digits, - _ . and ( ) pass
// both, and an empty label stays empty.
TEST(UsageLabels, EncodeAsTheirEventsSay)
{
    struct Case
    {
        std::string text;
        std::string parameter;
        std::string path;
    };
    // The NUL case is built with an explicit length of 5, since a plain literal would end at the
    // NUL and test only "nul".
    const Case cases[] = {
        { "Hard Tune", "Hard%20Tune", "Hard%20Tune" },
        { "Windows 10", "Windows%2010", "Windows%2010" },
        { "a_b-c.d~e(f)", "a_b-c.d~e(f)", "a_b-c.d%7Ee(f)" },
        { "It's 5$, ok*!", "It%27s%205%24%2C%20ok%2A%21", "It's%205$,%20ok*!" },
        { "key: value", "key%3A%20value", "key%3A%20value" },
        { "a&b=c?d/e#f%", "a%26b%3Dc%3Fd%2Fe%23f%25", "a%26b%3Dc%3Fd%2Fe%23f%25" },
        { "Caf\xc3\xa9", "Caf%C3%A9", "Caf%C3%A9" },
        { std::string("nul\0x", 5), "nul%00x", "nul%00x" },
        { "", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encodeParameter(c.text), c.parameter);
        EXPECT_EQ(encodePath(c.text), c.path);
    }
}

// A language is kept only when the part before '_' is lower-case letters. A region is kept only
// when the part after it, up to '.' or '@', is upper-case letters or digits, as "419" is. A bad
// region falls back to US alone and keeps the language ("en_us", "de_A&T"). A language that is not
// lower-case letters ("C", "POSIX", "x&y_ZZ") gives en and US together, as an empty name does.
TEST(UsageLabels, LanguageAndRegionComeFromTheLocaleName)
{
    struct Case
    {
        const char* locale;
        const char* language;
        const char* region;
    };
    const Case cases[] = {
        { "de_AT.UTF-8", "de", "AT" },  { "fr_CA", "fr", "CA" },      { "es_419.UTF-8", "es", "419" },
        { "ja", "ja", "US" },           { "ca_ES.UTF-8@valencia", "ca", "ES" },
        { "C.UTF-8", "en", "US" },      { "POSIX", "en", "US" },      { "", "en", "US" },
        { "en_us", "en", "US" },        { "x&y_ZZ", "en", "US" },     { "de_A&T", "de", "US" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.locale);
        std::string language, region;
        languageAndRegionOfLocale(c.locale, language, region);
        EXPECT_EQ(language, c.language);
        EXPECT_EQ(region, c.region);
    }
}

// Only string values are taken. The number 12345 leaves the property id empty and the one-element
// array leaves the update document empty, while the string collector is kept. A document that is
// not an object, or a key holding null, leaves all three fields empty.
TEST(OnlineSettings, MissingOrNonTextKeysSwitchTheServiceOff)
{
    const auto settings = OnlineSettings::fromDocument(nlohmann::json::parse(R"({
        "analyticsCollectorUrl": "https://collector.example",
        "analyticsPropertyId": 12345,
        "updateDocumentUrl": ["https://updates.example/plugin_update_doc.json"],
        "randomMachineId": "99"})"));
    EXPECT_EQ(settings.collector, "https://collector.example");
    EXPECT_EQ(settings.propertyId, "");
    EXPECT_EQ(settings.updateDocument, "");
    for (const char* text : { "{}", "[]", "null", R"({"analyticsCollectorUrl": null})" })
    {
        const auto empty = OnlineSettings::fromDocument(nlohmann::json::parse(text));
        EXPECT_TRUE(empty.collector.empty() && empty.propertyId.empty() && empty.updateDocument.empty()) << text;
    }
}

class UsageAnalyticsTest : public ::testing::Test
{
protected:
    TestLog log;
    LoopbackServer server;
    // The five facts become, in this order, the labels of the osType, userLanguage, userRegion,
    // deviceDescription and hostName hits.
    SystemFacts facts { "Windows 10", "de", "AT", "Windows (Desktop)", "Some DAW 3" };

    // The collector is the loopback server's root, and "4242" is the id each hit carries as cid;
    // the default property id must match the tid in hit().
    std::unique_ptr<OnlineServices> start(const std::string& propertyId = "UA-1234-5")
    {
        OnlineSettings settings;
        settings.collector = server.address("/");
        settings.propertyId = propertyId;
        return std::make_unique<OnlineServices>(settings, "4242", &log.logger, nullptr, facts);
    }

    std::string hit(const std::string& rest) const
    {
        return "/collect?v=1&tid=UA-1234-5&aip=1&t=event&cid=4242" + rest;
    }
};

// Constructing the services alone sends the five system hits, and each call then adds one hit. The
// server must see them in that order, each as a POST with its fields in the query. The audio label
// joins rate and buffer size with '_'. The error label keeps ' and ! while escaping ':', as
// encodePath does above.
TEST_F(UsageAnalyticsTest, HitAddressesAreExact)
{
    auto online = start();
    UsageAnalytics& analytics = online->analytics();
    analytics.sendBuildNumber(10);
    analytics.sendAudioConfiguration(44100, 512);
    analytics.presetChosen("Hard Tune");
    analytics.scaleChosen("scale_minor");
    analytics.sendWrapper("VST3");
    analytics.sendError("Unable to handle update response it's bad: really!");

    const std::vector<std::string> expected = {
        hit("&ec=system&ea=osType&el=Windows%2010"),
        hit("&ec=system&ea=userLanguage&el=de"),
        hit("&ec=system&ea=userRegion&el=AT"),
        hit("&ec=system&ea=deviceDescription&el=Windows%20(Desktop)"),
        hit("&ec=system&ea=hostName&el=Some%20DAW%203"),
        hit("&ec=appInfo&ea=buildNum&el=10"),
        hit("&ec=audio&ea=sr_bufsize&el=44100_512"),
        hit("&ec=userAction&ea=preset&el=Hard%20Tune"),
        hit("&ec=userAction&ea=scale&el=scale_minor"),
        hit("&ec=system&ea=wrapper&el=VST3"),
        hit("&ec=error&ea=error&el=Unable%20to%20handle%20update%20response%20it's%20bad%3A%20really!"),
    };
    ASSERT_TRUE(server.waitForRequests(expected.size(), 10000));
    const auto seen = server.requests();
    // After all eleven arrive, this check makes sure no further hit came in.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(seen[i].method, "POST");
        EXPECT_EQ(seen[i].target, expected[i]);
    }
}

// The system name differs between machines, so the expected label is built from it and only the
// tail of the first hit is compared.
TEST_F(UsageAnalyticsTest, OsTypeEndsInThisSystemsEncodedName)
{
    facts = SystemFacts::ofThisMachine();
    auto online = start();
    ASSERT_TRUE(server.waitForRequests(5, 10000));
    const std::string target = server.requests()[0].target;
    const std::string tail = "&ec=system&ea=osType&el=" + encodeParameter(juce::SystemStats::getOperatingSystemName().toStdString());
    ASSERT_GE(target.size(), tail.size());
    EXPECT_EQ(target.substr(target.size() - tail.size()), tail);
}

// Either field missing is enough: the analytics report disabled and events are not even queued.
// After all three cases, the short wait confirms the server saw no request.
TEST_F(UsageAnalyticsTest, NothingIsQueuedWithoutPropertyIdOrCollector)
{
    struct Case
    {
        std::string collector;
        std::string propertyId;
    };
    for (const Case& c : { Case { server.address(), "" }, Case { "", "UA-1234-5" }, Case { "", "" } })
    {
        OnlineSettings settings;
        settings.collector = c.collector;
        settings.propertyId = c.propertyId;
        OnlineServices online(settings, "4242", &log.logger, nullptr, facts);
        EXPECT_FALSE(online.analytics().enabled());
        online.analytics().presetChosen("Hard Tune");
        online.analytics().scaleChosen("scale_minor");
        online.analytics().sendAudioConfiguration(48000, 256);
        EXPECT_EQ(online.client().pendingCount(), 0);
    }
    EXPECT_FALSE(server.waitForRequests(1, 300));
}

TEST_F(UsageAnalyticsTest, CollectorMustBeHttpsOrOnThisMachine)
{
    for (const std::string collector : { "http://analytics.example.com", "ftp://127.0.0.1", "file:///tmp/x" })
    {
        SCOPED_TRACE(collector);
        OnlineSettings settings;
        settings.collector = collector;
        settings.propertyId = "UA-1234-5";
        const int before = log.count("Usage events refused");
        OnlineServices online(settings, "4242", &log.logger, nullptr, facts);
        EXPECT_FALSE(online.analytics().enabled());
        EXPECT_EQ(online.client().pendingCount(), 0);
        EXPECT_EQ(log.count("Usage events refused"), before + 1);
    }
}

// With the first request hanging, all five startup hits count as pending, so the queue can be
// filled to a known size. An event is still queued when exactly 200 wait and is dropped once 201
// do, whatever its kind.
TEST_F(UsageAnalyticsTest, EventIsDroppedWhenMoreThan200RequestsWait)
{
    // The first request hangs, so everything after it stays queued.
    LoopbackServer hanging([](const SeenRequest&) { return Reply::hanging(); });
    OnlineSettings settings;
    settings.collector = hanging.address();
    settings.propertyId = "UA-1234-5";
    OnlineServices online(settings, "4242", &log.logger, nullptr, facts);
    ASSERT_TRUE(hanging.waitForRequests(1, 10000));
    HttpClient& client = online.client();
    EXPECT_EQ(client.pendingCount(), 5);

    // Each preset event adds one. The bound of 300 only stops the loop if the count never reaches
    // 200, which the next assertion then reports.
    for (int i = 0; i < 300 && client.pendingCount() < 200; ++i)
        online.analytics().presetChosen("Hard Tune");
    ASSERT_EQ(client.pendingCount(), 200);
    online.analytics().scaleChosen("scale_minor"); // 200 waiting: still queued
    EXPECT_EQ(client.pendingCount(), 201);
    online.analytics().scaleChosen("scale_minor"); // 201 waiting: dropped
    online.analytics().presetChosen("Hard Tune");
    online.analytics().sendWrapper("VST3");
    EXPECT_EQ(client.pendingCount(), 201);
}
} // namespace
