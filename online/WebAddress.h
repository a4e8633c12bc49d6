// Checks on the web addresses the online services use: the update document
// and analytics collector addresses from the settings, and the download
// address an update document names.
#pragma once

#include <string>

// An address is well formed when it is printable ASCII without spaces, quotes
// or angle brackets, has a scheme, a host and an optional port, and carries no
// user name (a "user@host" authority hides the host a reader sees).
struct WebAddress
{
    std::string scheme; // lower case
    std::string host;   // lower case; an IPv6 host keeps its brackets
    bool wellFormed = false;
};

WebAddress parseWebAddress(const std::string& text);

// 127.x.y.z (plain dotted decimal), "localhost" or [::1].
bool isLoopbackHost(const std::string& host);

// https anywhere; plain http only on the loopback interface (local test
// servers). Used for the addresses the plug-in sends requests to.
bool isAllowedServiceAddress(const std::string& text);

// https only: the one kind of address the plug-in hands to the browser.
bool isAllowedDownloadAddress(const std::string& text);

// Text from outside fit for one log line: control characters (and every
// non-ASCII byte of text that is not UTF-8) become '?' and
// the text is cut to at most maxChars bytes (on a character boundary).
std::string printableForLog(const std::string& text, size_t maxChars = 200);
