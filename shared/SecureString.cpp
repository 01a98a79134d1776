// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/SecureString.h"

#include <cstring>
#include <new>
#include <string.h>
#include <utility>

namespace riscos {

namespace detail {

void secure_wipe(void* p, std::size_t size) noexcept
{
    if (p && size)
        explicit_bzero(p, size);
}

} // namespace detail

namespace {

// A buffer of length + 1 bytes, all zero. The size is computed in size_t
// so that a length of UINT32_MAX can't wrap round to a zero-byte buffer.
char* allocate_zeroed(std::uint32_t length)
{
    std::size_t size = static_cast<std::size_t>(length) + 1;
    char* p = new char[size];
    std::memset(p, 0, size);
    return p;
}

// Wipes the secret bytes and releases the buffer, leaving no buffer. The
// terminator is zero already; only the secret bytes need wiping.
void release(char*& data, std::uint32_t& length) noexcept
{
    if (!data)
        return;
    detail::secure_wipe(data, length);
    delete[] data;
    data = nullptr;
    length = 0;
}

} // namespace

SecureString::SecureString(unsigned int size)
    : m_data(allocate_zeroed(size))
    , m_length(size)
{
}

SecureString::SecureString(const char* text)
    : m_data(nullptr)
    , m_length(0)
{
    std::size_t n = text ? std::strlen(text) : 0;
    // The length field is 32 bits wide; a longer text is kept to what fits.
    if (n > UINT32_MAX)
        n = UINT32_MAX;
    m_data = allocate_zeroed(static_cast<std::uint32_t>(n));
    m_length = static_cast<std::uint32_t>(n);
    if (n)
        std::memcpy(m_data, text, n);
}

SecureString::SecureString(const SecureString& other)
    : m_data(nullptr)
    , m_length(0)
{
    // A moved-from source has no bytes to give: the copy is the empty string.
    std::uint32_t n = other.m_data ? other.m_length : 0;
    m_data = allocate_zeroed(n);
    m_length = n;
    if (n)
        std::memcpy(m_data, other.m_data, n);
}

SecureString::SecureString(SecureString& other)
    : SecureString(static_cast<const SecureString&>(other))
{
}

SecureString::SecureString(SecureString&& other) noexcept
    : m_data(other.m_data)
    , m_length(other.m_length)
{
    other.m_data = nullptr;
    other.m_length = 0;
}

SecureString& SecureString::operator=(const SecureString& other)
{
    if (this != &other) {
        // Make the new buffer first, so that a failed allocation leaves
        // this string as it was.
        SecureString copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SecureString& SecureString::operator=(SecureString&& other) noexcept
{
    if (this != &other) {
        release(m_data, m_length);
        m_data = other.m_data;
        m_length = other.m_length;
        other.m_data = nullptr;
        other.m_length = 0;
    }
    return *this;
}

SecureString::~SecureString()
{
    release(m_data, m_length);
}

} // namespace riscos
