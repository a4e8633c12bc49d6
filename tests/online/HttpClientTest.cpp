// The background HTTP client against a server the test starts on 127.0.0.1:
// failures and their log lines, the answer limit, the headers on the wire,
// and shutting down while a request hangs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LoopbackServer.h"
#include "OnlineTestSupport.h"
#include "online/HttpClient.h"
#include "online/UsageAnalytics.h"

namespace
{
// Update-document requests are GETs with one User-Agent header; the client hands their answers to
// the answer handler (see the limit and error-status tests below).
HttpRequest updateRequest(const std::string& url)
{
    return HttpRequest { url, "GET", "User-Agent: Quavel-Plugin", HttpRequest::updateDocument };
}

// Usage events are POSTs with the analytics headers and no body, so they should arrive with
// Content-Length 0.
HttpRequest eventRequest(const std::string& url)
{
    return HttpRequest { url, "POST", UsageAnalytics::eventHeaders, HttpRequest::usageEvent };
}

// Collects answers from the client's background thread, so every access to received goes through
// the mutex, and copy returns a snapshot taken under it.
struct Answers
{
    std::mutex lock;
    std::vector<std::string> received;
    // The handler keeps a pointer to this Answers, so an Answers must be declared before the
    // client that uses it, so the client and its thread are destroyed first.
    HttpClient::AnswerHandler handler()
    {
        return [this](const std::string& answer) {
            std::lock_guard<std::mutex> guard(lock);
            received.push_back(answer);
        };
    }
    std::vector<std::string> copy()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }
};

// Nothing listens on the port, so each request fails to connect: each address is logged exactly
// once, none of them reach the Query failed path, and the handler is never called.
TEST(HttpClient, NoServerListeningLogsEachRequestOnceAndTheQueueDrains)
{
    TestLog log;
    const std::string base = "http://127.0.0.1:" + std::to_string(closedLoopbackPort());
    Answers answers;
    HttpClient client(&log.logger, answers.handler());
    const std::vector<std::string> urls = { base + "/plugin_update_doc.json", base + "/collect?v=1&el=a",
                                            base + "/collect?v=1&el=b" };
    client.enqueue(updateRequest(urls[0]));
    client.enqueue(eventRequest(urls[1]));
    client.enqueue(eventRequest(urls[2]));

    // The queue reaching zero shows that a request that cannot connect is dropped, not retried.
    ASSERT_TRUE(waitUntil([&] { return client.pendingCount() == 0; }, 10000));
    EXPECT_EQ(log.count("Unable to send request "), 3);
    const auto lines = log.lines();
    for (const auto& url : urls)
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Unable to send request " + url), 1) << url;
    EXPECT_EQ(log.count("Query failed"), 0);
    EXPECT_TRUE(answers.copy().empty());
}

TEST(HttpClient, UpdateAnswerIsReadUpToItsLimit)
{
    struct Case
    {
        size_t bytes;
        bool handled;
    };
    // The limit sits between 4095 and 4096 bytes: 4095 is handed on and 4096 is refused with one
    // log line. Zero bytes still counts as an answer and arrives as an empty string.
    for (const Case c : { Case { 0, true }, Case { 4095, true }, Case { 4096, false }, Case { 10000, false } })
    {
        SCOPED_TRACE(c.bytes);
        TestLog log;
        const std::string body(c.bytes, 'x');
        LoopbackServer server([&](const SeenRequest&) { return Reply::with(200, body); });
        Answers answers;
        {
            HttpClient client(&log.logger, answers.handler());
            client.enqueue(updateRequest(server.address("/plugin_update_doc.json")));
            ASSERT_TRUE(waitUntil([&] { return client.pendingCount() == 0; }, 10000));
        }
        const auto received = answers.copy();
        if (c.handled)
        {
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0], body);
            EXPECT_EQ(log.count("Exceeded buffer size"), 0);
        }
        else
        {
            EXPECT_TRUE(received.empty());
            EXPECT_EQ(log.count("Exceeded buffer size"), 1);
        }
        EXPECT_EQ(log.count("Query failed"), 0);
    }
}

