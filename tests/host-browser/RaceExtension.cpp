// SPDX-License-Identifier: LGPL-2.1-or-later
// A web extension for the navigation-race test only. It plays a page that
// keeps its web process asking for credentials while the view navigates to
// another site: on "pwm.race.start" from the view it sends
// "password.manager.retrieve" every few milliseconds (or every "u"
// milliseconds the message carries), keyed as the web
// process sees the page's address (webkit_web_page_get_uri, which names a
// navigation's target as soon as the navigation starts), and reports each
// answer back as "pwm.race.answer" with "(sss)": the address of the document
// shown when the request was sent, the key asked for, the user name given.
#include "extension/page/WebKitExtensionApi.h"
#include "shared/GRefPtr.h"
#include "shared/Protocol.h"
#include "shared/SiteKey.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

using riscos::adoptGRef;
using riscos::GRefPtr;
using riscos::GUniqueOutPtr;
using riscos::GUniquePtr;

namespace {

constexpr unsigned kIntervalMs = 3;

struct Request {
    std::string document;
    std::string key;
};

// The address of the main frame's document, read in a script world of our
// own, which every API has (6.0 has no DOM bindings).
std::string shownDocument(WebKitWebPage* page)
{
    static GRefPtr<WebKitScriptWorld> world = adoptGRef(webkit_script_world_new());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page); // transfer none
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!frame)
        return std::string();
    GRefPtr<JSCContext> context = adoptGRef(
        webkit_frame_get_js_context_for_script_world(frame, world.get())); // transfer full
    GRefPtr<JSCValue> url
        = adoptGRef(jsc_context_evaluate(context.get(), "document.URL", -1)); // transfer full
    jsc_context_clear_exception(context.get());
    if (!url || !jsc_value_is_string(url.get()))
        return std::string();
    GUniquePtr<char> text(jsc_value_to_string(url.get())); // transfer full
    return text ? text.get() : std::string();
}

void onAnswer(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    WebKitWebPage* page = WEBKIT_WEB_PAGE(source);
    GUniqueOutPtr<GError> error;
    GRefPtr<WebKitUserMessage> reply = adoptGRef(
        webkit_web_page_send_message_to_view_finish(page, result, error.outPtr())); // transfer full
    if (!reply)
        return;
    GVariant* parameters = webkit_user_message_get_parameters(reply.get()); // transfer none
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)")))
        return;
    const char* user = nullptr;
    g_variant_get_child(parameters, 1, "&s", &user);
    // Only the user name goes back: the test needs no password to tell whose
    // credential it was. The parameters are floating, taken by the message.
    GRefPtr<WebKitUserMessage> answer(webkit_user_message_new("pwm.race.answer",
        g_variant_new("(sss)", request->document.c_str(), request->key.c_str(), user)));
    webkit_web_page_send_message_to_view(page, answer.get(), nullptr, nullptr, nullptr);
}

gboolean sendRetrieve(gpointer data)
{
    auto* weak = static_cast<GWeakRef*>(data);
    GRefPtr<WebKitWebPage> page = adoptGRef(static_cast<WebKitWebPage*>(g_weak_ref_get(weak)));
    if (!page)
        return G_SOURCE_REMOVE;
    const std::string key = riscos::site_key(webkit_web_page_get_uri(page.get()));
    if (key.empty())
        return G_SOURCE_CONTINUE;
    auto* request = new Request { shownDocument(page.get()), key };
    GRefPtr<WebKitUserMessage> message(webkit_user_message_new(
        riscos::protocol::kRetrieveMessage, g_variant_new_string(key.c_str())));
    webkit_web_page_send_message_to_view(page.get(), message.get(), nullptr, onAnswer, request);
    return G_SOURCE_CONTINUE;
}

gboolean onPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    if (std::strcmp(webkit_user_message_get_name(message), "pwm.race.start"))
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message); // transfer none
    const unsigned interval = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT32)
        ? std::max(1u, g_variant_get_uint32(parameters))
        : kIntervalMs;
    auto* weak = g_new0(GWeakRef, 1);
    g_weak_ref_init(weak, page);
    g_timeout_add_full(G_PRIORITY_DEFAULT, interval, sendRetrieve, weak, [](gpointer data) {
        g_weak_ref_clear(static_cast<GWeakRef*>(data));
        g_free(data);
    });
    return TRUE;
}

void onPageCreated(GObject*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "user-message-received", G_CALLBACK(onPageMessage), nullptr);
}

} // namespace

#if PWM_WEBKIT_API_MAJOR >= 6
extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension* extension)
#else
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
#endif
{
    g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
