// SPDX-License-Identifier: LGPL-2.1-or-later
// The login-form rules on descriptions of controls, in both modes. Each row
// is one page shape; the comment says where a real site serves it.
#include "extension/rules/LoginDetection.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pw = riscos::Vesk::extensions::pwmanager;
using pw::ControlDescription;
using pw::FillTarget;
using pw::FormDetection;

namespace riscos::Vesk::extensions::pwmanager {
// GoogleTest finds this function through the namespace of its argument, so it has to sit beside
// FillTarget. In the unnamed namespace below it would not be found, and a failed comparison would
// print the raw bytes of each target. With it a failure reads as pairs such as {0, 1} against {-1,
// 1}: the user name's position first, then the password's, with -1 where the target has no such
// control.
void PrintTo(const FillTarget& t, std::ostream* os)
{
    *os << "{" << t.username << ", " << t.password << "}";
}
} // namespace riscos::Vesk::extensions::pwmanager

namespace {

// The arguments after the name are positional, so a row that needs an autocomplete value but no id
// has to pass an empty id first: input("email", "x", "", "username"). A third argument given alone
// is an id, as in input("password", "otp", "otp"), where name and id are the same word.
ControlDescription input(const char* type, const char* name, const char* id = "",
    const char* autocomplete = "", int group = 0)
{
    // Fields not assigned below keep the defaults of ControlDescription, and the rows lean on
    // them. Visibility is one: rows built with plain input() expect Extended mode to fill them,
    // while hiddenByStyle() makes the same controls drop out, so a fresh description has to count
    // as visible.
    ControlDescription c;
    // Controls with the same number are judged as one form. A row that wraps nothing in inGroup()
    // therefore describes a single form, which is how the page-wide form rows put search, login
    // and newsletter fields together.
    c.group = group;
    c.tag = "input";
    // The type can overrule a telling name. A hidden input named "username" is never a target, and
    // a submit input named "login" after the password does not take the place of the text input
    // "username": that row expects {0, 1}, not {2, 1}.
    c.type = type;
    // Spelling and case are kept as given, because the two modes treat them differently.
    // "Username" with "Password" gives nothing in Names mode but {0, 1} in Extended mode.
    c.name = name;
    // The id matters most where the name is empty. In the row with id
    // "form_with_hidden_password_username" nothing else tells the first input apart, and Extended
    // mode still has to see it as the user name although the id also holds the word "password".
    c.id = id;
    // This is the raw attribute text, so it may hold several tokens: "username webauthn" must
    // still mark a user-name step and give {0, -1}. Names mode pays it no heed: "email" beside a
    // "password" that says new-password gives {0, 1} there, with or without a button after it,
    // while Extended mode lets the button decide.
    c.autocomplete = autocomplete;
    return c;
}

// Builds a button that has a label but no name or id, so whatever a row expects from it must come
// from the label. "username" and "password" followed by "Sign in" is a login in Extended mode; the
// same two inputs followed by "Create account" give nothing.
ControlDescription button(const char* label, int group = 0)
{
    ControlDescription c;
    c.group = group;
    c.tag = "button";
    // A button element without a type attribute submits its form by the HTML default, so this is
    // the type that a page's plain button reports.
    c.type = "submit";
    // The label may be empty. The installer row uses button("") for a toggle that shows the
    // password, which has no text for the rules to read.
    c.label = label;
    return c;
}

// A link or an element with role=button, as the page side describes it.
ControlDescription link(const char* label, const char* tag = "a")
{
    // The group is not set here, yet the rows mix links with group 0 inputs and expect a sign-in
    // link to close their login section. They rely on the default group being 0.
    ControlDescription c;
    c.tag = tag;
    // The type is "link" for either tag, so a div with role=button is described like an anchor.
    // Both the "Log in" anchor row and the "Anmelden" div row expect the newsletter field behind
    // the link to be kept out of the login.
    c.type = "link";
    // The label decides what a link does to the form around it. "Log in" ends the login section,
    // but "Create account" does not: with it, "username", "password" and a later "newsletter"
    // field are taken together and Extended mode fills nothing.
    c.label = label;
    return c;
}

// Takes its control by value, as the other wrappers here do, so a row can nest them around a
// temporary without changing a shared object. Each wrapper sets its own field, so the order of
// nesting makes no difference.
ControlDescription hiddenByStyle(ControlDescription c)
{
    // This differs from type "hidden": the control is still a text or password input, but a person
    // can't see it. Names mode fills it regardless. Extended mode leaves it out, so hiding just
    // the user name turns {0, 1} into {-1, 1}, and hiding both inputs gives an empty result.
    c.visible = false;
    return c;
}

// Describes a list that can't be written to but can still tell what a form is for. One captioned
// "date of birth" beside an e-mail and a password input makes the form a sign-up, so that row
// expects no target in either mode.
ControlDescription selectList(const char* name)
{
    ControlDescription c = input("select-one", name);
    // input() has already set the tag to "input", so it must be replaced afterwards. The type
    // "select-one" is what the DOM reports for a list with a single choice, and it is kept.
    c.tag = "select";
    return c;
}

// A control as its label, placeholder or aria-label names it (lower case,
// as the page side reads it).
ControlDescription captioned(ControlDescription c, const char* caption)
{
    // A caption can outweigh position. In the row with names ending in tb1, tb2 and tb3, the first
    // is captioned "gebruikersnaam" and the second "klantnummer". The second is nearer to the
    // password, but the expected target is {0, 2}. Rows have to write captions in lower case
    // themselves, since nothing here folds them.
    c.caption = caption;
    return c;
}

// A submit input, as the page side describes it: its value is its label.
ControlDescription submitInput(const char* name, const char* value)
{
    ControlDescription c = input("submit", name);
    // Rows that call input("submit", ...) directly leave the label at its default and give the
    // rules just a name such as "btnLogin". Here both are present. In the Vietnamese row the
    // values "Đăng ký" and "Đăng nhập" separate a registration from the login after it, and the
    // target is {4, 5}.
    c.label = value;
    return c;
}

// The controls of a form whose id, name and action say `hint`.
std::vector<ControlDescription> inForm(std::vector<ControlDescription> controls, const char* hint)
{
    // The reference matters: a loop over copies would leave the hints unset. The hint is a
    // property of the form, but descriptions are per control, so each one carries the same text.
    // It can decide a case alone: an e-mail input with "Continue" is a user-name step {0, -1}
    // under a signin hint and nothing under a forgotpassword hint.
    for (ControlDescription& c : controls)
        c.formHint = hint;
    return controls;
}

// Moves a finished control into another form. A target's two halves must come from one group: with
// "username" in group 0 and "password" in group 1, Names mode gives nothing and Extended mode
// gives the password alone, {-1, 1}.
ControlDescription inGroup(ControlDescription c, int group)
{
    // Groups still influence each other. In the row with old, new and retyped passwords in group
    // 0, a lone password in group 1 is not taken for a password step, although the same control on
    // a page of its own would look like one.
    c.group = group;
    return c;
}

// One page shape with the result expected from each mode for the same controls. Rows are filled by
// position, and the last two members have the same type, so swapping them would still compile
// while exchanging the expectations of the two modes.
struct Case {
    // This text is what a failing run prints to identify the row, so it should be distinct from
    // the others. It also states the rule that the row holds in place, which the controls alone
    // often don't show.
    const char* shape;
    // The order is the order on the page, and it carries meaning. With a search box at 0, two
    // nameless text inputs at 1 and 2 and a password at 3, the nearest one before the password
    // wins: {2, 3}. The textarea row spells out a ControlDescription by position instead of using
    // a helper, so inserting or moving a field in that struct shifts its values.
    std::vector<ControlDescription> controls;
    // Names mode goes by a few exact lower-case names and takes the last of each kind: "username",
    // "email", "password", "pass" gives {1, 3}. "emailConfirm" or "user[login]" does not count. It
    // needs both halves, so no row expects -1 here, and it ignores labels, captions, visibility
    // and form hints. That is why many sign-up rows still list a target in this column.
    std::vector<FillTarget> names;
    // Extended mode may return half a target: {-1, n} for a password step and {n, -1} for a
    // user-name step. The user name can also stand after the password, as in {2, 1} for the row
    // whose third control has autocomplete "email". It is not simply wider than Names mode: a
    // textarea named "username" counts there but not here, where {-1, 1} is expected.
    std::vector<FillTarget> extended;
};

// An empty list means that no form on the page is to be filled, which is different from a target
// with one half missing. It has to be defined before the table, whose rows copy it while they are
// built; within one source file such objects are initialised in the order they are defined.
const std::vector<FillTarget> kNone;

// Rows: the controls, then what each mode fills (positions in the list).
const Case kCases[] = {
    { "the design's own form: username and password",
        { input("text", "username"), input("password", "password"), button("Sign in") },
        { { 0, 1 } }, { { 0, 1 } } },
    { "username, email, password, pass: the last of each kind (names); one password input",
        { input("text", "username"), input("text", "email"), input("password", "password"),
            input("password", "pass") },
        { { 1, 3 } }, kNone },
    { "a submit button named login is not the user name (forum software)",
        { input("text", "username"), input("password", "password"), input("submit", "login") },
        { { 0, 1 } }, { { 0, 1 } } },
    { "guest form of hidden inputs is never filled",
        { input("hidden", "username"), input("hidden", "password"), input("submit", "go") },
        kNone, kNone },
    { "checkbox, radio, file, select named like words are not candidates",
        { input("checkbox", "login"), input("radio", "email"), input("file", "userid"),
            input("password", "password") },
        kNone, { { -1, 3 } } },
    { "capitalised names match nothing by name, but the extended rule finds them",
        { input("text", "Username"), input("password", "Password") }, kNone, { { 0, 1 } } },
    { "WordPress wp-login.php: log / pwd",
        { input("text", "log", "user_login", "username"),
            input("password", "pwd", "user_pass", "current-password"),
            input("checkbox", "rememberme"), input("submit", "wp-submit") },
        kNone, { { 0, 1 } } },
    { "Rails apps: user[login] / user[password]",
        { input("hidden", "authenticity_token"), input("text", "user[login]", "user_login"),
            input("password", "user[password]", "user_password"),
            input("checkbox", "user[remember_me]") },
        kNone, { { 1, 2 } } },
    { "Java servlet containers: j_username / j_password",
        { input("text", "j_username"), input("password", "j_password") }, kNone, { { 0, 1 } } },
    { "autocomplete=username wins over an earlier word match",
        { input("text", "login_hint"), input("email", "x", "", "username"),
            input("password", "p", "", "current-password") },
        kNone, { { 1, 2 } } },
    { "autocomplete=email when no control says username",
        { input("text", "name"), input("email", "e", "", "email"), input("password", "p") },
        kNone, { { 1, 2 } } },
    { "no names at all: the nearest text input before the password",
        { input("search", "q"), input("text", ""), input("text", ""), input("password", "") },
        kNone, { { 2, 3 } } },
    { "a one-time-code field is not the user name",
        { input("text", "user"), input("password", "pw"),
            input("text", "otp", "", "one-time-code") },
        kNone, { { 0, 1 } } },
    { "sign-up with new-password and confirmation (Rails devise): nothing",
        { input("email", "user[email]", "", "email"),
            input("password", "user[password]", "", "new-password"),
            input("password", "user[password_confirmation]", "", "new-password") },
        kNone, kNone },
    { "sign-up with only new-password: nothing",
        { input("email", "email"), input("password", "password", "", "new-password") },
        { { 0, 1 } }, kNone },
    { "change of password: current and new, no autocomplete: nothing",
        { input("password", "old_password"), input("password", "new_password"),
            input("password", "confirm") },
        kNone, kNone },
    { "password step: only a password input",
        { input("hidden", "username"), input("password", "Passwd", "", "current-password"),
            button("Next") },
        kNone, { { -1, 1 } } },
    { "user-name step by autocomplete",
        { input("email", "identifier", "identifierId", "username webauthn"), button("Next") },
        kNone, { { 0, -1 } } },
    { "user-name step: a lone user-name-like input before Next",
        { input("text", "login"), button("Continue") }, kNone, { { 0, -1 } } },
    { "a lone e-mail field of a newsletter is not a step",
        { input("email", "email"), button("Subscribe") }, kNone, kNone },
    { "a lone search box is not a step",
        { input("search", "q"), button("Next") }, kNone, kNone },
    { "invisible login controls are not filled",
        { hiddenByStyle(input("text", "username")), hiddenByStyle(input("password", "password")) },
        { { 0, 1 } }, kNone },
    { "an invisible user name leaves the password step",
        { hiddenByStyle(input("text", "username")), input("password", "password") },
        { { 0, 1 } }, { { -1, 1 } } },
    { "two login forms, each its own target",
        { input("text", "username"), input("password", "password"),
            inGroup(input("text", "email"), 1), inGroup(input("password", "pass"), 1) },
        { { 0, 1 }, { 2, 3 } }, { { 0, 1 }, { 2, 3 } } },
    { "user name in one group, password in another (names): nothing",
        { input("text", "username"), inGroup(input("password", "password"), 1) }, kNone,
        { { -1, 1 } } },
    { "sign-up with a new-password honeypot kept out of sight (Discourse)",
        { input("email", "email", "new-account-email"),
            input("text", "username", "new-account-username", "off"),
            input("password", "", "new-account-password", "current-password"),
            hiddenByStyle(input("password", "", "new-account-confirmation", "new-password")) },
        kNone, kNone },
    { "sign-up that asks for a name, a user name and an e-mail address (GitLab 8)",
        { input("text", "new_user[name]"), input("text", "new_user[username]"),
            input("email", "new_user[email]"), input("password", "new_user[password]"),
            input("submit", "commit") },
        kNone, kNone },
    { "sign-up told by its button (Nextcloud registration)",
        { input("text", "username", "username"), input("password", "password", "password"),
            button("Create account") },
        { { 0, 1 } }, kNone },
    { "a sign-in button beats a second identity input",
        { input("email", "email"), input("text", "username"), input("password", "password"),
            button("Sign in") },
        { { 1, 2 } }, { { 1, 2 } } },
    { "a lone password on a page that changes passwords confirms something else (Gitea)",
        { input("password", "old_password", "", "current-password"),
            input("password", "password", "", "new-password"),
            input("password", "retype", "", "new-password"),
            inGroup(input("password", "password", "password-confirmation", "off"), 1) },
        kNone, kNone },
    { "a textarea is a candidate by name",
        { { 0, "textarea", "textarea", "username", "", "", "", true, false, false, "", "" },
            input("password", "password") },
        { { 0, 1 } }, { { -1, 1 } } },
    // Sign-ups that ask for no new-password but for the user's name, birth
    // date, terms or the e-mail address twice (shops' and portals'
    // registration pages).
    { "a sign-up with first and last name and one password",
        { input("text", "firstName", "", "given-name"), input("text", "lastName"),
            input("email", "email"), input("password", "password"), button("Continue") },
        { { 2, 3 } }, kNone },
    { "a sign-up with a birth date and a terms checkbox",
        { input("email", "email"), input("password", "pwd"), input("date", "birthdate"),
            input("checkbox", "acceptTerms"), button("Submit") },
        kNone, kNone },
    { "a sign-up that asks the e-mail address twice",
        { input("email", "email"), input("email", "emailConfirm"), input("password", "password"),
            button("Weiter") },
        { { 0, 2 } }, kNone },
    { "names that only hold the letters of a sign are none (Jellyfin, Vuetify ids)",
        { input("text", "", "txtManualName"), input("password", "", "txtManualPassword"),
            input("email", "", "input-12", "email"), input("checkbox", "", "chkRememberLogin"),
            button("Sign In") },
        kNone, { { 2, 1 } } },
    { "a phone number and a password is a login (sites sign in by phone)",
        { input("tel", "phone"), input("password", "password"), button("Log in") }, kNone,
        { { 0, 1 } } },
    // A login whose password says new-password (the site's mistake).
    { "a lone new-password with one user name and a sign-in button is a login",
        { input("email", "email"), input("password", "password", "", "new-password"),
            button("Sign in") },
        { { 0, 1 } }, { { 0, 1 } } },
    { "a lone new-password with a sign-up button stays a sign-up",
        { input("email", "email"), input("password", "password", "", "new-password"),
            button("Create account") },
        { { 0, 1 } }, kNone },
    // ASP.NET WebForms: one form around the page.
    { "a page-wide form: search, login with image submit, newsletter, create account",
        { input("text", "ctl00$Header$txtSearch"), input("submit", "ctl00$Header$btnSearch"),
            input("email", "ctl00$Main$Login1$txtEmail"),
            input("password", "ctl00$Main$Login1$txtPassword"),
            input("image", "ctl00$Main$Login1$btnLogin"),
            input("email", "ctl00$Footer$txtNewsletter"), button("Subscribe"),
            button("Create account") },
        kNone, { { 2, 3 } } },
    { "a page-wide form whose create-account button comes before the newsletter",
        { input("text", "ctl00$Header$txtSearch"), input("submit", "ctl00$Header$btnSearch"),
            input("text", "ctl00$cphMain$ucLogin$txtEmail"),
            input("password", "ctl00$cphMain$ucLogin$txtPassword"),
            input("checkbox", "ctl00$cphMain$ucLogin$chkRemember"),
            input("image", "ctl00$cphMain$ucLogin$btnLogin"),
            input("submit", "ctl00$cphMain$btnCreateAccount"), input("text", "ctl00$Footer$txtNl"),
            input("submit", "ctl00$Footer$btnSubscribe") },
        kNone, { { 2, 3 } } },
    // ASP.NET WebForms: LinkButtons post the page-wide form back by script.
    { "a page-wide form whose login section ends at a sign-in link",
        { input("text", "ctl00$Header$txtSearch"), link("Search"),
            input("text", "ctl00$cphMain$ucLogin$txtEmail"),
            input("password", "ctl00$cphMain$ucLogin$txtPassword"), link("Log in"),
            input("text", "ctl00$Footer$txtNewsletterEmail"), link("Subscribe"),
            input("submit", "ctl00$cphMain$btnCreateAccount") },
        kNone, { { 2, 3 } } },
    { "a page-wide form whose login section ends at a div with role=button",
        { input("text", "q"), input("text", "loginForm:username"),
            input("password", "loginForm:password"), link("Anmelden", "div"),
            input("email", "newsletter:email"), button("Registrieren") },
        kNone, { { 1, 2 } } },
    { "a link that signs up ends no login section",
        { input("text", "username"), input("password", "password"), link("Create account"),
            input("email", "newsletter"), button("Subscribe") },
        { { 0, 1 } }, kNone },
    { "an installer: admin login and password, then the database's; a show-password button",
        { input("text", "adminlogin"), input("password", "adminpass"), button(""),
            input("text", "directory"), input("text", "dbuser"), input("password", "dbpass"),
            button(""), input("text", "dbname"), input("submit", "install") },
        kNone, kNone },
    { "login and registration in one form: the login pair",
        { input("text", "LoginDialog1$UserName"), input("password", "LoginDialog1$Password"),
            input("submit", "LoginDialog1$LoginButton"), input("text", "RegisterDialog1$UserName"),
            input("email", "RegisterDialog1$Email"), input("password", "RegisterDialog1$Password"),
            input("password", "RegisterDialog1$ConfirmPassword"),
            input("submit", "RegisterDialog1$CreateUserButton") },
        kNone, { { 0, 1 } } },
    { "a sign-up whose e-mail comes after the password and before its button",
        { input("text", "username"), input("password", "password"), input("email", "email"),
            button("Register") },
        { { 2, 1 } }, kNone },
    // Other languages.
    { "German names: benutzername and kennwort",
        { input("text", "q"), input("text", "benutzername"), input("password", "kennwort"),
            button("Anmelden") },
        kNone, { { 1, 2 } } },
    // A French bank's login: identifiant, mot_de_passe, "Se connecter".
    { "French names: identifiant and mot_de_passe",
        { input("text", "recherche"), input("text", "identifiant"),
            input("password", "mot_de_passe"), button("Se connecter") },
        kNone, { { 1, 2 } } },
    // A page whose "show password" toggle is on before the search runs.
    { "a password shown as text, named like one",
        { input("text", "username"), input("text", "password"), button("Sign in") },
        { { 0, 1 } }, { { 0, 1 } } },
    { "a password shown as text, named in Spanish, after the e-mail",
        { input("email", "correo"), input("text", "contrasena"), button("Iniciar sesión") },
        kNone, { { 0, 1 } } },
    // Chromium's test page: the user name's id holds "password" too.
    { "a text input named for the form's password and its user name is the user name",
        { input("text", "", "form_with_hidden_password_username"),
            input("password", "", "form_with_hidden_password_password"), input("submit", "") },
        kNone, { { 0, 1 } } },
    { "a text input about the password (a hint) is no password",
        { input("text", "username"), input("text", "password_hint"), button("Sign in") },
        kNone, kNone },
    // Sign-ups known only by their button or their terms, in other languages.
    { "Italian sign-up: one password, button Registrati",
        { input("email", "email"), input("password", "password"), button("Registrati") },
        { { 0, 1 } }, kNone },
    { "Spanish sign-up: one password, terms accepted",
        { input("email", "correo"), input("password", "contrasena"),
            input("checkbox", "acepto_condiciones"), button("Continuar") },
        kNone, kNone },
    { "Dutch sign-up: first and last name in Dutch",
        { input("text", "voornaam"), input("text", "achternaam"), input("email", "email"),
            input("password", "wachtwoord"), button("Doorgaan") },
        kNone, kNone },
    { "German sign-up: the e-mail asked again",
        { input("email", "email"), input("email", "email_wiederholen"),
            input("password", "passwort"), button("Weiter") },
        kNone, kNone },
    // Logins that ask for a birth date or have terms to accept: a button
    // that signs in, and none that makes an account, outweighs them; the
    // user's own name or a sign-up button does not give way.
    { "a bank login that also asks for the birth date, button Log in",
        { input("text", "userId"), input("date", "dateOfBirth"), input("password", "pin"),
            button("Log in") },
        kNone, { { 0, 2 } } },
    { "a German bank login with a birth date told by its label, button Anmelden",
        { captioned(input("text", "f1"), "kundennummer"),
            captioned(input("text", "f2"), "geburtsdatum (tt.mm.jjjj)"),
            captioned(input("password", "f3"), "pin"), button("Anmelden") },
        kNone, { { 0, 2 } } },
    { "a Chinese login with an I-agree box, button 登录",
        { captioned(input("text", "", "u1"), "用户名/手机号"),
            captioned(input("password", "", "p1"), "密码"),
            captioned(input("checkbox", "", "c1"), "我已阅读并同意《用户协议》"), button("登录") },
        kNone, { { 0, 1 } } },
    { "terms, a button 注册 and a link 登录: a sign-up",
        { captioned(input("text", "", "u1"), "邮箱"), captioned(input("password", "", "p1"), "密码"),
            captioned(input("checkbox", "", "c1"), "同意服务条款"), button("注册"), link("登录") },
        kNone, kNone },
    { "first and last name with a button Log in and a link: still a sign-up",
        { input("text", "firstname"), input("text", "lastname"), input("email", "email"),
            input("password", "password"), button("Sign up and log in") },
        { { 2, 3 } }, kNone },
    { "the own name outweighs a sign-in button",
        { captioned(input("text", "f1"), "vorname"), captioned(input("text", "f2"), "nachname"),
            input("email", "email"), input("password", "passwort"), button("Anmelden") },
        kNone, kNone },
    { "a birth date and a Registrieren button: a sign-up",
        { input("email", "email"), input("password", "passwort"), input("date", "geburtsdatum"),
            button("Registrieren") },
        kNone, kNone },
    // Masked inputs that hold a code, not a password.
    { "a payment form whose security code is masked",
        { input("text", "cardholderName", "", "cc-name"),
            input("text", "cardNumber", "", "cc-number"),
            input("password", "cvc", "", "cc-csc"), button("Pay now") },
        kNone, kNone },
    { "a masked security code without autocomplete",
        { input("text", "card_number"), input("password", "card_cvv2"), button("Pay") },
        kNone, kNone },
    { "a bank's code by text message, masked",
        { input("password", "otpCode", "", "one-time-code"), button("Confirm") }, kNone, kNone },
    { "a masked one-time code named otp",
        { input("password", "otp", "otp"), button("Sign in") }, kNone, kNone },
    { "a passcode is a password",
        { input("text", "customerId"), input("password", "passcode"), button("Log in") },
        kNone, { { 0, 1 } } },
    // A lone new-password is a login when the form signs in, in any language.
    { "Russian login whose password says new-password",
        { input("text", "login"), input("password", "password", "", "new-password"),
            button("Войти") },
        { { 0, 1 } }, { { 0, 1 } } },
    // Controls whose names say nothing, named for the person by their
    // labels, placeholders or aria-labels (generated ids of shop and portal
    // frameworks, ASP.NET's ctl00$...$tbN).
    { "a user name told by its label, not the input before the password",
        { captioned(input("text", "ctl00$cph$tb1", "tb1"), "gebruikersnaam"),
            captioned(input("text", "ctl00$cph$tb2", "tb2"), "klantnummer"),
            captioned(input("password", "ctl00$cph$tb3", "tb3"), "wachtwoord"),
            button("Inloggen") },
        kNone, { { 0, 2 } } },
    { "a sign-up told only by its placeholders: first and last name",
        { captioned(input("text", "field1"), "first name"),
            captioned(input("text", "field2"), "last name"),
            captioned(input("text", "field3"), "e-mail"), input("password", "field4"),
            button("Continue") },
        kNone, kNone },
    { "a sign-up told by the label of its terms checkbox",
        { captioned(input("text", "", "input-1"), "e-mail-adresse"),
            captioned(input("password", "", "input-2"), "passwort"),
            captioned(input("checkbox", "", "input-3"), "ich akzeptiere die agb"),
            button("Weiter") },
        kNone, kNone },
    { "a sign-up told by a select labelled with the birth date",
        { input("email", "email"), input("password", "pw"),
            captioned(selectList("sel1"), "date of birth"), button("Submit") },
        kNone, kNone },
    { "a sign-up that asks again for the e-mail address, told by its label",
        { input("email", "email"), captioned(input("text", "", "e2"), "confirmez votre e-mail"),
            input("password", "password"), button("Valider") },
        { { 0, 2 } }, kNone },
    { "a password shown as text, told by its label only",
        { captioned(input("text", "", "input-1"), "identifiant"),
            captioned(input("text", "", "input-2"), "mot de passe"), button("Se connecter") },
        kNone, { { 0, 1 } } },
    { "a password-only form whose password is shown as text",
        { input("text", "pwd"), button("Log in") }, kNone, { { -1, 0 } } },
    { "a login's user name captioned with words that also name the person",
        { captioned(input("text", "", "f1"), "имя пользователя"),
            captioned(input("password", "", "f2"), "пароль"), button("Войти") },
        kNone, { { 0, 1 } } },
    // Payment and account steps that look like a login (written for this
    // project from the shapes of shops' checkouts and banks' logins).
    { "a gift card's number and PIN are no login",
        { input("text", "giftCardNumber"), input("password", "giftCardPin"), button("Apply") },
        kNone, kNone },
    { "a voucher told by its label, beside a PIN named pin",
        { captioned(input("text", "", "f1"), "gutscheincode"), input("password", "pin"),
            button("Einlösen") },
        kNone, kNone },
    { "a payment card's number beside a debit card's PIN is no login",
        { input("text", "cardNumber", "", "cc-number"), selectList("expMonth"),
            input("password", "atmPin"), button("Pay") },
        kNone, kNone },
    { "a card number told by its name only",
        { input("text", "card_no"), input("password", "pin"), button("Pay") }, kNone, kNone },
    { "an identity card's number is a user name (public services sign in with it)",
        { input("text", "idCardNumber"), input("password", "password"), button("Log in") },
        kNone, { { 0, 1 } } },
    { "a new e-mail address confirmed with the current password is no login",
        { input("email", "new_email"), input("password", "current_password", "", "current-password"),
            button("Change email") },
        kNone, kNone },
    { "a sign-up's record field new_user[email] is no new address",
        { input("email", "new_user[email]"), input("password", "new_user[password]"),
            button("Log in") },
        kNone, { { 0, 1 } } },
    { "an optional field between the user name and the password is not the user name",
        { captioned(input("text", "custno"), "customer number"),
            captioned(input("text", "subacct"), "sub-account (optional)"),
            input("password", "pin"), button("Log in") },
        kNone, { { 0, 2 } } },
    // Languages whose words only the captions and buttons carry.
    { "Greek login with a terms box: the sign-in button outweighs it",
        { captioned(input("text", "u"), "όνομα χρήστη"), input("password", "p"),
            captioned(input("checkbox", "accept_terms"), "αποδέχομαι τους όρους χρήσης"),
            button("Σύνδεση") },
        kNone, { { 0, 1 } } },
    { "Czech sign-up told by its captions and button",
        { captioned(input("text", "frm-1"), "jméno"), captioned(input("text", "frm-2"), "příjmení"),
            captioned(input("text", "frm-3"), "e-mail"), input("password", "frm-4"),
            button("Zaregistrovat se") },
        kNone, kNone },
    { "Vietnamese page-wide form: the registration before the login is skipped",
        { captioned(input("text", "txtRegName"), "họ và tên"),
            captioned(input("text", "txtRegMail"), "email"), input("password", "txtRegPw"),
            submitInput("btnRegister", "Đăng ký"),
            captioned(input("text", "txtUser"), "email hoặc tên đăng nhập"),
            input("password", "txtPw"), submitInput("btnLogin", "Đăng nhập") },
        kNone, { { 4, 5 } } },
    { "Swedish login whose password says new-password",
        { input("text", "anvandarnamn"), input("password", "losenord", "", "new-password"),
            button("Logga in") },
        kNone, { { 0, 1 } } },
    { "Hebrew login: the caption, not the field before the password, names the user",
        { captioned(input("text", "", "input-1"), "שם משתמש"),
            captioned(input("text", "", "input-2"), "קוד ארגון"),
            captioned(input("password", "", "input-3"), "סיסמה"), button("כניסה") },
        kNone, { { 0, 2 } } },
    // Forms that say what they are only by their own id, name or action.
    { "a sign-up told only by its form: register-form /auth/register",
        inForm({ input("email", "email"), input("password", "password"), button("Submit") },
            "register-form  /auth/register"),
        { { 0, 1 } }, kNone },
    { "a login whose action names a registration page to go back to, with a sign-in button",
        inForm({ input("email", "email"), input("password", "password"), button("Log in") },
            "login /login?next=/register"),
        { { 0, 1 } }, { { 0, 1 } } },
    { "a password-recovery step: one e-mail input and Continue",
        inForm({ input("email", "email", "", "email"), submitInput("", "Continue") },
            "forgot-password-form forgotpassword /ap/forgotpassword"),
        kNone, kNone },
    { "the same e-mail input and Continue on a sign-in form is a user-name step",
        inForm({ input("email", "email", "", "email"), submitInput("", "Continue") },
            "signin-form signin /ap/signin"),
        kNone, { { 0, -1 } } },
    // User-name steps moved on by a button in another language.
    { "Japanese user-name step: button 次へ",
        { input("text", "ユーザーID"), button("次へ") }, kNone, { { 0, -1 } } },
    { "Polish user-name step: button Dalej",
        { input("text", "uzytkownik"), button("Dalej") }, kNone, { { 0, -1 } } },
};

// Many rows come in pairs that differ in one detail, so a changed rule should be checked against
// both. A lone new-password input is a login beside "Sign in" and a sign-up beside "Create
// account". "card_no" with a PIN is a payment, but "idCardNumber" with a password is a login.
// "new_email" is an address being changed, while "new_user[email]" is an ordinary record field.
TEST(LoginDetection, BothModesOnPageShapes)
{
    // The checks in the loop are EXPECT, not ASSERT, so a row that fails does not hide the ones
    // after it. A single run shows how far a changed word or rule reaches across the table.
    for (const Case& c : kCases) {
        // The row's title is attached to failures until the end of this pass. Without it they
        // would all point at the same two source lines and not say which page shape broke.
        SCOPED_TRACE(c.shape);
        // Whole lists are compared, so the number and order of targets matter as well as the
        // positions. Two login forms must come back as {0, 1} and then {2, 3}; positions count
        // through the complete list of controls and do not restart with each group.
        EXPECT_EQ(pw::detectLoginForms(c.controls, FormDetection::Names), c.names);
        // Within one group, Extended mode must judge a part of the form and not the sum of it. In
        // the first ASP.NET row the search button at 1 and the image button at 4 bracket the
        // login, so {2, 3} is filled although "Create account" stands at 7. Where no sign-in
        // button or link closes that part, a later sign-up button counts against the login, as in
        // the sign-up whose e-mail follows the password.
        EXPECT_EQ(pw::detectLoginForms(c.controls, FormDetection::Extended), c.extended);
    }
}

// Covers writable() alone. A true result means that text can be put into the control, not that it
// is a login field: a search input is writable, yet the rows above expect a lone search box to be
// left empty.
TEST(LoginDetection, OnlyTypedTextControlsAreWritable)
{
    struct Row {
        const char* tag;
        const char* type;
        // Either flag is enough to rule a control out. The table sets them one at a time, on types
        // that are writable otherwise, so that neither check can stand in for the other.
        bool disabled, readOnly;
        bool writable;
    };
    // The first seven rows are the kinds a person types into. The next nine can't take typed text,
    // even though most of them are input elements too, so the tag alone is not enough to decide.
    // The last two repeat "text" and "password" with a flag set.
    const Row kRows[] = {
        { "input", "text", false, false, true },
        { "input", "email", false, false, true },
        { "input", "tel", false, false, true },
        { "input", "url", false, false, true },
        { "input", "search", false, false, true },
        { "input", "password", false, false, true },
        { "textarea", "textarea", false, false, true },
        { "input", "hidden", false, false, false },
        { "input", "submit", false, false, false },
        { "input", "button", false, false, false },
        { "input", "image", false, false, false },
        { "input", "checkbox", false, false, false },
        { "input", "radio", false, false, false },
        { "input", "file", false, false, false },
        { "input", "reset", false, false, false },
        { "select", "select-one", false, false, false },
        { "input", "text", true, false, false },
        { "input", "password", false, true, false },
    };
    for (const Row& r : kRows) {
        // The trace names the tag and type but not the flags, and "input text" and "input
        // password" each occur twice. The expected value in the failure message tells them apart:
        // true belongs to the plain row, false to the one that is disabled or read-only.
        SCOPED_TRACE(std::string(r.tag) + " " + r.type);
        // A new description for each row keeps flags and types from carrying over. Name, caption
        // and visibility stay at their defaults, so the result rests on the four fields set below.
        ControlDescription c;
        c.tag = r.tag;
        c.type = r.type;
        c.disabled = r.disabled;
        c.readOnly = r.readOnly;
        EXPECT_EQ(pw::writable(c), r.writable);
    }
}

// Tests the word rule for a name or id, apart from type and position. A match is a hint and not a
// decision: "email" is user-name-like, but a lone e-mail input beside "Subscribe" is still no
// user-name step.
TEST(LoginDetection, UserNameLikeNamesAndIds)
{
    struct Row {
        const char* text;
        bool like;
    };
    // Words are matched as parts of a name, with brackets, underscores, hyphens and changes of
    // case between them: "user[login]", "user_name", "login-id" and "userId" all match. "uid" is
    // true while "guide", which holds the same three letters, is false; "log" and "blog" are
    // another such pair. "name" alone is false because it could be anyone's or anything's name.
    // Words run together, like "tendangnhap", have to be known as a whole.
    const Row kRows[] = {
        { "username", true }, { "user_name", true }, { "j_username", true },
        { "user[login]", true }, { "LoginForm[username]", true }, { "email", true },
        { "E-Mail", true }, { "loginfmt", true }, { "identifier", true }, { "uname", true },
        { "account", true }, { "log", true }, { "userId", true }, { "login-id", true },
        { "uid", true }, { "session[username_or_email]", true },
        { "benutzername", true }, { "identifiant", true }, { "usuario", true },
        { "gebruikersnaam", true }, { "nazwa_uzytkownika", true }, { "логин", true },
        { "anvandarnamn", true }, { "uzivatelske_jmeno", true }, { "nama_pengguna", true },
        { "tendangnhap", true }, { "utilizator", true }, { "felhasznalonev", true },
        { "korisnicko_ime", true }, { "користувач", true },
        { "用户名", true }, { "Courriel", true }, { "kullanici_adi", true },
        { "Kullanıcı", true }, { "E-posta", true }, { "아이디", true },
        // Parts that only contain the letters of a word are not words.
        { "valid", false }, { "hidden", false }, { "guide", false }, { "blog", false },
        { "q", false }, { "search", false }, { "name", false }, { "", false },
    };
    for (const Row& r : kRows) {
        // The tested text is the trace. For the last row it is empty, so a failure with a blank
        // trace belongs to the empty string.
        SCOPED_TRACE(r.text);
        // Position and autocomplete can still overrule a match made here. In the table of page
        // shapes "login_hint" comes first, but a later input with autocomplete "username" is the
        // one expected, giving {1, 2}.
        EXPECT_EQ(pw::userNameLike(r.text), r.like);
    }
}

// This rule matters for inputs whose type is no longer "password", such as after a toggle has
// shown the text. Then the name is what remains: "correo" followed by a text input "contrasena"
// must still give {0, 1} in Extended mode.
TEST(LoginDetection, PasswordLikeNamesAndIds)
{
    struct Row {
        const char* text;
        bool like;
    };
    // Finding the word is not sufficient, because a second word can change the meaning:
    // "txtPassword" is true, "passwordReminder" is false. "user_pass" matches on a whole part,
    // while "compass" and "bypass" merely end in the same letters. "Şifre", "şifre" and "sifre"
    // must agree, as must "Lösenord" and "losenord", so folding case for ASCII letters alone would
    // not do.
    const Row kRows[] = {
        { "password", true }, { "Password", true }, { "user_pass", true }, { "pwd", true },
        { "txtPassword", true }, { "ctl00$Main$txtPwd", true }, { "passwd", true },
        { "passwort", true }, { "kennwort", true }, { "mot_de_passe", true },
        { "motdepasse", true }, { "mdp", true }, { "contrasena", true }, { "contraseña", true },
        { "senha", true }, { "parola", true }, { "wachtwoord", true }, { "haslo", true },
        { "hasło", true }, { "пароль", true }, { "密码", true }, { "パスワード", true },
        { "sifre", true }, { "Şifre", true }, { "şifre", true }, { "비밀번호", true },
        { "losenord", true }, { "Lösenord", true }, { "heslo", true }, { "kata_sandi", true },
        { "matkhau", true }, { "סיסמה", true }, { "كلمة المرور", true }, { "पासवर्ड", true },
        { "salasana", true }, { "jelszo", true }, { "kata_laluan", true }, { "parool", true },
        // About the password, not the password; or only its letters.
        { "password_hint", false }, { "passwordReminder", false }, { "forgot-password", false },
        { "passport", false }, { "compass", false }, { "bypass", false }, { "username", false },
        { "", false },
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.text);
        // A wrong true here is costly, since it can make a plain text input the place for the
        // password. The row with "username" and "password_hint" shows the effect wanted: no target
        // at all, not {0, 1}.
        EXPECT_EQ(pw::passwordLike(r.text), r.like);
    }
}