TEST(HttpClient, ErrorStatusHandsTheBodyOnThenLogsQueryFailed)
{
    TestLog log;
    // The GET gets 404 with a body and the POST gets 500, so each kind of request meets an error
    // status.
    LoopbackServer server([](const SeenRequest& r) {
        return r.method == "GET" ? Reply::with(404, "<html><body>Not here</body></html>") : Reply::with(500, "oops");
    });
    Answers answers;
    {
        HttpClient client(&log.logger, answers.handler());
        client.enqueue(updateRequest(server.address("/plugin_update_doc.json")));
        client.enqueue(eventRequest(server.address("/collect?v=1")));
        ASSERT_TRUE(waitUntil([&] { return client.pendingCount() == 0; }, 10000));
    }
    // The update answer is handed on whatever its status; a usage event's is never read.
    EXPECT_EQ(answers.copy(), std::vector<std::string> { "<html><body>Not here</body></html>" });
    // "Query failed\n" is one line with the line break of its own.
    EXPECT_EQ(log.count("Query failed\n"), 2);
}

// Both events are sent and logged as failed, so the count is 2.
TEST(HttpClient, SendsRequestsInOrderWithTheirMethodAndHeaders)
{
    TestLog log;
    LoopbackServer server([](const SeenRequest&) { return Reply::with(200, "{}"); });
    HttpClient client(&log.logger, [](const std::string&) {});
    client.enqueue(updateRequest(server.address("/plugin_update_doc.json")));
    client.enqueue(eventRequest(server.address("/collect?v=1&el=Hard%20Tune")));
    client.enqueue(eventRequest(server.address("/collect?v=1&el=It's!%3A")));
    // The test waits on what the server received, not on the queue, because the checks below read
    // the recorded requests.
    ASSERT_TRUE(server.waitForRequests(3, 10000));

    const auto seen = server.requests();
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/plugin_update_doc.json");
    EXPECT_EQ(seen[0].header("User-Agent"), "Quavel-Plugin");
    // A GET carries no body, so it must not carry Content-Length.
    EXPECT_FALSE(seen[0].hasHeader("Content-Length"));
    for (size_t i = 1; i < 3; ++i)
    {
        EXPECT_EQ(seen[i].method, "POST");
        // Each header arrives as a header of its own, not folded into the one before.
        EXPECT_EQ(seen[i].header("User-Agent"), "Quavel-Plugin");
        EXPECT_EQ(seen[i].header("Content-Length"), "0");
        EXPECT_TRUE(seen[i].body.empty());
    }
    // Addresses go out exactly as built: nothing re-encoded or decoded.
    EXPECT_EQ(seen[1].target, "/collect?v=1&el=Hard%20Tune");
    EXPECT_EQ(seen[2].target, "/collect?v=1&el=It's!%3A");
    EXPECT_EQ(log.count("Query failed"), 0);
}

TEST(HttpClient, RedirectIsNotFollowed)
{
    TestLog log;
    // The count is atomic because the reply function runs on the server's thread while the test
    // thread reads it.
    std::atomic<int> redirects { 0 };
    LoopbackServer server([&](const SeenRequest& r) {
        if (r.target == "/moved")
            return Reply::with(200, "{}");
        ++redirects;
        Reply moved = Reply::with(301, "");
        moved.location = server.address("/moved");
        return moved;
    });
    Answers answers;
    {
        HttpClient client(&log.logger, answers.handler());
        client.enqueue(updateRequest(server.address("/plugin_update_doc.json")));
        ASSERT_TRUE(waitUntil([&] { return client.pendingCount() == 0; }, 10000));
    }
    // A single request and a single redirect show the client did not follow Location, and it
    // logged the 301 as a failed query.
    EXPECT_EQ(redirects.load(), 1);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(log.count("Query failed\n"), 1);
}

TEST(HttpClient, DestructionWhileARequestHangsIsQuick)
{
    TestLog log;
    LoopbackServer server([](const SeenRequest&) { return Reply::hanging(); });
    // The client is held by unique_ptr so that reset() destroys it at a measured moment.
    auto client = std::make_unique<HttpClient>(&log.logger, [](const std::string&) {});
    client->enqueue(updateRequest(server.address("/plugin_update_doc.json")));
    client->enqueue(eventRequest(server.address("/collect?v=1")));
    ASSERT_TRUE(server.waitForRequests(1, 10000));
    // The event queued behind the hanging request has not been sent yet, so both requests still
    // count as pending.
    EXPECT_EQ(client->pendingCount(), 2); // the hanging request stays at the front

    const auto start = std::chrono::steady_clock::now();
    client.reset();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::cout << "[ measured ] client destroyed " << ms.count() << " ms after a hanging request\n";
    EXPECT_LT(ms.count(), 10000);
    // Only the hanging GET reached the server: shutting down abandons the queued event without
    // sending it and without logging a send failure.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(log.count("Unable to send request"), 0);
}
} // namespace
