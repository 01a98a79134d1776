#include "shared/SiteKey.h"

#include "shared/URI.h"

#include <cstring>

namespace riscos {

std::string site_key(const char* address)
{
    if (!address)
        return std::string();

    URI uri(address, URI::HINT_NONE);
    std::string host = uri.getHost();

    // The host text runs up to the first '/' and so may hold user
    // information: everything up to and including the last '@' before a
    // query or fragment. A host that starts with '/' is the first path
    // component of a local file address, which has no user information.
    if (!host.empty() && host[0] != '/') {
        const std::string::size_type end = host.find_first_of("?#");
        const std::string::size_type limit = (end == std::string::npos) ? host.size() : end;
        if (limit > 0) {
            const std::string::size_type at = host.rfind('@', limit - 1);
            if (at != std::string::npos)
                host.erase(0, at + 1);
        }
    }
    return uri.getScheme() + host;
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
