// SPDX-License-Identifier: LGPL-2.1-or-later
// The web-process half of the popup at a control, in the "extended" mode:
// the user's focus on (or Down in) a login form's user-name or password
// input, or a new-password input, asks the UI process for its popup, with
// the input's rectangle; the account or the password the user picks there
// comes back and is written into that form, through the engine's autofill.
// The controls asked for are held by their elements, numbered per page.
#ifndef RISCOS_EXTENSION_ACCOUNTPICKER_H
#define RISCOS_EXTENSION_ACCOUNTPICKER_H

#include "extension/page/WebKitExtensionApi.h"

namespace riscos::Vesk::extensions::pwmanager {

// Watches the document (of our world) for the user's acts on its inputs.
// Installed once per document; further calls do nothing.
void watchForAccountRequests(WebKitWebPage* page, JSCValue* document);

// Takes the UI process's "password.manager.pick" and
// "password.manager.offer" for the page.
void connectAccountPicker(WebKitWebPage* page);

} // namespace riscos::Vesk::extensions::pwmanager

#endif
