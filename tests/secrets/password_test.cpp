// SPDX-License-Identifier: LGPL-2.1-or-later
// Password: the machine key, the scrambling of every byte with it, the
// zero-key stand-in, the "ay" byte array and reading it back.
#include "shared/Password.h"

#include "platform/os.h"
#include "shared/GRefPtr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using riscos::adoptGRef;
using riscos::GRefPtr;
using riscos::Password;
using riscos::SecureString;

std::vector<char> bytesOf(const std::string& s)
{
    return std::vector<char>(s.begin(), s.end());
}

// A string made by size and filled with the given bytes, zero bytes too.
SecureString secureOf(const std::string& bytes)
{
    SecureString s(static_cast<unsigned int>(bytes.size()));
    if (!bytes.empty())
        std::memcpy(s.data(), bytes.data(), bytes.size());
    return s;
}

bool holds(const SecureString& s, const std::string& bytes)
{
    return s.data() && s.length() == bytes.size()
        && std::memcmp(s.data(), bytes.data(), bytes.size()) == 0 && s.data()[s.length()] == '\0';
}

// The elements of a serialised password; fails the test on a wrong type.
std::vector<char> elementsOf(GVariant* value)
{
    GRefPtr<GVariant> held(value);
    EXPECT_TRUE(g_variant_is_of_type(held.get(), G_VARIANT_TYPE("ay")));
    gsize n = 0;
    const char* p = static_cast<const char*>(g_variant_get_fixed_array(held.get(), &n, 1));
    return p ? std::vector<char>(p, p + n) : std::vector<char>();
}

// This machine's key text, read the way the password reads it.
std::string thisMachineKey()
{
    unsigned int lo = 0, hi = 0;
    xosreadsysinfo_raw_machine_id(&lo, &hi);
    char key[17];
    riscos::detail::machine_key_text(lo, hi, key);
    return key;
}

TEST(MachineKey, DigitsRunFromLeastSignificantLowWordFirst)
{
    // Expected keys written out by hand from the words: for each word its
    // nibbles from bits 0-3 up to bits 28-31, low word first.
    struct Case {
        unsigned int lo, hi;
        const char* key;
    };
    const Case kCases[] = {
        { 0x12345678u, 0x9ABCDEF0u, "876543210fedcba9" },
        { 0xFFFFFFFFu, 0x0000000Au, "ffffffffa0000000" },
        { 0x00000001u, 0x00000000u, "1000000000000000" },
        { 0x00000000u, 0x80000000u, "0000000000000008" },
        { 0x00000000u, 0x00000000u, "0000000000000000" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        char key[17];
        std::memset(key, 'X', sizeof key);
        riscos::detail::machine_key_text(c.lo, c.hi, key);
        EXPECT_STREQ(key, c.key);
    }
}

TEST(MachineKey, SameOnEveryRead)
{
    EXPECT_EQ(thisMachineKey(), thisMachineKey());
}

TEST(Scramble, ExactBytesForKnownKeys)
{
    // The key byte is the exclusive-or of the 16 key characters: 0x06 for
    // "876543210fedcba9", 0x51 for "ffffffffa0000000", 0x01 for
    // "1000000000000000". Keys whose characters cancel out to 0, the
    // all-zero identifier's among them, use 0xA5 instead.
    const std::string plain("Ab\x80\xff\x06", 5);
    struct Case {
        const char* key;
        unsigned char keyByte;
        std::string scrambled;
    };
    const Case kCases[] = {
        { "876543210fedcba9", 0x06, std::string("\x47\x64\x86\xf9\x00", 5) },
        { "ffffffffa0000000", 0x51, std::string("\x10\x33\xd1\xae\x57", 5) },
        { "1000000000000000", 0x01, std::string("\x40\x63\x81\xfe\x07", 5) },
        { "1100000000000000", 0xA5, std::string("\xe4\xc7\x25\x5a\xa3", 5) },
        { "0000000000000000", 0xA5, std::string("\xe4\xc7\x25\x5a\xa3", 5) },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(riscos::detail::key_byte(c.key), c.keyByte);
        std::string out(plain.size(), '?');
        riscos::detail::scramble(c.key, plain.data(), &out[0], plain.size());
        EXPECT_EQ(std::memcmp(out.data(), c.scrambled.data(), out.size()), 0);
        // The same operation turns the bytes back, in place too.
        riscos::detail::scramble(c.key, &out[0], &out[0], out.size());
        EXPECT_EQ(std::memcmp(out.data(), plain.data(), out.size()), 0);
    }
}

TEST(Scramble, ZeroKeyNeverLeavesClearText)
{
    // Every key whose characters combine to 0 must still change every byte.
    const char* const kCancellingKeys[]
        = { "0000000000000000", "1100000000000000", "abba000000000000", "ffffffffffffffff" };
    for (const char* key : kCancellingKeys) {
        SCOPED_TRACE(key);
        unsigned char combined = 0;
        for (int i = 0; i < 16; ++i)
            combined ^= static_cast<unsigned char>(key[i]);
        ASSERT_EQ(combined, 0) << "row is not a cancelling key";
        for (int b = 0; b < 256; ++b) {
            const char in = static_cast<char>(b);
            char out = 0;
            riscos::detail::scramble(key, &in, &out, 1);
            EXPECT_NE(out, in);
        }
    }
}

TEST(Password, SerialisedBytesAreTheTextScrambledWithThisMachinesKey)
{
    const std::string key = thisMachineKey();
    const std::string kTexts[] = { "", "hunter2", std::string("\x80\x81\xfe\xff", 4),
        std::string("p\xc3\xa4ss w\xc3\xb6rd", 12) };
    for (const std::string& text : kTexts) {
        SCOPED_TRACE(text.size());
        std::string expected(text.size(), '\0');
        riscos::detail::scramble(key.c_str(), text.data(), &expected[0], text.size());
        const std::vector<char> got = elementsOf(Password(secureOf(text)).serialise());
        EXPECT_TRUE(got == std::vector<char>(expected.begin(), expected.end()));
    }
}

TEST(Password, RoundTrips)
{
    // Rows include high bytes, repeated bytes, and a text holding this
    // machine's key byte, whose scrambled byte is therefore zero.
    const std::string key = thisMachineKey();
    const char k = static_cast<char>(riscos::detail::key_byte(key.c_str()));
    struct Case {
        const char* name;
        std::string text;
    };
    const Case kCases[] = {
        { "empty", "" },
        { "ascii", "correct horse battery staple" },
        { "high bytes", std::string("\x80\x9f\xa0\xc3\xa9\xfe\xff", 7) },
        { "scrambles to zero", std::string("a") + k + "b" + k },
        { "zero bytes", std::string(4, '\0') },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Password password(secureOf(c.text));
        EXPECT_TRUE(holds(password.get(), c.text));

        // Through the byte array and back, as the UI process does.
        const std::vector<char> scrambled = elementsOf(password.serialise());
        ASSERT_EQ(scrambled.size(), c.text.size());
        EXPECT_TRUE(holds(Password(scrambled).get(), c.text));

        // Scrambling the scrambled bytes again gives the plain bytes.
        const std::vector<char> twice = elementsOf(
            Password(secureOf(std::string(scrambled.begin(), scrambled.end()))).serialise());
        EXPECT_TRUE(twice == bytesOf(c.text));
    }
}

TEST(Password, EqualBytesScrambleAlike)
{
    const std::vector<char> got = elementsOf(Password(SecureString("xyzxx")).serialise());
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], got[3]);
    EXPECT_EQ(got[0], got[4]);
    EXPECT_NE(got[0], got[1]);
}

