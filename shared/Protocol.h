// SPDX-License-Identifier: LGPL-2.1-or-later
// The messages between the password manager's web-process extension and the
// browser's UI process. Both sides include this header, so the names and
// GVariant formats below are the one definition of the wire format.
//
// All strings are UTF-8. The site key in both messages is riscos::site_key()
// of the page's address when a document has loaded; for a submission, of
// the address of the document that holds the form, in any frame (by then
// the frame's own address already names the form's target, and the page's
// names the site of any navigation the page has started).
//
// "password.manager.retrieve"  extension -> UI process, parameters "s":
//     (site key). "names" detection: sent once for every login form found
//     when a document has loaded. "extended": once per document and site
//     key, when its first login form is found; the answer also fills the
//     forms that document shows later. The UI process answers with a reply whose parameters are
//     "(sss)": (anything, user name, password in clear text). The extension
//     writes the user name and the password into that form unchanged, empty
//     strings included. Not answering, answering with an error (the message
//     left unhandled) or with parameters of any other type leaves the page
//     untouched. A reply that arrives after the page has moved on to another
//     document, or to another site key, fills nothing.
//
// "password.manager.store"  extension -> UI process, parameters "(ssv)":
//     (site key, user name as submitted, serialised password). The variant
//     holds an "ay" byte array: the password scrambled with the machine key
//     (riscos::Password::serialise()); it never travels in clear text. The UI
//     process reads it back with riscos::Password::fromVariant() and
//     Password::get() on the same machine. No reply is awaited or read, so
//     the UI process need not answer it. The UI process keeps it only
//     once the sign-in has worked: the view's next page of the site loads
//     without a retrieve of the site, or "password.manager.signed-in" comes.
//
// "password.manager.signed-in"  extension -> UI process, parameters "s":
//     (site key). The password control of a sign-in that did not leave its
//     document (a script or fetch sign-in) has gone from the document: the
//     sign-in worked. No reply.
//
// "password.manager.load-failed"  UI process -> extension, parameters "s":
//     (the address that failed). Sent when a main-frame load of the view
//     fails, before the error page that the engine (or the browser) then
//     shows under that address. The extension sends nothing from that
//     error page: the next main-frame document that loads under the
//     address, for as long as it shows. No reply.
//
// The "extended" mode also has the popup at a control (the names mode sends
// none of these):
//
// "password.manager.accounts"  extension -> UI process, parameters
//     "(ssuddddssiis)": (site key, kind, control number, x, y, width,
//     height, typed user name, passwordrules, minlength, maxlength,
//     pattern). Sent when the user focuses (a trusted event during the
//     user's activation) or presses Down in the user-name or password
//     control of a login form (kind "login") or in a new-password control
//     (kind "new-password"); again as the user types into the user-name
//     control while a list shows; kind "" when the control loses focus. The
//     rectangle is the control's, in CSS pixels of the page's viewport
//     (same-origin frames' offsets added). The four last fields describe a
//     new-password control ("", -1, -1, "" otherwise). The UI process shows
//     the popup and replies "(as)": the user names it lists (none for an
//     offer), never a password.
//
// "password.manager.pick"  UI process -> extension, parameters "(u(sss))":
//     (control number, (site key, user name, password)). The user picked an
//     account: the extension fills that control's login form, if the page
//     still shows the document of that control on that site key.
//
// "password.manager.offer"  UI process -> extension, parameters "(u(sss))":
//     (control number, (site key, "", password)). The user took the
//     generated password: it fills the new-password control and its
//     confirmation, on the same conditions.
#ifndef RISCOS_SHARED_PROTOCOL_H
#define RISCOS_SHARED_PROTOCOL_H

namespace riscos::protocol {

// Message names.
inline constexpr char kRetrieveMessage[] = "password.manager.retrieve";
inline constexpr char kStoreMessage[] = "password.manager.store";
inline constexpr char kSignedInMessage[] = "password.manager.signed-in";
inline constexpr char kLoadFailedMessage[] = "password.manager.load-failed";

inline constexpr char kAccountsMessage[] = "password.manager.accounts";
inline constexpr char kPickMessage[] = "password.manager.pick";
inline constexpr char kOfferMessage[] = "password.manager.offer";

// GVariant type strings of the parameters.
inline constexpr char kRetrieveFormat[] = "s"; // (site key)
inline constexpr char kRetrieveReplyFormat[] = "(sss)"; // (unused, user name, password)
inline constexpr char kStoreFormat[] = "(ssv)"; // (site key, user name, serialised password)
inline constexpr char kSerialisedPasswordFormat[] = "ay"; // inside the "v" of the store message
inline constexpr char kAccountsFormat[] = "(ssuddddssiis)";
inline constexpr char kAccountsReplyFormat[] = "(as)"; // (user names listed)
inline constexpr char kPickFormat[] = "(u(sss))"; // (control, (site key, user name, password))
// The kinds of an accounts message.
inline constexpr char kAccountsKindLogin[] = "login";
inline constexpr char kAccountsKindNewPassword[] = "new-password";
inline constexpr char kSignedInFormat[] = "s"; // (site key)
inline constexpr char kLoadFailedFormat[] = "s"; // (the address that failed)

// The extension's options: the initialisation user data of the web context
// (webkit_web_context_set_web_extensions_initialization_user_data; on 6.0
// ..._set_web_process_extensions_initialization_user_data), a
// dictionary "a{sv}". Unknown keys are ignored.
inline constexpr char kOptionsFormat[] = "a{sv}";
// "form-detection", a string: "names" (the default, also for a missing or
// unusable value) or "extended".
inline constexpr char kOptionFormDetection[] = "form-detection";
inline constexpr char kFormDetectionNames[] = "names";
inline constexpr char kFormDetectionExtended[] = "extended";

} // namespace riscos::protocol

#endif
