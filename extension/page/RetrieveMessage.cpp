// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/page/RetrieveMessage.h"

#include "extension/page/ErrorPages.h"
#include "shared/Protocol.h"

namespace riscos::Vesk::extensions::pwmanager {

// Sends a key to the page's view as a user message and unpacks the reply. After a true return the
// callback is due and can pass its result to finishRetrieve(); false means nothing was sent, so
// the callback won't run. A key that isn't UTF-8 is turned away because GVariant strings must be
// UTF-8.
bool sendRetrieveMessage(
    WebKitWebPage* page, const std::string& key, GAsyncReadyCallback callback, gpointer data)
{
    if (!g_utf8_validate(key.c_str(), -1, nullptr) || showsErrorPage(page))
        return false;
    // g_variant_new: floating, sunk by webkit_user_message_new; the message
    // is floating too and sunk by our owner.
    GRefPtr<WebKitUserMessage> message(webkit_user_message_new(
        protocol::kRetrieveMessage, g_variant_new(protocol::kRetrieveFormat, key.c_str())));
    webkit_web_page_send_message_to_view(page, message.get(), nullptr, callback, data);
    return true;
}

std::optional<RetrieveAnswer> finishRetrieve(WebKitWebPage* page, GAsyncResult* result)
{
    GUniqueOutPtr<GError> error;
    RetrieveAnswer answer;
    answer.reply = adoptGRef(
        webkit_web_page_send_message_to_view_finish(page, result, error.outPtr())); // transfer full
    GVariant* parameters = answer.reply
        ? webkit_user_message_get_parameters(answer.reply.get())
        : nullptr; // transfer none
    if (!parameters
        || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::kRetrieveReplyFormat)))
        return std::nullopt;
    const char* ignored = nullptr;
    // The &s format borrows: username and password point into the reply's parameters, so they are
    // valid only while a reference to answer.reply is held.
    g_variant_get(parameters, "(&s&s&s)", &ignored, &answer.username, &answer.password);
    return answer;
}

} // namespace riscos::Vesk::extensions::pwmanager
