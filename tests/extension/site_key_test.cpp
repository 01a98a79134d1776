// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/SiteKey.h"

#include <gtest/gtest.h>

namespace {

TEST(SiteKey, SchemeAndHostAsABrowserReadsThem)
{
    // Rows: the scheme with "://" and the host as a browser's address parser
    // ends it, both in lower case, user information and a default port left
    // out. The odd addresses are those an import file or a web process could
    // bring.
    struct Case {
        const char* address;
        const char* key;
    };
    const Case kCases[] = {
        { "https://example.org/login", "https://example.org" },
        { "https://example.org:8443/a/b?c#d", "https://example.org:8443" },
        { "http://example.org", "http://example.org" },
        { "HTTP://Example.ORG/", "http://example.org" },
        { "http://127.0.0.1:8080/", "http://127.0.0.1:8080" },
        { "http://[::1]:8080/x", "http://[::1]:8080" },
        { "http://[::1]/x", "http://[::1]" },
        { "https://example.org:443/", "https://example.org" },
        { "http://example.org:80/", "http://example.org" },
        { "https://example.org:80/", "https://example.org:80" },
        { "http://example.org:0080/", "http://example.org" },
        { "http://example.org:/", "http://example.org" },
        { "ftp://example.org:21/", "ftp://example.org:21" },
        // User information is dropped, up to the last '@' of the authority.
        { "http://user:secret@example.org:81/", "http://example.org:81" },
        { "http://user@example.org/", "http://example.org" },
        { "http://a@b@example.org/", "http://example.org" },
        { "http://@example.org/", "http://example.org" },
        { "http://user:secret@example.org", "http://example.org" },
        // A query or fragment ends the host, and its '@' is no user
        // information (the issue's "https://bank.example?x").
        { "http://user:secret@example.org?q", "http://example.org" },
        { "https://bank.example?x", "https://bank.example" },
        { "http://example.org?mail=a@b", "http://example.org" },
        { "http://example.org#a@b", "http://example.org" },
        { "http://u@example.org#a@b", "http://example.org" },
        // '\' is a '/' to a browser: the page is on evil.example, whatever
        // follows.
        { "https://evil.example\\@bank.example/", "https://evil.example" },
        // A query with "://" in it: the first "://" ends the scheme.
        { "http://h/?u=https://x", "http://h" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(riscos::site_key(c.address), c.key);
        EXPECT_TRUE(riscos::is_site_key(c.key));
    }
}

TEST(SiteKey, AddressesThatNameNoSiteHaveNoKey)
{
    // Each of these would otherwise give a key shared by unrelated pages
    // ("file:///var/a.html" and "file:///var/b.html" both "file:///var").
    const char* const kAddresses[] = {
        "file:///var/a.html",
        "file:///",
        "file://",
        "FILE://host/share/x",
        "about:blank",
        "about:srcdoc",
        "data:text/html,<form>",
        "data:text/html;base64,PGZvcm0+",
        "blob:https://example.org/4d2c2a4e",
        "javascript:alert(1)",
        "http://",
        "http://u:p@",
        "http://u@/x",
        "http:///x",
        "http://:80/",
        "http://h:8x/",
        "http://h st/",
        "http://u:p@h\n.evil/",
        "://host/",
        "1http://host/",
        "example.org/login",
        "",
    };
    for (const char* address : kAddresses) {
        SCOPED_TRACE(address);
        EXPECT_EQ(riscos::site_key(address), "");
    }
    EXPECT_EQ(riscos::site_key(nullptr), "");
}

TEST(SiteKey, OnlyKeysInTheirOwnFormAreKeys)
{
    // A key from outside is taken only as site_key() would have made it.
    const char* const kNotKeys[]
        = { "", "https://example.org/", "https://Example.org", "https://example.org:443",
              "https://u@example.org", "file:///var", "about:blank", "https://example.org?x" };
    for (const char* key : kNotKeys) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(riscos::is_site_key(key));
    }
    EXPECT_FALSE(riscos::is_site_key(std::string("https://a\0b", 11)));
}

TEST(SiteKey, SameSiteSameKeyOtherPortOrSchemeOtherKey)
{
    EXPECT_EQ(riscos::site_key("https://h:1/a"), riscos::site_key("https://h:1/b?x"));
    EXPECT_NE(riscos::site_key("https://h:1/"), riscos::site_key("https://h:2/"));
    EXPECT_NE(riscos::site_key("https://h/"), riscos::site_key("http://h/"));
}

TEST(SiteKey, WhichAddressesNameASite)
{
    // Rows: a scheme followed at once by "://" names a site; documents of a
    // frame that have no site of their own don't.
    struct Case {
        const char* address;
        bool namesSite;
    };
    const Case kCases[] = {
        { "https://example.org/login", true },
        { "http://127.0.0.1:8080/", true },
        { "svn+ssh://host/repo", true },
        { "x-web.2://host", true },
        { "file:///home/user", true },
        { "about:srcdoc", false },
        { "about:blank", false },
        { "data:text/html,<a href=https://example.org>", false },
        { "blob:https://example.org/1234", false },
        { "javascript:'https://x'", false },
        { "1http://host", false },
        { "://host", false },
        { "", false },
        { nullptr, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.address ? c.address : "(null)");
        EXPECT_EQ(riscos::names_site(c.address), c.namesSite);
    }
}

} // namespace
