// SPDX-License-Identifier: LGPL-2.1-or-later
// "password.manager.retrieve" (shared/Protocol.h) from the web process: the
// one way it is sent, and the one way its reply is read, for the fill and
// for the capture's look-up of a site's stored login.
#ifndef RISCOS_EXTENSION_RETRIEVEMESSAGE_H
#define RISCOS_EXTENSION_RETRIEVEMESSAGE_H

#include "extension/page/WebKitExtensionApi.h"
#include "shared/GRefPtr.h"

#include <optional>
#include <string>

namespace riscos::Vesk::extensions::pwmanager {

// Sends the retrieve for `key` from the page; `callback` then runs exactly
// once with `data`. Sends nothing, and returns false, from an error page
// (ErrorPages.h) or for a key that isn't UTF-8: the caller still owns data.
bool sendRetrieveMessage(
    WebKitWebPage* page, const std::string& key, GAsyncReadyCallback callback, gpointer data);

// A reply's credential. The two texts are borrowed from the reply, which
// this holds.
struct RetrieveAnswer {
    GRefPtr<WebKitUserMessage> reply;
    const char* username = "";
    const char* password = "";
};

// Finishes the send and reads the reply; nothing when there is none (an
// error, a cancelled send, an unhandled message) or its parameters are not
// "(sss)".
std::optional<RetrieveAnswer> finishRetrieve(WebKitWebPage* page, GAsyncResult* result);

} // namespace riscos::Vesk::extensions::pwmanager

#endif
