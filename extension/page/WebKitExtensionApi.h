// SPDX-License-Identifier: LGPL-2.1-or-later
// The WebKitGTK web-process headers of the API this build is for, and the
// name of the object the web process hands the entry point: a
// WebKitWebExtension on 4.0 and 4.1, a WebKitWebProcessExtension on 6.0.
// Everything else the extension uses of WebKit has the same name in all
// three; what differs in behaviour is behind extension/page/PageSeam.h.
#ifndef RISCOS_EXTENSION_WEBKITEXTENSIONAPI_H
#define RISCOS_EXTENSION_WEBKITEXTENSIONAPI_H

#include "shared/WebKitVersion.h"

#if PWM_WEBKIT_API_MAJOR >= 6
#include <webkit/webkit-web-process-extension.h>
#else
#include <webkit2/webkit-web-extension.h>
#endif

namespace riscos::Vesk::extensions::pwmanager {

#if PWM_WEBKIT_API_MAJOR >= 6
using WebProcessExtension = WebKitWebProcessExtension;
#else
using WebProcessExtension = WebKitWebExtension;
#endif

} // namespace riscos::Vesk::extensions::pwmanager

#endif
