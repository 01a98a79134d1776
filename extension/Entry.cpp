// SPDX-License-Identifier: LGPL-2.1-or-later
// The module's entry points. The web process calls one of them once, right
// after loading the module: the one with user data when the module has it
// (WebKit prefers it), else the plain one. From then on every page it
// creates gets the password manager's handlers (PWManagerExtension.cpp).
#include "extension/page/HandlerTiming.h"
#include "extension/rules/Options.h"
#include "extension/PWManagerExtension.h"
#include "shared/Export.h"

#include "extension/page/WebKitExtensionApi.h"

#include <string>
#include <vector>

namespace pw = riscos::Vesk::extensions::pwmanager;

namespace {

void start(pw::WebProcessExtension* extension, GVariant* userData)
{
    std::vector<std::string> warnings;
    pw::setCurrentOptions(pw::readOptions(userData, &warnings));
    for (const std::string& warning : warnings)
        g_warning("password manager: %s", warning.c_str());
    pw::startHandlerTiming(G_OBJECT(extension));
    g_signal_connect_data(extension, "page-created", G_CALLBACK(pw::onPageCreated), nullptr,
        nullptr, GConnectFlags(0));
}

} // namespace

// The entry points' names are the API's: the 6.0 web process looks up the
// web-process extension's, 4.x the web extension's. userData: transfer
// none; the options are read before this returns.
#if PWM_WEBKIT_API_MAJOR >= 6
extern "C" RISCOS_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension* extension)
{
    start(extension, nullptr);
}

extern "C" RISCOS_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, GVariant* userData)
{
    start(extension, userData);
}
#else
extern "C" RISCOS_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    start(extension, nullptr);
}

extern "C" RISCOS_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, GVariant* userData)
{
    start(extension, userData);
}
#endif
