// SPDX-License-Identifier: LGPL-2.1-or-later
// Which user name and which password a sign-in hands over, decided from a
// description of the form's controls alone, so the rule can be tested
// without a page. The page side gathers the descriptions (in document
// order), asks chooseCredential() and then reads only the two values chosen.
//
// A password's value never comes here: the page side says only whether it
// is empty and which earlier password control holds the same text.
#ifndef RISCOS_EXTENSION_CAPTURERULES_H
#define RISCOS_EXTENSION_CAPTURERULES_H

#include "extension/rules/LoginDetection.h"

#include <string>
#include <vector>

namespace riscos::Vesk::extensions::pwmanager {

// A control of the form being submitted, as detection describes it, with
// what it holds.
struct CaptureControl {
    ControlDescription description;
    bool empty = true; // the value is the empty text
    // For a password input: the position (in the list) of the first earlier
    // password input holding the same text, or -1.
    int sameValueAs = -1;
    // The value of a control that is not a password input (a user name is no
    // secret); left empty for password inputs.
    std::string value;
};

enum class SignInKind {
    None, // nothing to store or remember
    Login, // a user name and the password of an existing login
    UsernameStep, // a user name alone, whose password comes on the next step
    SignUp, // a new login: its user name and its new password
    ChangePassword, // the new password of an existing login
};

struct CaptureChoice {
    SignInKind kind = SignInKind::None;
    int username = -1; // position of the user-name control, -1 when the form has none
    int password = -1; // position of the password to store; -1 for UsernameStep and None
};

// The credential of a sign-in, from its controls in document order.
// - A form with a payment card's number or expiry (by autocomplete, or a
//   name that reads "card number") is a payment: None. So is a gift card's
//   or voucher's PIN, which is no password, and a new e-mail address
//   confirmed with the current password ("new_email").
// - No non-empty password: a lone user-name-like control with a value is a
//   UsernameStep; anything else is None. An empty password is never chosen.
// - One password input: Login, or SignUp when it asks for a new-password.
// - Several: the new password is the `new-password` input, else the one not
//   marked as the current or old one, else the one repeated, else the second
//   of two. A confirmation that differs from its new password, or three
//   different passwords with nothing to tell them apart, give None.
//   ChangePassword when an old password is there too, else SignUp.
// - The user name: a control with autocomplete "username", then "email",
//   then one whose name or id reads like a user name, then one whose
//   caption names a user name or an e-mail address, then the nearest text
//   control before the password; only a control with a value, never a
//   button, a search box, a one-time code or a control captioned as a
//   password. With none, username is -1 and the caller takes it from the
//   earlier step or the stored login.
// - A password input is one of type password, or a text input that shows
//   a password: named, or captioned, like one (takesPassword()). A
//   password asked again is told by its name or its caption.
CaptureChoice chooseCredential(const std::vector<CaptureControl>& controls);

// Whether a login the choice found without a user name is a sign-in by
// password alone (an admin page, a notebook server, a router): the form has
// no other password input and nothing, shown or hidden, that reads like a
// user name or holds typed text. Such a login is stored with an empty user
// name. A password step whose user name the site keeps elsewhere (a hidden
// loginName or credentialId) is not one.
bool passwordOnlySignIn(const std::vector<CaptureControl>& controls, const CaptureChoice& choice);

// "login", "username-step", ... for messages and test output.
const char* signInKindName(SignInKind kind);

} // namespace riscos::Vesk::extensions::pwmanager

#endif
