// SPDX-License-Identifier: LGPL-2.1-or-later
// The password generator: the Password Rules syntax as sites write it, the
// form attributes beside it, and what the passwords drawn for each must
// satisfy, checked over many draws. The rule strings come from the syntax's
// published examples and from real sites' sign-up forms.
#include "host/PasswordGenerator.h"

#include "shared/GRefPtr.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace riscos::Vesk::host;

namespace {

const char kUpper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char kLower[] = "abcdefghijklmnopqrstuvwxyz";
const char kDigits[] = "0123456789";
const char kLookAlikes[] = "0Oo1lI| '\"`";

TEST(PasswordRules, Parse)
{
    static const struct {
        const char* text;
        std::vector<std::string> required;
        std::string allowed;
        unsigned maxConsecutive;
        int minLength, maxLength;
        std::size_t problems;
    } kCases[] = {
        { "", {}, "", 0, -1, -1, 0 },
        { "minlength: 8; maxlength: 16;", {}, "", 0, 8, 16, 0 },
        // Names and classes in any case; several of one kind: the strictest.
        { "MinLength: 8; minlength: 12; maxlength: 30; maxlength: 20", {}, "", 0, 12, 20, 0 },
        { "required: upper; required: lower, digit", { kUpper, std::string(kDigits) + kLower }, "",
            0, -1, -1, 0 },
        { "allowed: digit; max-consecutive: 3; max-consecutive: 2", {}, kDigits, 2, -1, -1, 0 },
        // A custom class, a "]" first and a ";" inside it.
        { "required: [-]; allowed: [];x-]", { "-" }, "-;]x", 0, -1, -1, 0 },
        { "allowed: [abc], [cd]", {}, "abcd", 0, -1, -1, 0 },
        // Outside printable ASCII nothing is taken into a custom class.
        { "required: [a\xc3\xa9\tb]", { "ab" }, "", 0, -1, -1, 0 },
        // What is not understood is skipped and named; the rest holds.
        { "required: nothing; minlength: 8", {}, "", 0, 8, -1, 1 },
        { "frobnicate: 3; maxlength: x; minlength: 10", {}, "", 0, 10, -1, 2 },
        { "required: [abc; minlength: 4", {}, "", 0, -1, -1, 1 },
        { "minlength 8; max-consecutive: 0", {}, "", 0, -1, -1, 2 },
        { "required: []", {}, "", 0, -1, -1, 1 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> problems;
        const PasswordRules rules = parsePasswordRules(c.text, &problems);
        std::vector<std::string> expected;
        for (std::string set : c.required) {
            std::sort(set.begin(), set.end());
            expected.push_back(set);
        }
        EXPECT_EQ(rules.required, expected);
        EXPECT_EQ(rules.allowed, c.allowed);
        EXPECT_EQ(rules.maxConsecutive, c.maxConsecutive);
        EXPECT_EQ(rules.minLength, c.minLength);
        EXPECT_EQ(rules.maxLength, c.maxLength);
        EXPECT_EQ(problems.size(), c.problems);
    }
}

PasswordRequirements rules(const char* text)
{
    return { text, -1, -1, "" };
}

bool onlyFrom(const std::string& password, const std::string& set)
{
    return password.find_first_not_of(set) == std::string::npos;
}

int longestRun(const std::string& password)
{
    int longest = 0, run = 0;
    for (std::size_t k = 0; k < password.size(); ++k) {
        run = k && password[k] == password[k - 1] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST(PasswordGenerator, FollowsTheRules)
{
    static const std::string kPrintable = [] {
        std::string s;
        for (char c = 0x20; c < 0x7f; ++c)
            s += c;
        return s;
    }();
    static const std::string kPrintableClear = [] {
        std::string s;
        for (char c : kPrintable) {
            if (!std::strchr(kLookAlikes, c))
                s += c;
        }
        return s;
    }();
    static const std::string kDefault
        = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789!#$%&*+-=?@^_~";
    static const struct {
        PasswordRequirements page;
        int length;
        bool met;
        int shortest, longest;
        std::string from; // every character is one of these
        std::vector<std::string> required; // one of each set at least
        int maxRun; // 0: any
        const char* matches; // the whole password matches; null: nothing to check
        double minBits;
    } kCases[] = {
        // The default: 20 characters, all four kinds, no look-alikes.
        { {}, 0, true, 20, 20, kDefault,
            { "ABCDEFGHJKLMNPQRSTUVWXYZ", "abcdefghijkmnpqrstuvwxyz", "23456789",
                "!#$%&*+-=?@^_~" },
            0, nullptr, 100 },
        { {}, 32, true, 32, 32, kDefault, {}, 0, nullptr, 100 },
        { {}, 8, true, 8, 8, kDefault, {}, 0, nullptr, 0 },
        // Published examples of the syntax.
        { rules("required: upper; required: lower; required: digit; max-consecutive: 2; minlength: "
                "8;"),
            0, true, 20, 20, std::string(kUpper) + kLower + kDigits, { kUpper, kLower, kDigits }, 2,
            nullptr, 100 },
        { rules("minlength: 6; maxlength: 16; required: lower; required: upper; required: digit; "
                "allowed: [-().&@?'#,/\"+];"),
            0, true, 16, 16, std::string(kUpper) + kLower + kDigits + "-().&@?#,/+",
            { kLower, kUpper, kDigits }, 0, nullptr, 90 },
        { rules("minlength: 8; maxlength: 32; required: digit; allowed: lower, upper"), 0, true, 20,
            20, std::string(kUpper) + kLower + kDigits, { kDigits }, 0, nullptr, 100 },
        // Digits only: longer than 20 to reach the aim, within the limit.
        { rules("allowed: digit"), 0, true, 31, 31, kDigits, {}, 0, nullptr, 100 },
        { rules("allowed: digit; maxlength: 6"), 0, true, 6, 6, kDigits, {}, 0, nullptr, 19 },
        { rules("allowed: ascii-printable"), 0, true, 20, 20, kPrintableClear, {}, 0, nullptr,
            100 },
        { rules("required: unicode; minlength: 40"), 0, true, 40, 40, kPrintableClear, {}, 0,
            nullptr, 100 },
        // A required class of look-alikes keeps them; a small set keeps all.
        { rules("required: [0O]; required: lower"), 0, true, 21, 21, std::string("0O") + kLower,
            { "0O" }, 0, nullptr, 100 },
        { rules("required: upper, digit"), 0, true, 20, 20, "ABCDEFGHJKLMNPQRSTUVWXYZ23456789", {},
            0, nullptr, 100 },
        { rules("allowed: lower; required: [0]"), 0, true, 22, 22, std::string("0") + kLower,
            { "0" }, 0, nullptr, 100 },
        { rules("allowed: [ab]; max-consecutive: 1; maxlength: 10"), 0, true, 10, 10, "ab", {}, 1,
            nullptr, 0 },
        // The form attributes, with and without the rules.
        { { "", 24, -1, "" }, 0, true, 24, 24, kDefault, {}, 0, nullptr, 100 },
        { { "", -1, 12, "" }, 0, true, 12, 12, kDefault, {}, 0, nullptr, 70 },
        { { "maxlength: 30", -1, 15, "" }, 0, true, 15, 15, kDefault, {}, 0, nullptr, 0 },
        { { "", -1, -1, "[A-Za-z0-9]{8,}" }, 0, true, 20, 20,
            std::string(kUpper) + kLower + kDigits, {}, 0, "[A-Za-z0-9]{8,}", 100 },
        { { "", -1, -1, "\\d{6}" }, 0, true, 6, 6, kDigits, {}, 0, "[0-9]{6}", 19 },
        { { "", -1, -1, "[a-z0-9]+" }, 0, true, 1, 64, std::string(kLower) + kDigits, {}, 0,
            "[a-z0-9]+", 0 },
        { { "required: upper; required: digit", -1, -1, ".*[A-Z].*" }, 0, true, 20, 20,
            std::string(kUpper) + kDigits, { kUpper, kDigits }, 0, nullptr, 0 },
        // A pattern that doesn't compile is ignored, as a form ignores it.
        { { "", -1, -1, "[a-" }, 0, true, 20, 20, kDefault, {}, 0, nullptr, 100 },
        // Can't be met: the default password, and a note.
        { rules("minlength: 30; maxlength: 10"), 0, false, 20, 20, kDefault, {}, 0, nullptr, 100 },
        { { "", 30, 10, "" }, 0, false, 20, 20, kDefault, {}, 0, nullptr, 100 },
        { rules("required: upper; required: lower; required: digit; maxlength: 2"), 0, false, 20,
            20, kDefault, {}, 0, nullptr, 100 },
        { rules("allowed: [a]; max-consecutive: 1; minlength: 2"), 0, false, 20, 20, kDefault, {},
            0, nullptr, 100 },
        { { "", -1, -1, "[a-z]{3}-[0-9]{3}-[a-z]{3}" }, 0, false, 20, 20, kDefault, {}, 0, nullptr,
            100 },
        { rules("maxlength: 16"), 20, false, 20, 20, kDefault, {}, 0, nullptr, 100 },
        { { "", 0, 0, "" }, 0, false, 20, 20, kDefault, {}, 0, nullptr, 100 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE("rules \"" + c.page.rules + "\" minlength " + std::to_string(c.page.minLength)
            + " maxlength " + std::to_string(c.page.maxLength) + " pattern \"" + c.page.pattern
            + "\" length " + std::to_string(c.length));
        riscos::GRefPtr<GRegex> check;
        if (c.matches) {
            // g_regex_new: transfer full, adopted.
            check = riscos::adoptGRef(g_regex_new((std::string("^(?:") + c.matches + ")$").c_str(),
                G_REGEX_DOLLAR_ENDONLY, G_REGEX_MATCH_DEFAULT, nullptr));
            ASSERT_TRUE(check);
        }
        std::set<std::string> seen;
        // A row that can't be met is slow to give up on: fewer draws.
        const int draws = c.met ? 200 : 5;
        for (int k = 0; k < draws; ++k) {
            const GeneratedPassword generated = generatePassword(c.page, c.length);
            const std::string password(generated.password.data(), generated.password.length());
            ASSERT_EQ(generated.requirementsMet, c.met) << generated.note;
            if (!c.met) {
                ASSERT_FALSE(generated.note.empty());
            }
            ASSERT_GE(static_cast<int>(password.size()), c.shortest);
            ASSERT_LE(static_cast<int>(password.size()), c.longest);
            // A failure shows which characters broke the row, not the password.
            ASSERT_TRUE(onlyFrom(password, c.from));
            for (const std::string& set : c.required) {
                ASSERT_NE(password.find_first_of(set), std::string::npos) << "none of " << set;
            }
            if (c.maxRun) {
                ASSERT_LE(longestRun(password), c.maxRun);
            }
            if (check) {
                ASSERT_TRUE(
                    g_regex_match(check.get(), password.c_str(), G_REGEX_MATCH_DEFAULT, nullptr));
            }
            ASSERT_GE(generated.bits, c.minBits);
            if (generated.bits < kMinimumPasswordBits) {
                ASSERT_NE(generated.note.find("bits"), std::string::npos) << generated.note;
            }
            seen.insert(password);
        }
        // New each time, where there is room for that.
        if (c.minBits >= 19) {
            EXPECT_GE(seen.size(), static_cast<std::size_t>(draws) * 9 / 10);
        }
    }
}

TEST(PasswordGenerator, EveryCharacterOfTheSetIsDrawn)
{
    // Over many draws each character of the default set shows up: none is
    // lost to an off-by-one in the draw.
    std::set<char> seen;
    for (int k = 0; k < 200; ++k) {
        const GeneratedPassword generated = generatePassword();
        seen.insert(
            generated.password.data(), generated.password.data() + generated.password.length());
    }
    EXPECT_EQ(seen.size(),
        std::string("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789!#$%&*+-=?@^_~")
            .size());
}

} // namespace
