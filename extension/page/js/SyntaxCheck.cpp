// SPDX-License-Identifier: LGPL-2.1-or-later
// Build-time check of the page programs: each file named on the command
// line is parsed as a script by the same JavaScriptCore the module runs
// in, and every syntax error is reported as "FILE:LINE: MESSAGE", so that
// a broken program stops the build instead of failing quietly in a page.
#include "shared/GRefPtr.h"

#include <jsc/jsc.h>

#include <cstdio>

using riscos::adoptGRef;
using riscos::GRefPtr;
using riscos::GUniqueOutPtr;
using riscos::GUniquePtr;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM.js...\n", argv[0]);
        return 2;
    }
    GRefPtr<JSCContext> context = adoptGRef(jsc_context_new()); // transfer full
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        gchar* text = nullptr; // g_free'd, by `owned`
        gsize length = 0;
        GUniqueOutPtr<GError> error;
        const bool read = g_file_get_contents(argv[i], &text, &length, error.outPtr());
        GUniquePtr<gchar> owned(text);
        if (!read) {
            std::fprintf(stderr, "%s: cannot read: %s\n", argv[i], error->message);
            ++failed;
            continue;
        }
        JSCException* exception = nullptr; // transfer full when set
        const JSCCheckSyntaxResult result = jsc_context_check_syntax(context.get(), text,
            static_cast<gssize>(length), JSC_CHECK_SYNTAX_MODE_SCRIPT, argv[i], 1, &exception);
        GRefPtr<JSCException> owner = adoptGRef(exception);
        if (result != JSC_CHECK_SYNTAX_RESULT_SUCCESS) {
            std::fprintf(stderr, "%s:%u: %s\n", argv[i],
                owner ? jsc_exception_get_line_number(owner.get()) : 0u,
                owner ? jsc_exception_get_message(owner.get()) : "syntax error");
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