// Button words; rows in the languages the rules know.
TEST(LoginDetection, ButtonWordsInTheMajorLanguages)
{
    // Three separate questions are asked of one label, and the answers are linked. In these rows a
    // sign-in label is also a label that moves on, and a sign-up label is neither. "Proceed" and
    // "Next" move on without saying that the form signs in.
    struct Row {
        const char* label;
        bool signIn, signUp, next;
    };
    // Several labels are close neighbours with opposite meanings, so matching has to be exact in
    // its characters. "登录" signs in, while "登録する" signs up and differs in its second character.
    // "Đăng nhập" and "Đăng ký" share their first word. Capitals beyond ASCII occur as well:
    // "ΕΙΣΟΔΟΣ" and "İleri" must be recognised as written. "Create your account" shows that other
    // words may stand inside a phrase.
    const Row kRows[] = {
        { "Sign in", true, false, true }, { "Anmelden", true, false, true },
        { "Se connecter", true, false, true }, { "Iniciar sesión", true, false, true },
        { "Accedi", true, false, true }, { "Entrar", true, false, true },
        { "Inloggen", true, false, true }, { "Zaloguj się", true, false, true },
        { "Войти", true, false, true }, { "ログイン", true, false, true },
        { "登录", true, false, true }, { "Giriş yap", true, false, true },
        { "로그인", true, false, true }, { "Acessar", true, false, true },
        { "Logga in", true, false, true }, { "Přihlásit se", true, false, true },
        { "Masuk", true, false, true }, { "Đăng nhập", true, false, true },
        { "Σύνδεση", true, false, true }, { "ΕΙΣΟΔΟΣ", true, false, true },
        { "تسجيل الدخول", true, false, true }, { "התחברות", true, false, true },
        { "लॉग इन करें", true, false, true }, { "Bejelentkezés", true, false, true },
        { "Kirjaudu sisään", true, false, true }, { "Увійти", true, false, true },
        { "ورود", true, false, true }, { "เข้าสู่ระบบ", true, false, true },
        { "Sign On", true, false, true }, { "Me connecter", true, false, true },
        { "Inicia sesión", true, false, true }, { "Ingresa", true, false, true },
        { "Iniciar sessão", true, false, true }, { "Proceed", false, false, true },
        { "Create account", false, true, false }, { "Konto erstellen", false, true, false },
        { "Créer un compte", false, true, false }, { "Registrarse", false, true, false },
        { "Registrati", false, true, false }, { "Criar conta", false, true, false },
        { "Account aanmaken", false, true, false }, { "Zarejestruj się", false, true, false },
        { "Зарегистрироваться", false, true, false }, { "新規登録", false, true, false },
        { "注册", false, true, false }, { "Üye ol", false, true, false },
        { "Kayıt ol", false, true, false }, { "회원가입", false, true, false },
        { "Skapa konto", false, true, false }, { "Registrace", false, true, false },
        { "Daftar", false, true, false }, { "Đăng ký", false, true, false },
        { "Εγγραφή", false, true, false }, { "إنشاء حساب", false, true, false },
        { "הרשמה", false, true, false }, { "पंजीकरण करें", false, true, false },
        { "Înregistrare", false, true, false }, { "Зареєструватися", false, true, false },
        { "ثبت نام", false, true, false }, { "Create your account", false, true, false },
        { "Open an account", false, true, false }, { "Kundenkonto anlegen", false, true, false },
        { "Crea il tuo account", false, true, false }, { "Iscriviti", false, true, false },
        { "Registreer", false, true, false }, { "Je crée mon compte", false, true, false },
        { "Registrar", false, true, false }, { "Utwórz konto", false, true, false },
        { "Hesap oluştur", false, true, false }, { "가입하기", false, true, false },
        { "Создать аккаунт", false, true, false }, { "登録する", false, true, false }, { "สมัครสมาชิก", false, true, false },
        { "Next", false, false, true }, { "Weiter", false, false, true },
        { "Suivant", false, false, true }, { "Siguiente", false, false, true },
        { "Avanti", false, false, true }, { "Próximo", false, false, true },
        { "Volgende", false, false, true }, { "Dalej", false, false, true },
        { "Далее", false, false, true }, { "次へ", false, false, true },
        { "下一步", false, false, true }, { "Devam", false, false, true },
        { "İleri", false, false, true }, { "다음", false, false, true },
        { "Nästa", false, false, true }, { "Další", false, false, true },
        { "Lanjut", false, false, true }, { "Tiếp tục", false, false, true },
        { "Επόμενο", false, false, true }, { "التالي", false, false, true },
        { "המשך", false, false, true }, { "आगे बढ़ें", false, false, true },
        { "Search", false, false, false }, { "Suchen", false, false, false },
        { "", false, false, false },
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.label);
        // Weighs heavily in the page shapes: a sign-in label can outweigh a birth date, a box for
        // terms or a second identity input, so a false match here would turn some sign-ups into
        // logins.
        EXPECT_EQ(pw::signInLabel(r.label), r.signIn);
        // A missed word here matters most where the button is the only sign. "email", "password"
        // and "Registrati" form a sign-up in Extended mode just because of that label.
        EXPECT_EQ(pw::signUpLabel(r.label), r.signUp);
        // Serves forms with a user name and no password. "uzytkownik" followed by "Dalej" gives
        // {0, -1}; without a match on the label such a form has nothing else to set it apart from
        // a newsletter or search box.
        EXPECT_EQ(pw::nextLabel(r.label), r.next);
    }
}

