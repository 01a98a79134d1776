#include "shared/SiteKey.h"

#include <gtest/gtest.h>

namespace {

TEST(SiteKey, SchemeAndAuthorityWithoutUserInformation)
{
    // Rows follow the site-key rule: the scheme with "://" and the host text
    // up to the first '/', letter case unchanged, user information left out.
    struct Case {
        const char* address;
        const char* key;
    };
    const Case kCases[] = {
        { "https://example.org/login", "https://example.org" },
        { "https://example.org:8443/a/b?c#d", "https://example.org:8443" },
        { "http://example.org", "http://example.org" },
        { "HTTP://Example.ORG/", "HTTP://Example.ORG" },
        { "http://127.0.0.1:8080/", "http://127.0.0.1:8080" },
        { "http://[::1]:8080/x", "http://[::1]:8080" },
        // User information is dropped, up to the last '@' before a query or
        // fragment.
        { "http://user:secret@example.org:81/", "http://example.org:81" },
        { "http://user@example.org/", "http://example.org" },
        { "http://a@b@example.org/", "http://example.org" },
        { "http://@example.org/", "http://example.org" },
        { "http://user:secret@example.org", "http://example.org" },
        { "http://user:secret@example.org?q", "http://example.org?q" },
        { "http://example.org?mail=a@b", "http://example.org?mail=a@b" },
        { "http://example.org#a@b", "http://example.org#a@b" },
        { "http://u@example.org#a@b", "http://example.org#a@b" },
        { "http://u:p@", "http://" },
        // No "://": no scheme, the host is the text up to the first '/'.
        { "about:blank", "about:blank" },
        { "data:text/html,<p>", "data:text" },
        { "", "" },
        // A query with "://" in it: the first "://" ends the scheme.
        { "http://h/?u=https://x", "http://h" },
        // The text stops at the first control character.
        { "http://u:p@h\n.evil/", "http://h" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(riscos::site_key(c.address), c.key);
    }
}

TEST(SiteKey, NullAddressGivesEmptyKey)
{
    EXPECT_EQ(riscos::site_key(nullptr), "");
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
