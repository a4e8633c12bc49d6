#include "LoopbackServer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

namespace
{
// Requests from the tests stay on this machine whatever the environment
// says: a proxy setting would route even loopback addresses elsewhere.
const bool proxiesOff = [] {
    // Both spellings are cleared because either may be the one a client consults.
    for (const char* name : { "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY" })
        unsetenv(name);
    // A no_proxy of "*" exempts every host, so a proxy configured elsewhere is bypassed as well.
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);
    // The value only exists so the lambda can initialise a const, which the constructor and
    // closedLoopbackPort reference to keep it in use.
    return true;
}();

std::string lower(std::string text)
{
    // The cast to unsigned char keeps std::tolower away from negative char values, which it does
    // not accept.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trim(const std::string& text)
{
    // Only spaces and tabs are trimmed, and an empty or all-blank input gives an empty string.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // The length is last - first + 1: for " ab " first is 1 and last is 2, so substr(1, 2) gives
    // "ab".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

const char* reason(int status)
{
    // Statuses the tests do not name get the generic phrase, so 418 is written as "HTTP/1.1 418
    // Status".
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// Reads until the predicate is met, the peer closes, limit bytes arrived or
// timeoutMs passed.
void readInto(juce::StreamingSocket& socket, std::string& data, const std::function<bool()>& done, size_t limit,
              int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    char buffer[4096];
    while (!done() && data.size() < limit && juce::Time::getMillisecondCounter() < deadline)
    {
        // The 50 ms poll brings the loop back regularly to re-check done, the limit and the
        // deadline; a negative result is an error and ends the read with whatever has arrived.
        const int ready = socket.waitUntilReady(true, 50);
        if (ready < 0)
            return;
        if (ready == 0)
            continue;
        // A non-blocking read returns what is available; 0 or less means the peer closed or the
        // read failed.
        const int got = socket.read(buffer, sizeof(buffer), false);
        if (got <= 0)
            return;
        // Appends keep bytes from earlier calls, so one read may run past the blank line into the
        // body, and the total can pass limit by up to one buffer (4096 bytes).
        data.append(buffer, static_cast<size_t>(got));
    }
}
} // namespace

std::string SeenRequest::header(const std::string& name) const
{
    // Linear, case-insensitive search where the first match wins, so duplicate headers yield the
    // earliest value.
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name))
            return value;
    return {};
}

bool SeenRequest::hasHeader(const std::string& name) const
{
    // Tells a header that is present but empty apart from one that is absent, which header()
    // cannot do.
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return lower(h.first) == lower(name); });
}

LoopbackServer::LoopbackServer(Responder responder, int maxRequests, int lifetimeMs)
    : juce::Thread("LoopbackServer"), responder_(std::move(responder)), maxRequests_(maxRequests), lifetimeMs_(lifetimeMs)
{
    (void) proxiesOff;
    // Port 0 lets the system pick a free port, and getBoundPort reports it; if binding fails port_
    // stays 0, and the thread starts anyway.
    if (listener_.createListener(0, "127.0.0.1"))
        port_ = listener_.getBoundPort();
    jassert(port_ > 0);
    // The thread starts last, so run only sees a bound listener and fully initialised members.
    startThread();
}

LoopbackServer::~LoopbackServer()
{
    // Stopping first keeps run and serve from touching the listener or vectors while members are
    // destroyed.
    stop();
}

void LoopbackServer::stop()
{
    // stopThread waits up to 5 s; run notices the flag within its 50 ms poll, but a serve already
    // under way may spend up to 3 s in each of its two reads.
    signalThreadShouldExit();
    stopThread(5000);
    listener_.close();
    std::lock_guard<std::mutex> guard(lock_);
    // Releasing the held sockets ends the hanging connections, so clients still waiting for a
    // reply see them close.
    hanging_.clear();
}

