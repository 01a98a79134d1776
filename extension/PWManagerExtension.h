// SPDX-License-Identifier: LGPL-2.1-or-later
// The password manager's web-process extension: the extension record and the
// page handlers that the entry point (Entry.cpp) hangs on every page.
//
// What the module does, as seen from the UI process (the messages are in
// shared/Protocol.h, the options in extension/rules/Options.h):
// - Pages are read and written only in the module's own script world
//   (PageForms.h), with values passed as arguments of typed calls.
// - "document-loaded" of a page, "names" detection (the default): every
//   login form of the main-frame document (typed-text controls named
//   exactly "username", "email", "login" or "userid" and "password" or
//   "pass"; the last of each kind in the form wins) sends one
//   "password.manager.retrieve" with the page's site key, in document
//   order; each reply fills its own form.
// - "extended" detection (LoginDetection.h): the login forms of the
//   document, of its same-origin frames, and those the page adds or shows
//   later, share one retrieve per document and site key; its answer is
//   kept with the document (the password in a SecureString) for the forms
//   that come later. Frames of other sites are never filled.
// - A fill writes into the very elements that were found, through the
//   engine's autofill (a textarea: value, "input" and "change"), and skips
//   a control that has left its document, changed type, is disabled or
//   read-only, or has been edited by the user; a form that is not rendered
//   is not written. Nothing is filled when the reply's parameters are not
//   "(sss)", when the document no longer shows (a navigation, a new
//   document on the same page, also before that document's
//   "document-loaded"), or when the page's site key is no longer the one
//   asked for. Errors ("cancelled", an unhandled message) are ignored
//   quietly. A page without an address sends nothing.
// - "will-submit-form" at WEBKIT_FORM_SUBMISSION_WILL_COMPLETE only (on 6.0
//   the form manager's "will-submit-form", which fires at that step): the last
//   submitted field named like a user name and the last named like a
//   password (ASCII letters in any case) are sent in "password.manager.store"
//   with the password scrambled (riscos::Password). An empty password, or a
//   missing field of either kind, sends nothing; an empty user name is sent as
//   "". A form is keyed by the address of the document that holds it (not
//   the frame's, which at that step already names the target, nor the
//   page's, which names the site of a navigation the page started); a
//   sub-frame's form is not captured at all when that address does not
//   start with a scheme and "://" (about:srcdoc, about:blank, data:, blob:).
//   A submission that the page's script starts while the user is still in
//   the password input is not the user's and sends nothing: the key and
//   pointer presses of every document with a login form (also one the
//   page adds later) and of every sub-frame's document are watched.
//   That is the "names" detection mode; in "extended" the capture comes from
//   the form manager and the page's own watchers instead (SignInCapture.h).
// - Nothing is sent from an error page: the document that loads under an
//   address whose load the UI process reported as failed
//   ("password.manager.load-failed", ErrorPages.h).
// - Site keys are riscos::site_key(): scheme, "://", authority without user
//   information.
#ifndef RISCOS_EXTENSION_PWMANAGEREXTENSION_H
#define RISCOS_EXTENSION_PWMANAGEREXTENSION_H

#include "extension/page/WebKitExtensionApi.h"
#include "shared/Export.h"

namespace riscos::Vesk::extensions {

// The common base of the browser's web extensions.
class RISCOS_EXPORT WebExtension {
public:
    virtual ~WebExtension();

protected:
    WebExtension() = default;
    WebExtension(const WebExtension&) = delete;
    WebExtension& operator=(const WebExtension&) = delete;
};

namespace pwmanager {

// The extension record: the one object of the web process that names the
// page, form and two controls of the latest credential request ("names":
// the form's number among the document's login forms and the controls'
// positions in the search's list; "extended": the document's number and
// -1, -1). It holds no reference to the page. Replies do not rely on it to
// find their form: each request carries its own target, held by its
// elements (see PWManagerExtension.cpp).
class RISCOS_EXPORT PWManagerExtension : public WebExtension {
public:
    // Returns the record, made on the first call, after storing the four
    // arguments into it.
    static PWManagerExtension* instance(
        WebKitWebPage* page, int form, int usernameElement, int passwordElement);

    ~PWManagerExtension() override;

    WebKitWebPage* page() const { return m_page; }
    int form() const { return m_form; }
    int usernameElement() const { return m_usernameElement; }
    int passwordElement() const { return m_passwordElement; }

private:
    PWManagerExtension() = default;

    WebKitWebPage* m_page = nullptr; // borrowed, never dereferenced
    int m_form = -1;
    int m_usernameElement = -1;
    int m_passwordElement = -1;
};

// The handlers. All run on the web process's main thread; userData is null
// for the three signals.
void onPageCreated(WebProcessExtension* extension, WebKitWebPage* page, gpointer userData);
void onDocumentLoaded(WebKitWebPage* page, gpointer userData);
// A submission about to complete, with its text fields (extension/page/PageSeam.h
// reads them from the page's "will-submit-form" on 4.x, from the form
// manager's on 6.0).
struct SubmittedForm;
void onWillSubmitForm(WebKitWebPage* page, const SubmittedForm& form);
// Completion of "password.manager.retrieve"; userData is the request's own
// context, which this callback frees.
void onRetrieveReply(GObject* source, GAsyncResult* result, gpointer userData);

} // namespace pwmanager
} // namespace riscos::Vesk::extensions

#endif
