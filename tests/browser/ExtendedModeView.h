// SPDX-License-Identifier: LGPL-2.1-or-later
// A web view whose extension runs in the "extended" detection mode (the
// initialization user data {"form-detection": <"extended">}), or, when a
// test says so, with no options at all, as a browser that passes none.
#ifndef PWM_TESTS_BROWSER_EXTENDEDMODEVIEW_H
#define PWM_TESTS_BROWSER_EXTENDEDMODEVIEW_H

#include "shared/Protocol.h"
#include "tests/browser/support/WebViewTest.h"

namespace browsertest {

class ExtendedModeView : public WebViewTest {
protected:
    // False: the extension gets no options (the names mode).
    virtual bool extended() const { return true; }

    void configureWebContext(WebKitWebContext* context) override
    {
        if (!extended())
            return;
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE(riscos::protocol::kOptionsFormat));
        g_variant_builder_add(&options, "{sv}", riscos::protocol::kOptionFormDetection,
            g_variant_new_string(riscos::protocol::kFormDetectionExtended));
        // Floating, sunk by the context.
        ui::setExtensionsUserData(context, g_variant_builder_end(&options));
    }
};

} // namespace browsertest

#endif
