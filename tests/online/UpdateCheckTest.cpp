// The update check: the answer on the HTTP thread, the decision an open
// editor makes, the box's text and the download address the browser may get.
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "FakeUpdateSeams.h"
#include "LoopbackServer.h"
#include "OnlineTestSupport.h"
#include "online/OnlineServices.h"
#include "online/UpdateCheck.h"
#include "plugin/MessageBus.h"

namespace
{
// buildNum is taken as JSON so cases can pass floats, huge integers, booleans, strings or null.
nlohmann::json document(nlohmann::json buildNum, const std::string& url = "https://kestrane.audio/quavel/download")
{
    return { { "buildNum", std::move(buildNum) },
             { "version", "1.1.0" },
             { "updateNotes", "Smoother glides.\nNew scales." },
             { "updateUrl", url } };
}

class UpdateCheckTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so server stops its thread before documentReply and
    // documentLock, which its responder uses, are destroyed.
    TestLog log;
    // The answer to the document request; the server's thread reads it.
    std::mutex documentLock;
    Reply documentReply = Reply::with(200, document(11).dump());
    // The responder copies documentReply under the lock, because tests may replace it from the
    // test thread.
    LoopbackServer server { [this](const SeenRequest& r) {
        std::lock_guard<std::mutex> guard(documentLock);
        return r.method == "GET" ? documentReply : Reply::with(200, "");
    } };

    void answerDocumentWith(int status, const std::string& body)
    {
        std::lock_guard<std::mutex> guard(documentLock);
        documentReply = Reply::with(status, body);
    }
    MessageBus bus;
    FakeDialog dialog;
    FakeBrowser browser;

    // Online services sending usage events to the server and fetching the
    // update document from it; no system facts that could vary.
    std::unique_ptr<OnlineServices> start(bool withDocument = true)
    {
        OnlineSettings settings;
        settings.collector = server.address();
        settings.propertyId = "UA-1";
        if (withDocument)
            settings.updateDocument = server.address("/plugin_update_doc.json");
        // Fixed SystemFacts keep the labels of the five system events the same on every machine.
        return std::make_unique<OnlineServices>(settings, "77", &log.logger, bus.poster(), SystemFacts { "Linux", "en", "US", "", "Host" });
    }

    // Matches by substring over the recorded targets, in arrival order.
    std::vector<std::string> targetsWith(const std::string& fragment)
    {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            if (r.target.find(fragment) != std::string::npos)
                out.push_back(r.target);
        return out;
    }
};

