// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/page/ErrorPages.h"

#include "extension/page/PageData.h"
#include "extension/page/PageForms.h"
#include "shared/GRefPtr.h"
#include "shared/Protocol.h"

#include <cstring>
#include <string>

namespace riscos::Vesk::extensions::pwmanager {

namespace {

struct ErrorPageState {
    // The address of a failed load whose error page has not loaded yet.
    std::string failedAddress;
    // The error page's document (documentId()), 0 for none.
    unsigned errorDocument = 0;
};

constexpr char kErrorPagesKey[] = "pwmanager-error-pages";

ErrorPageState* existingState(WebKitWebPage* page)
{
    return static_cast<ErrorPageState*>(g_object_get_data(G_OBJECT(page), kErrorPagesKey));
}

// The main frame's document, in our world (null when there is none).
GRefPtr<JSCValue> mainDocument(WebKitWebPage* page)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page); // transfer none
    G_GNUC_END_IGNORE_DEPRECATIONS
    GRefPtr<JSCContext> context = frame ? frameContext(frame) : nullptr;
    return context ? contextDocument(context.get()) : nullptr;
}

gboolean onPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    const char* name = webkit_user_message_get_name(message);
    if (!name || std::strcmp(name, protocol::kLoadFailedMessage))
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message); // transfer none
    if (!parameters
        || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::kLoadFailedFormat)))
        return TRUE;
    ErrorPageState& state = pageData<ErrorPageState>(page, kErrorPagesKey);
    state.failedAddress = g_variant_get_string(parameters, nullptr);
    state.errorDocument = 0;
    return TRUE;
}

void onDocumentLoaded(WebKitWebPage* page, gpointer)
{
    ErrorPageState* state = existingState(page);
    if (!state || state->failedAddress.empty())
        return;
    const char* address = webkit_web_page_get_uri(page); // transfer none
    const bool isErrorPage = address && state->failedAddress == address;
    state->failedAddress.clear();
    state->errorDocument = 0;
    if (!isErrorPage)
        return;
    GRefPtr<JSCValue> document = mainDocument(page);
    state->errorDocument = document ? documentId(document.get()) : 0;
}

} // namespace

void connectErrorPages(WebKitWebPage* page)
{
    g_signal_connect(page, "user-message-received", G_CALLBACK(onPageMessage), nullptr);
    g_signal_connect(page, "document-loaded", G_CALLBACK(onDocumentLoaded), nullptr);
}

bool showsErrorPage(WebKitWebPage* page)
{
    ErrorPageState* state = WEBKIT_IS_WEB_PAGE(page) ? existingState(page) : nullptr;
    if (!state)
        return false;
    // Until the error page loads, the page's address is already the failed
    // one on some APIs; what asks under it is not to be answered.
    if (!state->failedAddress.empty()) {
        const char* address = webkit_web_page_get_uri(page); // transfer none
        if (address && state->failedAddress == address)
            return true;
    }
    if (!state->errorDocument)
        return false;
    GRefPtr<JSCValue> document = mainDocument(page);
    if (document && documentId(document.get()) == state->errorDocument)
        return true;
    state->errorDocument = 0; // the page has moved on
    return false;
}

} // namespace riscos::Vesk::extensions::pwmanager
