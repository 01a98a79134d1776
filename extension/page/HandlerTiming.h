// SPDX-License-Identifier: LGPL-2.1-or-later
// An optional count of the main-thread time the module's handlers take, for
// the benchmark (bench/), which loads the module as a browser does and
// can't reach into it otherwise. It is on only when the web process starts
// with PWM_HANDLER_TIMING set in its environment; then the totals are kept
// on the extension object as the data kHandlerTimingKey (a HandlerTotals*,
// owned by the module, valid for the life of the process), where another
// module of the same process reads them. Off, a handler pays one test of a
// flag and nothing is connected.
//
// Time is counted per handler kind, from the outermost handler's start to
// its end: a handler that runs inside another (a reply that fills, a
// watcher called back from a script of ours) is counted once, in the outer.
#ifndef RISCOS_EXTENSION_HANDLERTIMING_H
#define RISCOS_EXTENSION_HANDLERTIMING_H

#include <glib-object.h>

namespace riscos::Vesk::extensions::pwmanager {

enum class HandlerKind : unsigned {
    PageCreated,
    WindowObjectCleared,
    DocumentLoaded,
    FormControlsAssociated,
    RetrieveReply,
    Watcher, // the page's observers and watchers calling back
    Submission,
    Count
};

// What the benchmark reads; plain data, the same layout in every module
// built from this header.
struct HandlerTotals {
    gint64 nanoseconds[static_cast<unsigned>(HandlerKind::Count)];
    guint64 calls[static_cast<unsigned>(HandlerKind::Count)];
};

inline constexpr char kHandlerTimingKey[] = "pwmanager-handler-timing";
inline constexpr char kHandlerTimingVariable[] = "PWM_HANDLER_TIMING";

// Turns the count on when the environment asks for it and publishes the
// totals on `extension`. Called once, as the module starts.
void startHandlerTiming(GObject* extension);

bool handlerTimingOn();
void beginHandler(HandlerKind kind);
void endHandler();

// Counts the scope it lives in as a handler of `kind`.
class HandlerTimer {
public:
    explicit HandlerTimer(HandlerKind kind)
        : m_on(handlerTimingOn())
    {
        if (m_on)
            beginHandler(kind);
    }
    ~HandlerTimer()
    {
        if (m_on)
            endHandler();
    }
    HandlerTimer(const HandlerTimer&) = delete;
    HandlerTimer& operator=(const HandlerTimer&) = delete;

private:
    bool m_on;
};

// Brackets every handler of `signal` on `instance` that is connected
// between the two calls (all of the module's, when they are made around
// its connections) as one handler of `kind`. Connects nothing when the
// count is off. The signal's handlers must return nothing.
void timeSignalFrom(gpointer instance, const char* signal, HandlerKind kind);
void timeSignalTo(gpointer instance, const char* signal);

} // namespace riscos::Vesk::extensions::pwmanager

#endif