TEST_F(UpdateCheckTest, NewerBuildShowsTheBoxAndEveryMessageSendsTheWrapperEvent)
{
    // Without a document address no GET is made, so the server sees only usage events.
    auto online = start(false);
    struct Case
    {
        const char* name;
        nlohmann::json payload;
        bool shown;
    };
    // Each variant changes one field, by removing it or giving it the wrong type.
    nlohmann::json noVersion = document(11);
    noVersion.erase("version");
    nlohmann::json numericNotes = document(11);
    numericNotes["updateNotes"] = 3;
    nlohmann::json nullUrl = document(11);
    nullUrl["updateUrl"] = nullptr;
    nlohmann::json noBuild = document(11);
    noBuild.erase("buildNum");
    // Every case must be handled without throwing; anything malformed or wrongly typed simply
    // shows no box.
    const Case cases[] = {
        { "11", document(11), true },
        { "11.0", document(11.0), true },
        { "huge unsigned", document(std::uint64_t { 18446744073709551615u }), true },
        { "1e300", document(1e300), true },
        { "10", document(10), false },
        { "10.9", document(10.9), false },
        { "true", document(true), false },
        { "-11", document(-11), false },
        { "string 11", document("11"), false },
        { "null", document(nullptr), false },
        { "missing buildNum", noBuild, false },
        { "missing version", noVersion, false },
        { "notes not a string", numericNotes, false },
        { "updateUrl null", nullUrl, false },
        { "array", nlohmann::json::array({ 11 }), false },
        { "number", 11, false },
        { "null document", nullptr, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDialog box;
        // handleMessage is called directly rather than through the bus, with "VST3" as the wrapper
        // name.
        EXPECT_NO_THROW(online->updateCheck().handleMessage(c.payload, "VST3", box, browser));
        EXPECT_EQ(box.shown.size(), c.shown ? 1u : 0u);
        if (c.shown)
        {
            EXPECT_EQ(box.shown[0], "Version: 1.1.0\r\nNotes: Smoother glides.\nNew scales.");
        }
    }
    // The download action is never invoked here, so the browser stays untouched.
    EXPECT_TRUE(browser.opened.empty());
    const size_t cases_ = sizeof(cases) / sizeof(cases[0]);
    // Five system events at start-up plus one wrapper event per handled message: 5 + 17 = 22.
    ASSERT_TRUE(server.waitForRequests(5 + cases_, 10000));
    const auto wrappers = targetsWith("&ec=system&ea=wrapper");
    ASSERT_EQ(wrappers.size(), cases_);
    // The wrapper event's label carries the wrapper name passed to handleMessage.
    EXPECT_NE(wrappers[0].find("&el=VST3"), std::string::npos);
}

TEST_F(UpdateCheckTest, DownloadOpensOnlyAnHttpsAddress)
{
    auto online = start(false);
    struct Case
    {
        std::string url;
        bool opened;
    };
    // Only the exact lowercase https address is opened; plain http, other schemes, a bare path, an
    // uppercase scheme followed by shell text, and an https address with a user-info part before
    // the host are all refused.
    const Case cases[] = {
        { "https://kestrane.audio/quavel/download?build=11", true },
        { "http://kestrane.audio/quavel/download", false },
        { "file:///usr/bin/xcalc", false },
        { "javascript:alert(document.cookie)", false },
        { "/usr/bin/xcalc", false },
        { "HTTPS://kestrane.audio/\"$(touch /tmp/quavel-owned)\"", false },
        { "https://kestrane.audio@evil.example/", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        FakeDialog box;
        FakeBrowser opener;
        // The count is taken first so each case checks for exactly one new refusal line.
        const int refusedBefore = log.count("Download address refused");
        online->updateCheck().handleMessage(document(11, c.url), "Standalone", box, opener);
        // The box appears even for an address that will be refused; the refusal happens only when
        // download is pressed.
        ASSERT_EQ(box.shown.size(), 1u);
        ASSERT_TRUE(box.download);
        box.download();
        if (c.opened)
        {
            EXPECT_EQ(opener.opened, std::vector<std::string> { c.url });
        }
        else
        {
            EXPECT_TRUE(opener.opened.empty());
            EXPECT_EQ(log.count("Download address refused"), refusedBefore + 1);
        }
    }
}

TEST_F(UpdateCheckTest, BoxShowsPlainTextCutToASaneLength)
{
    // The version mixes a newline, an escape sequence, this character and 100 'v's; the notes mix
    // CRLF, a tab, a BEL and 5000 'n's.
    const std::string rtlOverride = "\xe2\x80\xae";
    const juce::String text = UpdateCheck::dialogText("1.1\n\x1b[31m" + rtlOverride + std::string(100, 'v'),
                                                      "Line one\r\nLine\ttwo\x07" + std::string(5000, 'n'));
    // The version and the notes are split at the first CRLF.
    const juce::String version = text.upToFirstOccurrenceOf("\r\n", false, false);
    const juce::String notes = text.fromFirstOccurrenceOf("\r\n", false, false);
    // The newline became a space, and ESC and the override character were dropped, leaving "[31m"
    // as plain text: "1.1\n\x1b[31m..." reads "1.1 [31mvvv".
    EXPECT_TRUE(version.startsWith("Version: 1.1 [31mvvv"));
    // The version is cut to maxVersionChars after its label.
    EXPECT_EQ(version.length(), juce::String("Version: ").length() + static_cast<int>(UpdateCheck::maxVersionChars));
    // In the notes, CRLF is kept as a single \n, the tab becomes a space and the BEL is removed.
    EXPECT_TRUE(notes.startsWith("Notes: Line one\nLine two" + juce::String(std::string(10, 'n'))));
    EXPECT_EQ(notes.length(), juce::String("Notes: ").length() + static_cast<int>(UpdateCheck::maxNotesChars));
    EXPECT_FALSE(text.containsChar(0x1b));
    EXPECT_FALSE(text.containsChar(0x202e));
    EXPECT_FALSE(text.containsChar(0x07));
    // The first and last CRLF sit at the same place, so the notes' own CRLF did not survive as
    // CRLF.
    EXPECT_EQ(text.indexOf("\r\n"), version.length());
    EXPECT_EQ(text.lastIndexOf("\r\n"), version.length()); // the one separator
}

TEST_F(UpdateCheckTest, ParsedDocumentReachesTheBusAsUpdateCheck)
{
    std::vector<BusMessage> received;
    bus.addListener([&](const BusMessage& m) { received.push_back(m); });
    // With a document address, the GET starts as soon as the services are built.
    auto online = start();
    ASSERT_TRUE(server.waitForRequests(1, 10000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    ASSERT_TRUE(waitUntil(
        [&] {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            return !received.empty();
        },
        10000));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].name, "updateCheck");
    // The payload posted to the bus is the parsed document, unchanged.
    EXPECT_EQ(received[0].payload, document(11));
    EXPECT_EQ(server.requests()[0].target, "/plugin_update_doc.json");

    // The bus payload is fed back as an open editor would handle it.
    online->updateCheck().handleMessage(received[0].payload, "VST3", dialog, browser);
    ASSERT_EQ(dialog.shown.size(), 1u);
    // Pressing download hands the document's https address to the browser.
    dialog.download();
    EXPECT_EQ(browser.opened, std::vector<std::string> { "https://kestrane.audio/quavel/download" });
}

TEST_F(UpdateCheckTest, AnswerThatDoesNotParseIsLoggedAndReported)
{
    struct Case
    {
        int status;
        std::string body;
    };
    // Two 404 bodies, plus three 200 bodies that fail to parse: empty, a trailing comma and
    // trailing text.
    const Case cases[] = {
        { 404, "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>" },
        { 404, "Not Found" },
        { 200, "" },
        { 200, "{\"buildNum\": 11,}" },
        { 200, "{\"buildNum\": 11} trailing" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body);
        // Each case uses a fresh log, so counts cover only that case.
        TestLog caseLog;
        answerDocumentWith(c.status, c.body);
        // before marks where this case's requests begin in the shared server record.
        const size_t before = server.requests().size();
        std::vector<BusMessage> received;
        MessageBus caseBus;
        caseBus.addListener([&](const BusMessage& m) { received.push_back(m); });
        {
            OnlineSettings settings;
            settings.collector = server.address();
            settings.propertyId = "UA-1";
            settings.updateDocument = server.address("/plugin_update_doc.json");
            // The inner scope destroys the services before the checks, so nothing more can be
            // posted or sent.
            OnlineServices online(settings, "77", &caseLog.logger, caseBus.poster(), SystemFacts { "Linux", "en", "US", "", "Host" });
            // The document, the five system events, then the error event.
            ASSERT_TRUE(server.waitForRequests(before + 7, 10000));
            ASSERT_TRUE(waitUntil([&] { return online.client().pendingCount() == 0; }, 10000));
        }
        // Any message posted to the bus would be delivered now; none may arrive.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
        EXPECT_TRUE(received.empty());

        EXPECT_EQ(caseLog.count("Exception parsing response "), 1);
        const auto seen = server.requests();
        // The error event is the last request this case sends.
        const std::string errorTarget = seen.back().target;
        EXPECT_NE(errorTarget.find("&ec=error&ea=error&el=Unable%20to%20handle%20update%20response%20"), std::string::npos);
        // Exactly one error event must appear among this case's requests.
        EXPECT_EQ(std::count_if(seen.begin() + static_cast<long>(before), seen.end(),
                                [](const SeenRequest& r) { return r.target.find("&ec=error") != std::string::npos; }),
                  1);
        const juce::String text = caseLog.text();
        // A non-200 answer also logs "Query failed", after the parse exception; a 200 does not.
        if (c.status != 200)
        {
            EXPECT_EQ(caseLog.count("Query failed\n"), 1);
            EXPECT_LT(text.indexOf("Exception parsing response "), text.indexOf("Query failed"));
        }
        else
        {
            EXPECT_EQ(caseLog.count("Query failed"), 0);
        }
    }
}

TEST_F(UpdateCheckTest, DocumentAddressMustBeHttpsOrOnThisMachine)
{
    // Refused addresses: plain http to a remote host, file, and ftp even to 127.0.0.1.
    for (const std::string address : { "http://updates.kestrane.audio/plugin_update_doc.json",
                                       "file:///tmp/plugin_update_doc.json", "ftp://127.0.0.1/doc.json" })
    {
        SCOPED_TRACE(address);
        TestLog caseLog;
        OnlineSettings settings;
        settings.updateDocument = address;
        // With no collector configured, a refused document address leaves nothing to send.
        OnlineServices online(settings, "77", &caseLog.logger, bus.poster());
        EXPECT_EQ(online.client().pendingCount(), 0);
        EXPECT_EQ(caseLog.count("Update check refused"), 1);
    }
    // No address at all: no check and nothing to say about it.
    TestLog quiet;
    // Default settings carry no address of any kind.
    OnlineServices online(OnlineSettings {}, "77", &quiet.logger, bus.poster());
    EXPECT_EQ(online.client().pendingCount(), 0);
    EXPECT_EQ(quiet.count("Update check"), 0);
    // The loopback server saw nothing during the whole test.
    EXPECT_TRUE(server.requests().empty());
}
} // namespace
