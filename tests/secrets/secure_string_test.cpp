// SPDX-License-Identifier: LGPL-2.1-or-later
// SecureString: construction, copies, moves, assignment, and the wipe of
// the secret bytes before the buffer is released.
#include "shared/SecureString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

// This program replaces the array forms of operator new and delete, so it
// can look at a watched buffer's bytes the moment before it is released,
// while the memory is still ours to read.
namespace {

constexpr std::size_t kSeenMax = 64;
const void* g_watched = nullptr;
std::size_t g_watchedSize = 0;
int g_releases = 0;
unsigned char g_seen[kSeenMax];

void record(void* p)
{
    if (p && p == g_watched) {
        std::memcpy(g_seen, p, g_watchedSize < kSeenMax ? g_watchedSize : kSeenMax);
        ++g_releases;
    }
}

} // namespace

void* operator new[](std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size ? size : 1);
}
void operator delete[](void* p) noexcept
{
    record(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    record(p);
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    record(p);
    std::free(p);
}

namespace {

using riscos::SecureString;

// Watches the buffer of s, its terminator included.
void watch(const SecureString& s)
{
    g_watched = s.data();
    g_watchedSize = s.length() + 1u;
    g_releases = 0;
    std::memset(g_seen, 0xEE, sizeof g_seen);
}

bool seenAllZero(std::size_t n)
{
    for (std::size_t i = 0; i < n && i < kSeenMax; ++i) {
        if (g_seen[i])
            return false;
    }
    return true;
}

// A string made by size and filled with the given bytes, zero bytes too.
SecureString filled(const std::string& bytes)
{
    SecureString s(static_cast<unsigned int>(bytes.size()));
    std::memcpy(s.data(), bytes.data(), bytes.size());
    return s;
}

bool holds(const SecureString& s, const std::string& bytes)
{
    return s.data() && s.length() == bytes.size()
        && std::memcmp(s.data(), bytes.data(), bytes.size()) == 0 && s.data()[s.length()] == '\0';
}

TEST(SecureString, Construction)
{
    // Rows: the two constructors, with the texts and sizes of the edge cases.
    struct Case {
        const char* name;
        SecureString (*make)();
        std::string bytes;
    };
    const Case kCases[] = {
        { "size 0", [] { return SecureString(0u); }, std::string() },
        { "size 4", [] { return SecureString(4u); }, std::string(4, '\0') },
        { "empty text", [] { return SecureString(""); }, std::string() },
        { "text of 3", [] { return SecureString("abc"); }, "abc" },
        { "text with high bytes", [] { return SecureString("\x80\xff\xc3\xa9"); },
            "\x80\xff\xc3\xa9" },
        { "text stops at first zero", [] { return SecureString("ab\0cd"); }, "ab" },
        { "null text", [] { return SecureString(static_cast<const char*>(nullptr)); },
            std::string() },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SecureString s = c.make();
        EXPECT_TRUE(holds(s, c.bytes));
    }
}

TEST(SecureString, SizedStringReadsAsEmptyTextUntilFilled)
{
    SecureString s(8u);
    EXPECT_EQ(std::strlen(s.data()), 0u);
    EXPECT_EQ(s.length(), 8u);
}

TEST(SecureString, WipesSecretBytesBeforeRelease)
{
    const std::string kCases[] = { "", "abc", std::string("a\0b\xff", 4), std::string(40, 'x') };
    for (const std::string& bytes : kCases) {
        SCOPED_TRACE(bytes.size());
        {
            SecureString s = filled(bytes);
            watch(s);
        }
        EXPECT_EQ(g_releases, 1);
        EXPECT_TRUE(seenAllZero(bytes.size() + 1));
    }
    g_watched = nullptr;
}

TEST(SecureString, MoveHandsOverTheBuffer)
{
    SecureString source("secret");
    watch(source);
    const char* buffer = source.data();
    {
        SecureString target(std::move(source));
        EXPECT_EQ(source.data(), nullptr);
        EXPECT_EQ(source.length(), 0u);
        EXPECT_EQ(target.data(), buffer);
        EXPECT_TRUE(holds(target, "secret"));
    }
    // Released once, by the target, wiped.
    EXPECT_EQ(g_releases, 1);
    EXPECT_TRUE(seenAllZero(7));
    g_watched = nullptr;
}

TEST(SecureString, CopiesAreIndependentAndComplete)
{
    // Rows: sources a copy must reproduce byte for byte; a moved-from
    // source has nothing to give, so its copy is the empty string.
    struct Case {
        const char* name;
        std::string bytes;
        bool movedFrom;
    };
    const Case kCases[] = {
        { "text", "secret", false },
        { "zero bytes inside", std::string("a\0\0b", 4), false },
        { "all zero", std::string(3, '\0'), false },
        { "empty", "", false },
        { "moved from", "secret", true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SecureString source = filled(c.bytes);
        if (c.movedFrom) {
            SecureString taken(std::move(source));
        }
        const std::string expected = c.movedFrom ? std::string() : c.bytes;

        SecureString& mutableSource = source;
        const SecureString& constSource = source;
        SecureString fromMutable(mutableSource);
        SecureString fromConst(constSource);
        for (SecureString* copy : { &fromMutable, &fromConst }) {
            EXPECT_TRUE(holds(*copy, expected));
            EXPECT_NE(copy->data(), source.data());
        }

        // Changing or destroying a copy leaves the source as it was.
        if (fromMutable.length())
            std::memset(fromMutable.data(), 'z', fromMutable.length());
        {
            SecureString doomed(constSource);
        }
        if (c.movedFrom) {
            EXPECT_EQ(source.data(), nullptr);
            EXPECT_EQ(source.length(), 0u);
        } else {
            EXPECT_TRUE(holds(source, c.bytes));
        }
        EXPECT_TRUE(holds(fromConst, expected));
    }
}

TEST(SecureString, AssignmentWipesTheOldBuffer)
{
    struct Case {
        const char* name;
        bool move;
    };
    const Case kCases[] = { { "copy", false }, { "move", true } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SecureString target("old secret");
        SecureString source("new");
        watch(target);
        if (c.move)
            target = std::move(source);
        else
            target = source;
        EXPECT_EQ(g_releases, 1);
        EXPECT_TRUE(seenAllZero(11));
        EXPECT_TRUE(holds(target, "new"));
        if (c.move)
            EXPECT_EQ(source.data(), nullptr);
        else
            EXPECT_TRUE(holds(source, "new"));
    }
    g_watched = nullptr;
}

TEST(SecureString, SelfAssignmentKeepsTheBytes)
{
    SecureString s("keep");
    SecureString& alias = s;
    s = alias;
    EXPECT_TRUE(holds(s, "keep"));
    s = std::move(alias);
    EXPECT_TRUE(holds(s, "keep"));
}

TEST(SecureWipe, ZeroesTheGivenBytesOnly)
{
    char bytes[6] = { 'a', 'b', 'c', 'd', 'e', 'f' };
    riscos::detail::secure_wipe(bytes + 1, 3);
    const char expected[6] = { 'a', 0, 0, 0, 'e', 'f' };
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
    riscos::detail::secure_wipe(nullptr, 4); // nothing to wipe: no effect
}

} // namespace
