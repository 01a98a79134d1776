// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/rules/CaptureRules.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace riscos::Vesk::extensions::pwmanager {

namespace {

std::string lower(const std::string& s)
{
    std::string out(s);
    for (char& c : out)
        c = g_ascii_tolower(c);
    return out;
}

// The words of a name or id: runs of letters or of digits, split where a
// lower-case letter meets a capital ("newPassword" -> new, password), in
// lower case.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::string current;
    auto flush = [&] {
        if (!current.empty())
            out.push_back(lower(current));
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!g_ascii_isalnum(c)) {
            flush();
            continue;
        }
        if (!current.empty()) {
            const char last = current.back();
            const bool split = (g_ascii_isdigit(last) != g_ascii_isdigit(c))
                || (g_ascii_islower(last) && g_ascii_isupper(c));
            if (split)
                flush();
        }
        current += c;
    }
    flush();
    return out;
}

// The field part of a name: "new_user[email]" (a framework's model and
// field) is read as "email", so the model's name doesn't make every field
// of the form look like a user name.
std::string fieldPart(const std::string& name)
{
    const std::size_t close = name.rfind(']');
    const std::size_t open = close == std::string::npos ? close : name.rfind('[', close);
    if (open == std::string::npos || close <= open + 1)
        return name;
    return name.substr(open + 1, close - open - 1);
}

std::vector<std::string> nameWords(const CaptureControl& control)
{
    std::vector<std::string> all = words(fieldPart(control.description.name));
    for (std::string& w : words(control.description.id))
        all.push_back(std::move(w));
    return all;
}

bool hasAutocomplete(const CaptureControl& control, const char* token)
{
    // Tokens are separated by white space; "new-password" keeps its dash.
    const std::string text = lower(control.description.autocomplete);
    std::size_t pos = 0;
    const std::string wanted(token);
    while (pos < text.size()) {
        while (pos < text.size() && g_ascii_isspace(text[pos]))
            ++pos;
        std::size_t end = pos;
        while (end < text.size() && !g_ascii_isspace(text[end]))
            ++end;
        if (end > pos && text.compare(pos, end - pos, wanted) == 0)
            return true;
        pos = end;
    }
    return false;
}

bool anyWordContains(const std::vector<std::string>& ws, std::initializer_list<const char*> parts)
{
    for (const std::string& w : ws) {
        for (const char* part : parts) {
            if (w.find(part) != std::string::npos)
                return true;
        }
    }
    return false;
}

bool anyWordIs(const std::vector<std::string>& ws, std::initializer_list<const char*> wanted)
{
    for (const std::string& w : ws) {
        for (const char* one : wanted) {
            if (w == one)
                return true;
        }
    }
    return false;
}

// A password input, or a text input that the page shows a password in
// (its name, id or caption says so); never a plain text field.
bool isPasswordInput(const CaptureControl& c)
{
    return takesPassword(c.description);
}

bool takesText(const CaptureControl& c)
{
    return takesTypedText(c.description);
}

// The number or PIN of a gift card or voucher, which a shop's payment step
// asks for: no credential.
bool giftCard(const std::vector<std::string>& ws)
{
    return anyWordContains(ws, { "gift", "voucher", "gutschein", "geschenkkarte" });
}

// A payment card's number or expiry, by autocomplete or by a name that
// reads "card number" (not an identity card's).
bool paymentCard(const CaptureControl& c)
{
    for (const char* card : { "cc-number", "cc-exp", "cc-exp-month", "cc-exp-year" }) {
        if (hasAutocomplete(c, card))
            return true;
    }
    const std::vector<std::string> ws = nameWords(c);
    if (anyWordIs(ws, { "id", "idcard", "identity", "national", "personal" }))
        return false;
    if (anyWordIs(ws, { "cardnumber", "cardno", "ccnumber", "ccnum", "creditcard" }))
        return true;
    for (std::size_t i = 0; i + 1 < ws.size(); ++i) {
        if (ws[i] == "card" && (ws[i + 1] == "number" || ws[i + 1] == "no" || ws[i + 1] == "num"))
            return true;
    }
    return false;
}

