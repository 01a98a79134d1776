// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/ui/UserInput.h"

#include "shared/GRefPtr.h"
#include "shared/WebKitApi.h"

#if PWM_WEBKIT_API_MAJOR >= 6
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>
#endif

namespace riscos::Vesk::ui {

#if PWM_WEBKIT_API_MAJOR >= 6

namespace {

// Filled in by x11Target() step by step, so its fields count only when that function returns true.
// The display is GDK's own connection, borrowed and not to be closed here.
struct X11Target {
    Display* display = nullptr;
    Window window = 0;
    double x = 0, y = 0; // in the X window of the widget's surface
};

// The X window that shows `widget` and the point's place in it.
bool x11Target(GtkWidget* widget, double x, double y, X11Target& target, std::string* why)
{
    GtkNative* native = gtk_widget_get_native(widget); // transfer none
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr; // transfer none
    // A surface alone is not enough: the widget can be unmapped inside a window that has one, and
    // then there is no place to click.
    if (!surface || !gtk_widget_get_mapped(widget)) {
        if (why)
            *why = "the widget is not on screen";
        return false;
    }
    // This test has to come before the gdk_x11_ calls below, which are valid only for objects of
    // the X11 backend.
    if (!GDK_IS_X11_SURFACE(surface)) {
        if (why)
            *why = "GTK 4 makes input only through the X server (GDK_BACKEND=x11)";
        return false;
    }
    target.display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(target.display, &event, &error, &major, &minor)) {
        if (why)
            *why = "the X server has no XTest extension";
        return false;
    }
    target.window = gdk_x11_surface_get_xid(surface);
    double inNative = 0, inNativeY = 0;
    if (!gtk_widget_translate_coordinates(widget, GTK_WIDGET(native), x, y, &inNative, &inNativeY))
        return false;
    // The surface may be larger than the window's widget (a shadow).
    double shiftX = 0, shiftY = 0;
    gtk_native_get_surface_transform(native, &shiftX, &shiftY);
    // GTK measures in logical pixels and X in device pixels. With x at 10 in the window's widget,
    // a shadow of 14 and a scale of 2, the X position is (10 + 14) * 2 = 48.
    const int scale = gdk_surface_get_scale_factor(surface);
    target.x = (inNative + shiftX) * scale;
    target.y = (inNativeY + shiftY) * scale;
    return true;
}

} // namespace

bool canMakeInput(GtkWidget* widget, std::string& why)
{
    // Runs the same lookup that clickAt() and pressKey() start with, for the widget's corner, and
    // keeps only the verdict and the reason.
    X11Target target;
    return x11Target(widget, 0, 0, target, &why);
}

bool clickAt(GtkWidget* widget, double x, double y)
{
    X11Target target;
    if (!x11Target(widget, x, y, target, nullptr))
        return false;
    // Faked pointer motion is given in root window coordinates, so the point is translated from
    // the widget's X window first.
    Window root = DefaultRootWindow(target.display);
    Window child = 0;
    int rootX = 0, rootY = 0;
    if (!XTranslateCoordinates(target.display, target.window, root, static_cast<int>(target.x),
            static_cast<int>(target.y), &rootX, &rootY, &child))
        return false;
    // On top, so that the click lands on it, and with the keyboard, as a
    // click on it would give it with a window manager.
    XRaiseWindow(target.display, target.window);
    XSetInputFocus(target.display, target.window, RevertToParent, CurrentTime);
    // The motion must come first: a faked button event carries no position and lands wherever the
    // pointer is. Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(target.display, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(target.display, 1, True, CurrentTime);
    XTestFakeButtonEvent(target.display, 1, False, CurrentTime);
    // Sends the queued requests without waiting for the server; the resulting events reach GTK
    // later, through the main loop.
    XFlush(target.display);
    return true;
}

bool pressKey(GtkWidget* widget, guint keyval)
{
    X11Target target;
    if (!x11Target(widget, 0, 0, target, nullptr))
        return false;
    // GDK's key values are X's key symbols.
    const KeyCode code = XKeysymToKeycode(target.display, keyval);
    // Zero means that no key of the current keyboard mapping gives this symbol.
    if (!code)
        return false;
    // Key events go to the focused window, wherever the pointer is, so focus is set here but the
    // window need not be raised.
    XSetInputFocus(target.display, target.window, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(target.display, code, True, CurrentTime);
    XTestFakeKeyEvent(target.display, code, False, CurrentTime);
    XFlush(target.display);
    return true;
}

#else

namespace {

GdkDevice* device(GdkWindow* window, bool keyboard)
{
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window)); // none
    return keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
}

// Delivers one button event at (x, y) of `window`. gtk_main_do_event() dispatches it directly, so
// the handlers have run by the time this returns.
void sendButton(GdkWindow* window, GdkEventType type, double x, double y)
{
    GdkEvent* event = gdk_event_new(type); // freed below, with its reference to the window
    // gdk_event_free() drops the event's reference to its window, so the event needs one of its
    // own.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    // The state tells what was held just before the event: nothing for the press, button 1 for the
    // release.
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(event, device(window, false));
    int rootX = 0, rootY = 0;
    gdk_window_get_root_coords(window, static_cast<int>(x), static_cast<int>(y), &rootX, &rootY);
    event->button.x_root = rootX;
    event->button.y_root = rootY;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

} // namespace

bool canMakeInput(GtkWidget* widget, std::string& why)
{
    if (!gtk_widget_get_window(widget)) {
        why = "the widget is not on screen";
        return false;
    }
    return true;
}

bool clickAt(GtkWidget* widget, double x, double y)
{
    GdkWindow* window = gtk_widget_get_window(widget); // transfer none
    if (!window)
        return false;
    // The point in the window that takes the widget's events.
    int inWindowX = 0, inWindowY = 0;
    // A widget without a window of its own draws in its parent's, and its allocation is its place
    // there. For an allocation at (20, 30), a click at (5, 5) goes to (25, 35); a widget with its
    // own window needs no offset.
    if (!gtk_widget_get_has_window(widget)) {
        GtkAllocation allocation;
        gtk_widget_get_allocation(widget, &allocation);
        inWindowX = allocation.x;
        inWindowY = allocation.y;
    }
    sendButton(window, GDK_BUTTON_PRESS, x + inWindowX, y + inWindowY);
    sendButton(window, GDK_BUTTON_RELEASE, x + inWindowX, y + inWindowY);
    return true;
}

bool pressKey(GtkWidget* widget, guint keyval)
{
    GdkWindow* window = gtk_widget_get_window(widget); // transfer none
    if (!window)
        return false;
    for (GdkEventType type : { GDK_KEY_PRESS, GDK_KEY_RELEASE }) {
        GdkEvent* event = gdk_event_new(type); // freed below
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        gdk_event_set_device(event, device(window, true));
        GdkKeymapKey* keys = nullptr; // g_free'd below
        gint n = 0;
        if (gdk_keymap_get_entries_for_keyval(
                gdk_keymap_get_for_display(gdk_window_get_display(window)), keyval, &keys, &n)
            && n) {
            // Several keys may give the same value; the first is used, for press and release
            // alike. When there is none, the event goes out with the key value alone.
            event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
            event->key.group = static_cast<guint8>(keys[0].group);
        }
        // Taken over outside the condition, so that the array is freed on each pass whether or not
        // an entry was used.
        GUniquePtr<GdkKeymapKey> owned(keys);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    return true;
}

#endif

} // namespace riscos::Vesk::ui
