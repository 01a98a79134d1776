// SPDX-License-Identifier: LGPL-2.1-or-later
// The module's one entry point. The web process calls it once, right after
// loading the module; from then on every page it creates gets the password
// manager's handlers (PWManagerExtension.cpp).
#include "extension/PWManagerExtension.h"
#include "extension/WebKitExtensionApi.h"
#include "shared/Export.h"

namespace pw = riscos::Vesk::extensions::pwmanager;

namespace {

void start(pw::WebProcessExtension* extension)
{
    g_signal_connect_data(extension, "page-created", G_CALLBACK(pw::onPageCreated), nullptr,
        nullptr, GConnectFlags(0));
}

} // namespace

// The entry point's name is the API's: 6.0 looks up the web-process
// extension's, 4.x the web extension's.
#if PWM_WEBKIT_API_MAJOR >= 6
extern "C" RISCOS_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension* extension)
{
    start(extension);
}
#else
extern "C" RISCOS_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    start(extension);
}
#endif