// An input for a new e-mail address ("new_email", "newEmail"); a record's
// own field ("new_user[email]") is not one.
bool newEmail(const CaptureControl& c)
{
    if (c.description.tag != "input")
        return false;
    for (const std::string& text : { fieldPart(c.description.name), c.description.id }) {
        const std::vector<std::string> ws = words(text);
        for (std::size_t i = 0; i < ws.size(); ++i) {
            if (ws[i] == "newemail" || ws[i] == "newmail")
                return true;
            if (ws[i] == "new" && i + 1 < ws.size() && (ws[i + 1] == "email" || ws[i + 1] == "mail"))
                return true;
        }
    }
    return false;
}

// Text controls that never hold a user name: search boxes, one-time codes,
// captchas and hidden form tokens typed into text inputs.
// A masked input that holds a one-time code or a card's security code
// rather than a password (a PIN may well be a site's password, so it is one): a code step after a
// two-step sign-in would otherwise pair the code with the remembered user name.
bool holdsCode(const CaptureControl& c)
{
    if (hasAutocomplete(c, "one-time-code"))
        return true;
    for (const char* card : { "cc-csc", "cc-number", "cc-exp" }) {
        if (hasAutocomplete(c, card))
            return true;
    }
    const std::vector<std::string> ws = nameWords(c);
    return anyWordContains(ws, { "otp", "totp", "captcha", "cvv", "cvc", "mfa", "2fa" })
        || anyWordIs(ws, { "code", "token", "csc" }) || giftCard(ws);
}

bool neverUsername(const CaptureControl& c)
{
    if (c.description.tag != "input" || c.description.type == "search"
        || c.description.type == "url")
        return true;
    if (hasAutocomplete(c, "one-time-code") || hasAutocomplete(c, "current-password")
        || hasAutocomplete(c, "new-password") || passwordCaption(c.description.caption))
        return true;
    const std::vector<std::string> ws = nameWords(c);
    return anyWordContains(ws, { "search", "captcha", "otp", "token", "csrf", "coupon" })
        || anyWordIs(ws, { "q", "code", "pin", "totp" }) || giftCard(ws);
}

bool wordsSayUsername(const std::vector<std::string>& ws)
{
    return anyWordContains(ws, { "user", "login", "identifier", "uname" })
        || anyWordIs(ws, { "id", "uid", "log", "nick", "nickname", "handle" });
}

bool wordsSayEmailOrAccount(const std::vector<std::string>& ws)
{
    return anyWordContains(ws, { "mail", "account" }) || anyWordIs(ws, { "acct" });
}

// Names that say "user name" outright come before those of an e-mail or
// account field, which sign-up forms often have beside the user name; a
// name before an id, which often carries the form's own name too.
// A field of a record nested in the form's own ("user[account_attributes]
// [username]") belongs to that other record, a profile's handle say, and is
// the user name only when nothing else is.
// A caption ("E-mail address", "Benutzername") comes after every name: a
// name is what the site's own code reads, a caption may be loosely worded.
enum class NameTier { ByName, ById, EmailByName, EmailById, Nested, Caption };

bool nestedName(const std::string& name)
{
    const std::size_t first = name.find('[');
    return first != std::string::npos && name.find('[', first + 1) != std::string::npos;
}

// Whether a name holds one of the words (of other languages: letters beyond
// ASCII count, so the text is searched whole, ASCII letters folded).
template <std::size_t N>
bool holdsWord(const std::string& text, const char* const (&list)[N])
{
    if (text.empty())
        return false;
    std::string folded = text;
    for (char& ch : folded)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const char* word : list) {
        if (folded.find(word) != std::string::npos)
            return true;
    }
    return false;
}

bool namedLike(const CaptureControl& c, NameTier tier)
{
    const bool nested = nestedName(c.description.name);
    switch (tier) {
    case NameTier::ByName:
        return !nested
            && (wordsSayUsername(words(fieldPart(c.description.name)))
                || holdsWord(fieldPart(c.description.name), kUserNameWordsElsewhere));
    case NameTier::ById:
        return !nested
            && (wordsSayUsername(words(c.description.id))
                || holdsWord(c.description.id, kUserNameWordsElsewhere));
    case NameTier::EmailByName:
        return !nested
            && (wordsSayEmailOrAccount(words(fieldPart(c.description.name)))
                || holdsWord(fieldPart(c.description.name), kEmailWordsElsewhere));
    case NameTier::EmailById:
        return !nested
            && (wordsSayEmailOrAccount(words(c.description.id))
                || holdsWord(c.description.id, kEmailWordsElsewhere));
    case NameTier::Nested:
        return nested
            && (wordsSayUsername(words(fieldPart(c.description.name)))
                || wordsSayEmailOrAccount(words(fieldPart(c.description.name))));
    case NameTier::Caption:
        return userNameCaption(c.description.caption);
    }
    return false;
}

