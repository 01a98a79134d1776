// SPDX-License-Identifier: LGPL-2.1-or-later
// Which controls of a document are a login form's user name and password.
// The rules work on plain descriptions of the controls, which the page side
// gathers (PageForms.h), so they are tested without WebKit.
#ifndef RISCOS_EXTENSION_LOGINDETECTION_H
#define RISCOS_EXTENSION_LOGINDETECTION_H

#include "extension/rules/Options.h"

#include <string>
#include <string_view>
#include <vector>

namespace riscos::Vesk::extensions::pwmanager {

// One control as the page shows it. Texts are what the DOM reports: `tag`
// in lower case ("input", "textarea", "select", "button"), `type` the
// input's type property (lower case; "text" for a missing or unknown type),
// `autocomplete` the attribute's text as written. A link or another element
// that acts as a button (role=button) has its own tag and the type "link".
struct ControlDescription {
    int group = 0; // controls of one form, or of no form in one document, share a group
    std::string tag;
    std::string type;
    std::string name;
    std::string id;
    std::string autocomplete;
    std::string label; // a button's or link's text (value or text content), cut short
    bool visible = true; // rendered: has a box, not visibility:hidden
    bool disabled = false;
    bool readOnly = false;
    // What names an input or select for the person, in lower case and cut
    // short: the text of its labels, its aria-label or aria-labelledby
    // text, its placeholder. Read only in the extended mode, and only for
    // the controls of a form that holds a password or user-name input.
    std::string caption;
    // What the form around the control says of itself: its id, name and
    // action, in lower case and cut short ("forgot-password /account/reset").
    // Read only in the extended mode; empty outside forms.
    std::string formHint;
};

// What a group gets: positions in the description list, -1 for none.
struct FillTarget {
    int username = -1;
    int password = -1;

    bool operator==(const FillTarget& o) const
    {
        return username == o.username && password == o.password;
    }
};

// Whether a control takes typed text: a textarea, or an input of type text,
// email, tel, url, search or password. Only these are ever filled.
bool takesTypedText(const ControlDescription& control);
// Whether a control may be written: it takes typed text and is neither
// disabled nor read-only.
bool writable(const ControlDescription& control);
// Whether a control takes a password: a password input, or a text input
// that the page shows as text ("show password" already on) and that its
// name, id or caption calls a password and not a user name.
bool takesPassword(const ControlDescription& control);

// The words a user-name control's name or id holds, in lower case: in
// English, then in the other languages that sites name their controls in
// (words for a user or an account, then words for an e-mail address).
inline constexpr const char* kUserNameWords[]
    = { "user", "login", "mail", "account", "identifier", "uname" };
inline constexpr const char* kUserNameWordsElsewhere[] = { "benutzer", "nutzer", "kennung",
    "identifiant", "utilisateur", "usuario", "utente", "usuário", "gebruiker", "uzytkownik",
    "użytkownik", "kullanici", "kullanıcı", "anvandar", "användar", "brukernavn", "brugernavn",
    "kayttaja", "käyttäjä", "uzivatel", "uživatel", "pouzivatel", "používateľ", "pengguna",
    "taikhoan", "tendangnhap", "utilizator", "felhasznal", "felhasznál", "korisni", "vartotoj",
    "lietotāj", "kasutaja", "логин", "логін", "користувач", "пользовател", "用户", "帐号", "账号", "ユーザ", "아이디", "사용자" };
inline constexpr const char* kEmailWordsElsewhere[]
    = { "courriel", "correo", "e-posta", "eposta", "e-post", "surel", "почта",
          "이메일" };

// Whether a name or id reads like a user name's (it holds one of the words
// above, or has a part "id", "uid" or "log"; ASCII letters in any case).
bool userNameLike(std::string_view text);

// Whether a name or id reads like a password's: a part of it is a word for
// a password in English or another major language ("pwd", "passwort",
// "mot_de_passe", "contrasena", "senha", "haslo", ...), or it holds one
// written in another script ("пароль", "密码", "パスワード"). A hint, a
// reminder or a security question about the password is none.
bool passwordLike(std::string_view text);

// Whether a control's caption (the text of its label, placeholder or
// aria-label, in lower case) names a user name or an e-mail address, a
// password, or something a sign-up asks for: the user's own name, a birth
// date, a field asked again ("Confirm e-mail"), or, for a checkbox (`box`),
// terms to accept. In English and the major languages.
bool userNameCaption(std::string_view caption);
bool passwordCaption(std::string_view caption);
bool signUpCaption(std::string_view caption, bool box);

// The words of buttons, in lower case (ASCII folded; other letters as the
// page writes them, so both cases of Cyrillic are listed), in English and
// the major languages: a button that signs in, one that makes an account,
// one that moves a user-name step on.
bool signInLabel(std::string_view label);
bool signUpLabel(std::string_view label);
bool nextLabel(std::string_view label);

// The fill targets of a list of controls, groups in order of their first
// control, at most one per group.
// - Names: in each group, the last typed-text control named exactly like a
//   user-name word and the last named exactly like a password word; both
//   must be there.
// - Extended: visible typed-text controls only. A group with one password
//   input (and none for a new password) gets it, with the user name chosen
//   by autocomplete ("username", then "email"), then by a user-name-like
//   name, id or caption, then as the nearest text input before the
//   password; a group with two or more password inputs is a sign-up or
//   change of password and gets nothing. A text input named or captioned
//   like a password (passwordLike(), passwordCaption()) is a password input
//   that the page shows as text. A caption counts as a sign-up sign as a
//   name would. A birth date or a terms box gives way to a button that
//   signs in (when none makes an account); the user's own name or an
//   e-mail address asked twice does not. A birth date is never the user
//   name, nor an input captioned as optional. A form whose id, name or
//   action says it makes an account is a sign-up unless a button signs in.
//   A gift card's or a payment card's number beside a PIN is a payment and
//   gets nothing; a new e-mail address beside the current password changes
//   the account's address and gets nothing. A group without a password input gets a user-name step
//   only when its one text input says autocomplete="username", or reads
//   like a user name (or takes an e-mail address) and a button of the group
//   says "next" or "continue" (or signs in), in one of the languages; never
//   in a form whose id, name or action says it recovers a password.
std::vector<FillTarget> detectLoginForms(
    const std::vector<ControlDescription>& controls, FormDetection mode);

} // namespace riscos::Vesk::extensions::pwmanager

#endif
