// SPDX-License-Identifier: LGPL-2.1-or-later
// Error pages: when a main-frame load fails, the engine commits an error
// page (its own, or the browser's alternate HTML) under the address that
// failed. The UI process tells the page so ("password.manager.load-failed",
// shared/Protocol.h) before that page starts loading; the next main-frame
// document that loads under that address is the error page, and nothing is
// sent from the page while it shows: no retrieve, no store, no account
// request. Any other document that loads ends the wait.
#ifndef RISCOS_EXTENSION_ERRORPAGES_H
#define RISCOS_EXTENSION_ERRORPAGES_H

#include "extension/page/WebKitExtensionApi.h"

namespace riscos::Vesk::extensions::pwmanager {

// Takes the UI process's "password.manager.load-failed" for the page and
// notes its error page when it loads. Connect before any "document-loaded"
// handler that sends.
void connectErrorPages(WebKitWebPage* page);

// Whether the page shows an error page, or is about to: nothing is to be
// sent from it. Costs nothing unless a load of the page has failed.
bool showsErrorPage(WebKitWebPage* page);

} // namespace riscos::Vesk::extensions::pwmanager

#endif
