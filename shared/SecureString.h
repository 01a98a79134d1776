// SPDX-License-Identifier: LGPL-2.1-or-later
// Secret text, a password above all, in a heap buffer that belongs to one
// object alone and is overwritten with zero bytes before it is released.
// The buffer holds length() secret bytes followed by one zero byte, so it
// also reads as a zero-terminated text.
#ifndef RISCOS_SHARED_SECURESTRING_H
#define RISCOS_SHARED_SECURESTRING_H

#include "shared/Export.h"

#include <cstddef>
#include <cstdint>

namespace riscos {

class RISCOS_EXPORT SecureString {
public:
    // size secret bytes, all zero, plus the terminating zero. Pass an
    // unsigned value: a literal 0 would also match the text constructor.
    explicit SecureString(unsigned int size);

    // A copy of text up to its first zero byte. A null text gives the
    // empty string.
    SecureString(const char* text);

    // A copy has a buffer of its own holding all length() bytes of the
    // source, zero bytes among them included, and a terminating zero. A
    // copy of a string whose buffer was moved away is the empty string.
    SecureString(SecureString& other);
    SecureString(const SecureString& other);

    // Takes over the buffer; the source is left with no buffer and length 0.
    SecureString(SecureString&& other) noexcept;

    // Assignment wipes and releases the buffer held so far before taking
    // the new bytes, so no secret is left behind in freed memory.
    SecureString& operator=(const SecureString& other);
    SecureString& operator=(SecureString&& other) noexcept;

    // Wipes the secret bytes, in a way the optimiser can't drop, then
    // releases the buffer.
    ~SecureString();

    // The buffer, for reading and writing; null only after a move.
    char* data() { return m_data; }
    const char* data() const { return m_data; }

    // Number of secret bytes, not counting the terminating zero.
    unsigned int length() const { return m_length; }

private:
    char* m_data;
    std::uint32_t m_length;
};

namespace detail {

// Overwrites size bytes at p with zero, even when nothing reads them
// again; the optimiser may not remove it as a dead store. Internal to the
// module: every class that holds secret bytes for a moment (the password's
// machine key among them) wipes them with this.
void secure_wipe(void* p, std::size_t size) noexcept;

} // namespace detail

} // namespace riscos

#endif
