// SPDX-License-Identifier: LGPL-2.1-or-later
// The options a browser gives the extension through the web context's
// initialisation user data: a GVariant dictionary "a{sv}" (see
// docs/PROTOCOL.md). Reading them needs GLib only, so the rules are tested
// without WebKit.
#ifndef RISCOS_EXTENSION_OPTIONS_H
#define RISCOS_EXTENSION_OPTIONS_H

#include <glib.h>

#include <string>
#include <vector>

namespace riscos::Vesk::extensions::pwmanager {

// How login forms are recognised.
enum class FormDetection {
    // Controls named exactly like the user-name and password words, in the
    // forms of the main-frame document, when the document has loaded.
    Names,
    // Password inputs first, the user name by autocomplete, words and
    // position; forms outside <form>, same-origin frames and forms that
    // appear later; sign-up forms and invisible controls left alone.
    Extended,
};

struct ExtensionOptions {
    FormDetection formDetection = FormDetection::Names;
};

// Reads the options from `userData`. Null, a value of another type than
// "a{sv}", a missing key or an unusable value give the default of that
// option; every option given but not usable adds one line to `warnings`
// (never the value itself when it is not a string). Unknown keys are
// ignored, so a newer browser can pass options an older module lacks.
ExtensionOptions readOptions(GVariant* userData, std::vector<std::string>* warnings);

// The options of this web process, set once by the entry point.
const ExtensionOptions& currentOptions();
void setCurrentOptions(const ExtensionOptions& options);

} // namespace riscos::Vesk::extensions::pwmanager

#endif
