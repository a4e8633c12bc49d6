// A small HTTP server on 127.0.0.1 that a test starts itself: it records
// every request, answers from the test's responder, and stops after a
// bounded number of requests or a bounded time (or when destroyed).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

struct SeenRequest
{
    std::string method;
    std::string target; // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (any case); empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

struct Reply
{
    int status = 200;
    std::string body;
    // Accept the request and never answer (until the server stops).
    bool hang = false;
    std::string location; // a Location header when not empty

    static Reply with(int status, std::string body)
    {
        Reply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
    static Reply hanging()
    {
        Reply reply;
        reply.hang = true;
        return reply;
    }
};

class LoopbackServer : private juce::Thread
{
public:
    using Responder = std::function<Reply(const SeenRequest&)>;

    explicit LoopbackServer(Responder responder = {}, int maxRequests = 300, int lifetimeMs = 60000);
    ~LoopbackServer() override;

    // "http://127.0.0.1:<port>" followed by path.
    std::string address(const std::string& path = {}) const;

    std::vector<SeenRequest> requests() const;
    // Waits until at least count requests have arrived; false on timeout.
    bool waitForRequests(size_t count, int timeoutMs) const;

    void stop();

private:
    void run() override;
    void serve(std::unique_ptr<juce::StreamingSocket> connection);

    Responder responder_;
    const int maxRequests_;
    const int lifetimeMs_;
    juce::StreamingSocket listener_;
    int port_ = 0;
    mutable std::mutex lock_;
    std::vector<SeenRequest> requests_;
    std::vector<std::unique_ptr<juce::StreamingSocket>> hanging_;
};

// A loopback port with nothing listening on it.
int closedLoopbackPort();
