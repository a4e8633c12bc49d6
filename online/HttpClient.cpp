#include "online/HttpClient.h"

#include <optional>
#include <vector>

namespace
{
// One "Name: value" header per line. Header text may carry spaces around its
// line breaks; sent as they are, a line starting with a space would continue
// the previous header instead of starting its own.
juce::String normalisedHeaders(const juce::String& headers)
{
    juce::StringArray lines = juce::StringArray::fromLines(headers);
    juce::StringArray out;
    for (const auto& line : lines)
        if (line.trim().isNotEmpty())
            out.add(line.trim());
    return out.joinIntoString("\r\n");
}
} // namespace

HttpClient::HttpClient(juce::FileLogger* logger, AnswerHandler answerHandler)
    : juce::Thread("HttpClientThread"), logger_(logger), answerHandler_(std::move(answerHandler))
{
    startThread();
}

HttpClient::~HttpClient()
{
    stop();
}

void HttpClient::stop()
{
    signalThreadShouldExit();
    {
        std::lock_guard<std::mutex> guard(streamLock_);
        if (activeStream_ != nullptr)
            activeStream_->cancel();
    }
    notify();
    stopThread(stopWaitMs);
    std::lock_guard<std::mutex> guard(queueLock_);
    queue_.clear();
}

void HttpClient::enqueue(HttpRequest request)
{
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        queue_.push_back(std::move(request));
    }
    notify();
}

int HttpClient::pendingCount()
{
    std::lock_guard<std::mutex> guard(queueLock_);
    return static_cast<int>(queue_.size());
}

void HttpClient::log(const juce::String& line)
{
    if (logger_ != nullptr)
        logger_->logMessage(line);
}

void HttpClient::run()
{
    while (!threadShouldExit())
    {
        std::optional<HttpRequest> front;
        {
            std::lock_guard<std::mutex> guard(queueLock_);
            if (!queue_.empty())
                front = queue_.front(); // stays queued while it is sent
        }
        if (front)
            send(*front);
        else
            wait(500);
    }
    std::lock_guard<std::mutex> guard(queueLock_);
    queue_.clear();
}

void HttpClient::dropFront()
{
    std::lock_guard<std::mutex> guard(queueLock_);
    if (!queue_.empty())
        queue_.pop_front();
}

void HttpClient::send(const HttpRequest& request)
{
    // Sent exactly as built: parsing would decode and re-encode the query.
    const juce::URL url = juce::URL::createWithoutParsing(juce::String::fromUTF8(request.url.data(),
                                                                                 static_cast<int>(request.url.size())));
    juce::WebInputStream stream(url, false);
    stream.withExtraHeaders(normalisedHeaders(request.headers))
        .withCustomRequestCommand(request.method)
        .withConnectionTimeout(timeoutMs)
        // A redirect could lead from an address that passed our checks to
        // one that would not.
        .withNumRedirectsToFollow(0);

    {
        std::lock_guard<std::mutex> guard(streamLock_);
        if (threadShouldExit())
            return;
        activeStream_ = &stream;
    }
    struct Release
    {
        HttpClient& client;
        ~Release()
        {
            std::lock_guard<std::mutex> guard(client.streamLock_);
            client.activeStream_ = nullptr;
        }
    } release { *this };

    // As the framework's own stream opening: a transfer that ended in an
    // error (a refused connection) also gives no stream.
    if (!stream.connect(nullptr) || stream.isError())
    {
        // A request cancelled because the plug-in is closing is not a failure.
        if (!threadShouldExit())
            log("Unable to send request " + juce::String::fromUTF8(request.url.c_str()));
        dropFront();
        return;
    }

    if (request.requestKind == HttpRequest::updateDocument)
    {
        std::vector<char> buffer(static_cast<size_t>(answerLimit));
        int total = 0;
        while (total < answerLimit && !threadShouldExit())
        {
            const int got = stream.read(buffer.data() + total, answerLimit - total);
            if (got <= 0)
                break;
            total += got;
        }
        if (threadShouldExit())
            return;
        // An answer that fills the buffer is a document too large to trust.
        if (total == answerLimit)
            log("Exceeded buffer size");
        else if (answerHandler_)
            answerHandler_(std::string(buffer.data(), static_cast<size_t>(total)));
    }

    dropFront();
    if (stream.getStatusCode() != 200)
        log("Query failed\n");
}
