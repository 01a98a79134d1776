// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/URI.h"

#include "shared/Utils.h"

#include <cstddef>

namespace riscos {

namespace {

// The top-level suffixes that make an address without a known scheme
// plausible, separated by commas and split afresh on every use.
const std::string topLevelSuffixes(".co.uk,.com,.net,.gov,.edu,.org,.eu,.au,.fr");

const char kFileScheme[] = "file://";
const std::size_t kFileSchemeLength = sizeof(kFileScheme) - 1;
const char kViewSourceScheme[] = "view-source:";
const std::size_t kViewSourceSchemeLength = sizeof(kViewSourceScheme) - 1;
const char kMailtoScheme[] = "mailto:";
const std::size_t kMailtoSchemeLength = sizeof(kMailtoScheme) - 1;

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares the first length characters of text with literal, stopping at
// text's terminator, so a shorter text never matches.
bool hasPrefix(const char* text, const char* literal, std::size_t length, bool ignoreCase)
{
    if (!text)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\0')
            return false;
        char a = text[i];
        char b = literal[i];
        if (ignoreCase) {
            a = asciiLower(a);
            b = asciiLower(b);
        }
        if (a != b)
            return false;
    }
    return true;
}

bool beginsWith(const std::string& text, const char* literal)
{
    return text.compare(0, std::char_traits<char>::length(literal), literal) == 0;
}

bool isDirectoryType(std::uint16_t filetype)
{
    return filetype == URI::FILETYPE_DIRECTORY || filetype == URI::FILETYPE_APPLICATION;
}

} // namespace

URI::URI(const char* text, Hint hint)
    : m_filetype(FILETYPE_NOT_LOCAL)
    , m_viewSource(0)
    , m_mailto(0)
{
    if (!text)
        return;

    if (isViewSourceScheme(text)) {
        m_viewSource = 1;
        text += kViewSourceSchemeLength;
    } else if (isMailtoScheme(text)) {
        // The mail prefix stays part of the address.
        m_mailto = 1;
    }

    bool localFile = (hint == HINT_FILE);
    if (isFileScheme(text)) {
        text += kFileSchemeLength;
        localFile = true;
    }

    // Anything from the first control character on is dropped; that also
    // ends the copy at the terminator.
    std::size_t length = 0;
    while (static_cast<unsigned char>(text[length]) > 0x1F)
        ++length;
    std::string copy(text, length);

    if (localFile)
        convertLocalFile(copy);
    else
        m_uri = std::move(copy);
}

bool URI::isFileScheme(const char* text)
{
    return hasPrefix(text, kFileScheme, kFileSchemeLength, false);
}

bool URI::isFileScheme(const std::string& text)
{
    return isFileScheme(text.c_str());
}

bool URI::isMailtoScheme(const char* text)
{
    return hasPrefix(text, kMailtoScheme, kMailtoSchemeLength, true);
}

bool URI::isViewSourceScheme(const char* text)
{
    return hasPrefix(text, kViewSourceScheme, kViewSourceSchemeLength, true);
}

std::string::size_type URI::skip_to_host() const
{
    std::string::size_type p = m_uri.find("://");
    return p == std::string::npos ? 0 : p + 3;
}

std::string URI::getScheme() const
{
    std::string::size_type p = m_uri.find("://");
    if (p == std::string::npos)
        return std::string();
    return m_uri.substr(0, p + 3);
}

std::string URI::getHost() const
{
    const std::string::size_type h = skip_to_host();
    const bool file = isFileScheme(m_uri);
    std::string::size_type s = h;
    // A file address starts with '/', which belongs to the host; its host
    // is then the first component of the path with that '/'.
    if (file && h < m_uri.size() && m_uri[h] == '/')
        s = h + 1;
    std::string::size_type p = m_uri.find('/', s);
    if (p != std::string::npos)
        return m_uri.substr(h, p - h);
    if (file)
        return std::string();
    return m_uri.substr(h);
}

std::string::size_type URI::skip_to_path() const
{
    std::string::size_type h = skip_to_host();
    const bool file = isFileScheme(m_uri);
    if (file && h < m_uri.size() && m_uri[h] == '/')
        ++h;
    std::string::size_type p = m_uri.find('/', h);
    if (p != std::string::npos)
        return p + 1;
    // A file address without a further '/' is all path and file name; any
    // other address then has an empty path.
    if (file)
        return h;
    return m_uri.size();
}

std::string::size_type URI::skip_to_filename() const
{
    const std::string::size_type p = skip_to_path();
    const std::string::size_type r = m_uri.rfind('/');
    if (r != std::string::npos && r >= p)
        return r + 1;
    return p;
}

std::string URI::getPath() const
{
    const std::string::size_type p = skip_to_path();
    const std::string::size_type r = m_uri.rfind('/');
    if (r == std::string::npos || r < p)
        return std::string();
    // A directory has no file name: its last component is part of the path.
    if (isDirectoryType(m_filetype))
        return m_uri.substr(p);
    return m_uri.substr(p, r - p);
}

