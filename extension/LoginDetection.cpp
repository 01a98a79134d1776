// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/LoginDetection.h"

#include "extension/FieldNames.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <utility>

namespace riscos::Vesk::extensions::pwmanager {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The whitespace-separated tokens of an autocomplete attribute, lower case.
bool hasAutocompleteToken(const std::string& attribute, std::string_view token)
{
    // Most controls say nothing; they cost no copy.
    if (attribute.empty())
        return false;
    const std::string text = lower(attribute);
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
        std::size_t end = pos;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        if (end > pos && std::string_view(text).substr(pos, end - pos) == token)
            return true;
        pos = end;
    }
    return false;
}

// The parts of a name or id: runs of letters and digits, split again where
// a lower-case letter is followed by a capital ("loginId" is "login", "id").
std::vector<std::string> nameParts(std::string_view text)
{
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c)) {
            if (!part.empty())
                parts.push_back(lower(std::exchange(part, {})));
            continue;
        }
        if (std::isupper(c) && !part.empty()
            && std::islower(static_cast<unsigned char>(part.back())))
            parts.push_back(lower(std::exchange(part, {})));
        part += static_cast<char>(c);
    }
    if (!part.empty())
        parts.push_back(lower(part));
    return parts;
}

bool isTextInput(const ControlDescription& c)
{
    return c.tag == "input" && (c.type == "text" || c.type == "email" || c.type == "tel");
}

bool isPassword(const ControlDescription& c)
{
    return c.tag == "input" && c.type == "password";
}

// A button that moves a user-name step on.
bool isNextButton(const ControlDescription& c)
{
    const bool button = c.tag == "button"
        || (c.tag == "input" && (c.type == "submit" || c.type == "button" || c.type == "image"));
    if (!button || !c.visible)
        return false;
    static const char* const kWords[]
        = { "next", "continue", "weiter", "suivant", "siguiente", "sign in", "log in", "login",
              "signin" };
    const std::string label = lower(c.label);
    return std::any_of(std::begin(kWords), std::end(kWords),
        [&](const char* word) { return label.find(word) != std::string::npos; });
}

bool isButton(const ControlDescription& c)
{
    return c.tag == "button"
        || (c.tag == "input" && (c.type == "submit" || c.type == "button" || c.type == "image"));
}

bool labelHasAny(const ControlDescription& c, std::initializer_list<const char*> words)
{
    const std::string label = lower(c.label);
    for (const char* word : words) {
        if (label.find(word) != std::string::npos)
            return true;
    }
    return false;
}

// A button that signs in, or one that makes a new account.
bool isSignInButton(const ControlDescription& c)
{
    return isButton(c) && c.visible
        && labelHasAny(c, { "sign in", "signin", "log in", "login", "log on", "anmelden" });
}

bool isSignUpButton(const ControlDescription& c)
{
    return isButton(c) && c.visible
        && labelHasAny(c, { "register", "sign up", "signup", "create account", "create an account",
                              "create my account", "join now", "registrieren" });
}

bool userNameControl(const ControlDescription& c)
{
    return userNameLike(c.name) || userNameLike(c.id);
}

FillTarget namesRule(const std::vector<ControlDescription>& controls, const std::vector<int>& group)
{
    FillTarget target;
    for (int i : group) {
        if (!takesTypedText(controls[i]))
            continue;
        switch (controlNameKind(controls[i].name)) {
        case FieldKind::Username:
            target.username = i;
            break;
        case FieldKind::Password:
            target.password = i;
            break;
        case FieldKind::None:
            break;
        }
    }
    if (target.username < 0 || target.password < 0)
        return {};
    return target;
}

// `likes[k]`: whether texts[k] is named like a user name or takes an e-mail
// address, worked out once per group.
int chooseUserName(const std::vector<ControlDescription>& controls, const std::vector<int>& texts,
    const std::vector<bool>& likes, int password)
{
    for (const char* token : { "username", "email" }) {
        for (int i : texts) {
            if (hasAutocompleteToken(controls[i].autocomplete, token))
                return i;
        }
    }
    // A one-time code or a search box is never the user name.
    std::vector<int> plain;
    std::vector<bool> plainLikes;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (!hasAutocompleteToken(controls[texts[k]].autocomplete, "one-time-code")) {
            plain.push_back(texts[k]);
            plainLikes.push_back(likes[k]);
        }
    }
    int before = -1;
    int after = -1;
    for (std::size_t k = 0; k < plain.size(); ++k) {
        const int i = plain[k];
        if (!plainLikes[k])
            continue;
        if (i < password)
            before = i;
        else if (after < 0)
            after = i;
    }
    if (before >= 0)
        return before;
    if (after >= 0)
        return after;
    int nearest = -1;
    for (int i : plain) {
        if (i < password)
            nearest = i;
    }
    return nearest;
}