// Captions (label, placeholder or aria-label text, lower case as the page
// side reads it); rows in the languages the rules know.
TEST(LoginDetection, CaptionsInTheMajorLanguages)
{
    // Captions are phrases for people, not identifiers, so the four answers are not exclusive.
    // "passwort wiederholen" is about a password and also a sign of a sign-up, and "confirm
    // e-mail" is both a user name and such a sign.
    struct Row {
        const char* caption;
        bool user, password, signUp, terms;
    };
    // Look at shared words before adding one. "nama pengguna" is a user name but "nama lengkap" a
    // person's full name, and "tên đăng nhập" and "họ và tên" overlap in the same way. "login
    // password" and "登录密码" must count as passwords despite the sign-in word in front. "remember
    // me" and "angemeldet bleiben" belong to a login's checkbox and have to stay neutral, or they
    // would colour the form around them.
    const Row kRows[] = {
        { "e-mail address", true, false, false, false },
        { "benutzername", true, false, false, false },
        { "nom d'utilisateur", true, false, false, false },
        { "nombre de usuario o correo", true, false, false, false },
        { "nome utente", true, false, false, false },
        { "имя пользователя", true, false, false, false },
        { "メールアドレス", true, false, false, false },
        { "用户名", true, false, false, false },
        { "e-posta veya kullanıcı adı", true, false, false, false },
        { "아이디", true, false, false, false },
        { "password", false, true, false, false },
        { "şifre", false, true, false, false },
        { "비밀번호", false, true, false, false },
        { "ad soyad", false, false, true, false },
        { "doğum tarihi", false, false, true, false },
        { "şifre tekrar", false, true, true, false },
        { "비밀번호 확인", false, true, true, false },
        { "kullanım koşullarını kabul ediyorum", false, false, false, true },
        { "약관에 동의합니다", false, false, false, true },
        { "användarnamn", true, false, false, false },
        { "uživatelské jméno", true, false, false, false },
        { "nama pengguna", true, false, false, false },
        { "tên đăng nhập", true, false, false, false },
        { "όνομα χρήστη", true, false, false, false },
        { "اسم المستخدم", true, false, false, false },
        { "שם משתמש", true, false, false, false },
        { "उपयोगकर्ता नाम", true, false, false, false },
        { "lösenord", false, true, false, false },
        { "heslo", false, true, false, false },
        { "kata sandi", false, true, false, false },
        { "mật khẩu", false, true, false, false },
        { "κωδικός πρόσβασης", false, true, false, false },
        { "كلمة المرور", false, true, false, false },
        { "סיסמה", false, true, false, false },
        { "पासवर्ड", false, true, false, false },
        { "příjmení", false, false, true, false },
        { "nama lengkap", false, false, true, false },
        { "họ và tên", false, false, true, false },
        { "ονοματεπώνυμο", false, false, true, false },
        { "الاسم الكامل", false, false, true, false },
        { "שם פרטי", false, false, true, false },
        { "पूरा नाम", false, false, true, false },
        { "ngày sinh", false, false, true, false },
        { "ชื่อผู้ใช้", true, false, false, false },
        { "نام کاربری", true, false, false, false },
        { "логін або email", true, false, false, false },
        { "รหัสผ่าน", false, true, false, false },
        { "رمز عبور", false, true, false, false },
        { "นามสกุล", false, false, true, false },
        { "прізвище", false, false, true, false },
        { "vezetéknév", false, false, true, false },
        { "xác nhận mật khẩu", false, true, true, false },
        { "αποδέχομαι τους όρους χρήσης", false, false, false, true },
        { "אני מסכים לתנאי השימוש", false, false, false, true },
        { "saya setuju dengan syarat dan ketentuan", false, false, false, true },
        { "mot de passe", false, true, false, false },
        { "kennwort", false, true, false, false },
        { "contraseña", false, true, false, false },
        { "hasło", false, true, false, false },
        { "пароль", false, true, false, false },
        { "login password", false, true, false, false },
        { "登录密码", false, true, false, false },
        { "first name", false, false, true, false },
        { "nachname", false, false, true, false },
        { "prénom", false, false, true, false },
        { "apellidos", false, false, true, false },
        { "фамилия", false, false, true, false },
        { "date of birth", false, false, true, false },
        { "geburtsdatum", false, false, true, false },
        { "date de naissance", false, false, true, false },
        { "confirm e-mail", true, false, true, false },
        { "passwort wiederholen", false, true, true, false },
        { "repita la contraseña", false, true, true, false },
        { "i agree to the terms of service", false, false, false, true },
        { "ich akzeptiere die agb", false, false, false, true },
        { "j'accepte les conditions générales", false, false, false, true },
        { "我已阅读并同意", false, false, false, true },
        // Says nothing of a sign-up or a login.
        { "remember me", false, false, false, false },
        { "angemeldet bleiben", false, false, false, false },
        { "search products", false, false, false, false },
        { "", false, false, false, false },
    };
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.caption);
        // An e-mail address counts as a user name here, also where the caption offers a choice, as
        // "логін або email" does.
        EXPECT_EQ(pw::userNameCaption(r.caption), r.user);
        EXPECT_EQ(pw::passwordCaption(r.caption), r.password);
        // With false as the second argument the function answers for signs such as a person's own
        // name, a birth date or something to be repeated. Wording about terms must give false in
        // this call: "ich akzeptiere die agb" is no such sign.
        EXPECT_EQ(pw::signUpCaption(r.caption, false), r.signUp);
        // With true the same function answers for consent to terms, and "first name" or "passwort
        // wiederholen" must give false. The page shapes above put such wording on checkboxes.
        // Keeping the two kinds apart lets a sign-in button outweigh terms, as in the Greek login,
        // while first and last names still make a sign-up.
        EXPECT_EQ(pw::signUpCaption(r.caption, true), r.terms);
    }
}

} // namespace