std::string LoopbackServer::address(const std::string& path) const
{
    // If binding failed, port_ is 0 and the address ends up at port 0.
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<SeenRequest> LoopbackServer::requests() const
{
    std::lock_guard<std::mutex> guard(lock_);
    // A copy is returned, so the caller can inspect it while the server thread keeps appending.
    return requests_;
}

bool LoopbackServer::waitForRequests(size_t count, int timeoutMs) const
{
    // The lock is released between the 10 ms sleeps so serve can record requests meanwhile.
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (requests_.size() >= count)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last check after the deadline counts a request that landed during the final sleep; with
    // timeoutMs 0 this check is all that runs.
    std::lock_guard<std::mutex> guard(lock_);
    return requests_.size() >= count;
}

void LoopbackServer::run()
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(lifetimeMs_);
    int served = 0;
    // served also counts connections whose head never completed, because serve returns early
    // without a record but the loop increments anyway.
    while (!threadShouldExit() && served < maxRequests_ && juce::Time::getMillisecondCounter() < deadline)
    {
        // Only 1 means a connection is pending; a timeout (0) or an error (-1) just loops so the
        // exit conditions are re-checked.
        if (listener_.waitUntilReady(true, 50) != 1)
            continue;
        std::unique_ptr<juce::StreamingSocket> connection(listener_.waitForNextConnection());
        if (connection == nullptr)
            continue;
        // Connections are handled one at a time, so a slow client delays every later accept.
        serve(std::move(connection));
        ++served;
    }
}

void LoopbackServer::serve(std::unique_ptr<juce::StreamingSocket> connection)
{
    std::string data;
    // The first read stops at the blank line ending the head, at 64 KiB, or after 3 s.
    readInto(*connection, data, [&] { return data.find("\r\n\r\n") != std::string::npos; }, 64 * 1024, 3000);
    const size_t headEnd = data.find("\r\n\r\n");
    // A request without a complete head gets no reply and is not recorded.
    if (headEnd == std::string::npos)
        return;

    SeenRequest request;
    const std::string head = data.substr(0, headEnd);
    size_t lineStart = 0;
    bool first = true;
    // Using <= lets the last line, which has no CRLF after substr, be parsed: for "GET /
    // HTTP/1.1\r\nHost: x" (23 chars) the second line ends at 23, and lineStart becomes 25, which
    // ends the loop.
    while (lineStart <= head.size())
    {
        const size_t lineEnd = std::min(head.find("\r\n", lineStart), head.size());
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        if (first)
        {
            // The request line is split at its first two spaces: "POST /collect?v=1 HTTP/1.1"
            // gives method "POST" and target "/collect?v=1".
            const size_t space1 = line.find(' ');
            const size_t space2 = line.find(' ', space1 + 1);
            request.method = line.substr(0, space1);
            request.target = line.substr(space1 + 1, space2 - space1 - 1);
            first = false;
        }
        else if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !request.headers.empty())
            request.headers.back().second += " " + trim(line); // a folded line continues the header
        else if (const size_t colon = line.find(':'); colon != std::string::npos)
            request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
        // Adding 2 skips the CRLF; lines that neither continue a header nor contain a colon are
        // skipped.
        lineStart = lineEnd + 2;
    }

    // The body starts with whatever the first read fetched past the head.
    request.body = data.substr(headEnd + 4);
    const std::string length = request.header("Content-Length");
    // A missing Content-Length means 0; strtoul also gives 0 for non-numeric text.
    const size_t expected = length.empty() ? 0 : static_cast<size_t>(std::strtoul(length.c_str(), nullptr, 10));
    // Reads more only until expected bytes are present; if the first read already has them, done()
    // holds at once.
    readInto(*connection, request.body, [&] { return request.body.size() >= expected; }, 64 * 1024, 3000);

    // Without a responder the default Reply is used: status 200 and an empty body.
    const Reply reply = responder_ ? responder_(request) : Reply {};
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The request is recorded only after the responder returns but before the reply is
        // written, so waitForRequests can report it before the client has its answer.
        requests_.push_back(request);
        if (reply.hang)
        {
            // The connection is kept open in hanging_ until stop clears it, and run still counts
            // it as served.
            hanging_.push_back(std::move(connection));
            return;
        }
    }
    // Every reply claims application/json whatever the body is, and Content-Length is the body's
    // byte count.
    const std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status)
                               + "\r\nContent-Type: application/json\r\nContent-Length: "
                               + std::to_string(reply.body.size())
                               + (reply.location.empty() ? "" : "\r\nLocation: " + reply.location)
                               + "\r\nConnection: close\r\n\r\n" + reply.body;
    // The whole answer is written in one call, and the socket is then closed because each
    // connection carries one request.
    connection->write(answer.data(), static_cast<int>(answer.size()));
    connection->close();
}

int closedLoopbackPort()
{
    (void) proxiesOff;
    // Binds a system-chosen port and then closes it, so nothing is left listening there; returns 0
    // if binding fails.
    juce::StreamingSocket probe;
    if (!probe.createListener(0, "127.0.0.1"))
        return 0;
    const int port = probe.getBoundPort();
    probe.close();
    return port;
}
