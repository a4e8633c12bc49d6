// Which addresses the online services send to, and which one the browser
// may open.
#include <string>

#include <gtest/gtest.h>

#include "online/WebAddress.h"

namespace
{
// A service address is https to any host, IPv6 included, or http only to localhost, [::1] or
// 127.a.b.c written as four plain decimal parts of 0 to 255 (not 127.1, not 0177). A download
// address must be https. Scheme case does not matter. Both refuse user info before '@', a host
// that only begins with a loopback address, a missing host, port 0 or above 65535, and other or
// missing schemes. They also refuse any space, quote, backtick, backslash, control or non-ASCII
// byte, and very long addresses.
TEST(WebAddress, ServiceAndDownloadRules)
{
    struct Case
    {
        std::string address;
        bool service;  // https anywhere, http only on this machine
        bool download; // https only
    };
    const Case cases[] = {
        { "https://updates.kestrane.audio/quavel/plugin_update_doc.json", true, true },
        { "HTTPS://Updates.Kestrane.Audio:8443/doc.json?x=1#top", true, true },
        { "https://[2001:db8::1]/doc.json", true, true },
        { "http://127.0.0.1:8080/plugin_update_doc.json", true, false },
        { "http://127.12.0.254/doc.json", true, false },
        { "http://localhost:9000/", true, false },
        { "http://[::1]:9000/doc.json", true, false },
        { "http://updates.kestrane.audio/plugin_update_doc.json", false, false },
        { "http://127.0.0.1.evil.example/doc.json", false, false },
        { "http://127.0.0.1@evil.example/doc.json", false, false },
        { "https://user:pw@updates.kestrane.audio/", false, false },
        { "http://127.1/doc.json", false, false },
        { "http://0177.0.0.1/doc.json", false, false },
        { "http://128.0.0.1/doc.json", false, false },
        { "http://127.0.0.256/doc.json", false, false },
        { "file:///etc/passwd", false, false },
        { "javascript:alert(1)", false, false },
        { "/home/singer/Downloads/quavel.deb", false, false },
        { "updates.kestrane.audio/doc.json", false, false },
        { "https://", false, false },
        { "https://:443/", false, false },
        { "https://host:0/", false, false },
        { "https://host:70000/", false, false },
        { "https://host/a b", false, false },
        { "https://host/\"$(touch x)\"", false, false },
        { "https://host/`id`", false, false },
        { "https://host/\nLocation: x", false, false },
        { "https://ho\\st/", false, false },
        { "https://h\xc3\xb6st/", false, false },
        { "", false, false },
        { "https://host/" + std::string(3000, 'a'), false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isAllowedServiceAddress(c.address), c.service);
        EXPECT_EQ(isAllowedDownloadAddress(c.address), c.download);
    }
}

// Each control byte and each byte outside valid UTF-8 becomes one '?', while valid multi-byte
// characters pass. The default limit keeps 200 bytes. A limit of 3 on "ab" plus a two-byte
// character gives "ab" rather than a split character.
TEST(WebAddress, LogTextIsOneLineOfBoundedLength)
{
    EXPECT_EQ(printableForLog("a\r\nb\tc\x7f"), "a??b?c?");
    EXPECT_EQ(printableForLog(std::string(500, 'x')).size(), 200u);
    // Never cut inside a character: "é" is two bytes.
    EXPECT_EQ(printableForLog("ab\xc3\xa9", 3), "ab");
    EXPECT_EQ(printableForLog("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(printableForLog("bad \xff\xfe bytes"), "bad ?? bytes");
}
} // namespace
