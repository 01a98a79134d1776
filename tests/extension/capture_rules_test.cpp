// SPDX-License-Identifier: LGPL-2.1-or-later
// The capture rules on descriptions of controls, without a page: which user
// name and which password a sign-in form hands over, and what the web
// process remembers between the steps and signals of one sign-in.
#include "extension/rules/CaptureRules.h"
#include "extension/rules/SignInMemory.h"
#include "shared/SecureString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace pw = riscos::Vesk::extensions::pwmanager;
using pw::SignInKind;

namespace {

// One control in a line: "<type> name=... id=... ac=... cap=... =value
// hidden disabled"; a "+" in ac= or cap= stands for a space. type is an input type, "-" for an input without one (which
// the DOM reports as "text"), or "textarea". A password's value is a letter standing for its text:
// inputs with the same letter hold the same text; "=" alone is an empty value.
pw::CaptureControl control(const std::string& line)
{
    // The row is split at white space. Its first word becomes the type, and the later words may
    // come in any order. A word that matches none of the known forms is passed over silently, so a
    // misspelt attribute in a row goes unnoticed unless it changes that row's result.
    pw::CaptureControl c;
    pw::ControlDescription& d = c.description;
    std::istringstream in(line);
    std::string word;
    in >> word;
    d.tag = "input";
    // A textarea gets its own tag as well as its own type; all other kinds of control keep the tag
    // "input". The rules can therefore tell a text area from a text input by either field.
    if (word == "textarea") {
        d.tag = "textarea";
        d.type = "textarea";
    } else {
        // The first word is taken as the type whatever it says. So "hidden" in first place makes
        // an input of type hidden and leaves visible alone, while "hidden" later in the row, as in
        // "password name=password hidden =", keeps the type and only clears visible.
        d.type = word == "-" ? "text" : word;
    }
    while (in >> word) {
        // rfind with position 0 can match only at the start of the word, so this is a prefix test.
        // The number given to substr is the length of the prefix: 5 for "name=", 3 for "id=" and
        // "ac=", 4 for "cap=". Change both together. A value is told by its leading "=", which
        // none of these prefixes has.
        if (word.rfind("name=", 0) == 0)
            d.name = word.substr(5);
        else if (word.rfind("id=", 0) == 0)
            d.id = word.substr(3);
        else if (word.rfind("ac=", 0) == 0)
            d.autocomplete = word.substr(3);
        else if (word.rfind("cap=", 0) == 0)
            d.caption = word.substr(4);
        else if (word[0] == '=')
            c.value = word.substr(1);
        else if (word == "hidden")
            d.visible = false;
        else if (word == "disabled")
            d.disabled = true;
    }
    // Words end at a space, so a caption of several words has to be written with "+" and is
    // restored here: "cap=login+password" becomes "login password". Values are left as they are,
    // so "=Log+In" keeps its plus sign.
    std::replace(d.autocomplete.begin(), d.autocomplete.end(), '+', ' ');
    std::replace(d.caption.begin(), d.caption.end(), '+', ' ');
    // This must be worked out here, while the value is still present, because controls() clears
    // the value of a password afterwards and the rules then have only this flag to go by. A bare
    // "=" and a row without any "=" word both count as empty.
    c.empty = c.value.empty();
    return c;
}

// Builds the list for one form and turns the letters of the passwords into links between inputs.
// The order of the rows is kept, so a control's place in the table row is also its index in the
// result, which is what the expected username and password numbers refer to.
std::vector<pw::CaptureControl> controls(const std::vector<std::string>& lines)
{
    std::vector<pw::CaptureControl> out;
    // Maps each password text to the index of the first password input that holds it. Entries are
    // not overwritten, so with three equal passwords the second and the third both point at the
    // first.
    std::map<std::string, int> firstWithText;
    for (const std::string& line : lines) {
        pw::CaptureControl c = control(line);
        // Only the type decides here. A password shown in a text input, such as "- name=pcPassword
        // =A", keeps its value and takes no part in the comparison of equal texts.
        if (c.description.type == "password") {
            // Empty password inputs are left out, since otherwise two untouched boxes would count
            // as holding the same text and look like a password with its matching confirmation.
            if (!c.empty) {
                // For the rows a =A, b =B, c =B after a login field, the map holds A at 1 and B at
                // 2 when c arrives, so c gets sameValueAs 2 and the first B is the one expected as
                // the new password. The lookup needs the text, so it has to come before the value
                // is cleared.
                const auto it = firstWithText.find(c.value);
                if (it != firstWithText.end())
                    c.sameValueAs = it->second;
                else
                    firstWithText[c.value] = static_cast<int>(out.size());
            }
            c.value.clear(); // the rules never see a password's text
        }
        // Added only after the lookup, so that out.size() above was still the index this control
        // is about to take.
        out.push_back(c);
    }
    return out;
}

// Runs chooseCredential() on a table of forms and compares the kind of sign-in and the two chosen
// controls. Many rows come in pairs that differ in one respect, so a change to a rule should be
// checked against its neighbours too. For example, a hidden input named username is passed over,
// yet one marked ac=username is taken.
TEST(CaptureRules, ChoosesTheCredentialOfTheForm)
{
    struct Case {
        // Goes into the failure trace only; the rules do not see it.
        const char* name;
        std::vector<std::string> controls;
        // In this table a row of kind None expects -1 for both indexes, and a UsernameStep row
        // expects a user name but no password.
        SignInKind kind;
        // Zero-based place in the row's own list, with hidden inputs, checkboxes and buttons
        // counted. In GitLabLogin the token is 0, so the login field is 1. It is -1 when no
        // control supplies the name, which can happen for a Login that still has a password.
        int username;
        // Counted like username. For a change of password it is the new one, not the old:
        // OldNewConfirmByNames expects 1, the first of the two inputs holding B. Where a password
        // is repeated, the index is that of the first copy.
        int password;
    };
    // Where a row's names come from is in its name; the apps' templates
    // were read for names, ids, types and autocomplete only.
    const Case kCases[] = {
        // Logins.
        { "WordPressLogin",
            { "text name=log id=user_login =alice", "password name=pwd id=user_pass =A",
                "checkbox name=rememberme id=rememberme =forever",
                "submit name=wp-submit id=wp-submit =Log+In" },
            SignInKind::Login, 0, 1 },
        { "GitLabLogin",
            { "hidden name=authenticity_token =tok",
                "text name=user[login] id=user_login ac=username =alice",
                "password name=user[password] id=user_password ac=current-password =A",
                "checkbox name=user[remember_me] =1" },
            SignInKind::Login, 1, 2 },
        { "MediaWikiLogin",
            { "text name=wpName id=wpName1 ac=username =alice",
                "password name=wpPassword id=wpPassword1 ac=current-password =A",
                "checkbox name=wpRemember =1", "submit name=wploginattempt =Log+in" },
            SignInKind::Login, 0, 1 },
        { "PhpBBSubmitNamedLogin",
            { "text name=username id=username =alice", "password name=password id=password =A",
                "checkbox name=autologin =on", "hidden name=sid =abc", "submit name=login =Login" },
            SignInKind::Login, 0, 1 },
        { "JenkinsLogin", { "text name=j_username =alice", "password name=j_password =A" },
            SignInKind::Login, 0, 1 },
        { "UnnamedScriptBuiltInputs", { "- =alice", "password =A", "button =Sign+in" },
            SignInKind::Login, 0, 1 },
        { "UserNameByAutocompleteBeatsWords",
            { "text name=account_search =x", "email name=e ac=username =alice",
                "password name=p =A" },
            SignInKind::Login, 1, 2 },
        { "EmailAutocompleteAfterUsernameAutocomplete",
            { "email name=mail ac=email =alice@example.test", "text name=nick ac=username =alice",
                "password name=p =A" },
            SignInKind::Login, 1, 2 },
        { "NearestWordMatchBeforeThePassword",
            { "text name=username =old-form", "text name=login_email =alice",
                "password name=p =A" },
            SignInKind::Login, 1, 2 },
        { "OneTimeCodeIsNeverTheUserName",
            { "text name=username =alice", "password name=password =A",
                "text name=otp ac=one-time-code =123456" },
            SignInKind::Login, 0, 1 },
        { "NoUserNameFieldLeavesItToTheCaller",
            { "hidden name=username =alice", "password name=password ac=current-password =A",
                "submit name=login =Login" },
            SignInKind::Login, -1, 1 },
        { "HiddenUserNameMarkedForPasswordManagers",
            { "hidden name=authRequestID =V2_1", "hidden name=loginName ac=username =alice",
                "password name=password ac=current-password =A", "submit =Next" },
            SignInKind::Login, 1, 2 },
        { "ButtonsAndSearchBoxesAreNeverUserNames",
            { "search name=q =kittens", "button name=username =Sign+in",
                "password name=password =A", "submit name=login =Log+in" },
            SignInKind::Login, -1, 2 },
        { "TextareaIsNeverTheUserName", { "textarea name=username =alice", "password name=p =A" },
            SignInKind::Login, -1, 1 },
        { "ReadOnlyIdentifierOnAPasswordStep",
            { "email name=identifier ac=username =alice@example.test",
                "password name=Passwd ac=current-password =A" },
            SignInKind::Login, 0, 1 },
        { "DisabledPasswordInputIsNotSubmitted",
            { "text name=username =alice", "password name=old disabled =A",
                "password name=password =B" },
            SignInKind::Login, 0, 2 },
        { "LoginBoxBesideAnEmptySignUpBoxOutsideForms",
            { "text name=user =alice", "password name=pass =A", "email name=reg_email =",
                "password name=reg_pass =", "password name=reg_pass_confirm =" },
            SignInKind::Login, 0, 1 },
        // Sign-ups.
        { "DeviseSignUp",
            { "email name=user[email] ac=email =alice@example.test",
                "password name=user[password] ac=new-password =A",
                "password name=user[password_confirmation] ac=new-password =A" },
            SignInKind::SignUp, 0, 1 },
        { "GitLabSignUp",
            { "text name=new_user[first_name] =Alice", "text name=new_user[username] =alice",
                "email name=new_user[email] =alice@example.test",
                "password name=new_user[password] ac=new-password =A" },
            SignInKind::SignUp, 1, 3 },
        { "MastodonSignUpHandleBelongsToTheProfile",
            { "text name=user[account_attributes][username] id=user_account_attributes_username "
              "ac=off =freshmember",
                "email name=user[email] id=user_email ac=off =fresh@example.test",
                "password name=user[password] ac=off =A",
                "password name=user[password_confirmation] ac=off =A" },
            SignInKind::SignUp, 1, 2 },
        { "NestedUserNameWhenNothingElse",
            { "text name=user[account_attributes][username] =freshmember",
                "password name=user[password] =A" },
            SignInKind::Login, 0, 1 },
        { "UnnamedPasswordAndRepeat",
            { "text name=name =alice", "password name=p1 =A", "password name=p2x =A" },
            SignInKind::SignUp, 0, 1 },
        { "ConfirmationThatDiffersStoresNothing",
            { "email name=email =alice@example.test", "password name=password =A",
                "password name=password_confirmation =B" },
            SignInKind::None, -1, -1 },
        { "ConfirmationAloneStoresNothing",
            { "email name=email =alice@example.test",
                "password name=password =", "password name=password_confirmation =A" },
            SignInKind::None, -1, -1 },
        // Changes of password.
        { "DeviseEditWithCurrentPassword",
            { "email name=user[email] ac=email =alice@example.test",
                "password name=user[password] ac=new-password =B",
                "password name=user[password_confirmation] ac=new-password =B",
                "password name=user[current_password] ac=current-password =A" },
            SignInKind::ChangePassword, 0, 1 },
        { "OldNewConfirmByNames",
            { "password name=oldpass id=old_password =A",
                "password name=newpass id=new_password =B",
                "password name=newpass2 id=new_password_again =B" },
            SignInKind::ChangePassword, -1, 1 },
        { "CurrentByNameAndOneOther",
            { "password name=current_password =A", "password name=password =B" },
            SignInKind::ChangePassword, -1, 1 },
        { "TwoUnnamedDifferentTakesTheSecond", { "password name=a =A", "password name=b =B" },
            SignInKind::ChangePassword, -1, 1 },
        { "ThreeUnnamedTakesTheRepeated",
            { "text name=login =alice", "password name=a =A", "password name=b =B",
                "password name=c =B" },
            SignInKind::ChangePassword, 0, 2 },
        { "NextcloudInstallerAdminBeforeItsDatabaseAccount",
            { "text name=adminlogin ac=off =cloudadmin", "password name=adminpass ac=off =A",
                "text name=directory =/var/www/html/data", "text name=dbuser ac=off =nextcloud_db",
                "password name=dbpass ac=off =B", "text name=dbname =nextcloud" },
            SignInKind::Login, 0, 1 },
        { "ThreeUnnamedAllDifferentStoresNothing",
            { "password name=a =A", "password name=b =B", "password name=c =C" }, SignInKind::None,
            -1, -1 },
        { "OnlyTheOldPasswordTypedStoresNothing",
            { "password name=user[current_password] ac=current-password =A",
                "password name=user[password] ac=new-password =",
                "password name=user[password_confirmation] ac=new-password =" },
            SignInKind::None, -1, -1 },
        { "NewPasswordAloneWithoutUserName", { "password name=password ac=new-password =A" },
            SignInKind::ChangePassword, -1, 0 },
        // No password.
        { "EmptyPasswordStoresNothing", { "text name=username =alice", "password name=password =" },
            SignInKind::None, -1, -1 },
        { "MaskedOneTimeCodeIsNoPassword",
            { "password name=otp ac=one-time-code =A", "submit =Verify" }, SignInKind::None, -1,
            -1 },
        { "MaskedCodeByNameIsNoPassword", { "password name=verification_code =A" },
            SignInKind::None, -1, -1 },
        { "APinBesideAUserNameIsThePassword",
            { "text name=customer_number =123456", "password name=pin =A" }, SignInKind::Login, 0,
            1 },
        // A shop's checkout (written for this project from the shape).
        { "GiftCardNumberAndPinAreNoLogin",
            { "text name=giftCardNumber =6006491234567890", "password name=giftCardPin =4821",
                "submit =Apply" },
            SignInKind::None, -1, -1 },
        { "DebitCardNumberAndAtmPinAreNoLogin",
            { "text name=cardNumber ac=cc-number =6521123412341234", "password name=atmPin =8042",
                "submit =Pay" },
            SignInKind::None, -1, -1 },
        { "IdentityCardNumberIsAUserName",
            { "text name=idCardNumber =X1234567", "password name=password =A" }, SignInKind::Login,
            0, 1 },
        { "NewEmailWithTheCurrentPasswordIsNoSignIn",
            { "email name=new_email =alice@new.example",
                "password name=current_password ac=current-password =A", "submit =Change+email" },
            SignInKind::None, -1, -1 },
        { "CardSecurityCodeBesideALogin",
            { "text name=username =alice", "password name=password =A",
                "password name=card_cvc ac=cc-csc =B" },
            SignInKind::Login, 0, 1 },
        { "UserNameStepByAutocomplete",
            { "email name=identifier ac=username =alice@example.test", "submit =Next" },
            SignInKind::UsernameStep, 0, -1 },
        { "UserNameStepWithItsPasswordBoxNotYetShown",
            { "text name=login =alice", "password name=password hidden =" },
            SignInKind::UsernameStep, 0, -1 },
        { "LoneUnnamedInputStep", { "- =alice", "button =Next" }, SignInKind::UsernameStep, 0, -1 },
        { "SearchFormIsNoStep", { "search name=q =alice" }, SignInKind::None, -1, -1 },
        { "TextQueryIsNoStep", { "text name=q =alice" }, SignInKind::None, -1, -1 },
        { "ContactFormIsNoStep",
            { "text name=name =Alice", "email name=email =alice@example.test",
                "textarea name=message =hello" },
            SignInKind::None, -1, -1 },
        { "NothingTyped", { "text name=username =", "submit =Next" }, SignInKind::None, -1, -1 },
        // Captions and passwords shown as text.
        { "LabelsTellTheUserNameNotTheNearestField",
            { "- id=input-1 cap=e-mailadres =inkoop@example.nl",
                "- id=input-2 cap=klantnummer+(optioneel) =40412", "password id=input-3 =A" },
            SignInKind::Login, 0, 2 },
        { "PlaceholderInAnotherScript",
            { "- name=f1 cap=номер+счёта =12", "- name=f2 cap=логин =ivan",
                "password name=f3 cap=пароль =A" },
            SignInKind::Login, 1, 2 },
        { "NameBeatsCaption",
            { "- name=login cap=kundennummer =k1", "- name=f2 cap=e-mail =m@example.de",
                "password name=pw =A" },
            SignInKind::Login, 0, 2 },
        { "PasswordShownAsTextByName", { "- name=user =admin", "- name=pcPassword =A" },
            SignInKind::Login, 0, 1 },
        { "PasswordShownAsTextByCaption",
            { "- name=f_usr cap=benutzername =admin", "- name=f_pw cap=passwort =A" },
            SignInKind::Login, 0, 1 },
        { "CaptionedPasswordIsNeverTheUserName",
            { "- name=f1 cap=login+password =A", "password name=f2 =B" },
            SignInKind::None, -1, -1 },
        { "PlainTextFieldIsNoPassword", { "- name=user =admin", "- name=nickname =bob" },
            SignInKind::None, -1, -1 },
        { "PasswordHintShownAsTextIsNoPassword",
            { "- name=username =alice", "- name=password_hint =my+dog" },
            SignInKind::None, -1, -1 },
        // A mistyped confirmation is no change of password.
        { "ConfirmationToldByCaptionDiffers",
            { "email name=email =a@example.test", "password name=f1 cap=kennwort =A",
                "password name=f2 cap=kennwort+wiederholen =B" },
            SignInKind::None, -1, -1 },
    };
    for (const Case& c : kCases) {
        // Adds the row's name to each failure below. The checks are EXPECT rather than ASSERT, so
        // one wrong row does not hide the results of the rows after it.
        SCOPED_TRACE(c.name);
        const pw::CaptureChoice choice = pw::chooseCredential(controls(c.controls));
        // Comparing the names instead of the enumerators lets a failure print readable kinds, and
        // the std::string on one side makes it a comparison of text, not of addresses.
        EXPECT_EQ(pw::signInKindName(choice.kind), std::string(pw::signInKindName(c.kind)));
        EXPECT_EQ(choice.username, c.username);
        EXPECT_EQ(choice.password, c.password);
    }
}

// Tells a sign-in that has only a password from the password step of a sign-in whose user name was
// given earlier. Each row goes through chooseCredential() first, because passwordOnlySignIn()
// judges the choice together with the whole list.
TEST(CaptureRules, PasswordOnlySignIns)
{
    struct Case {
        const char* name;
        std::vector<std::string> controls;
        // False as soon as something hints at a user name, even when that control is empty or
        // hidden: ZitadelPasswordStep has a hidden, empty input marked ac=username. Another text
        // field that was typed in also makes it false, whereas the ticked checkbox and the token
        // in the first two rows do not.
        bool passwordOnly;
    };
    const Case kCases[] = {
        { "PiHoleAdmin", { "password name=pw id=loginpw =A", "checkbox name=persistentlogin =on" },
            true },
        { "JupyterLogin",
            { "hidden name=_xsrf =tok", "password name=password id=password_input =A",
                "submit id=login_submit =Log+in" },
            true },
        // The user name is kept in the page, out of sight: a password step.
        { "KeycloakPasswordStep",
            { "password name=password id=password =A", "hidden name=credentialId =",
                "submit name=login id=kc-login =Sign+In" },
            false },
        { "ZitadelPasswordStep",
            { "hidden name=loginName ac=username =", "password name=password =A" }, false },
        { "AnotherFieldTyped",
            { "- name=code =123456", "password name=password =A" }, false },
        { "RouterPasswordShownAsText",
            { "- id=pcPassword name=pcPassword cap=password =A",
                "checkbox id=showPwd cap=show+password =on" },
            true },
        { "AUserNameToldByItsCaptionOnly",
            { "- name=f1 cap=benutzername =", "password name=f2 =A" }, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Kept in a variable because the choice holds indexes into this list, so both arguments
        // below must come from the same one.
        const std::vector<pw::CaptureControl> list = controls(c.controls);
        const pw::CaptureChoice choice = pw::chooseCredential(list);
        EXPECT_EQ(pw::passwordOnlySignIn(list, choice), c.passwordOnly);
    }
}

// A clock the test moves by hand.
struct FakeClock {
    // The time in the unit that kSecond defines, a millionth of a second, so the clock starts at
    // one second. It moves only when a test adds to it.
    std::int64_t now = 1000000;
    // Hands out a function that reads now at the moment of each call, so a later change to now is
    // seen by an object already built with it.
    pw::Clock clock()
    {
        // The function holds a pointer to this FakeClock, not a copy of the time. The clock must
        // therefore outlive whatever uses it and must not be moved; the tests declare it before
        // the object under test, so it is destroyed after it.
        return [this] { return now; };
    }
};

constexpr std::int64_t kSecond = 1000000;

// One sequence on a single object: each part starts from what the part before left behind, so the
// order of the steps matters.
TEST(PendingUsernames, PairsWithTheNextStepOfTheSamePageAndSite)
{
    FakeClock time;
    // Names are kept for 300 seconds, which is 300,000,000 units of the fake clock.
    pw::PendingUsernames pending(time.clock(), 300 * kSecond);
    const std::string site = "https://sso.example.test";

    EXPECT_FALSE(pending.find(1, site));
    pending.remember(1, site, "alice");
    // value_or("-") turns a missing name into a plain mismatch with a readable message, where
    // value() would throw and end the test.
    EXPECT_EQ(pending.find(1, site).value_or("-"), "alice");
    // It stays for a retry of the password step.
    EXPECT_EQ(pending.find(1, site).value_or("-"), "alice");
    // Another page, or another site on the same page, gets nothing.
    EXPECT_FALSE(pending.find(2, site));
    // The page alone is not enough: the site has to match as well, so a name typed for one site is
    // not handed to another that is opened in the same page.
    EXPECT_FALSE(pending.find(1, "https://other.example.test"));

    // At most one per page: a later user-name step replaces it.
    pending.remember(1, site, "bob");
    EXPECT_EQ(pending.find(1, site).value_or("-"), "bob");
    // The size shows that bob took the place of alice instead of being stored beside her, which
    // find() alone could not tell.
    EXPECT_EQ(pending.size(), 1u);

    // It lasts a few minutes and no longer.
    time.now += 300 * kSecond;
    // The limit itself is still inside: bob was stored at 1,000,000 and is read at 301,000,000,
    // exactly 300 seconds later.
    EXPECT_EQ(pending.find(1, site).value_or("-"), "bob");
    // One unit more is too old. The lookup just before succeeded and the name still expires here,
    // so reading a name does not renew its age.
    time.now += 1;
    EXPECT_FALSE(pending.find(1, site));
    // The expired name is really gone by now, not merely withheld from the lookup.
    EXPECT_EQ(pending.size(), 0u);

    // A closed page forgets its own, and only its own.
    pending.remember(1, site, "alice");
    // Same site, other page, so both names are held at once and forgetting one page can be told
    // from forgetting the site.
    pending.remember(2, site, "carol");
    pending.forgetPage(1);
    EXPECT_FALSE(pending.find(1, site));
    EXPECT_EQ(pending.find(2, site).value_or("-"), "carol");
}

// Each case plays a series of steps against a new StoreOnce and checks for each sign-in whether it
// may be stored. Together the rows set out when two signals count as one sign-in: same page, same
// site and same user, with either the same digest or a different one that follows almost at once.
TEST(StoreOnce, LetsOneStoreThroughPerSignIn)
{
    struct Step {
        // Applied before the step is played, also for a step that only changes the document.
        std::int64_t after; // seconds since the step before
        // For page 0 the loop calls newDocument() and reads none of the fields below, so their
        // contents in such a step have no meaning.
        std::uint64_t page; // 0: page 1 starts showing another document
        const char* site;
        const char* user;
        // A plain label, not the result of passwordDigest(). What matters in these rows is only
        // whether two labels are equal.
        const char* digest;
        bool admitted;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const char* a = "https://a.example.test";
    const char* b = "https://b.example.test";
    const Case kCases[] = {
        { "SubmitEventThenCompletingStep",
            { { 0, 1, a, "alice", "d1", true }, { 0, 1, a, "alice", "d1", false } } },
        { "PageRewritesThePasswordBeforeItPosts",
            { { 0, 1, a, "alice", "d1", true }, { 0, 1, a, "alice", "hashed", false } } },
        { "ScriptSignInThenNavigationMinutesLater",
            { { 0, 1, a, "alice", "d1", true }, { 120, 1, a, "alice", "d1", false } } },
        { "RetryWithAnotherPassword",
            { { 0, 1, a, "alice", "wrong", true }, { 8, 1, a, "alice", "right", true },
                { 0, 1, a, "alice", "right", false } } },
        { "AnotherUser", { { 0, 1, a, "alice", "d1", true }, { 0, 1, a, "bob", "d1", true } } },
        { "AnotherSite", { { 0, 1, a, "alice", "d1", true }, { 0, 1, b, "alice", "d1", true } } },
        { "AnotherPage", { { 0, 1, a, "alice", "d1", true }, { 0, 2, a, "alice", "d1", true } } },
        { "TheSameLoginMuchLater",
            { { 0, 1, a, "alice", "d1", true }, { 601, 1, a, "alice", "d1", true } } },
        // A failed sign-in shows its login form again; the user types the
        // right password at once. Before, it was taken for the wrong one's.
        { "RetryOnTheNextDocumentWithinMoments",
            { { 0, 1, a, "alice", "wrong", true }, { 0, 0, a, "", "", false },
                { 2, 1, a, "alice", "right", true }, { 0, 1, a, "alice", "right", false } } },
        { "TheSameLoginAgainOnTheNextDocument",
            { { 0, 1, a, "alice", "d1", true }, { 0, 0, a, "", "", false },
                { 2, 1, a, "alice", "d1", false } } },
        { "BackToTheFirstUserAfterAnother",
            { { 0, 1, a, "alice", "d1", true }, { 10, 1, a, "bob", "d2", true },
                { 10, 1, a, "alice", "d1", true } } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new clock and a new StoreOnce for each case, so what one row stored cannot affect the
        // next.
        FakeClock time;
        // The rows bracket both times. A different digest is refused at 0 seconds but admitted
        // after 8, on either side of the 5. The same digest is refused after 120 seconds but
        // admitted after 601, on either side of the 600. The exact limits are not tested, so a
        // change between "less" and "less or equal" would not show here.
        pw::StoreOnce once(time.clock(), 5 * kSecond, 600 * kSecond);
        int k = 0;
        for (const Step& s : c.steps) {
            // The trace gives the zero-based step within the case. The count goes up before the
            // page 0 branch, so document changes are numbered too.
            SCOPED_TRACE(k++);
            time.now += s.after * kSecond;
            if (!s.page) {
                // A new document ends the short time but not the long one: two seconds after it,
                // "right" following "wrong" is admitted, while the same "d1" is still refused.
                // Clearing everything here would break the second of these rows.
                once.newDocument(1);
                continue;
            }
            // The call both answers and remembers, so it is made exactly once per step. After
            // "right" has been admitted, the same "right" at the same moment is refused. Only the
            // latest sign-in counts: alice is admitted again 20 seconds after her first, because
            // bob came in between.
            EXPECT_EQ(once.admit(s.page, s.site, s.user, s.digest), s.admitted);
        }
    }
}

// Closing a page clears more than a new document does: the very same sign-in is admitted again at
// once.
TEST(StoreOnce, AClosedPageStartsAfresh)
{
    FakeClock time;
    // Uses the constructor's default times. Their length does not matter here, because the clock
    // stands still throughout.
    pw::StoreOnce once(time.clock());
    EXPECT_TRUE(once.admit(1, "https://a.example.test", "alice", "d1"));
    // Without this call the second admit() would be the repeat that SubmitEventThenCompletingStep
    // expects to be refused.
    once.forgetPage(1);
    EXPECT_TRUE(once.admit(1, "https://a.example.test", "alice", "d1"));
}

// StoreOnce is given digests in place of passwords, so equal passwords must give equal digests and
// different ones must be told apart.
TEST(PasswordDigest, TellsPasswordsApartWithoutHoldingThem)
{
    const riscos::SecureString first("fake-pw-1");
    // A separate object with the same text, so that the digest is shown to depend on the
    // characters and not on the object holding them.
    const riscos::SecureString same("fake-pw-1");
    const riscos::SecureString other("fake-pw-2");
    const std::string d1 = pw::passwordDigest(first);
    // Stops the test if the digest is empty, since two empty digests would be equal and the search
    // for the password in them would find nothing, letting those checks pass without proving
    // anything.
    ASSERT_FALSE(d1.empty());
    EXPECT_EQ(d1, pw::passwordDigest(same));
    EXPECT_NE(d1, pw::passwordDigest(other));
    EXPECT_EQ(d1.find("fake-pw-1"), std::string::npos);
    // A moved-from string has no buffer; it gives a digest or nothing, and
    // no crash.
    riscos::SecureString moved("fake-pw-3");
    // Takes the contents away from moved. The call that follows discards its result, as only its
    // return without a crash is being tested.
    riscos::SecureString taken(std::move(moved));
    (void)pw::passwordDigest(moved);
}

} // namespace
