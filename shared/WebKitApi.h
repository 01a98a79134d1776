// SPDX-License-Identifier: LGPL-2.1-or-later
// The WebKitGTK UI-process headers of the API this build is for: webkit2gtk
// 4.0 or 4.1 with GTK 3, or webkitgtk 6.0 with GTK 4. The browser side
// includes WebKit only through here, so the choice is made in one place.
#ifndef PWM_SHARED_WEBKITAPI_H
#define PWM_SHARED_WEBKITAPI_H

#include "shared/WebKitVersion.h"

#if PWM_WEBKIT_API_MAJOR >= 6
#include <webkit/webkit.h>
#else
#include <webkit2/webkit2.h>
#endif

#endif
