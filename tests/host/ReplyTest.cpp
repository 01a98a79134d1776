// SPDX-License-Identifier: LGPL-2.1-or-later
// The retrieve reply is serialised by hand (so that the password's copy can
// be wiped); GLib's own serialiser is the reference it must match.
#include "host/MessageHandler.h"

#include <gtest/gtest.h>

using namespace riscos::Vesk::host;
using riscos::adoptGRef;
using riscos::GRefPtr;

namespace {

TEST(RetrieveReply, MatchesGLibsSerialisation)
{
    // Total sizes around the points where GVariant widens its framing
    // offsets (255 and 65535 bytes), and the empty strings.
    const struct {
        std::size_t site, user, password;
    } kCases[] = {
        { 0, 0, 0 },
        { 17, 5, 8 },
        { 100, 100, 48 },
        { 100, 100, 49 },
        { 100, 100, 50 },
        { 100, 100, 51 },
        { 30000, 30000, 5527 },
        { 30000, 30000, 5528 },
        { 30000, 30000, 5529 },
        { 1, 0, 70000 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.site << "/" << c.user << "/" << c.password);
        std::string site(c.site, 's'), user(c.user, 'u'), password(c.password, 'p');
        GRefPtr<GVariant> expected(
            g_variant_new("(sss)", site.c_str(), user.c_str(), password.c_str()));
        GRefPtr<GVariant> made(
            newRetrieveReply(site, user, riscos::SecureString(password.c_str())));
        ASSERT_TRUE(g_variant_is_of_type(made.get(), G_VARIANT_TYPE("(sss)")));
        ASSERT_EQ(g_variant_get_size(made.get()), g_variant_get_size(expected.get()));
        EXPECT_EQ(0,
            memcmp(g_variant_get_data(made.get()), g_variant_get_data(expected.get()),
                g_variant_get_size(made.get())));
        EXPECT_TRUE(g_variant_is_normal_form(made.get()));
        const char *s = nullptr, *u = nullptr, *p = nullptr;
        g_variant_get(made.get(), "(&s&s&s)", &s, &u, &p);
        EXPECT_EQ(s, site);
        EXPECT_EQ(u, user);
        EXPECT_TRUE(p == password);
    }
}

TEST(RetrieveReply, PasswordMovedAwayGoesAsTheEmptyText)
{
    riscos::SecureString password("secret");
    riscos::SecureString taken(std::move(password));
    GRefPtr<GVariant> made(newRetrieveReply("https://a.example", "alice", password));
    const char *s = nullptr, *u = nullptr, *p = nullptr;
    g_variant_get(made.get(), "(&s&s&s)", &s, &u, &p);
    EXPECT_STREQ(u, "alice");
    EXPECT_STREQ(p, "");
}

} // namespace
