// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/page/HandlerTiming.h"

#include <glib.h>

#include <chrono>

namespace riscos::Vesk::extensions::pwmanager {

namespace {

// Begin and end calls move one depth counter, while the kind and start time belong to the
// outermost handler alone. These are plain statics without a lock, so the calls must stay on one
// thread.
bool s_on = false;
HandlerTotals s_totals {};
unsigned s_depth = 0;
HandlerKind s_kind = HandlerKind::PageCreated;
gint64 s_start = 0;

gint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void startHandlerTiming(GObject* extension)
{
    // Only the variable's presence counts: a value of "0" turns timing on too.
    if (!extension || !g_getenv(kHandlerTimingVariable))
        return;
    s_on = true;
    g_object_set_data(extension, kHandlerTimingKey, &s_totals);
}

bool handlerTimingOn()
{
    return s_on;
}

void beginHandler(HandlerKind kind)
{
    // When Watcher begins inside DocumentLoaded, the depth goes 1, 2, 1, 0, and DocumentLoaded
    // gets the one call and the whole time.
    if (s_depth++ == 0) {
        s_kind = kind;
        s_start = nowNs();
    }
}

void endHandler()
{
    // An unmatched end stops at the first test, before the unsigned depth could wrap.
    if (s_depth == 0 || --s_depth != 0)
        return;
    const auto at = static_cast<unsigned>(s_kind);
    s_totals.nanoseconds[at] += nowNs() - s_start;
    ++s_totals.calls[at];
}

void timeSignalFrom(gpointer instance, const char* signal, HandlerKind kind)
{
    if (!s_on)
        return;
    // Swapped, so that the kind is the one argument read, whatever the
    // signal's others are.
    g_signal_connect_data(instance, signal, G_CALLBACK(+[](gpointer data) {
        beginHandler(static_cast<HandlerKind>(GPOINTER_TO_UINT(data)));
    }), GUINT_TO_POINTER(static_cast<unsigned>(kind)), nullptr, G_CONNECT_SWAPPED);
}

void timeSignalTo(gpointer instance, const char* signal)
{
    if (!s_on)
        return;
    // Handlers run in connection order, so this must be connected after those it times.
    g_signal_connect_data(instance, signal, G_CALLBACK(+[](gpointer) { endHandler(); }), nullptr,
        nullptr, G_CONNECT_SWAPPED);
}

} // namespace riscos::Vesk::extensions::pwmanager
