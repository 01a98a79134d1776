// SPDX-License-Identifier: LGPL-2.1-or-later
// A web extension for the benchmark only, built from the same code as
// libpwmanager.so. It answers "pwm.bench.run" from the benchmark program by
// timing, inside the web process and on the document the page shows, one of
//   "control": the login-form search control by control, with FormParser's
//       per-control operations, and the requests that search leads to;
//   "handler": the real "document-loaded" handler, which finds the forms in
//       one pass, and then FormParser::findLoginForms() once more on the same
//       document.
// The reply carries the times in nanoseconds and the login forms found, so
// that the benchmark can check that both paths agree.
#include "extension/FieldNames.h"
#include "extension/FormParser.h"
#include "extension/PWManagerExtension.h"
#include "shared/GRefPtr.h"
#include "shared/Protocol.h"
#include "shared/SiteKey.h"

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

// JavaScriptCore's own synchronous full collection, exported for debugging
// tools. The benchmark calls it before each timed path so that neither path
// pays for collecting the garbage that the other one, or the previous
// document, left behind.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef);

namespace pw = riscos::Vesk::extensions::pwmanager;
using riscos::GRefPtr;

namespace {

// The handler as it would be without the one-pass search: one program for
// the count, one per form for its length and one per control for its name.
std::vector<pw::LoginForm> controlByControl(WebKitWebPage* page)
{
    const char* address = webkit_web_page_get_uri(page);
    if (!address)
        return {};
    const std::string key = riscos::site_key(address);
    pw::FormParser parser(page);
    const std::vector<pw::LoginForm> found = pw::findLoginFormsByControl(parser);
    for (const pw::LoginForm& form : found) {
        pw::PWManagerExtension::instance(
            page, form.form, form.usernameElement, form.passwordElement);
        GRefPtr<WebKitUserMessage> message(
            webkit_user_message_new(riscos::protocol::kRetrieveMessage,
                g_variant_new(riscos::protocol::kRetrieveFormat, key.c_str())));
        webkit_web_page_send_message_to_view(page, message.get(), nullptr, nullptr, nullptr);
    }
    return found;
}

template <typename F>
gint64 nanoseconds(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start)
        .count();
}

GVariant* formsVariant(const std::vector<pw::LoginForm>& forms)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iii)"));
    for (const pw::LoginForm& f : forms)
        g_variant_builder_add(&builder, "(iii)", f.form, f.usernameElement, f.passwordElement);
    return g_variant_builder_end(&builder); // floating
}

// "pwm.bench.run" with ("control") or ("handler"), sent right after a fresh
// document has loaded, so that the path timed is the first to reach into
// that document from JavaScript, as the real handler is.
gboolean onMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    if (std::strcmp(webkit_user_message_get_name(message), "pwm.bench.run"))
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message); // transfer none
    const char* path = "";
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)")))
        g_variant_get(parameters, "(&s)", &path);

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page); // transfer none
    JSSynchronousGarbageCollectForDebugging(webkit_frame_get_javascript_global_context(frame));
    G_GNUC_END_IGNORE_DEPRECATIONS

    std::vector<pw::LoginForm> forms;
    gint64 first = 0;
    gint64 again = 0;
    if (!std::strcmp(path, "control")) {
        first = nanoseconds([&] { forms = controlByControl(page); });
    } else {
        first = nanoseconds([&] { pw::onDocumentLoaded(page, nullptr); });
        pw::FormParser parser(page);
        again = nanoseconds([&] { forms = parser.findLoginForms(); });
    }
    // Floating parameters and message, sunk by the message and by our owner.
    GRefPtr<WebKitUserMessage> reply(webkit_user_message_new(
        "pwm.bench.figures", g_variant_new("(xx@a(iii))", first, again, formsVariant(forms))));
    webkit_user_message_send_reply(message, reply.get());
    return TRUE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect_data(
        page, "user-message-received", G_CALLBACK(onMessage), nullptr, nullptr, GConnectFlags(0));
}

} // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(
    WebKitWebExtension* extension)
{
    g_signal_connect_data(
        extension, "page-created", G_CALLBACK(onPageCreated), nullptr, nullptr, GConnectFlags(0));
}
