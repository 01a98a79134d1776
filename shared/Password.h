// SPDX-License-Identifier: LGPL-2.1-or-later
// A password held in scrambled form, and its serialised form for the
// browser's UI process.
//
// The scrambling is obfuscation, not encryption. Every byte is combined by
// exclusive-or with a key of 16 hexadecimal characters derived from the
// machine's identifier, which is neither secret nor random: anyone who can
// read the scrambled bytes and knows, or can guess, the machine identifier
// can recover the password. It only keeps the text from standing in clear
// in messages and stores. The scrambling and the byte array are a format
// that the UI process reads back, so they must not change.
#ifndef RISCOS_SHARED_PASSWORD_H
#define RISCOS_SHARED_PASSWORD_H

#include "shared/Export.h"
#include "shared/SecureString.h"

#include <glib.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace riscos {

class RISCOS_EXPORT Password {
public:
    // Scrambles all length() bytes of text with this machine's key.
    Password(const SecureString& text);

    // Bytes scrambled earlier, for instance those of a received byte
    // array, taken as they are.
    Password(const std::vector<char>& bytes);

    // The scrambled bytes are wiped when they are released, like a secure
    // string's: by the destructor, and by an assignment before it takes
    // the new bytes.
    Password(const Password& other) = default;
    Password(Password&& other) noexcept = default;
    Password& operator=(const Password& other);
    Password& operator=(Password&& other) noexcept;
    ~Password();

    // A new byte array value of type "ay" holding exactly the scrambled
    // bytes in order, with a floating reference that the caller takes
    // over (a "v" member of a message's parameters sinks it).
    GVariant* serialise() const;

    // The unscrambled text, with this machine's key. Its length counts
    // every stored byte; a terminating zero follows them.
    SecureString get() const;

    // Reads back a value that serialise() made: a Password holding the
    // bytes of an "ay" value, or nothing when value is null or of another
    // type. value is borrowed; a floating reference is sunk and released,
    // so fromVariant(p.serialise()) leaks nothing.
    static std::optional<Password> fromVariant(GVariant* value);

private:
    std::vector<char> m_data;
};

namespace detail {

// The machine key's text for the two words of a machine identifier: for
// the low word, then the high word, its eight 4-bit groups from the least
// to the most significant, each as one of "0123456789abcdef". key receives
// the 16 characters and a terminating zero.
void machine_key_text(unsigned int lo, unsigned int hi, char key[17]);

// The byte that combining the 16 key characters by exclusive-or gives.
// When they combine to 0, which would leave every byte as it was, 0xA5
// stands in, so that scrambling never yields the clear text.
unsigned char key_byte(const char key[16]);

// Combines each of n bytes of in with the key byte of key and stores the
// result in out (which may be in). Scrambling and unscrambling alike.
void scramble(const char key[16], const char* in, char* out, std::size_t n);

} // namespace detail

} // namespace riscos

#endif
