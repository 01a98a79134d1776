// SPDX-License-Identifier: LGPL-2.1-or-later
// Capture of sign-ins in the "extended" detection mode. A sign-in is taken
// from the controls of its form (or of the document's controls outside any
// form) when any of these reports it:
// - the form manager's "will-send-submit-event", which a page's own submit
//   handler follows, so it fires even when the page then prevents the
//   default and signs in by script;
// - the form manager's "will-submit-form", the completing step;
// - for sign-ins that are no form submission: a click on a sign-in button
//   or Enter in a text input, after the user typed into the group; a
//   password input the user typed into leaving the document; the document
//   being left (pagehide) while such an input holds a value.
// The rules that pick the credential are in CaptureRules.h; at most one
// store goes out per sign-in (SignInMemory.h). A user name submitted on a
// step of its own is remembered for the page and paired with the next
// step's password. The watchers run in the password manager's own script
// world, so page scripts can neither see nor change them.
#ifndef RISCOS_EXTENSION_SIGNINCAPTURE_H
#define RISCOS_EXTENSION_SIGNINCAPTURE_H

#include "extension/page/WebKitExtensionApi.h"

namespace riscos::Vesk::extensions::pwmanager {

// Hangs the capture on a page; called once per page in "extended" mode.
void connectSignInCapture(WebProcessExtension* extension, WebKitWebPage* page);

// Sets the watchers of sign-ins that are no form submission on the main
// frame's document, once, at the person's first act in it (a focus, a key
// or pointer press, typing); called when it first shows a candidate
// control.
void watchSignInsInMainFrame(WebKitWebPage* page);
// The same for the document of any frame; called when the form manager
// reports controls of a frame whose document shows a candidate control.
void watchSignInsInFrame(WebKitWebPage* page, WebKitFrame* frame);

} // namespace riscos::Vesk::extensions::pwmanager

#endif