bool looksLikeUsername(const CaptureControl& c)
{
    for (NameTier tier : { NameTier::ByName, NameTier::ById, NameTier::EmailByName,
             NameTier::EmailById, NameTier::Nested, NameTier::Caption }) {
        if (namedLike(c, tier))
            return true;
    }
    return false;
}

bool usernameCandidate(const CaptureControl& c)
{
    return takesText(c) && !isPasswordInput(c) && !c.description.disabled && !c.empty
        && !neverUsername(c);
}

enum class PasswordRole { Unknown, Current, New, Confirm };

PasswordRole passwordRole(const CaptureControl& c)
{
    if (hasAutocomplete(c, "new-password"))
        return PasswordRole::New;
    if (hasAutocomplete(c, "current-password"))
        return PasswordRole::Current;
    const std::vector<std::string> ws = nameWords(c);
    if (anyWordContains(ws, { "confirm", "repeat", "again", "verif", "retype", "check" })
        || anyWordIs(ws, { "2", "re", "rpt" }))
        return PasswordRole::Confirm;
    // "Confirm password", "Passwort wiederholen": a password asked again.
    if (signUpCaption(c.description.caption, false) && passwordCaption(c.description.caption))
        return PasswordRole::Confirm;
    if (anyWordIs(ws, { "old", "current", "curr", "existing", "oldpassword", "currentpassword" }))
        return PasswordRole::Current;
    if (anyWordIs(ws, { "new", "newpassword", "newpass", "npass" }))
        return PasswordRole::New;
    return PasswordRole::Unknown;
}

// The user-name control for a password at `anchor` (or for a step without
// one when anchor is -1), by the tiers of the header; -1 when none.
int chooseUsername(const std::vector<CaptureControl>& controls, int anchor)
{
    const int count = static_cast<int>(controls.size());
    const int end = anchor < 0 ? count : anchor;
    // Within a tier, a rendered control before one that is not, then the
    // nearest before the anchor, then the first after it.
    auto pick = [&](auto&& fits) {
        for (bool wantRendered : { true, false }) {
            for (int i = end - 1; i >= 0; --i) {
                if (usernameCandidate(controls[i])
                    && controls[i].description.visible == wantRendered && fits(controls[i]))
                    return i;
            }
            for (int i = end + 1; i < count; ++i) {
                if (usernameCandidate(controls[i])
                    && controls[i].description.visible == wantRendered && fits(controls[i]))
                    return i;
            }
        }
        return -1;
    };
    int found = pick([](const CaptureControl& c) { return hasAutocomplete(c, "username"); });
    if (found < 0)
        found = pick([](const CaptureControl& c) { return hasAutocomplete(c, "email"); });
    for (NameTier tier : { NameTier::ByName, NameTier::ById, NameTier::EmailByName,
             NameTier::EmailById, NameTier::Nested, NameTier::Caption }) {
        if (found < 0)
            found = pick([tier](const CaptureControl& c) { return namedLike(c, tier); });
    }
    if (found < 0 && anchor >= 0) {
        // A password-only page may name its user in a hidden input marked
        // for password managers (autocomplete="username").
        for (int i = 0; i < count && found < 0; ++i) {
            const CaptureControl& c = controls[i];
            if (c.description.tag == "input" && c.description.type == "hidden" && !c.empty
                && !c.description.disabled && hasAutocomplete(c, "username"))
                found = i;
        }
    }
    if (found < 0 && anchor >= 0) {
        // The nearest plain text control before the password.
        for (int i = anchor - 1; i >= 0 && found < 0; --i) {
            const std::string type = controls[i].description.type;
            if (usernameCandidate(controls[i])
                && (type.empty() || type == "text" || type == "email" || type == "tel"))
                found = i;
        }
    }
    return found;
}

