// SPDX-License-Identifier: LGPL-2.1-or-later
// A person's input, made for a program that drives a window by itself (the
// demo's walk-through, the popup's tests): a click of the first button at
// a point of a widget, and a key pressed and released there. The engine
// takes either as the user's own act (trusted events during the user's
// activation), as it would a real mouse and keyboard.
//
// GTK 3 hands GDK events to the widget's window, in this process. GTK 4
// can't make events, so there the X server makes them (the XTest
// extension): that needs the X11 backend, and the widget's window on top
// where it clicks, so a program doing it wants a display of its own.
#ifndef PWM_HOST_UI_USERINPUT_H
#define PWM_HOST_UI_USERINPUT_H

#include <gtk/gtk.h>

#include <string>

namespace riscos::Vesk::ui {

// Whether this display can take made input; else `why` says why not.
bool canMakeInput(GtkWidget* widget, std::string& why);
// A click at (x, y) of `widget`, in its own coordinates. Made input may
// arrive after the call returns (on GTK 4 it comes back from the X
// server): wait for what it does.
bool clickAt(GtkWidget* widget, double x, double y);
// The key of a GDK key value, pressed and released in `widget`'s window,
// which has the keyboard focus.
bool pressKey(GtkWidget* widget, guint keyval);

} // namespace riscos::Vesk::ui

#endif
