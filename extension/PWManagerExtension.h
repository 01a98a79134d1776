// The password manager's web-process extension: the extension record and the
// page handlers that the entry point (Entry.cpp) hangs on every page.
//
// What the module does, as seen from the UI process (the messages are in
// shared/Protocol.h):
// - "document-loaded" of a page: every login form of the main-frame document
//   (controls named exactly "username", "email", "login" or "userid" and
//   "password" or "pass"; the last of each kind in the form wins) sends one
//   "password.manager.retrieve" with the page's site key, in document order.
//   The forms are found with one JavaScript evaluation for the whole document.
//   A page without an address sends nothing.
// - The reply fills the form of its own request only: nothing is filled when
//   the reply's parameters are not "(sss)", when the page has moved on to
//   another document since the request (a navigation, or a new document on
//   the same page, also before that document's "document-loaded"), or when
//   the page's site key is no longer the one asked for. Errors ("cancelled",
//   an unhandled message) are ignored quietly.
// - "will-submit-form" at WEBKIT_FORM_SUBMISSION_WILL_COMPLETE only: the last
//   submitted field named like a user name and the last named like a
//   password (ASCII letters in any case) are sent in "password.manager.store"
//   with the password scrambled (riscos::Password). An empty password, or a
//   missing field of either kind, sends nothing; an empty user name is sent as
//   "". A form is keyed by the address of the document that holds it (not
//   the frame's, which at that step already names the target, nor the
//   page's, which names the site of a navigation the page started); a
//   sub-frame's form is not captured at all when that address does not
//   start with a scheme and "://" (about:srcdoc, about:blank, data:, blob:).
//   That is the "names" detection mode; in "extended" the capture comes from
//   the form manager and the page's own watchers instead (SignInCapture.h).
// - Site keys are riscos::site_key(): scheme, "://", authority without user
//   information.
#ifndef RISCOS_EXTENSION_PWMANAGEREXTENSION_H
#define RISCOS_EXTENSION_PWMANAGEREXTENSION_H

#include "shared/Export.h"

#include <webkit2/webkit-web-extension.h>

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
// page, form and two controls of the latest credential request. It holds no
// reference to the page. Replies do not rely on it to find their form: each
// request carries its own target (see PWManagerExtension.cpp).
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
void onPageCreated(WebKitWebExtension* extension, WebKitWebPage* page, gpointer userData);
void onDocumentLoaded(WebKitWebPage* page, gpointer userData);
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void onWillSubmitForm(WebKitWebPage* page, WebKitDOMElement* form, WebKitFormSubmissionStep step,
    WebKitFrame* sourceFrame, WebKitFrame* targetFrame, GPtrArray* textFieldNames,
    GPtrArray* textFieldValues, gpointer userData);
G_GNUC_END_IGNORE_DEPRECATIONS
// Completion of "password.manager.retrieve"; userData is the request's own
// context, which this callback frees.
void onRetrieveReply(GObject* source, GAsyncResult* result, gpointer userData);

} // namespace pwmanager
} // namespace riscos::Vesk::extensions

#endif
