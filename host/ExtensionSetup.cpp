// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/ExtensionSetup.h"

#include "host/ui/GtkCompat.h"
#include "shared/Protocol.h"

namespace riscos::Vesk::host {

// Points a web context at the extension's folder and hands it the form detection choice as a
// dictionary of options. The arguments are checked first, so a false return leaves the context
// untouched.
bool setUpPasswordManager(
    WebKitWebContext* context, const char* extensionDirectory, const ExtensionSettings& settings)
{
    if (!WEBKIT_IS_WEB_CONTEXT(context) || !extensionDirectory || !*extensionDirectory)
        return false;
    ui::setExtensionsDirectory(context, extensionDirectory);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE(protocol::kOptionsFormat));
    // Any value other than Extended is sent as kFormDetectionNames.
    g_variant_builder_add(&options, "{sv}", protocol::kOptionFormDetection,
        g_variant_new_string(settings.formDetection == FormDetection::Extended
                ? protocol::kFormDetectionExtended
                : protocol::kFormDetectionNames));
    // g_variant_builder_end: floating, sunk by the context.
    ui::setExtensionsUserData(context, g_variant_builder_end(&options));
    return true;
}

} // namespace riscos::Vesk::host
