// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/rules/Options.h"

#include "shared/GRefPtr.h"
#include "shared/Protocol.h"

#include <cstring>

namespace riscos::Vesk::extensions::pwmanager {

namespace {

// Parses the dictionary the browser passes in and holds one set of options for the whole process.
// readOptions() only returns what it parsed; the result takes effect when setCurrentOptions()
// copies it into the function-local static here. currentOptions() returns a reference to that same
// object, so before the first set a reader sees the defaults.
ExtensionOptions& processOptions()
{
    static ExtensionOptions options;
    return options;
}

void warn(std::vector<std::string>* warnings, std::string text)
{
    if (warnings)
        warnings->push_back(std::move(text));
}

} // namespace

ExtensionOptions readOptions(GVariant* userData, std::vector<std::string>* warnings)
{
    ExtensionOptions options;
    if (!userData)
        return options;
    // The type is checked first because g_variant_lookup_value() may only be called on a
    // dictionary.
    if (!g_variant_is_of_type(userData, G_VARIANT_TYPE_VARDICT)) {
        warn(warnings,
            std::string("the initialisation user data is of type \"")
                + g_variant_get_type_string(userData)
                + "\", not \"a{sv}\"; using the default options");
        return options;
    }

    // g_variant_lookup_value: transfer full, or null when the key is missing.
    GRefPtr<GVariant> detection = adoptGRef(
        g_variant_lookup_value(userData, protocol::kOptionFormDetection, nullptr));
    // A missing key is the normal case of a browser that sets nothing, so it adds no warning.
    if (!detection)
        return options;
    if (!g_variant_is_of_type(detection.get(), G_VARIANT_TYPE_STRING)) {
        warn(warnings,
            std::string("option \"") + protocol::kOptionFormDetection + "\" is of type \""
                + g_variant_get_type_string(detection.get())
                + "\", not a string; using \"" + protocol::kFormDetectionNames + "\"");
        return options;
    }
    // The string belongs to `detection` and is valid only while that reference is held.
    const char* value = g_variant_get_string(detection.get(), nullptr); // transfer none
    if (!std::strcmp(value, protocol::kFormDetectionExtended)) {
        // strcmp() gives 0 on a match, so this branch is the exact, case-sensitive "extended"
        // value. The names value matches neither branch and keeps the default without a warning.
        options.formDetection = FormDetection::Extended;
    } else if (std::strcmp(value, protocol::kFormDetectionNames)) {
        // The value is the browser's, not a page's; it is quoted so that the
        // browser's developer sees what went wrong.
        warn(warnings,
            std::string("unknown value \"") + value + "\" of option \""
                + protocol::kOptionFormDetection + "\"; using \"" + protocol::kFormDetectionNames
                + "\"");
    }
    return options;
}

const ExtensionOptions& currentOptions()
{
    return processOptions();
}

void setCurrentOptions(const ExtensionOptions& options)
{
    processOptions() = options;
}

} // namespace riscos::Vesk::extensions::pwmanager
