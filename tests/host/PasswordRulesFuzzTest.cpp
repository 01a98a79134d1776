// SPDX-License-Identifier: LGPL-2.1-or-later
// Random rule strings, made of the syntax's pieces and of random bytes,
// through the parser and the generator. Checked: the parser's sets keep
// their invariants, and a password said to meet the rules does. The seed is
// fixed, so a failure repeats.
#include "host/PasswordGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace riscos::Vesk::host;

namespace {

const char* const kPieces[]
    = { "required:", "allowed:", "max-consecutive:", "minlength:", "maxlength:", " upper", " lower",
          " digit", " special", " ascii-printable", " unicode", ",", ";", "[", "]", "-", "[-]",
          "[]]", "[ab;]", "0", "1", "2", "8", "20", "99999999", " ", "x", ":", "\xc3\xa9", "\t" };

bool valid(const std::string& set)
{
    return !set.empty() && std::is_sorted(set.begin(), set.end())
        && std::adjacent_find(set.begin(), set.end()) == set.end()
        && std::all_of(set.begin(), set.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

TEST(PasswordRulesFuzz, ParserAndGenerator)
{
    std::mt19937 random(20);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int pieces = static_cast<int>(random() % 12);
        for (int k = 0; k < pieces; ++k) {
            if (random() % 8)
                text += kPieces[random() % std::size(kPieces)];
            else
                text += static_cast<char>(random() % 256);
        }
        SCOPED_TRACE(round);
        const PasswordRules rules = parsePasswordRules(text);
        for (const std::string& set : rules.required) {
            ASSERT_TRUE(valid(set));
        }
        ASSERT_TRUE(rules.allowed.empty() || valid(rules.allowed));
        if (round % 10)
            continue;
        const GeneratedPassword generated = generatePassword({ text, -1, -1, "" });
        if (!generated.requirementsMet)
            continue;
        const std::string password(generated.password.data(), generated.password.length());
        if (rules.minLength >= 0) {
            ASSERT_GE(static_cast<int>(password.size()), rules.minLength);
        }
        if (rules.maxLength >= 0) {
            ASSERT_LE(static_cast<int>(password.size()), rules.maxLength);
        }
        for (const std::string& set : rules.required) {
            ASSERT_NE(password.find_first_of(set), std::string::npos);
        }
    }
}

} // namespace
