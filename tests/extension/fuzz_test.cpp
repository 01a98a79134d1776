// SPDX-License-Identifier: LGPL-2.1-or-later
// Seeded random inputs for the string-literal rule and the reader of the
// one-pass result. The seed is fixed so a failure can be repeated.
#include "extension/page/FormScripts.h"
#include "extension/page/ScriptEvaluation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace pw = riscos::Vesk::extensions::pwmanager;
using riscos::adoptGRef;
using riscos::GRefPtr;
using riscos::GUniquePtr;

namespace {

// Bytes drawn mostly from the ones that matter to a literal.
std::string randomBytes(std::mt19937& rng, std::size_t maxLength)
{
    // clang-format off
    static const std::string kPieces[] = {
        "\"", "\\", "'", "\n", "\r", std::string(1, '\0'), "\x1f", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80",
        "\xc3\xa9", "\xc3", "\xed\xa0\x80", "\xf0\x9f\x94\x91", "\xf4\x90", "\xff", "\x80", "a", " ", "</script>",
        "${", "`", "*/", "\\u0041",
    };
    // clang-format on
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    std::string s;
    // The count is of pieces, not bytes: the longest piece has nine bytes, so a maxLength of 24
    // can give up to 216 bytes.
    for (std::size_t n = length(rng); n; --n) {
        // About one draw in four is a raw byte. Since pieces are joined without separators, a
        // cut-off sequence such as "\xe2\x80" may be completed or broken by whatever follows it.
        if (rng() % 4 == 0)
            s += static_cast<char>(anyByte(rng));
        else
            s += kPieces[piece(rng)];
    }
    return s;
}

// Valid UTF-8 made of random code points (no surrogates, no NUL, which the
// GLib conversion used for the expected value would stop at).
std::string randomUtf8(std::mt19937& rng, std::size_t maxLength)
{
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<int> range(0, 3);
    std::string s;
    for (std::size_t n = length(rng); n; --n) {
        gunichar c;
        switch (range(rng)) {
        case 0:
            c = 1 + rng() % 0x7F;
            break; // NUL has its own cases elsewhere
        case 1:
            c = 0x2020 + rng() % 0x10;
            break; // around U+2028/U+2029
        case 2:
            // The highest value is 0x80 + 0xD6FF = 0xD77F, just below the surrogates at 0xD800.
            // The default case resumes above them at 0xE000 and ends at 0x10FFFF.
            c = 0x80 + rng() % 0xD700;
            break;
        default:
            c = 0xE000 + rng() % (0x110000 - 0xE000);
            break;
        }
        char buffer[6];
        // g_unichar_to_utf8 writes no terminator and returns the byte count, so the append has to
        // use that length. Six bytes is the room GLib asks for.
        s.append(buffer, g_unichar_to_utf8(c, buffer));
    }
    return s;
}

// Builds the expected string from decimal UTF-16 code units, so it never depends on the quoting
// under test. U+1F511 becomes the surrogate pair String.fromCharCode(55357,56593), and empty text
// becomes String.fromCharCode(), which is the empty string.
std::string fromCodeUnits(const std::string& utf8)
{
    glong units = 0;
    GUniquePtr<gunichar2> utf16(
        g_utf8_to_utf16(utf8.data(), static_cast<glong>(utf8.size()), nullptr, &units, nullptr));
    std::string e = "String.fromCharCode(";
    for (glong k = 0; k < units; ++k) {
        if (k)
            e += ",";
        e += std::to_string(static_cast<unsigned>(utf16.get()[k]));
    }
    return e + ")";
}

// The type check comes first because jsc_value_to_boolean converts other values: a non-empty
// string would count as true. A null or non-boolean result is false here.
bool isTrue(JSCContext* context, const std::string& program)
{
    GRefPtr<JSCValue> v = pw::evaluateScript(context, program);
    return v && jsc_value_is_boolean(v.get()) && jsc_value_to_boolean(v.get());
}

TEST(FuzzStringLiteral, AnyBytesGiveOneValidLiteral)
{
    GRefPtr<JSCContext> context = adoptGRef(jsc_context_new());
    pw::evaluateScript(
        context.get(), "var sideEffect = 0; var alert = function () { sideEffect = 1; };");
    std::mt19937 rng(20261222);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = randomBytes(rng, 24);
        const std::string literal = pw::stringLiteral(text);
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Valid UTF-8, no raw control character or line separator, quoted.
        ASSERT_TRUE(g_utf8_validate(literal.data(), static_cast<gssize>(literal.size()), nullptr));
        // The loop variable must be unsigned: where char is signed, bytes from 0x80 up would be
        // negative and fail the comparison.
        for (unsigned char c : literal)
            ASSERT_GE(c, 0x20);
        ASSERT_EQ(literal.find("\xe2\x80\xa8"), std::string::npos);
        ASSERT_EQ(literal.find("\xe2\x80\xa9"), std::string::npos);
        ASSERT_EQ(literal.front(), '"');
        ASSERT_EQ(literal.back(), '"');
        // It is one string expression and does nothing else.
        pw::evaluateScript(context.get(), "var got = undefined;");
        // The reset above runs as a separate program. If this one does not parse, got stays
        // undefined and the typeof check fails, instead of passing on the string left by the
        // previous round.
        pw::evaluateScript(context.get(), "got = " + literal + ";");
        ASSERT_TRUE(isTrue(context.get(), "typeof got === \"string\" && sideEffect === 0;"));
    }
}

