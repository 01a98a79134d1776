// SPDX-License-Identifier: LGPL-2.1-or-later
// State kept with a web page: one object of a type under a key of the
// page's GObject data, made on first use and freed with the page, so that
// it lives exactly as long as the page it belongs to.
#ifndef RISCOS_EXTENSION_PAGEDATA_H
#define RISCOS_EXTENSION_PAGEDATA_H

#include "extension/page/WebKitExtensionApi.h"

namespace riscos::Vesk::extensions::pwmanager {

template <typename T>
T& pageData(WebKitWebPage* page, const char* key)
{
    auto* data = static_cast<T*>(g_object_get_data(G_OBJECT(page), key));
    if (!data) {
        data = new T;
        g_object_set_data_full(
            G_OBJECT(page), key, data, [](gpointer p) { delete static_cast<T*>(p); });
    }
    return *data;
}

} // namespace riscos::Vesk::extensions::pwmanager

#endif
