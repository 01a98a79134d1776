// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/SiteKey.h"

#include <cstring>

#include <cstring>

namespace riscos {

namespace {

// Plain ASCII ranges, so the answer doesn't depend on the locale and a byte above 0x7F never
// counts as a letter.
bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string site_key(const char* address)
{
    if (!address || !isAlpha(address[0]))
        return std::string();

    // The scheme: a letter, then letters, digits, '+', '-' or '.'.
    const char* p = address + 1;
    // The terminating zero matches none of these tests, so the scan can't run past the end of the
    // address.
    while (isAlpha(*p) || isDigit(*p) || *p == '+' || *p == '-' || *p == '.')
        ++p;
    if (std::strncmp(p, "://", 3) != 0)
        return std::string();
    std::string scheme;
    for (const char* s = address; s < p; ++s)
        scheme += lower(*s);
    if (scheme == "file")
        return std::string();
    const bool special = scheme == "http" || scheme == "https";

    // The authority runs to the first '/', '?' or '#'; browsers take '\' for
    // '/' in http and https addresses, so it ends there too.
    const char* authority = p + 3;
    const char* end = authority;
    while (*end && *end != '/' && *end != '?' && *end != '#' && !(special && *end == '\\'))
        ++end;
    // User information is everything up to the last '@' of the authority.
    const char* host = authority;
    for (const char* a = authority; a < end; ++a) {
        if (*a == '@')
            host = a + 1;
    }
    if (host == end)
        return std::string();

    std::string hostText;
    for (const char* h = host; h < end; ++h) {
        // As a signed char, a UTF-8 byte of 0x80 or above would be negative and be refused as a
        // control character.
        const unsigned char c = static_cast<unsigned char>(*h);
        if (c <= 0x20 || c == 0x7f)
            return std::string();
        hostText += lower(*h);
    }
    // A port: the digits after the last ':' that is not inside an IPv6
    // literal's brackets.
    const std::string::size_type bracket = hostText.rfind(']');
    const std::string::size_type colon = hostText.rfind(':');
    // In "[::1]" the last ':' lies before the ']', so no port is cut off; in "[::1]:8443" it lies
    // after it.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        const std::string port = hostText.substr(colon + 1);
        for (char c : port) {
            if (!isDigit(c))
                return std::string();
        }
        // Leading zeros go but the last digit stays: "00443" becomes "443", which https then drops
        // as its default, and "000" becomes "0".
        std::string::size_type zeros = 0;
        while (zeros + 1 < port.size() && port[zeros] == '0')
            ++zeros;
        const std::string number = port.substr(zeros);
        hostText.erase(colon);
        if (hostText.empty())
            return std::string();
        const bool isDefault
            = (scheme == "http" && number == "80") || (scheme == "https" && number == "443");
        if (!number.empty() && !isDefault)
            hostText += ":" + number;
    }
    return scheme + "://" + hostText;
}

bool is_site_key(const std::string& key)
{
    return !key.empty() && key.find('\0') == std::string::npos && site_key(key.c_str()) == key;
}

bool names_site(const char* address)
{
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!address || !letter(address[0]))
        return false;
    const char* p = address + 1;
    while (letter(*p) || digit(*p) || *p == '+' || *p == '-' || *p == '.')
        ++p;
    return std::strncmp(p, "://", 3) == 0;
}

} // namespace riscos