TEST(FuzzStringLiteral, ValidTextComesBackExactly)
{
    GRefPtr<JSCContext> context = adoptGRef(jsc_context_new());
    std::mt19937 rng(4);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = randomUtf8(rng, 16);
        SCOPED_TRACE(testing::Message() << "round " << round);
        pw::evaluateScript(context.get(), "var got = " + pw::stringLiteral(text) + ";");
        // Strict equality compares strings by code unit without normalising, so one changed, lost
        // or added unit fails the round.
        ASSERT_TRUE(isTrue(context.get(), "got === " + fromCodeUnits(text) + ";"))
            << pw::stringLiteral(text);
    }
}

TEST(FuzzLoginForms, ReaderTakesOnlyWhatItCanWriteBack)
{
    std::mt19937 rng(7);
    const char kAlphabet[] = "0123456789,;-+ x";
    // sizeof counts the terminating NUL, so the last usable index is 17 - 2 = 15, the "x".
    std::uniform_int_distribution<std::size_t> letter(0, sizeof(kAlphabet) - 2);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Half of the rounds start from a well-formed text and damage it.
        if (round % 2) {
            // Makes zero to three records. Form numbers rise strictly (0-2, then 3-5, then 6-8),
            // and the username index (0-19) stays below the password index (20-39), as in
            // "1,4,25;5,0,39;".
            for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i)
                text += std::to_string(i * 3 + rng() % 3) + "," + std::to_string(rng() % 20) + ","
                    + std::to_string(20 + rng() % 20) + ";";
            // The replacement may be the same character or another digit, so a damaged text can
            // still be well formed. That is why the test does not demand a refusal, only an exact
            // match when forms are returned.
            if (!text.empty() && rng() % 2)
                text[rng() % text.size()] = kAlphabet[letter(rng)];
        } else {
            for (std::size_t n = length(rng); n; --n)
                text += kAlphabet[letter(rng)];
        }
        const std::vector<pw::LoginForm> forms = pw::parseLoginForms(text);
        std::string again;
        for (const pw::LoginForm& f : forms)
            again += std::to_string(f.form) + "," + std::to_string(f.usernameElement) + ","
                + std::to_string(f.passwordElement) + ";";
        // An empty result makes no claim about the text. For anything else the rebuilt text must
        // match byte for byte, so a number read from "07" or "+7" would fail, as it is written
        // back as "7".
        if (!forms.empty()) {
            ++accepted;
            ASSERT_EQ(again, text);
        }
    }
    // Keeps the loop from passing emptily, since a reader that refused everything would never
    // reach the comparison. About 3750 rounds have undamaged, non-empty text (10000 × 3/4 × 1/2),
    // well above the limit.
    EXPECT_GT(accepted, 1000);
}

} // namespace
