// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/PasswordGenerator.h"

#include "shared/GRefPtr.h"

#include <glib.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace riscos::Vesk::host {

namespace {

const char kUpper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char kLower[] = "abcdefghijklmnopqrstuvwxyz";
const char kDigits[] = "0123456789";
const char kSpecial[] = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
// Characters that are easily taken for one another when a password is read
// or typed from a screen: zero and O, one, l and I, the bar, the quotes and
// the space. They are left out wherever the rules leave a choice and a set
// of at least kClearSetSize characters.
const char kLookAlikes[] = "0Oo1lI| '\"`";
// Symbols of the default set: none of the look-alikes, none that a shell
// or a form might take for something else at the ends of a password.
const char kDefaultSymbols[] = "!#$%&*+-=?@^_~";

constexpr std::size_t kClearSetSize = 32;

// The draws made for one length and character set before giving up; with
// the required classes of real sites a draw fits in a few tries.
constexpr int kDrawsPerTry = 2000;
// The draws tried per length and set when only the pattern decides; a
// pattern that can't be met costs some tens of milliseconds.
constexpr int kPatternDrawsPerTry = 20;
// Patterns are tried on lengths up to this much beyond the preferred one.
constexpr int kPatternLengthReach = 16;

std::string normalised(std::string set)
{
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set;
}

std::string without(const std::string& set, const char* drop)
{
    std::string out;
    for (char c : set) {
        if (!std::strchr(drop, c))
            out += c;
    }
    return out;
}

bool intersects(const std::string& a, const std::string& b)
{
    return std::any_of(a.begin(), a.end(), [&](char c) { return b.find(c) != std::string::npos; });
}

std::string intersection(const std::string& a, const std::string& b)
{
    std::string out;
    for (char c : a) {
        if (b.find(c) != std::string::npos)
            out += c;
    }
    return out;
}

std::string lowerCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = g_ascii_tolower(c);
    return out;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && g_ascii_isspace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && g_ascii_isspace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<std::string> namedClass(const std::string& name)
{
    if (name == "upper")
        return std::string(kUpper);
    if (name == "lower")
        return std::string(kLower);
    if (name == "digit")
        return std::string(kDigits);
    if (name == "special")
        return std::string(kSpecial);
    // A generated password keeps to printable ASCII, which every site's
    // "unicode" includes.
    if (name == "ascii-printable" || name == "unicode")
        return normalised(std::string(kUpper) + kLower + kDigits + kSpecial);
    return std::nullopt;
}

// The classes of one "required:" or "allowed:" rule, joined; nullopt (and a
// problem) when the value is not understood.
std::optional<std::string> parseClasses(std::string_view value, std::string& problem)
{
    std::string set;
    bool any = false;
    std::size_t i = 0;
    while (i < value.size()) {
        const char c = value[i];
        if (g_ascii_isspace(c) || c == ',') {
            ++i;
            continue;
        }
        if (c == '[') {
            // The characters up to the closing bracket, taken literally; a
            // "]" first is one of them.
            std::size_t j = i + 1;
            std::string custom;
            if (j < value.size() && value[j] == ']')
                custom += value[j++];
            while (j < value.size() && value[j] != ']') {
                const unsigned char d = static_cast<unsigned char>(value[j]);
                if (d >= 0x20 && d < 0x7f)
                    custom += value[j];
                ++j;
            }
            if (j >= value.size()) {
                problem = "a \"[\" is not closed";
                return std::nullopt;
            }
            set += custom;
            any = true;
            i = j + 1;
            continue;
        }
        std::size_t j = i;
        while (j < value.size() && (g_ascii_isalnum(value[j]) || value[j] == '-'))
            ++j;
        if (j == i) {
            problem = "unexpected character in a list of character classes";
            return std::nullopt;
        }
        const std::string name = lowerCase(value.substr(i, j - i));
        std::optional<std::string> named = namedClass(name);
        if (!named) {
            problem = "unknown character class \"" + name + "\"";
            return std::nullopt;
        }
        set += *named;
        any = true;
        i = j;
    }
    set = normalised(std::move(set));
    if (!any || set.empty()) {
        problem = "no characters";
        return std::nullopt;
    }
    return set;
}

std::optional<int> parseCount(std::string_view value)
{
    value = trimmed(value);
    if (value.empty() || value.size() > 6)
        return std::nullopt;
    int n = 0;
    for (char c : value) {
        if (!g_ascii_isdigit(c))
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The draw itself: each character uniform over set, or over the rest of
// the set where the one before has run as long as maxConsecutive allows.
riscos::SecureString draw(const std::string& set, int length, unsigned maxConsecutive)
{
    riscos::SecureString out(static_cast<unsigned>(length));
    const auto size = static_cast<std::uint32_t>(set.size());
    unsigned run = 0;
    for (int k = 0; k < length; ++k) {
        char c;
        if (maxConsecutive && run >= maxConsecutive && size > 1) {
            const std::size_t previous = set.find(out.data()[k - 1]);
            const std::uint32_t index = randombytes_uniform(size - 1);
            c = set[index >= previous ? index + 1 : index];
        } else {
            c = set[randombytes_uniform(size)];
        }
        run = k && c == out.data()[k - 1] ? run + 1 : 1;
        out.data()[k] = c;
    }
    return out;
}

bool fits(const riscos::SecureString& password, const std::vector<std::string>& required,
    unsigned maxConsecutive)
{
    const std::string_view text(password.data(), password.length());
    for (const std::string& set : required) {
        if (text.find_first_of(set) == std::string_view::npos)
            return false;
    }
    if (maxConsecutive) {
        unsigned run = 0;
        for (std::size_t k = 0; k < text.size(); ++k) {
            run = k && text[k] == text[k - 1] ? run + 1 : 1;
            if (run > maxConsecutive)
                return false;
        }
    }
    return true;
}

bool matches(GRegex* pattern, const riscos::SecureString& password)
{
    return !pattern || g_regex_match(pattern, password.data(), G_REGEX_MATCH_DEFAULT, nullptr);
}

double bitsOf(std::size_t setSize, int length)
{
    return setSize > 1 ? length * std::log2(static_cast<double>(setSize)) : 0;
}

// The set without the look-alikes, unless that leaves too few characters.
std::string clearOf(const std::string& set)
{
    std::string clear = without(set, kLookAlikes);
    return clear.size() >= kClearSetSize ? clear : set;
}

std::string defaultSet()
{
    return normalised(
        without(std::string(kUpper) + kLower + kDigits, kLookAlikes) + kDefaultSymbols);
}

std::vector<std::string> defaultRequired()
{
    return { without(kUpper, kLookAlikes), without(kLower, kLookAlikes),
        without(kDigits, kLookAlikes), normalised(kDefaultSymbols) };
}

std::optional<riscos::SecureString> drawFitting(const std::string& set, int length,
    const std::vector<std::string>& required, unsigned maxConsecutive, GRegex* pattern, int draws)
{
    for (int k = 0; k < draws; ++k) {
        riscos::SecureString candidate = draw(set, length, maxConsecutive);
        if (fits(candidate, required, maxConsecutive) && matches(pattern, candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

PasswordRules parsePasswordRules(std::string_view text, std::vector<std::string>* problems)
{
    PasswordRules rules;
    std::string allowed;
    auto note = [&](std::string_view rule, const std::string& why) {
        if (problems)
            problems->push_back("\"" + std::string(trimmed(rule)) + "\": " + why + "; skipped");
    };
    while (!text.empty()) {
        // Rules end at ";", except inside a custom class, which may hold
        // one; a "]" first in a class is literal.
        std::size_t end = 0;
        std::size_t open = std::string_view::npos;
        for (; end < text.size(); ++end) {
            const char c = text[end];
            if (open == std::string_view::npos) {
                if (c == '[')
                    open = end;
                else if (c == ';')
                    break;
            } else if (c == ']' && end != open + 1) {
                open = std::string_view::npos;
            }
        }
        const std::string_view rule = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (trimmed(rule).empty())
            continue;
        const std::size_t colon = rule.find(':');
        if (colon == std::string_view::npos) {
            note(rule, "no \":\"");
            continue;
        }
        const std::string name = lowerCase(trimmed(rule.substr(0, colon)));
        const std::string_view value = rule.substr(colon + 1);
        if (name == "required" || name == "allowed") {
            std::string problem;
            std::optional<std::string> set = parseClasses(value, problem);
            if (!set) {
                note(rule, problem);
                continue;
            }
            if (name == "required")
                rules.required.push_back(*set);
            else
                allowed += *set;
            continue;
        }
        if (name == "max-consecutive" || name == "minlength" || name == "maxlength") {
            std::optional<int> n = parseCount(value);
            if (!n) {
                note(rule, "expected a whole number");
                continue;
            }
            // Several rules of one kind: the strictest holds.
            if (name == "max-consecutive") {
                if (*n > 0)
                    rules.maxConsecutive
                        = rules.maxConsecutive ? std::min<unsigned>(rules.maxConsecutive, *n) : *n;
                else
                    note(rule, "zero allows no password");
            } else if (name == "minlength")
                rules.minLength = std::max(rules.minLength, *n);
            else
                rules.maxLength = rules.maxLength < 0 ? *n : std::min(rules.maxLength, *n);
            continue;
        }
        note(rule, "unknown rule");
    }
    rules.allowed = normalised(std::move(allowed));
    return rules;
}

GeneratedPassword generatePassword(const PasswordRequirements& page, int length)
{
    GeneratedPassword result;
    if (sodium_init() < 0) {
        result.requirementsMet = false;
        result.note = "no random numbers to be had (libsodium could not start)";
        return result;
    }
    std::vector<std::string> ruleProblems;
    const PasswordRules rules = parsePasswordRules(page.rules, &ruleProblems);

    // The character set: what the rules allow or require, without the
    // look-alikes where a required class keeps a character without them.
    std::string set;
    std::vector<std::string> required = rules.required;
    // With no classes stated, one of each kind of the default set is the
    // generator's own wish, given up where the page's limits leave no room.
    const bool ownClasses = rules.required.empty() && rules.allowed.empty();
    std::string stated;
    if (ownClasses) {
        set = defaultSet();
    } else {
        for (const std::string& r : rules.required)
            stated += r;
        stated = normalised(stated + rules.allowed);
        set = without(stated, kLookAlikes);
        for (const std::string& r : rules.required) {
            if (!intersects(r, set))
                set = normalised(set + r);
        }
        // A small set, digits above all, needs every character it has.
        if (set.size() < kClearSetSize)
            set = stated;
    }

    int lo = std::max({ 1, rules.minLength, page.minLength });
    int hi = kMaximumPasswordLength;
    if (rules.maxLength >= 0)
        hi = std::min(hi, rules.maxLength);
    if (page.maxLength >= 0)
        hi = std::min(hi, page.maxLength);
    lo = std::max(lo, static_cast<int>(required.size()));

    riscos::GUniqueOutPtr<GError> error;
    riscos::GRefPtr<GRegex> pattern;
    if (!page.pattern.empty()) {
        // As a form checks it: the whole value must match.
        const std::string anchored = "^(?:" + page.pattern + ")$";
        // g_regex_new: transfer full, adopted; a pattern that doesn't
        // compile is ignored, as a form ignores it.
        pattern = riscos::adoptGRef(g_regex_new(anchored.c_str(),
            static_cast<GRegexCompileFlags>(G_REGEX_DOLLAR_ENDONLY | G_REGEX_OPTIMIZE),
            G_REGEX_MATCH_DEFAULT, error.outPtr()));
    }

    auto fallBack = [&](const std::string& why) {
        GeneratedPassword fallback
            = generatePassword({}, length >= 1 && length <= kMaximumPasswordLength ? length : 0);
        fallback.requirementsMet = false;
        fallback.note = why;
        return fallback;
    };

    if (length < 0 || length > kMaximumPasswordLength)
        return fallBack(
            "a length of 1 to " + std::to_string(kMaximumPasswordLength) + " is needed");
    if (lo > hi) {
        if (static_cast<int>(required.size()) > hi)
            return fallBack(
                "more kinds of characters are required than the longest password allowed holds");
        return fallBack("the shortest password allowed (" + std::to_string(lo)
            + ") is longer than the longest (" + std::to_string(hi) + ")");
    }
    if (length && (length < lo || length > hi))
        return fallBack("passwords of " + std::to_string(lo) + " to " + std::to_string(hi)
            + " characters are allowed, not " + std::to_string(length));

    // The length: as asked, or 20, longer where the set is small, so that
    // the aim is reached if the page allows it.
    int chosen = length;
    if (!chosen) {
        const double perCharacter = set.size() > 1 ? std::log2(static_cast<double>(set.size())) : 0;
        chosen = kDefaultPasswordLength;
        if (perCharacter > 0)
            chosen = std::max(
                chosen, static_cast<int>(std::ceil(kMinimumPasswordBits / perCharacter)));
        chosen = std::clamp(chosen, lo, hi);
    }
    if (ownClasses && chosen >= static_cast<int>(defaultRequired().size()))
        required = defaultRequired();

    std::optional<riscos::SecureString> found = drawFitting(set, chosen, required,
        rules.maxConsecutive, pattern.get(), pattern ? kPatternDrawsPerTry : kDrawsPerTry);
    std::string usedSet = set;
    if (!found && pattern) {
        // A pattern usually names a narrower set or another length: try the
        // letters and digits, the digits, the lower-case letters and digits,
        // on the chosen length and then on each the page allows.
        const std::string widest = ownClasses
            ? normalised(std::string(kUpper) + kLower + kDigits + kDefaultSymbols)
            : stated;
        auto within
            = [&](const std::string& kinds) { return clearOf(intersection(widest, kinds)); };
        const std::string narrower[]
            = { set, within(std::string(kUpper) + kLower + kDigits), within(kDigits),
                  within(std::string(kLower) + kDigits), within(std::string(kUpper) + kDigits) };
        std::vector<int> lengths { chosen };
        if (!length) {
            for (int n = lo; n <= std::min(hi, chosen + kPatternLengthReach); ++n) {
                if (n != chosen)
                    lengths.push_back(n);
            }
        }
        for (int n : lengths) {
            for (std::size_t k = 0; k < std::size(narrower) && !found; ++k) {
                const std::string& candidate = narrower[k];
                if (candidate.empty()
                    || std::find(narrower, narrower + k, candidate) != narrower + k)
                    continue;
                std::vector<std::string> wanted;
                bool possible = true;
                for (const std::string& r : required) {
                    if (intersects(r, candidate))
                        wanted.push_back(r);
                    else
                        possible = possible && ownClasses;
                }
                if (!possible)
                    continue;
                found = drawFitting(
                    candidate, n, wanted, rules.maxConsecutive, pattern.get(), kPatternDrawsPerTry);
                if (found)
                    usedSet = candidate;
            }
            if (found)
                break;
        }
        if (!found)
            return fallBack("no password matching the pattern was found");
    }
    if (!found)
        return fallBack("the rules allow too few passwords to find one");

    result.password = std::move(*found);
    result.bits = bitsOf(usedSet.size(), static_cast<int>(result.password.length()));
    std::string notes;
    if (error)
        notes = "the pattern is not a valid expression and was ignored";
    for (const std::string& problem : ruleProblems)
        notes += (notes.empty() ? "" : "; ") + std::string("rule ") + problem;
    if (result.bits < kMinimumPasswordBits)
        notes += (notes.empty() ? "" : "; ") + std::string("the rules allow only about ")
            + std::to_string(static_cast<int>(result.bits)) + " bits";
    result.note = notes;
    return result;
}

} // namespace riscos::Vesk::host