std::string URI::getFilename() const
{
    if (isDirectoryType(m_filetype))
        return std::string();
    const std::string::size_type s = skip_to_filename();
    const std::string::size_type e = m_uri.find_first_of("?#", s);
    if (e == std::string::npos)
        return m_uri.substr(s);
    return m_uri.substr(s, e - s);
}

std::string URI::getFileExtension() const
{
    const std::string f = getFilename();
    const std::string::size_type dot = f.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    return f.substr(dot + 1);
}

std::string URI::getArgs() const
{
    if (isFileScheme(m_uri))
        return std::string();
    const std::string::size_type q = m_uri.find('?');
    if (q == std::string::npos)
        return std::string();
    return m_uri.substr(q + 1);
}

bool URI::isFileScheme() const
{
    return beginsWith(m_uri, "file://");
}

bool URI::isHttpScheme() const
{
    return beginsWith(m_uri, "http://");
}

bool URI::isHttpsScheme() const
{
    return beginsWith(m_uri, "https://");
}

bool URI::isFtpScheme() const
{
    return beginsWith(m_uri, "ftp://");
}

bool URI::isAboutBlank() const
{
    return beginsWith(m_uri, "about:blank");
}

bool URI::isAboutScheme() const
{
    return beginsWith(m_uri, "about") || beginsWith(m_uri, "internal-about");
}

bool URI::isKnownScheme() const
{
    return isFileScheme() || isHttpScheme() || isHttpsScheme() || m_viewSource || isAboutScheme();
}

std::string URI::getAboutArg() const
{
    if (!isAboutScheme())
        return std::string();
    // An about: address without ':' has no argument to cut out.
    const std::string::size_type colon = m_uri.find(':');
    if (colon == std::string::npos)
        return std::string();
    return m_uri.substr(colon);
}

std::string URI::getAboutUri() const
{
    return "about" + getAboutArg();
}

std::string URI::getViewSourceUri() const
{
    std::string result("view-source:");
    if (m_filetype == FILETYPE_NOT_LOCAL && !isKnownScheme())
        result += "http://";
    result += m_uri;
    return result;
}

bool URI::isValid() const
{
    const std::string host = getHost();
    if (host.empty())
        return false;
    if (m_uri.find(' ') != std::string::npos)
        return false;
    const std::string scheme = getScheme();
    if (scheme == "file://" || scheme == "http://" || scheme == "https://")
        return true;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type comma = topLevelSuffixes.find(',', start);
        const std::string::size_type length
            = (comma == std::string::npos) ? std::string::npos : comma - start;
        if (host.find(topLevelSuffixes.substr(start, length)) != std::string::npos)
            return true;
        if (comma == std::string::npos)
            return false;
        start = comma + 1;
    }
}

std::string URI::getFilerFriendlyHost() const
{
    std::string host = getHost();
    for (char& c : host) {
        if (c == '#' || c == '.' || c == ':' || c == '$')
            c = '_';
    }
    return host;
}

std::string URI::getFullPath(bool withScheme) const
{
    const std::string host = getHost();
    // A directory's own name is its last component, which getPath leaves
    // out when the directory lies one or two levels down; the full path
    // takes everything after the host so that it names the directory.
    const std::string path = isDirectoryType(m_filetype) ? m_uri.substr(skip_to_path()) : getPath();
    const std::string file = getFilename();
    std::string result;
    if (m_filetype != FILETYPE_NOT_LOCAL && withScheme)
        result += "file://";
    result += host;
    if (!path.empty()) {
        result += '/';
        result += path;
    }
    if (!file.empty()) {
        result += '/';
        result += file;
    }
    // The root directory's address is "file:///": its host, path and file
    // name are all empty, yet its full path is "/", not the empty text
    // that would name no object at all.
    if (host.empty() && path.empty() && file.empty() && isFileScheme(m_uri)
        && m_uri.size() > kFileSchemeLength && m_uri[kFileSchemeLength] == '/')
        result += '/';
    return result;
}

std::string URI::getFullRISCOSPath() const
{
    return Utils::ensureRISCOSFilename(getFullPath(true).c_str(), 0);
}

std::string URI::getRISCOSFilename() const
{
    std::string name = getFilename();
    for (char& c : name) {
        if (c == '.')
            c = '/';
    }
    return name;
}

void URI::convertLocalFile(const std::string& name)
{
    // Native or Unix-style in, canonical native path, then its Unix form.
    // A step that fails hands empty text on; the address is still made.
    const std::string riscos = Utils::ensureRISCOSFilename(name.c_str(), 0);
    const std::string canonical = Utils::canonicaliseFilename(riscos.c_str());
    m_uri = kFileScheme + Utils::ensureUNIXFilename(canonical.c_str(), 0);

    // The type is read while m_filetype is still "not local", so the last
    // component counts as a file name even for a directory.
    m_filetype = static_cast<std::uint16_t>(Utils::getFiletype(getFullRISCOSPath().c_str()));

    // An HTML file's last '?' marks a fragment, not a query.
    if (m_filetype == FILETYPE_HTML) {
        const std::string::size_type q = m_uri.rfind('?');
        if (q != std::string::npos)
            m_uri[q] = '#';
    }
}

} // namespace riscos
