// The once-per-instance update check: the request, the handling of the
// answer on the HTTP thread, and the decision each open editor makes when
// the "updateCheck" message reaches it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

class HttpClient;
class UsageAnalytics;

// Posts a named message to whoever listens; the application services wire it
// to the processor's message bus. Called on the HTTP thread.
using MessagePost = std::function<void(std::string name, nlohmann::json payload)>;

// Shows the "Update Available" box: an asynchronous message box with the
// information icon, the text, and the buttons "Download Update" and
// "Cancel". Editors implement it (tests replace it).
class UpdateDialog
{
public:
    virtual ~UpdateDialog() = default;
    // onDownload runs once if the box closes with "Download Update", and
    // never after the editor that showed the box is gone.
    virtual void showUpdateAvailable(const juce::String& text, std::function<void()> onDownload) = 0;
};

// Opens an address in the user's web browser (tests replace it).
class BrowserOpener
{
public:
    virtual ~BrowserOpener() = default;
    virtual bool openInBrowser(const std::string& address) = 0;
};

/**
    The update check of one plug-in instance.

    The document comes from the configured address (https, or http on the
    loopback interface); with no address configured no check is made. A
    parsed document is posted as the message "updateCheck"; an answer
    that does not parse is logged and reported as an error event.
*/
class UpdateCheck
{
public:
    static constexpr int pluginBuildNumber = 10;
    static constexpr const char* requestHeaders = "User-Agent: Quavel-Plugin";
    static constexpr size_t maxVersionChars = 64;
    static constexpr size_t maxNotesChars = 2000;

    /** The logger may be null and post empty; the logger and analytics must outlive this object. */
    UpdateCheck(std::string documentAddress, juce::FileLogger* logger, MessagePost post, UsageAnalytics& analytics);

    /** Queues the GET of the document, when an allowed address is configured and the queue has room. */
    void queueRequest(HttpClient& client);

    /** Parses an answer strictly and posts it as "updateCheck" (HTTP thread). */
    void handleAnswer(const std::string& answer);

    /**
        Runs the decision of an editor that received "updateCheck": sends the
        wrapper event and, when the document names a build newer than this
        one, shows the box. "Download Update" opens the document's https
        "updateUrl" through the browser opener; any other address is refused
        with a log line. Throws nothing.
    */
    void handleMessage(const nlohmann::json& document, const std::string& wrapperName, UpdateDialog& dialog,
                       BrowserOpener& browser);

    /** Returns the document's "buildNum" truncated toward zero (booleans count 0 and 1); none when missing or not a number. */
    static std::optional<double> buildNumberOf(const nlohmann::json& document);

    /** Returns "Version: " + version + "\r\n" + "Notes: " + notes as plain text cut to a sane length. */
    static juce::String dialogText(const std::string& version, const std::string& notes);

private:
    void log(const juce::String& line);
    void openDownload(const std::string& address, BrowserOpener& browser);

    std::string documentAddress_;
    juce::FileLogger* logger_;
    MessagePost post_;
    UsageAnalytics& analytics_;
};