// A user name submitted alone: the only rendered text control with a value,
// and one that reads like a user name (or is the form's only text control).
CaptureChoice usernameStep(const std::vector<CaptureControl>& controls)
{
    CaptureChoice none;
    int filled = 0;
    int textControls = 0;
    for (const CaptureControl& c : controls) {
        if (takesText(c) && !isPasswordInput(c) && c.description.visible
            && !c.description.disabled) {
            ++textControls;
            if (!c.empty)
                ++filled;
        }
    }
    if (filled != 1)
        return none;
    int found = chooseUsername(controls, -1);
    if (found < 0 && textControls == 1) {
        for (int i = 0; i < static_cast<int>(controls.size()) && found < 0; ++i) {
            if (usernameCandidate(controls[i]) && controls[i].description.visible)
                found = i;
        }
    }
    if (found < 0 || !controls[found].description.visible)
        return none;
    const CaptureControl& c = controls[found];
    if (!hasAutocomplete(c, "username") && !hasAutocomplete(c, "email") && !looksLikeUsername(c)
        && textControls != 1)
        return none;
    CaptureChoice choice;
    choice.kind = SignInKind::UsernameStep;
    choice.username = found;
    return choice;
}

} // namespace

const char* signInKindName(SignInKind kind)
{
    switch (kind) {
    case SignInKind::None:
        return "none";
    case SignInKind::Login:
        return "login";
    case SignInKind::UsernameStep:
        return "username-step";
    case SignInKind::SignUp:
        return "sign-up";
    case SignInKind::ChangePassword:
        return "change-password";
    }
    return "none";
}

