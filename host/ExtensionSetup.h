// SPDX-License-Identifier: LGPL-2.1-or-later
// The one call a browser makes to load the password manager's web-process
// extension into a WebKitWebContext: it points the context at the folder
// that holds libpwmanager.so and hands the extension its options (see
// docs/PROTOCOL.md, "Options").
#ifndef PWM_HOST_EXTENSIONSETUP_H
#define PWM_HOST_EXTENSIONSETUP_H

#include "host/Export.h"

#include "shared/WebKitApi.h"

namespace riscos::Vesk::host {

// How the extension recognises login forms.
enum class FormDetection {
    // Only controls named exactly "username", "email", "login" or "userid"
    // and "password" or "pass", in the forms of the main frame.
    Names,
    // The forms real sites serve: found by their password input, with the
    // user name chosen by autocomplete, common words and position; forms
    // outside <form>, same-origin frames and forms built later by script;
    // sign-up, change-password and invisible forms left alone.
    Extended,
};

struct ExtensionSettings {
    FormDetection formDetection = FormDetection::Extended;
};

// Call once per context, before its first web view loads anything (the
// web process reads both when it starts). Returns false, and changes
// nothing, for a null context or an empty folder.
PWM_HOST_EXPORT bool setUpPasswordManager(WebKitWebContext* context,
    const char* extensionDirectory, const ExtensionSettings& settings = ExtensionSettings());

} // namespace riscos::Vesk::host

#endif
