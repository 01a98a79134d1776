// SPDX-License-Identifier: LGPL-2.1-or-later
// The web-process calls whose form differs between the WebKitGTK APIs, so
// that the handlers, the detection rules and the riscos classes are one
// source for all three. Two implementations, one of which the build picks:
// PageSeamWebKit4.cpp (4.0 and 4.1, whose pages still have the DOM bindings
// and the page's own "will-submit-form") and PageSeamWebKit6.cpp (6.0,
// where the form manager's "will-submit-form" hands over the form as a
// JavaScript value and the controls are read in a script world).
#ifndef RISCOS_EXTENSION_PAGESEAM_H
#define RISCOS_EXTENSION_PAGESEAM_H

#include "extension/page/WebKitExtensionApi.h"
#include "shared/GRefPtr.h"
#include "shared/SecureString.h"

#include <string>
#include <vector>

namespace riscos::Vesk::extensions::pwmanager {

// The page of the web process with this identifier, or null (transfer none).
WebKitWebPage* pageWithId(WebProcessExtension* extension, guint64 id);

// Whether the page's main-frame document may hold an element that matches
// `selector`. False only when the engine tells, without any script, that
// it holds none: 4.x asks through the DOM bindings; 6.0, which has none,
// always says true.
bool mainDocumentMayMatch(WebKitWebPage* page, const std::string& selector);

// A form submission at the step where it is about to complete, as the
// capture by field names reads it: the submitted form's text fields in
// order (the names as the page gave them, the values each in a
// SecureString), and the address of the document that holds the form,
// read where the page can't change it.
struct SubmittedForm {
    std::vector<std::string> names;
    std::vector<SecureString> values;
    std::string documentAddress; // empty when it could not be read
    bool mainFrame = true; // the form is in the page's main frame
    GRefPtr<JSCValue> form; // the form in the world given below; null when it can't be had
};
using SubmissionHandler = void (*)(WebKitWebPage* page, const SubmittedForm& form);

// Calls `handler` for every submission of a form of the page, once, as it
// is about to complete. `world` is the script world the form is handed
// over in (6.0 also reads the fields there; 4.x reads WebKit's arrays).
void connectFormSubmission(
    WebKitWebPage* page, WebKitScriptWorld* world, SubmissionHandler handler);

// Calls `handler` whenever form controls are associated with a frame of the
// page (a document's forms as it loads, forms the page adds later, in any
// frame), without changing how submissions are reported: 4.x takes the
// page's own signal, as a form manager there would take the page's
// "will-submit-form" over (it tells of the main frame only); 6.0 the form
// manager of `world`, whose reports don't get a sub-frame's forms watched
// dependably either.
using FormControlsHandler = void (*)(WebKitWebPage* page, WebKitFrame* frame);
void connectFormControlsAssociated(
    WebKitWebPage* page, WebKitScriptWorld* world, FormControlsHandler handler);

} // namespace riscos::Vesk::extensions::pwmanager

#endif
