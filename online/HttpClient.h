// The plug-in's one background HTTP thread: requests are queued by any thread
// and sent one at a time, in order, so no caller ever waits for the network.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <juce_core/juce_core.h>

// One queued request.
struct HttpRequest
{
    static constexpr int usageEvent = 1;
    static constexpr int updateDocument = 2;

    std::string url;     // the full address, query included, sent as it is
    juce::String method; // "POST" for a usage event, "GET" for the update document
    juce::String headers;
    int requestKind = 0;
};

/**
    Sends queued HTTP requests on the thread "HttpClientThread".

    Nothing is retried: a request that fails is written to the log and dropped.
    Only the answer of an update-document request is read (up to
    answerLimit - 1 bytes) and handed to the answer handler on this thread.
*/
class HttpClient : private juce::Thread
{
public:
    static constexpr int maxPendingRequests = 200;
    static constexpr int timeoutMs = 9000;
    static constexpr int answerLimit = 4096;
    static constexpr int stopWaitMs = 10000;

    /** Receives the text of an update-document answer, on the client's thread. */
    using AnswerHandler = std::function<void(const std::string& answer)>;

    /** Starts the thread. The logger (may be null) must outlive the client. */
    HttpClient(juce::FileLogger* logger, AnswerHandler answerHandler);

    /** Cancels the request in progress, stops the thread and drops every queued request. */
    ~HttpClient() override;

    /** Appends a request at the back of the queue; any thread. */
    void enqueue(HttpRequest request);

    /** Returns the number of waiting requests, the one being sent included. */
    int pendingCount();

    /** Stops the thread now (the destructor does the same); the queue is dropped. */
    void stop();

private:
    void run() override;
    // Sends the front request and removes it from the queue.
    void send(const HttpRequest& request);
    void dropFront();
    void log(const juce::String& line);

    juce::FileLogger* logger_;
    AnswerHandler answerHandler_;

    std::mutex queueLock_;
    std::deque<HttpRequest> queue_;

    // The stream being read, so that stop() can cancel a hanging request.
    std::mutex streamLock_;
    juce::WebInputStream* activeStream_ = nullptr;
};
