// The module's one entry point. The web process calls it once, right after
// loading the module; from then on every page it creates gets the password
// manager's handlers (PWManagerExtension.cpp).
#include "extension/PWManagerExtension.h"
#include "shared/Export.h"

#include <webkit2/webkit-web-extension.h>

extern "C" RISCOS_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    g_signal_connect_data(extension, "page-created",
        G_CALLBACK(riscos::Vesk::extensions::pwmanager::onPageCreated), nullptr, nullptr,
        GConnectFlags(0));
}
