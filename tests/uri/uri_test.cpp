// SPDX-License-Identifier: LGPL-2.1-or-later
// The address class on addresses that are no local files: what the
// constructor keeps, and what every accessor reads from the kept text.
// The expected values are worked out by hand from the address rules (the
// text up to the first "://" is the scheme, the host runs to the next '/',
// and so on), not taken from a run of the code.
#include "shared/URI.h"
#include "tests/uri/URITestPeer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace riscos {
namespace {

// Shows a byte string with its control and high bytes escaped, so a
// failing row can be told apart from its neighbours.
std::string printable(const char* text)
{
    if (!text)
        return "(null)";
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

constexpr std::uint16_t kNotLocal = 0xFFFE;

// The static prefix tests on C strings.
TEST(URIPrefix, StaticTestsCompareOnlyTheLeadingCharacters)
{
    struct Case {
        const char* text;
        bool file;
        bool mailto;
        bool viewSource;
    };
    const Case kCases[] = {
        { nullptr, false, false, false },
        { "", false, false, false },
        { "file://", true, false, false },
        { "file:///tmp/x", true, false, false },
        { "file:/", false, false, false }, // shorter than the literal
        { "file:/x", false, false, false },
        { "File://x", false, false, false }, // "file://" is exact case
        { "FILE://x", false, false, false },
        { "mailto", false, false, false },
        { "mailto:", false, true, false },
        { "MaIlTo:someone@example.com", false, true, false },
        { "mailto;x", false, false, false },
        { "view-source", false, false, false },
        { "view-source:", false, false, true },
        { "VIEW-SOURCE:http://x/", false, false, true },
        { "View-Source:mailto:a@b", false, false, true },
        { "view_source:x", false, false, false },
        { " file://x", false, false, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(printable(c.text));
        EXPECT_EQ(URI::isFileScheme(c.text), c.file);
        if (c.text) {
            EXPECT_EQ(URI::isFileScheme(std::string(c.text)), c.file);
        }
        EXPECT_EQ(URI::isMailtoScheme(c.text), c.mailto);
        EXPECT_EQ(URI::isViewSourceScheme(c.text), c.viewSource);
    }
}

TEST(URIPrefix, StringFormStopsAtAnEmbeddedNull)
{
    EXPECT_FALSE(URI::isFileScheme(std::string("file:/\0/x", 9)));
}

// What the constructor keeps of its text, and the two flags.
TEST(URIConstructor, KeepsTheTextUpToTheFirstControlCharacter)
{
    struct Case {
        const char* input;
        URI::Hint hint;
        const char* text;
        bool viewSource;
        bool mailto;
    };
    const Case kCases[] = {
        { nullptr, URI::HINT_NONE, "", false, false },
        { nullptr, URI::HINT_FILE, "", false, false },
        { "", URI::HINT_NONE, "", false, false },
        { "https://example.com/", URI::HINT_NONE, "https://example.com/", false, false },
        // Control characters end the text; whatever follows is dropped.
        { "\thttp://example.com/", URI::HINT_NONE, "", false, false },
        { "http://example.com/a\nb", URI::HINT_NONE, "http://example.com/a", false, false },
        { "http://example.com/a\r\n", URI::HINT_NONE, "http://example.com/a", false, false },
        { "ab\x1F"
          "cd",
            URI::HINT_NONE, "ab", false, false },
        { "ab\x01"
          "cd",
            URI::HINT_NONE, "ab", false, false },
        // The space, 0x7F and bytes from 0x80 up are ordinary characters.
        { " a b \x7F\x80\xFF ", URI::HINT_NONE, " a b \x7F\x80\xFF ", false, false },
        { "http://b\xC3\xBC"
          "cher.de/",
            URI::HINT_NONE,
            "http://b\xC3\xBC"
            "cher.de/",
            false, false },
        // view-source: in any case is removed and remembered.
        { "VIEW-SOURCE:https://example.com/", URI::HINT_NONE, "https://example.com/", true, false },
        { "view-source:", URI::HINT_NONE, "", true, false },
        { "view-source:\nhttp://x/", URI::HINT_NONE, "", true, false },
        { "view-sourc", URI::HINT_NONE, "view-sourc", false, false },
        { "view-source:view-source:x", URI::HINT_NONE, "view-source:x", true, false },
        // mailto: in any case is remembered and stays in the text.
        { "MAILTO:Someone@Example.COM", URI::HINT_NONE, "MAILTO:Someone@Example.COM", false, true },
        { "mailto", URI::HINT_NONE, "mailto", false, false },
        { "view-source:mailto:a@b.com", URI::HINT_NONE, "mailto:a@b.com", true, false },
        { "mailto:view-source:x", URI::HINT_NONE, "mailto:view-source:x", false, true },
        // Only "file://" in exact case makes a local file.
        { "File://host/x", URI::HINT_NONE, "File://host/x", false, false },
        { "FILE://host/x", URI::HINT_NONE, "FILE://host/x", false, false },
        { "file:/x", URI::HINT_NONE, "file:/x", false, false },
        // Every hint other than HINT_FILE stores the text unchanged.
        { "http://x/", static_cast<URI::Hint>(2), "http://x/", false, false },
        { "some/name", static_cast<URI::Hint>(-1), "some/name", false, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(printable(c.input));
        const URI uri(c.input, c.hint);
        EXPECT_EQ(uri.text(), c.text);
        EXPECT_EQ(URITestPeer::filetype(uri), kNotLocal);
        EXPECT_EQ(URITestPeer::viewSource(uri), c.viewSource);
        EXPECT_EQ(URITestPeer::mailto(uri), c.mailto);
    }
}

// Scheme tests of a whole row, as one bit each.
constexpr unsigned kFile = 1u << 0;
constexpr unsigned kHttp = 1u << 1;
constexpr unsigned kHttps = 1u << 2;
constexpr unsigned kFtp = 1u << 3;
constexpr unsigned kBlank = 1u << 4;
constexpr unsigned kAbout = 1u << 5;
constexpr unsigned kKnown = 1u << 6;
constexpr unsigned kValid = 1u << 7;

unsigned predicates(const URI& uri)
{
    return (uri.isFileScheme() ? kFile : 0u) | (uri.isHttpScheme() ? kHttp : 0u)
        | (uri.isHttpsScheme() ? kHttps : 0u) | (uri.isFtpScheme() ? kFtp : 0u)
        | (uri.isAboutBlank() ? kBlank : 0u) | (uri.isAboutScheme() ? kAbout : 0u)
        | (uri.isKnownScheme() ? kKnown : 0u) | (uri.isValid() ? kValid : 0u);
}

std::string predicateNames(unsigned bits)
{
    static const char* const kNames[]
        = { "file", "http", "https", "ftp", "blank", "about", "known", "valid" };
    std::string out;
    for (unsigned i = 0; i < 8; ++i) {
        if (bits & (1u << i)) {
            out += kNames[i];
            out += ' ';
        }
    }
    return out;
}

// How a row's object is made: through the constructor with HINT_NONE, or
// stored as is with a file type, as the local-file conversion leaves it.
enum Build { kParsed, kStored };

struct AccessorCase {
    Build build;
    const char* input;
    std::uint16_t filetype; // only for kStored
    const char* scheme;
    const char* host;
    std::size_t skipToHost;
    std::size_t skipToPath;
    std::size_t skipToFilename;
    const char* path;
    const char* filename;
    const char* extension;
    const char* args;
    unsigned predicates;
    const char* aboutArg;
    const char* aboutUri;
    const char* viewSourceUri;
    const char* filerFriendlyHost;
    const char* fullPath; // getFullPath(false)
    const char* fullPathWithScheme; // getFullPath(true)
    const char* riscosFilename;
};

// Offsets in the comments count from 0.
const AccessorCase kAccessorCases[] = {
    // The empty address.
    { kParsed, "", 0, "", "", 0, 0, 0, "", "", "", "", 0, "", "about", "view-source:http://", "",
        "", "", "" },
    // A tab first leaves nothing.
    { kParsed, "\thttps://example.com/", 0, "", "", 0, 0, 0, "", "", "", "", 0, "", "about",
        "view-source:http://", "", "", "", "" },
    // The site key keeps the port; '/' after the host at 24.
    { kParsed, "https://example.com:8443/dir1/dir2/page.html?q=1#frag", 0, "https://",
        "example.com:8443", 8, 25, 35, "dir1/dir2", "page.html", "html", "q=1#frag",
        kHttps | kKnown | kValid, "", "about",
        "view-source:https://example.com:8443/dir1/dir2/page.html?q=1#frag", "example_com_8443",
        "example.com:8443/dir1/dir2/page.html", "example.com:8443/dir1/dir2/page.html",
        "page/html" },
    // User information and the at sign belong to the host; letter case stays.
    { kParsed, "http://user:pw@Example.ORG/", 0, "http://", "user:pw@Example.ORG", 7, 27, 27, "",
        "", "", "", kHttp | kKnown | kValid, "", "about", "view-source:http://user:pw@Example.ORG/",
        "user_pw@Example_ORG", "user:pw@Example.ORG", "user:pw@Example.ORG", "" },
    // A query without '/' is part of the host.
    { kParsed, "https://example.com?next=a", 0, "https://", "example.com?next=a", 8, 26, 26, "", "",
        "", "next=a", kHttps | kKnown | kValid, "", "about",
        "view-source:https://example.com?next=a", "example_com?next=a", "example.com?next=a",
        "example.com?next=a", "" },
    // With a '/' in the query the host ends just before it (at 25).
    { kParsed, "https://example.com?next=/a/b.c", 0, "https://", "example.com?next=", 8, 26, 28,
        "a", "b.c", "c", "next=/a/b.c", kHttps | kKnown | kValid, "", "about",
        "view-source:https://example.com?next=/a/b.c",
        "example_com?next=", "example.com?next=/a/b.c", "example.com?next=/a/b.c", "b/c" },
    // A host and nothing after it.
    { kParsed, "http://example.net", 0, "http://", "example.net", 7, 18, 18, "", "", "", "",
        kHttp | kKnown | kValid, "", "about", "view-source:http://example.net", "example_net",
        "example.net", "example.net", "" },
    // A trailing '/' after a directory: path up to it, no file name.
    { kParsed, "https://example.com/dir/", 0, "https://", "example.com", 8, 20, 24, "dir", "", "",
        "", kHttps | kKnown | kValid, "", "about", "view-source:https://example.com/dir/",
        "example_com", "example.com/dir", "example.com/dir", "" },
    // The last '/' may stand in the fragment; the name ends at the next '?'.
    { kParsed, "https://example.com/a?x#y/z?w", 0, "https://", "example.com", 8, 20, 26, "a?x#y",
        "z", "", "x#y/z?w", kHttps | kKnown | kValid, "", "about",
        "view-source:https://example.com/a?x#y/z?w", "example_com", "example.com/a?x#y/z",
        "example.com/a?x#y/z", "z" },
    // The file name ends at whichever of '#' and '?' comes first.
    { kParsed, "http://h.com/f.t#a?b", 0, "http://", "h.com", 7, 13, 13, "", "f.t", "t", "b",
        kHttp | kKnown | kValid, "", "about", "view-source:http://h.com/f.t#a?b", "h_com",
        "h.com/f.t", "h.com/f.t", "f/t" },
    { kParsed, "http://h.com/.profile", 0, "http://", "h.com", 7, 13, 13, "", ".profile", "profile",
        "", kHttp | kKnown | kValid, "", "about", "view-source:http://h.com/.profile", "h_com",
        "h.com/.profile", "h.com/.profile", "/profile" },
    { kParsed, "http://h.com/name.", 0, "http://", "h.com", 7, 13, 13, "", "name.", "", "",
        kHttp | kKnown | kValid, "", "about", "view-source:http://h.com/name.", "h_com",
        "h.com/name.", "h.com/name.", "name/" },
    // Spaces make an address invalid, wherever they are.
    { kParsed, "http://example.com/a b", 0, "http://", "example.com", 7, 19, 19, "", "a b", "", "",
        kHttp | kKnown, "", "about", "view-source:http://example.com/a b", "example_com",
        "example.com/a b", "example.com/a b", "a b" },
    // Bytes from 0x7F up are ordinary characters; the host is 10 bytes.
    { kParsed,
        "http://b\xC3\xBC"
        "cher.de/\xE2\x82\xAC.html\x7F",
        0, "http://",
        "b\xC3\xBC"
        "cher.de",
        7, 18, 18, "", "\xE2\x82\xAC.html\x7F", "html\x7F", "", kHttp | kKnown | kValid, "",
        "about",
        "view-source:http://b\xC3\xBC"
        "cher.de/\xE2\x82\xAC.html\x7F",
        "b\xC3\xBC"
        "cher_de",
        "b\xC3\xBC"
        "cher.de/\xE2\x82\xAC.html\x7F",
        "b\xC3\xBC"
        "cher.de/\xE2\x82\xAC.html\x7F",
        "\xE2\x82\xAC/html\x7F" },
    // A line feed cuts the text before it is parsed.
    { kParsed, "https://example.com/a.b\nhttps://evil.example/", 0, "https://", "example.com", 8,
        20, 20, "", "a.b", "b", "", kHttps | kKnown | kValid, "", "about",
        "view-source:https://example.com/a.b", "example_com", "example.com/a.b", "example.com/a.b",
        "a/b" },
    // Capital view-source: is removed; the rest reads as the inner address.
    { kParsed, "VIEW-SOURCE:https://example.com/a.b.c", 0, "https://", "example.com", 8, 20, 20, "",
        "a.b.c", "c", "", kHttps | kKnown | kValid, "", "about",
        "view-source:https://example.com/a.b.c", "example_com", "example.com/a.b.c",
        "example.com/a.b.c", "a/b/c" },
    // A view-source mail address is known through its flag alone.
    { kParsed, "View-Source:mailto:someone@example.com", 0, "", "mailto:someone@example.com", 0, 26,
        26, "", "", "", "", kKnown | kValid, "", "about", "view-source:mailto:someone@example.com",
        "mailto_someone@example_com", "mailto:someone@example.com", "mailto:someone@example.com",
        "" },
    // A capital mail address keeps its prefix; ".COM" is no suffix.
    { kParsed, "MAILTO:Someone@Example.COM", 0, "", "MAILTO:Someone@Example.COM", 0, 26, 26, "", "",
        "", "", 0, "", "about", "view-source:http://MAILTO:Someone@Example.COM",
        "MAILTO_Someone@Example_COM", "MAILTO:Someone@Example.COM", "MAILTO:Someone@Example.COM",
        "" },
    // "File://" with a capital is no local file and no known scheme.
    { kParsed, "File://host/dir/x.txt", 0, "File://", "host", 7, 12, 16, "dir", "x.txt", "txt", "",
        0, "", "about", "view-source:http://File://host/dir/x.txt", "host", "host/dir/x.txt",
        "host/dir/x.txt", "x/txt" },
    // ftp: is valid only through the suffix list.
    { kParsed, "ftp://ftp.example.co.uk/pub/", 0, "ftp://", "ftp.example.co.uk", 6, 24, 28, "pub",
        "", "", "", kFtp | kValid, "", "about", "view-source:http://ftp://ftp.example.co.uk/pub/",
        "ftp_example_co_uk", "ftp.example.co.uk/pub", "ftp.example.co.uk/pub", "" },
    { kParsed, "ftp://localhost/", 0, "ftp://", "localhost", 6, 16, 16, "", "", "", "", kFtp, "",
        "about", "view-source:http://ftp://localhost/", "localhost", "localhost", "localhost", "" },
    // Without "://" the host starts at 0.
    { kParsed, "www.example.com", 0, "", "www.example.com", 0, 15, 15, "", "", "", "", kValid, "",
        "about", "view-source:http://www.example.com", "www_example_com", "www.example.com",
        "www.example.com", "" },
    { kParsed, "WWW.EXAMPLE.COM", 0, "", "WWW.EXAMPLE.COM", 0, 15, 15, "", "", "", "", 0, "",
        "about", "view-source:http://WWW.EXAMPLE.COM", "WWW_EXAMPLE_COM", "WWW.EXAMPLE.COM",
        "WWW.EXAMPLE.COM", "" },
    // A suffix counts anywhere in the host, not only at its end.
    { kParsed, "shop.comet", 0, "", "shop.comet", 0, 10, 10, "", "", "", "", kValid, "", "about",
        "view-source:http://shop.comet", "shop_comet", "shop.comet", "shop.comet", "" },
    // ... but only in the host: ".com" after the first '/' doesn't count.
    { kParsed, "two/names.com", 0, "", "two", 0, 4, 4, "", "names.com", "com", "", 0, "", "about",
        "view-source:http://two/names.com", "two", "two/names.com", "two/names.com", "names/com" },
    // The first "://" may stand in a query.
    { kParsed, "www.example.com/search?u=http://x.org/", 0, "www.example.com/search?u=http://",
        "x.org", 32, 38, 38, "", "", "", "u=http://x.org/", kValid, "", "about",
        "view-source:http://www.example.com/search?u=http://x.org/", "x_org", "x.org", "x.org",
        "" },
    // about: addresses.
    { kParsed, "about:blank", 0, "", "about:blank", 0, 11, 11, "", "", "", "",
        kBlank | kAbout | kKnown, ":blank", "about:blank", "view-source:about:blank", "about_blank",
        "about:blank", "about:blank", "" },
    { kParsed, "about:blankety", 0, "", "about:blankety", 0, 14, 14, "", "", "", "",
        kBlank | kAbout | kKnown, ":blankety", "about:blankety", "view-source:about:blankety",
        "about_blankety", "about:blankety", "about:blankety", "" },
    { kParsed, "internal-about:config", 0, "", "internal-about:config", 0, 21, 21, "", "", "", "",
        kAbout | kKnown, ":config", "about:config", "view-source:internal-about:config",
        "internal-about_config", "internal-about:config", "internal-about:config", "" },
    // An about address without ':' has no argument.
    { kParsed, "aboutface", 0, "", "aboutface", 0, 9, 9, "", "", "", "", kAbout | kKnown, "",
        "about", "view-source:aboutface", "aboutface", "aboutface", "aboutface", "" },
    { kParsed, "internal-about", 0, "", "internal-about", 0, 14, 14, "", "", "", "",
        kAbout | kKnown, "", "about", "view-source:internal-about", "internal-about",
        "internal-about", "internal-about", "" },
    // "ABOUT:" is no about address.
    { kParsed, "ABOUT:blank", 0, "", "ABOUT:blank", 0, 11, 11, "", "", "", "", 0, "", "about",
        "view-source:http://ABOUT:blank", "ABOUT_blank", "ABOUT:blank", "ABOUT:blank", "" },

    // Local-file addresses as the conversion leaves them.
    // "file://" alone: empty host, path and file name.
    { kStored, "file://", 0xFFFF, "file://", "", 7, 7, 7, "", "", "", "", kFile | kKnown, "",
        "about", "view-source:file://", "", "", "file://", "" },
    // The host is '/' and the first component; '?' never makes arguments.
    { kStored, "file:///home/user/docs/page.html#top", 0xFAF, "file://", "/home", 7, 13, 23,
        "user/docs", "page.html", "html", "", kFile | kKnown | kValid, "", "about",
        "view-source:file:///home/user/docs/page.html#top", "/home", "/home/user/docs/page.html",
        "file:///home/user/docs/page.html", "page/html" },
    { kStored, "file:///x.txt?q", 0xFFF, "file://", "", 7, 8, 8, "", "x.txt", "txt", "",
        kFile | kKnown, "", "about", "view-source:file:///x.txt?q", "", "/x.txt", "file:///x.txt",
        "x/txt" },
    // No '/' after the first character that follows "file://".
    { kStored, "file://abc?x", 0xFFFF, "file://", "", 7, 7, 7, "", "abc", "", "", kFile | kKnown,
        "", "about", "view-source:file://abc?x", "", "/abc", "file:///abc", "abc" },
    // A directory has no file name; its last component is in the path.
    { kStored, "file:///home/user/docs", 0x1000, "file://", "/home", 7, 13, 18, "user/docs", "", "",
        "", kFile | kKnown | kValid, "", "about", "view-source:file:///home/user/docs", "/home",
        "/home/user/docs", "file:///home/user/docs", "" },
    // A directory one or two levels down has an empty path, but its full
    // path still names the directory itself.
    { kStored, "file:///home/user", 0x1000, "file://", "/home", 7, 13, 13, "", "", "", "",
        kFile | kKnown | kValid, "", "about", "view-source:file:///home/user", "/home",
        "/home/user", "file:///home/user", "" },
    // The root directory: everything after "file://" is its one '/'.
    { kStored, "file:///", 0x1000, "file://", "", 7, 8, 8, "", "", "", "", kFile | kKnown, "",
        "about", "view-source:file:///", "", "/", "file:///", "" },
    { kStored, "file:///!App", 0x2000, "file://", "", 7, 8, 8, "", "", "", "", kFile | kKnown, "",
        "about", "view-source:file:///!App", "", "/!App", "file:///!App", "" },
    // A file host keeps its '/' and loses ':', '.', '$' and '#'.
    { kStored, "file:///a:b.c$d#e/f.g", 0xFFF, "file://", "/a:b.c$d#e", 7, 18, 18, "", "f.g", "g",
        "", kFile | kKnown | kValid, "", "about", "view-source:file:///a:b.c$d#e/f.g", "/a_b_c_d_e",
        "/a:b.c$d#e/f.g", "file:///a:b.c$d#e/f.g", "f/g" },
};

TEST(URIAccessors, EveryAccessorOfEachAddress)
{
    for (const AccessorCase& c : kAccessorCases) {
        SCOPED_TRACE(printable(c.input));
        const URI uri = (c.build == kStored) ? URITestPeer::make(c.input, c.filetype)
                                             : URI(c.input, URI::HINT_NONE);
        EXPECT_EQ(uri.getScheme(), c.scheme);
        EXPECT_EQ(uri.getHost(), c.host);
        EXPECT_EQ(uri.skip_to_host(), c.skipToHost);
        EXPECT_EQ(uri.skip_to_path(), c.skipToPath);
        EXPECT_EQ(uri.skip_to_filename(), c.skipToFilename);
        EXPECT_EQ(uri.getPath(), c.path);
        EXPECT_EQ(uri.getFilename(), c.filename);
        EXPECT_EQ(uri.getFileExtension(), c.extension);
        EXPECT_EQ(uri.getArgs(), c.args);
        EXPECT_EQ(predicateNames(predicates(uri)), predicateNames(c.predicates));
        EXPECT_EQ(uri.getAboutArg(), c.aboutArg);
        EXPECT_EQ(uri.getAboutUri(), c.aboutUri);
        EXPECT_EQ(uri.getViewSourceUri(), c.viewSourceUri);
        EXPECT_EQ(uri.getFilerFriendlyHost(), c.filerFriendlyHost);
        EXPECT_EQ(uri.getFullPath(false), c.fullPath);
        EXPECT_EQ(uri.getFullPath(true), c.fullPathWithScheme);
        EXPECT_EQ(uri.getRISCOSFilename(), c.riscosFilename);
        // The site key is the scheme followed directly by the host.
        EXPECT_EQ(uri.getScheme() + uri.getHost(), std::string(c.scheme) + c.host);
    }
}

// The view-source flag alone makes an address known, even an empty one.
TEST(URIAccessors, ViewSourceOfAnEmptyAddressIsKnown)
{
    const URI uri("view-source:", URI::HINT_NONE);
    EXPECT_TRUE(uri.isKnownScheme());
    EXPECT_FALSE(uri.isValid());
    EXPECT_EQ(uri.getViewSourceUri(), "view-source:");
}

// Site keys of addresses that differ only where a key must tell them apart.
TEST(URISiteKey, DiffersForPortUserAndScheme)
{
    struct Case {
        const char* address;
        const char* key;
    };
    const Case kCases[] = {
        { "https://example.com/login", "https://example.com" },
        { "https://example.com:8443/login", "https://example.com:8443" },
        { "http://example.com/login", "http://example.com" },
        { "https://alice@example.com/login", "https://alice@example.com" },
        { "https://Example.com/login", "https://Example.com" },
        { "https://example.com.evil.example/login", "https://example.com.evil.example" },
        { "https://example.com", "https://example.com" },
        { "https://example.com?a=b", "https://example.com?a=b" },
        { "https://example.com#x/y", "https://example.com#x" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.address);
        const URI uri(c.address, URI::HINT_NONE);
        EXPECT_EQ(uri.getScheme() + uri.getHost(), c.key);
    }
}

} // namespace
} // namespace riscos
