// SPDX-License-Identifier: LGPL-2.1-or-later
// A web extension for the benchmark only, built from the same code as
// libpwmanager.so. Every run is a fresh web process whose initialisation
// user data names the path to time at "document-loaded", the first thing
// to reach into the freshly loaded document, with no collection forced
// before it:
//   "control":  the design's search control by control, with FormParser's
//               per-control programs, and the requests that search sends;
//   "names", "extended": the real module (its page wiring, with the
//               "form-detection" option of that name), whose own
//               "document-loaded" handler is timed;
//   "none":     nothing at all, the page as it loads without the extension.
// It sends the time in nanoseconds as "pwm.bench.figures", and answers
// "pwm.bench.memory" with the web process's resident memory in KiB.
#include "extension/FieldNames.h"
#include "extension/FormParser.h"
#include "extension/Options.h"
#include "extension/PWManagerExtension.h"
#include "shared/GRefPtr.h"
#include "shared/Protocol.h"
#include "shared/SiteKey.h"

#include <webkit2/webkit-web-extension.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pw = riscos::Vesk::extensions::pwmanager;
using riscos::GRefPtr;

namespace {

std::string g_path;
std::chrono::steady_clock::time_point g_start;

// The handler as the design gives it: one program for the count, one per
// form for its length and one per control for its name.
void controlByControl(WebKitWebPage* page)
{
    const char* address = webkit_web_page_get_uri(page);
    if (!address)
        return;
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
}

void sendFigures(WebKitWebPage* page, gint64 nanoseconds)
{
    // Floating parameters and message, sunk by the message and by our owner.
    GRefPtr<WebKitUserMessage> message(
        webkit_user_message_new("pwm.bench.figures", g_variant_new("(x)", nanoseconds)));
    webkit_web_page_send_message_to_view(page, message.get(), nullptr, nullptr, nullptr);
}

gint64 elapsed()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - g_start)
        .count();
}

// Connected before the module's own handler: the clock starts.
void onLoadedFirst(WebKitWebPage* page, gpointer)
{
    g_start = std::chrono::steady_clock::now();
    if (g_path == "control") {
        controlByControl(page);
        sendFigures(page, elapsed());
    }
}

// Connected after it: the clock stops.
void onLoadedLast(WebKitWebPage* page, gpointer)
{
    if (g_path != "control")
        sendFigures(page, elapsed());
}

long residentKiB()
{
    long kib = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (!std::strncmp(line, "VmRSS:", 6))
                kib = std::strtol(line + 6, nullptr, 10);
        }
        std::fclose(status);
    }
    return kib;
}

gboolean onMessage(WebKitWebPage*, WebKitUserMessage* message, gpointer)
{
    if (std::strcmp(webkit_user_message_get_name(message), "pwm.bench.memory"))
        return FALSE;
    // Floating parameters and message, sunk by the message and by our owner.
    GRefPtr<WebKitUserMessage> reply(webkit_user_message_new(
        "pwm.bench.memory", g_variant_new("(x)", static_cast<gint64>(residentKiB()))));
    webkit_user_message_send_reply(message, reply.get());
    return TRUE;
}

void onPageCreated(WebKitWebExtension* extension, WebKitWebPage* page, gpointer)
{
    g_signal_connect_data(
        page, "user-message-received", G_CALLBACK(onMessage), nullptr, nullptr, GConnectFlags(0));
    g_signal_connect_data(
        page, "document-loaded", G_CALLBACK(onLoadedFirst), nullptr, nullptr, GConnectFlags(0));
    if (g_path == "names" || g_path == "extended")
        pw::onPageCreated(extension, page, nullptr);
    g_signal_connect_data(
        page, "document-loaded", G_CALLBACK(onLoadedLast), nullptr, nullptr, GConnectFlags(0));
}

} // namespace

extern "C" __attribute__((visibility("default"))) void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension, GVariant* userData)
{
    const char* path = "none";
    if (userData && g_variant_is_of_type(userData, G_VARIANT_TYPE_VARDICT))
        g_variant_lookup(userData, "path", "&s", &path); // borrowed from the user data
    g_path = path;
    pw::setCurrentOptions(pw::readOptions(userData, nullptr));
    g_signal_connect_data(
        extension, "page-created", G_CALLBACK(onPageCreated), nullptr, nullptr, GConnectFlags(0));
}