CaptureChoice chooseCredential(const std::vector<CaptureControl>& controls)
{
    // A payment card's number in the form (a debit card's PIN beside it):
    // a payment, no sign-in.
    if (std::any_of(controls.begin(), controls.end(), paymentCard))
        return {};
    // A new e-mail address confirmed with the current password changes the
    // account's address: no sign-in, and no new password.
    if (std::any_of(controls.begin(), controls.end(), newEmail))
        return {};
    const int count = static_cast<int>(controls.size());
    std::vector<int> passwords; // every enabled password input
    std::vector<int> filled; // those with a value
    bool renderedEmptyPassword = false;
    for (int i = 0; i < count; ++i) {
        const CaptureControl& c = controls[i];
        if (!isPasswordInput(c) || c.description.disabled || holdsCode(c))
            continue;
        passwords.push_back(i);
        if (!c.empty)
            filled.push_back(i);
        else if (c.description.visible)
            renderedEmptyPassword = true;
    }

    if (filled.empty()) {
        // A password box the user left empty (or cleared) makes this a
        // failed login, not the first step of one.
        if (renderedEmptyPassword)
            return {};
        return usernameStep(controls);
    }

    // Which password inputs hold the same text: each gets the position of
    // the first one with its text.
    auto valueClass = [&](int i) {
        int k = i;
        while (k >= 0 && k < count && controls[k].sameValueAs >= 0 && controls[k].sameValueAs < k)
            k = controls[k].sameValueAs;
        return k;
    };
    auto allSame = [&](const std::vector<int>& list) {
        for (int i : list) {
            if (valueClass(i) != valueClass(list.front()))
                return false;
        }
        return true;
    };

    CaptureChoice choice;
    int chosen = -1;
    bool oldPasswordThere = false;
    bool newPasswordAsked = false;

    std::vector<int> news;
    std::vector<int> confirms;
    std::vector<int> current;
    for (int i : filled) {
        const PasswordRole role = passwordRole(controls[i]);
        if (role == PasswordRole::New)
            news.push_back(i);
        else if (role == PasswordRole::Confirm)
            confirms.push_back(i);
        else if (role == PasswordRole::Current)
            current.push_back(i);
    }
    for (int i : passwords) {
        const PasswordRole role = passwordRole(controls[i]);
        if (role == PasswordRole::Current)
            oldPasswordThere = true;
        if (role == PasswordRole::New || role == PasswordRole::Confirm)
            newPasswordAsked = true;
    }

    if (filled.size() == 1) {
        chosen = filled.front();
        const PasswordRole role = passwordRole(controls[chosen]);
        if (role == PasswordRole::Current && newPasswordAsked)
            return {}; // only the old password of a change was typed
        if (role == PasswordRole::Confirm && passwords.size() > 1)
            return {}; // a confirmation without its new password
        newPasswordAsked = role == PasswordRole::New || role == PasswordRole::Confirm;
    } else if (!news.empty() || !confirms.empty()) {
        // The new password and its confirmations; a confirmation with no
        // input marked as new confirms the unmarked one before it.
        std::vector<int> targets = news;
        targets.insert(targets.end(), confirms.begin(), confirms.end());
        if (news.empty()) {
            for (auto it = filled.rbegin(); it != filled.rend(); ++it) {
                if (*it < confirms.front()
                    && passwordRole(controls[*it]) == PasswordRole::Unknown) {
                    targets.push_back(*it);
                    break;
                }
            }
        }
        std::sort(targets.begin(), targets.end());
        // A confirmation that differs from its new password: the site will
        // refuse it, and either text may be the mistyped one.
        if (!allSame(targets))
            return {};
        chosen = targets.front();
        newPasswordAsked = true;
        for (int i : filled) {
            if (valueClass(i) != valueClass(chosen))
                oldPasswordThere = true;
        }
    } else if (!current.empty()) {
        std::vector<int> rest;
        for (int i : filled) {
            if (std::find(current.begin(), current.end(), i) == current.end())
                rest.push_back(i);
        }
        if (rest.empty() || !allSame(rest))
            return {};
        chosen = rest.front();
        newPasswordAsked = true;
        oldPasswordThere = true;
    } else {
        // Nothing names the inputs: the repeated text is the new password,
        // and with two different texts the second is. But a user name typed
        // between two passwords makes them the credentials of two accounts
        // (an installer's admin and its database, say), not an old and a
        // new one; the first is the site's own.
        bool twoAccounts = false;
        for (int i = filled[0] + 1; i < filled[1] && !twoAccounts; ++i)
            twoAccounts = usernameCandidate(controls[i]);
        std::map<int, int> counts;
        for (int i : filled)
            ++counts[valueClass(i)];
        if (twoAccounts) {
            chosen = filled.front();
            oldPasswordThere = false;
            newPasswordAsked = false;
        } else if (counts.size() == 1) {
            chosen = filled.front();
        } else if (filled.size() == 2) {
            chosen = filled[1];
            oldPasswordThere = true;
        } else {
            int repeated = -1;
            int repeatedClasses = 0;
            for (const auto& [cls, n] : counts) {
                if (n >= 2) {
                    repeated = cls;
                    ++repeatedClasses;
                }
            }
            if (repeatedClasses != 1)
                return {};
            chosen = repeated;
            oldPasswordThere = true;
        }
        if (!twoAccounts)
            newPasswordAsked = true;
    }

    choice.password = chosen;
    choice.username = chooseUsername(controls, chosen);
    if (!newPasswordAsked)
        choice.kind = SignInKind::Login;
    else if (oldPasswordThere || choice.username < 0)
        choice.kind = SignInKind::ChangePassword;
    else
        choice.kind = SignInKind::SignUp;
    return choice;
}

bool passwordOnlySignIn(const std::vector<CaptureControl>& controls, const CaptureChoice& choice)
{
    if (choice.kind != SignInKind::Login || choice.username >= 0 || choice.password < 0)
        return false;
    for (int i = 0; i < static_cast<int>(controls.size()); ++i) {
        if (i == choice.password)
            continue;
        const CaptureControl& c = controls[i];
        const ControlDescription& d = c.description;
        if (isPasswordInput(c))
            return false;
        // Only what holds a name counts: text, or a hidden input.
        if (!takesText(c) && !(d.tag == "input" && d.type == "hidden"))
            continue;
        if (userNameLike(d.name) || userNameLike(d.id) || hasAutocomplete(c, "username")
            || hasAutocomplete(c, "email") || userNameCaption(d.caption))
            return false;
        if (takesText(c) && d.visible && !c.empty)
            return false;
    }
    return true;
}

} // namespace riscos::Vesk::extensions::pwmanager