// What the extended rule makes of one group.
struct GroupVerdict {
    FillTarget target;
    bool newAccount = false; // a sign-up or change-password form
};

GroupVerdict extendedRule(
    const std::vector<ControlDescription>& controls, const std::vector<int>& group)
{
    std::vector<int> passwords;
    std::vector<int> texts;
    bool nextButton = false;
    bool signIn = false;
    bool signUp = false;
    bool newPassword = false;
    for (int i : group) {
        const ControlDescription& c = controls[i];
        nextButton = nextButton || isNextButton(c);
        signIn = signIn || isSignInButton(c);
        signUp = signUp || isSignUpButton(c);
        // A new-password input marks a sign-up even when it is kept out of
        // sight (a honeypot for robots).
        if (isPassword(c) && hasAutocompleteToken(c.autocomplete, "new-password"))
            newPassword = true;
        if (!c.visible || !takesTypedText(c))
            continue;
        if (isPassword(c))
            passwords.push_back(i);
        else if (isTextInput(c))
            texts.push_back(i);
    }
    if (newPassword || passwords.size() > 1)
        return { {}, !passwords.empty() || newPassword };
    if (passwords.size() == 1) {
        // A form that asks for more than one name for its user (a full name,
        // a user name, an e-mail address), or whose button makes an
        // account, is a sign-up.
        // A form that names its user-name input by autocomplete has said
        // which one it is.
        int identities = 0;
        bool declared = false;
        std::vector<bool> likes;
        for (int i : texts) {
            likes.push_back(userNameControl(controls[i]) || controls[i].type == "email");
            if (likes.back())
                ++identities;
            declared = declared || hasAutocompleteToken(controls[i].autocomplete, "username");
        }
        if (!signIn && (signUp || (identities >= 2 && !declared)))
            return { {}, true };
        return { { chooseUserName(controls, texts, likes, passwords[0]), passwords[0] }, false };
    }

    // A user-name step: one text input, and the page says it is the user name.
    if (texts.size() != 1)
        return {};
    const ControlDescription& only = controls[texts[0]];
    if (hasAutocompleteToken(only.autocomplete, "username"))
        return { { texts[0], -1 }, false };
    if (nextButton && (userNameControl(only) || only.type == "email")
        && !hasAutocompleteToken(only.autocomplete, "one-time-code"))
        return { { texts[0], -1 }, false };
    return {};
}

} // namespace

bool takesTypedText(const ControlDescription& c)
{
    if (c.tag == "textarea")
        return true;
    if (c.tag != "input")
        return false;
    static const char* const kTypes[] = { "text", "email", "tel", "url", "search", "password" };
    return std::any_of(std::begin(kTypes), std::end(kTypes),
        [&](const char* type) { return c.type == type; });
}

bool writable(const ControlDescription& c)
{
    return takesTypedText(c) && !c.disabled && !c.readOnly;
}

bool userNameLike(std::string_view text)
{
    if (text.empty())
        return false;
    const std::string folded = lower(text);
    static const char* const kInside[]
        = { "user", "login", "mail", "account", "identifier", "uname" };
    for (const char* word : kInside) {
        if (folded.find(word) != std::string::npos)
            return true;
    }
    for (const std::string& part : nameParts(text)) {
        if (part == "id" || part == "uid" || part == "log")
            return true;
    }
    return false;
}

std::vector<FillTarget> detectLoginForms(
    const std::vector<ControlDescription>& controls, FormDetection mode)
{
    // Groups in order of their first control.
    std::vector<std::vector<int>> groups;
    std::map<int, std::size_t> index;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        auto [at, added] = index.emplace(controls[i].group, groups.size());
        if (added)
            groups.emplace_back();
        groups[at->second].push_back(static_cast<int>(i));
    }

    std::vector<FillTarget> targets;
    if (mode == FormDetection::Names) {
        for (const std::vector<int>& group : groups) {
            const FillTarget target = namesRule(controls, group);
            if (target.username >= 0 || target.password >= 0)
                targets.push_back(target);
        }
        return targets;
    }

    // A document that makes accounts or changes passwords (account
    // settings, say) asks for a password alone only to confirm something
    // else, such as deleting the account: such a lone password is not a
    // sign-in step.
    std::vector<GroupVerdict> verdicts;
    bool accountPage = false;
    for (const std::vector<int>& group : groups) {
        verdicts.push_back(extendedRule(controls, group));
        accountPage = accountPage || verdicts.back().newAccount;
    }
    for (const GroupVerdict& verdict : verdicts) {
        const FillTarget& target = verdict.target;
        if (target.username < 0 && target.password < 0)
            continue;
        if (accountPage && target.username < 0)
            continue;
        targets.push_back(target);
    }
    return targets;
}

} // namespace riscos::Vesk::extensions::pwmanager
