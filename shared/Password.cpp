// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/Password.h"

#include "platform/os.h"
#include "shared/GRefPtr.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace riscos {

namespace detail {

void machine_key_text(unsigned int lo, unsigned int hi, char key[17])
{
    static const char kDigits[] = "0123456789abcdef";
    const unsigned int words[2] = { lo, hi };
    int pos = 0;
    for (unsigned int word : words) {
        for (int group = 0; group < 8; ++group) {
            key[pos++] = kDigits[word & 0xF];
            word >>= 4;
        }
    }
    key[16] = '\0';
}

unsigned char key_byte(const char key[16])
{
    unsigned char combined = 0;
    for (int i = 0; i < 16; ++i)
        combined ^= static_cast<unsigned char>(key[i]);
    return combined ? combined : 0xA5;
}

void scramble(const char key[16], const char* in, char* out, std::size_t n)
{
    // Combining a byte with the 16 characters one after another is the
    // same as combining it once with their combined value.
    const unsigned char k = key_byte(key);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(static_cast<unsigned char>(in[i]) ^ k);
}

} // namespace detail

namespace {

// Builds this machine's key afresh. When the identifier can't be read the
// platform still gives fixed words with its error, and the words start as
// zero here, so scrambling and unscrambling arrive at the same key.
void machine_key(char key[17])
{
    unsigned int lo = 0;
    unsigned int hi = 0;
    xosreadsysinfo_raw_machine_id(&lo, &hi);
    detail::machine_key_text(lo, hi, key);
    detail::secure_wipe(&lo, sizeof lo);
    detail::secure_wipe(&hi, sizeof hi);
}

// The key lives on the stack for one operation and is wiped on the way out.
class ScopedMachineKey {
public:
    ScopedMachineKey() { machine_key(m_key); }
    ~ScopedMachineKey() { detail::secure_wipe(m_key, sizeof m_key); }
    ScopedMachineKey(const ScopedMachineKey&) = delete;
    ScopedMachineKey& operator=(const ScopedMachineKey&) = delete;
    const char* text() const { return m_key; }

private:
    char m_key[17];
};

} // namespace

Password::Password(const SecureString& text)
    : m_data(text.data() ? text.length() : 0)
{
    if (m_data.empty())
        return;
    ScopedMachineKey key;
    detail::scramble(key.text(), text.data(), m_data.data(), m_data.size());
}

Password::~Password()
{
    detail::secure_wipe(m_data.data(), m_data.size());
}

Password& Password::operator=(const Password& other)
{
    if (this != &other) {
        Password copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Password& Password::operator=(Password&& other) noexcept
{
    if (this != &other) {
        detail::secure_wipe(m_data.data(), m_data.size());
        m_data = std::move(other.m_data);
        other.m_data.clear();
    }
    return *this;
}

Password::Password(const std::vector<char>& bytes)
    : m_data(bytes)
{
}

GVariant* Password::serialise() const
{
    // An empty vector may have no storage; the array still needs a pointer.
    static const char kNone = 0;
    const void* elements = m_data.empty() ? &kNone : m_data.data();
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, elements, m_data.size(), 1);
}

SecureString Password::get() const
{
    // A text's length is 32 bits wide; more bytes than that can't come
    // back as one text, so the result stops there rather than overflow.
    const std::size_t n = std::min<std::size_t>(m_data.size(), UINT32_MAX);
    SecureString result(static_cast<unsigned int>(n));
    if (n) {
        ScopedMachineKey key;
        detail::scramble(key.text(), m_data.data(), result.data(), n);
    }
    return result;
}

std::optional<Password> Password::fromVariant(GVariant* value)
{
    if (!value)
        return std::nullopt;
    GRefPtr<GVariant> held(value);
    if (!g_variant_is_of_type(held.get(), G_VARIANT_TYPE_BYTESTRING))
        return std::nullopt;
    gsize n = 0;
    const char* elements = static_cast<const char*>(g_variant_get_fixed_array(held.get(), &n, 1));
    std::vector<char> bytes;
    if (elements && n)
        bytes.assign(elements, elements + n);
    return Password(bytes);
}

} // namespace riscos
