/*
 * Runs one instance's update check in three steps: queueRequest puts a GET of the configured
 * document on the HTTP client's queue, handleAnswer parses the reply on the HTTP thread and posts
 * it as "updateCheck", and handleMessage, called by an editor that received that message, sends
 * the wrapper event and offers the update when the document's build number exceeds
 * pluginBuildNumber. Text taken from the document is reduced to plain, length-limited text before
 * it reaches the box, and the download address is checked again as https before the browser opens
 * it.
 */
#include "online/UpdateCheck.h"

#include <cmath>

#include "online/HttpClient.h"
#include "online/UsageAnalytics.h"
#include "online/WebAddress.h"

namespace
{
// True for the Unicode directional embedding, override, isolate and mark characters, which could
// reorder how the version or notes read in the box.
bool isFormattingControl(juce::juce_wchar c)
{
    return (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f;
}

// Text from the document as plain text: no control characters (line breaks
// only where allowed, tabs as spaces), no direction overrides, at most
// maxChars characters.
juce::String plainText(const std::string& utf8, size_t maxChars, bool keepLineBreaks)
{
    const juce::String text = juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));
    juce::String out;
    size_t count = 0;
    // count counts kept characters only, so dropped characters do not use up maxChars; for example
    // "1.2\r\n3" without line breaks gives "1.2 3".
    for (auto p = text.getCharPointer(); !p.isEmpty() && count < maxChars; ++p)
    {
        juce::juce_wchar c = *p;
        if (c == '\r')
            continue;
        if (c == '\n')
            c = keepLineBreaks ? '\n' : ' ';
        else if (c == '\t')
            c = ' ';
        else if (c < 0x20 || (c >= 0x7f && c < 0xa0) || isFormattingControl(c))
            continue;
        out += c;
        ++count;
    }
    return out;
}

// Returns a pointer into document, valid only while document lives; null when document is not an
// object or the key is missing or not a string.
const std::string* stringField(const nlohmann::json& document, const char* key)
{
    if (!document.is_object())
        return nullptr;
    const auto it = document.find(key);
    if (it == document.end() || !it->is_string())
        return nullptr;
    return it->get_ptr<const std::string*>();
}
} // namespace

UpdateCheck::UpdateCheck(std::string documentAddress, juce::FileLogger* logger, MessagePost post,
                         UsageAnalytics& analytics)
    : documentAddress_(std::move(documentAddress)), logger_(logger), post_(std::move(post)), analytics_(analytics)
{
}

void UpdateCheck::log(const juce::String& line)
{
    if (logger_ != nullptr)
        logger_->logMessage(line);
}

void UpdateCheck::queueRequest(HttpClient& client)
{
    if (documentAddress_.empty())
        return;
    if (!isAllowedServiceAddress(documentAddress_))
    {
        log("Update check refused: the document address must be https (http only on this machine): "
            + juce::String::fromUTF8(printableForLog(documentAddress_).c_str()));
        return;
    }
    // When the client already holds more waiting requests than the limit, this call returns
    // without queuing the check.
    if (client.pendingCount() > HttpClient::maxPendingRequests)
        return;
    HttpRequest request;
    request.url = documentAddress_;
    request.method = "GET";
    request.headers = requestHeaders;
    request.requestKind = HttpRequest::updateDocument;
    client.enqueue(std::move(request));
}

void UpdateCheck::handleAnswer(const std::string& answer)
{
    nlohmann::json document;
    try
    {
        // parse throws on any text that is not a single JSON value; the error text goes to the
        // log, cut to 1000 bytes, and uncut to the error event.
        document = nlohmann::json::parse(answer);
    }
    catch (const nlohmann::json::exception& e)
    {
        const std::string description = e.what();
        log("Exception parsing response " + juce::String::fromUTF8(printableForLog(description, 1000).c_str()));
        analytics_.sendError("Unable to handle update response " + description);
        return;
    }
    if (post_)
        post_("updateCheck", std::move(document));
}

std::optional<double> UpdateCheck::buildNumberOf(const nlohmann::json& document)
{
    if (!document.is_object())
        return std::nullopt;
    const auto it = document.find("buildNum");
    if (it == document.end())
        return std::nullopt;
    // Example with pluginBuildNumber 10: 11, or 11.7 truncated to 11, shows the box; 10.9 gives 10
    // and does not; true gives 1; a string "11" gives none.
    if (it->is_boolean())
        return it->get<bool>() ? 1.0 : 0.0;
    if (it->is_number_unsigned())
        return static_cast<double>(it->get<std::uint64_t>());
    if (it->is_number_integer())
        return static_cast<double>(it->get<std::int64_t>());
    if (it->is_number_float())
    {
        const double value = it->get<double>();
        if (!std::isfinite(value))
            return std::nullopt;
        return std::trunc(value);
    }
    return std::nullopt;
}

juce::String UpdateCheck::dialogText(const std::string& version, const std::string& notes)
{
    return "Version: " + plainText(version, maxVersionChars, false) + "\r\n" + "Notes: "
           + plainText(notes, maxNotesChars, true);
}

void UpdateCheck::handleMessage(const nlohmann::json& document, const std::string& wrapperName, UpdateDialog& dialog,
                                BrowserOpener& browser)
{
    try
    {
        const std::optional<double> buildNumber = buildNumberOf(document);
        // The wrapper event goes out for every received document, before and regardless of the
        // build comparison.
        analytics_.sendWrapper(wrapperName);
        if (!buildNumber || *buildNumber <= pluginBuildNumber)
            return;

        const std::string* version = stringField(document, "version");
        const std::string* notes = stringField(document, "updateNotes");
        const std::string* address = stringField(document, "updateUrl");
        // All three fields must be strings; one missing or non-string field skips the box.
        if (version == nullptr || notes == nullptr || address == nullptr)
        {
            log("Update document without its version, notes or address: no update shown");
            return;
        }
        // The lambda copies the address into url, because document, and so the pointer from
        // stringField, may be gone when the button is pressed; browser is captured by reference.
        dialog.showUpdateAvailable(dialogText(*version, *notes),
                                   [this, url = *address, &browser] { openDownload(url, browser); });
    }
    catch (const std::exception& e)
    {
        log(juce::String("Update check message not handled: ") + e.what());
    }
    catch (...)
    {
        log("Update check message not handled");
    }
}

void UpdateCheck::openDownload(const std::string& address, BrowserOpener& browser)
{
    // The address is checked when the button is pressed, so only an https address reaches the
    // browser whatever the document named.
    if (!isAllowedDownloadAddress(address))
    {
        log("Download address refused (not an https address): "
            + juce::String::fromUTF8(printableForLog(address).c_str()));
        return;
    }
    if (!browser.openInBrowser(address))
        log("Unable to open the browser for " + juce::String::fromUTF8(address.c_str()));
}
