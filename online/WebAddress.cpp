/*
 * Parses and vets web addresses without a full URL parser: parseWebAddress checks the characters,
 * scheme and authority and returns the lower-cased scheme and host with a wellFormed flag, and the
 * two allow functions build their rules on that result, with isLoopbackHost deciding where plain
 * http is accepted. printableForLog stands apart and prepares outside text for a single log line.
 */
#include "online/WebAddress.h"

#include <algorithm>
#include <cctype>

#include <juce_core/juce_core.h>

namespace
{
constexpr size_t kMaxAddressLength = 2048;

bool isAddressChar(unsigned char c)
{
    // Rejects control bytes, space, DEL and every non-ASCII byte, plus the listed quote, angle
    // bracket, brace, backslash, caret, backtick and pipe characters.
    if (c <= 0x20 || c >= 0x7f)
        return false;
    static const std::string refused = "\"'<>\\^`{|}";
    return refused.find(static_cast<char>(c)) == std::string::npos;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isHostName(const std::string& host)
{
    // 253 is the longest host name DNS allows; a leading dot or hyphen is refused, but dots and
    // hyphens elsewhere are not checked further.
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-')
        return false;
    return std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; });
}

bool isBracketedIPv6(const std::string& host)
{
    if (host.size() < 4 || host.front() != '[' || host.back() != ']')
        return false;
    return std::all_of(host.begin() + 1, host.end() - 1,
                       [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
}

bool isPort(const std::string& port)
{
    // The length limit comes before stoi so it cannot overflow; "0" and "65536" are refused.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit))
        return false;
    const int value = std::stoi(port);
    return value >= 1 && value <= 65535;
}
} // namespace

WebAddress parseWebAddress(const std::string& text)
{
    WebAddress address;
    if (text.empty() || text.size() > kMaxAddressLength)
        return address;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return isAddressChar(static_cast<unsigned char>(c)); }))
        return address;

    const size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return address;
    const std::string scheme = text.substr(0, schemeEnd);
    if (!std::all_of(scheme.begin(), scheme.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }))
        return address;

    const size_t authorityStart = schemeEnd + 3;
    // The authority runs from after "://" to the first '/', '?' or '#', or to the end; any '@' in
    // it rejects the address.
    const size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    const std::string authority = text.substr(authorityStart, authorityEnd == std::string::npos
                                                                  ? std::string::npos
                                                                  : authorityEnd - authorityStart);
    if (authority.empty() || authority.find('@') != std::string::npos)
        return address;

    std::string host = authority;
    std::string port;
    // Example: authority "[::1]:8080" gives host "[::1]" and port "8080"; anything after ']' other
    // than ":port" is refused.
    if (authority.front() == '[')
    {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return address;
        host = authority.substr(0, close + 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty())
        {
            if (rest.front() != ':')
                return address;
            port = rest.substr(1);
            if (!isPort(port))
                return address;
        }
        if (!isBracketedIPv6(host))
            return address;
    }
    else
    {
        // The first colon splits host from port, so an unbracketed IPv6 address fails the port
        // check.
        const size_t colon = authority.find(':');
        if (colon != std::string::npos)
        {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (!isPort(port))
                return address;
        }
        if (!isHostName(host))
            return address;
    }

    // The port is only validated, not kept; callers compare the lower-cased scheme and host.
    address.scheme = lower(scheme);
    address.host = lower(host);
    address.wellFormed = true;
    return address;
}

bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    // Exactly four decimal parts of 1 to 3 digits each, the first 127.
    int parts = 0;
    size_t at = 0;
    while (at <= host.size())
    {
        const size_t dot = std::min(host.find('.', at), host.size());
        const std::string part = host.substr(at, dot - at);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit)
            || std::stoi(part) > 255 || (part.size() > 1 && part[0] == '0'))
            return false;
        if (parts == 0 && part != "127")
            return false;
        ++parts;
        at = dot + 1;
    }
    return parts == 4;
}

bool isAllowedServiceAddress(const std::string& text)
{
    const WebAddress address = parseWebAddress(text);
    if (!address.wellFormed)
        return false;
    // So http to a remote host is refused, while https to any well-formed host passes.
    return address.scheme == "https" || (address.scheme == "http" && isLoopbackHost(address.host));
}

bool isAllowedDownloadAddress(const std::string& text)
{
    const WebAddress address = parseWebAddress(text);
    return address.wellFormed && address.scheme == "https";
}

std::string printableForLog(const std::string& text, size_t maxChars)
{
    // Example: "aé" (bytes 61 C3 A9) cut to 2 bytes would end before the continuation byte A9, so
    // length backs up to 1 and gives "a".
    size_t length = std::min(text.size(), maxChars);
    // Never cut inside a UTF-8 sequence.
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xc0) == 0x80)
            --length;
    std::string out = text.substr(0, length);
    // Validity is judged on the whole cut text: if it is not valid UTF-8, every byte from 0x80 up
    // becomes '?', otherwise multibyte characters stay.
    const bool validUtf8 = juce::CharPointer_UTF8::isValidString(out.c_str(), static_cast<int>(out.size()));
    for (char& c : out)
    {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && !validUtf8))
            c = '?';
    }
    return out;
}