TEST(Password, BytesAreSerialisedUnchanged)
{
    const std::vector<char> bytes = bytesOf(std::string("\x00\x01\x80\xff\x00", 5));
    EXPECT_TRUE(elementsOf(Password(bytes).serialise()) == bytes);
    EXPECT_TRUE(elementsOf(Password(std::vector<char>()).serialise()).empty());
}

TEST(Password, SerialiseGivesAFloatingValue)
{
    GVariant* value = Password(SecureString("x")).serialise();
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(g_variant_is_floating(value));
    GRefPtr<GVariant> held(value); // sinks it
}

TEST(Password, FromVariantReadsAnArrayOfBytesBack)
{
    const std::string text("s\xe9"
                           "cret",
        6);
    std::optional<Password> read = Password::fromVariant(Password(secureOf(text)).serialise());
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(holds(read->get(), text));

    // A value held elsewhere keeps its reference.
    GRefPtr<GVariant> held(Password(secureOf(text)).serialise());
    read = Password::fromVariant(held.get());
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(holds(read->get(), text));
    EXPECT_TRUE(g_variant_is_of_type(held.get(), G_VARIANT_TYPE("ay")));

    read = Password::fromVariant(g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->get().length(), 0u);
}

TEST(Password, FromVariantRefusesOtherTypes)
{
    struct Case {
        const char* name;
        GVariant* (*make)();
    };
    const Case kCases[] = {
        { "string", [] { return g_variant_new_string("secret"); } },
        { "byte", [] { return g_variant_new_byte(7); } },
        { "array of int32",
            [] {
                const gint32 v[] = { 1, 2 };
                return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, v, 2, sizeof(gint32));
            } },
        { "boxed array", [] { return g_variant_new_variant(g_variant_new_bytestring("x")); } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Password::fromVariant(c.make()).has_value());
    }
    EXPECT_FALSE(Password::fromVariant(nullptr).has_value());
}

} // namespace
