// SPDX-License-Identifier: LGPL-2.1-or-later
// Password: the scrambled bytes are wiped before their buffer is released,
// by the destructor and by assignment. This program replaces the scalar
// operator new and delete (std::vector's allocator uses them), so it can
// read a watched buffer the moment before it is released.
#include "shared/Password.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kSeenMax = 64;
const void* g_watched = nullptr;
int g_releases = 0;
unsigned char g_seen[kSeenMax];

void record(void* p, std::size_t size)
{
    if (p && p == g_watched) {
        std::memcpy(g_seen, p, size < kSeenMax ? size : kSeenMax);
        ++g_releases;
    }
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size ? size : 1);
}
void operator delete(void* p, std::size_t size) noexcept
{
    record(p, size);
    std::free(p);
}
// Compilers without sized deallocation (clang's default) call this one; the
// block's usable size covers every byte that was asked for.
void operator delete(void* p) noexcept
{
    record(p, p ? malloc_usable_size(p) : 0);
    std::free(p);
}

namespace {

using riscos::Password;

struct Watched {
    explicit Watched(const std::vector<char>& bytes)
        : password(bytes)
    {
        // Password keeps its bytes in its only member, a std::vector<char>,
        // which is where its buffer's address lives.
        static_assert(sizeof(Password) == sizeof(std::vector<char>));
        const auto* vector = reinterpret_cast<const std::vector<char>*>(&password);
        g_watched = vector->data();
        g_releases = 0;
    }
    Password password;
};

bool seenAllZero(std::size_t n)
{
    for (std::size_t i = 0; i < n && i < kSeenMax; ++i) {
        if (g_seen[i])
            return false;
    }
    return true;
}

TEST(PasswordWipe, BytesAreWipedWhenReleased)
{
    const std::vector<char> bytes = { 's', 'e', 'c', 'r', 'e', 't', '\0', 'x' };
    struct Case {
        const char* how;
        void (*release)(Watched&);
    };
    const Case kCases[] = {
        { "destructor", nullptr },
        { "copy assignment", [](Watched& w) { w.password = Password(std::vector<char>(3, 'n')); } },
        { "move assignment",
            [](Watched& w) {
                Password other(std::vector<char>(5, 'm'));
                w.password = std::move(other);
            } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.how);
        {
            Watched w(bytes);
            if (c.release) {
                c.release(w);
                EXPECT_EQ(g_releases, 1);
                EXPECT_TRUE(seenAllZero(bytes.size()));
            }
        }
        if (!c.release) {
            EXPECT_EQ(g_releases, 1);
            EXPECT_TRUE(seenAllZero(bytes.size()));
        }
        g_watched = nullptr;
    }
}

} // namespace
