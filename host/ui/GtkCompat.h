// SPDX-License-Identifier: LGPL-2.1-or-later
// The few GTK and WebKit UI-process calls that differ between GTK 3 with
// WebKitGTK 4.0/4.1 and GTK 4 with WebKitGTK 6.0, behind one interface, so
// that the demo browser, the tests and the benchmark are written once. The
// browser-side library uses the web-context calls.
//
// Ownership: a window made here belongs to GTK's list of toplevels until
// destroyWindow(); a web view belongs to the window or box it is put in.
#ifndef PWM_HOST_UI_GTKCOMPAT_H
#define PWM_HOST_UI_GTKCOMPAT_H

#include "shared/GRefPtr.h"
#include "shared/WebKitApi.h"

#include <gtk/gtk.h>

#include <cstddef>
#include <string>
#include <vector>

namespace riscos::Vesk::ui {

// gtk_init_check: false when there is no display to open.
bool initDisplay(int* argc, char*** argv);

// The default main loop, run until quitMainLoop(); calls nest.
void runMainLoop();
void quitMainLoop();

// A toplevel window that a user sees.
GtkWidget* newWindow();
// A window for a web view that no user sees: GTK 3's offscreen window, and
// on GTK 4, which has none, an ordinary window shown on the (virtual)
// display the tests run under. Either way it is mapped, so pages lay out,
// paint and run their animation frames as in a browser.
GtkWidget* newHiddenWindow(int width, int height);
void setWindowChild(GtkWidget* window, GtkWidget* child);
void showWindow(GtkWidget* window);
void destroyWindow(GtkWidget* window);

// A child at the end of a vertical box; `expand` gives it the spare room.
void appendToBox(GtkWidget* box, GtkWidget* child, bool expand);
void setEntryText(GtkWidget* entry, const char* text);
std::string entryText(GtkWidget* entry);
// The info bar's message area takes `child`.
void addToInfoBar(GtkWidget* infoBar, GtkWidget* child);
// The "destroy" signal of a window in the GTK 3 sense: the window is closed.
void connectWindowClosed(GtkWidget* window, void (*closed)(gpointer), gpointer data);

// Calls drawn(data) once, right after the window that holds `widget` has
// painted its next frame; a redraw of the widget is asked for, so that one
// comes. The widget must be on screen and live until then.
void afterNextFrame(GtkWidget* widget, void (*drawn)(gpointer), gpointer data);

// An image of 32-bit pixels in cairo's layout (ARGB32 or RGB24, native
// byte order); the alpha byte is not looked at.
struct Image {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<unsigned char> pixels;
};

// Asks the web process to draw the visible part of the page it shows now;
// done(image, error, data) gets the drawing (an empty image and the reason
// when it could not be had).
using PageDrawn = void (*)(Image&& image, const std::string& error, gpointer data);
void drawPage(WebKitWebView* view, PageDrawn done, gpointer data);

// The outcome of saveWidgetPicture.
enum class Picture {
    Saved,
    // The window has not drawn the page yet: nothing was written; try at a
    // later frame.
    NotYet,
    Failed, // the error says why
};

// A picture of the widget as it is on screen, web content included, as PNG.
// With `view` (a web view inside the widget) and `page` (drawPage's drawing
// of it), it is written only when the view's area in the picture shows that
// page (all but a few pixels alike: a caret may blink). A `popover` that
// shows over the widget (its own window on GTK 4) is in the picture too;
// the area it covers is not compared with the page.
Picture saveWidgetPicture(GtkWidget* widget, GtkWidget* view, const Image* page, const char* file,
    std::string& error, GtkWidget* popover = nullptr);

// A popover attached to `parent` (a web view), pointing down at a
// rectangle of it, that takes no keyboard focus and no grab: typing goes
// on into the page while it shows. It belongs to `parent` until
// destroyPopover().
GtkWidget* newPopover(GtkWidget* parent);
void setPopoverChild(GtkWidget* popover, GtkWidget* child);
void destroyPopover(GtkWidget* popover);
// Rows of a list box.
void appendToListBox(GtkWidget* list, GtkWidget* child);
void clearListBox(GtkWidget* list);
// Calls pressed(keyval, data) for each key pressed in `widget`, before the
// widget itself sees it; a true result stops the key there. The handle
// undoes it with disconnectKeyPressed().
using KeyPressed = bool (*)(guint keyval, gpointer data);
gpointer connectKeyPressed(GtkWidget* widget, KeyPressed pressed, gpointer data);
void disconnectKeyPressed(GtkWidget* widget, gpointer handle);

// Whether a context starts a new web process for a navigation to another
// site: a construct-only choice on 4.x; 6.0 always does.
enum class ProcessSwap { Default, Off, On };

// A web context whose views keep nothing on disk (no cookies, cache or
// site data), as webkit_web_context_new_ephemeral() made on 4.x. On 6.0 the
// swap choice is ignored (see canShareProcessAcrossSites()).
GRefPtr<WebKitWebContext> newEphemeralContext(ProcessSwap swap = ProcessSwap::Default);
// A web view of `context`, with the context's own ephemeral network session
// on 6.0 when the context came from newEphemeralContext(). Floating on
// GTK 3, as webkit_web_view_new_with_context() is.
GtkWidget* newWebView(WebKitWebContext* context);

// The folder WebKit loads web-process extensions from, and the user data
// it hands their initialisation function (a floating value is sunk).
void setExtensionsDirectory(WebKitWebContext* context, const char* directory);
void setExtensionsUserData(WebKitWebContext* context, GVariant* userData);
// Whether this API can keep one web process across a cross-site navigation
// (ProcessSwap::Off); 6.0 cannot.
bool canShareProcessAcrossSites();

} // namespace riscos::Vesk::ui

#endif
