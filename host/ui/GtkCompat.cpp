// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/ui/GtkCompat.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace riscos::Vesk::ui {

namespace {

#if PWM_WEBKIT_API_MAJOR >= 6
// GTK 4 has no gtk_main(); nested runs each have a loop of their own.
std::vector<GMainLoop*>& loops()
{
    // The innermost run is at the back. There is no lock, so runs are started and quit from one
    // thread.
    static std::vector<GMainLoop*> running;
    return running;
}

// newEphemeralContext() stores the session under this key and newWebView() looks it up, so both
// must use the same string.
constexpr char kSessionKey[] = "pwm-ephemeral-network-session";
#endif

// A key handler of connectKeyPressed, freed with its signal handler.
struct KeyHandler {
    // Its result becomes the signal handler's result: true stops the key from going any further.
    KeyPressed pressed;
    // Handed back as it came; deleting the KeyHandler does not free it.
    gpointer data;
};

// A frame-clock wait of afterNextFrame, freed when its handler goes.
struct FrameWait {
    void (*drawn)(gpointer);
    gpointer data;
    // Known only once the signal is connected, so it is filled in after the struct has been handed
    // to the closure.
    gulong handler = 0;
};

void onAfterPaint(GdkFrameClock* clock, FrameWait* wait)
{
    // The closure owns wait, and disconnecting gives it up, so what is needed afterwards is copied
    // out first.
    void (*drawn)(gpointer) = wait->drawn;
    gpointer data = wait->data;
    // Disconnecting before the call makes this a single shot: drawn may run a nested loop or ask
    // for another frame without this handler firing again.
    g_signal_handler_disconnect(clock, wait->handler); // frees wait
    drawn(data);
}

// Whether the area of `picture` at (x, y) shows `page`: at most 2% of the
// pixels they share differ by more than a little in any colour. Pixels of
// `covered` (picture coordinates: what a popover hides) are not compared.
bool showsPage(const Image& picture, int x, int y, const Image& page, const GdkRectangle& covered)
{
    // Clips the page to the picture's right and bottom edges: a page 750 wide at x = 100 in a
    // picture 800 wide is compared over 700 columns.
    const int width = std::min(page.width, picture.width - x);
    const int height = std::min(page.height, picture.height - y);
    // A negative origin would index before the picture's first pixel. An empty page, or one wholly
    // outside the picture, counts as not shown.
    if (x < 0 || y < 0 || width <= 0 || height <= 0)
        return false;
    std::size_t differing = 0;
    for (int row = 0; row < height; ++row) {
        // Strides are in bytes and a pixel takes four. Picture and page may have different
        // strides, so each row start is computed from its own.
        const unsigned char* shown
            = picture.pixels.data() + std::size_t(y + row) * picture.stride + std::size_t(x) * 4;
        const unsigned char* drawn = page.pixels.data() + std::size_t(row) * page.stride;
        for (int column = 0; column < width; ++column, shown += 4, drawn += 4) {
            // Moved into picture coordinates, the ones covered uses. Its right and bottom edges
            // are exclusive, so an all-zero rectangle hides nothing.
            const int px = x + column, py = y + row;
            if (px >= covered.x && px < covered.x + covered.width && py >= covered.y
                && py < covered.y + covered.height)
                continue;
            for (int channel = 0; channel < 4; ++channel) {
                // The byte of alpha (the fourth on little-endian machines,
                // the first on big-endian ones) is skipped.
                if (channel == (G_BYTE_ORDER == G_LITTLE_ENDIAN ? 3 : 0))
                    continue;
                // A difference of 8 still passes: 200 against 208 is equal enough, 200 against 209
                // is not. The break counts a pixel once however many of its colours differ.
                if (std::abs(int(shown[channel]) - int(drawn[channel])) > 8) {
                    ++differing;
                    break;
                }
            }
        }
    }
    // The 2% limit in whole numbers: of 100 x 100 pixels, 200 may differ (200 * 50 = 10000) but
    // 201 may not. Covered pixels remain in the total, so a popover does not lower the allowance.
    return differing * 50 <= std::size_t(width) * std::size_t(height);
}

} // namespace

// Returns at once and calls drawn(data) one time, after the frame clock's next paint. With no
// clock drawn is not called at all, so freeing data cannot be left to drawn alone.
void afterNextFrame(GtkWidget* widget, void (*drawn)(gpointer), gpointer data)
{
    // A widget has a frame clock only while it is realized.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget); // transfer none
    if (!clock) {
        // Not on screen: no frame will come; the caller's time limit ends the wait.
        return;
    }
    auto* wait = new FrameWait { drawn, data };
    // The handler hangs on the clock, not on the widget, so data must remain valid until drawn has
    // run, even if the widget goes first.
    wait->handler = g_signal_connect_data(
        clock, "after-paint", G_CALLBACK(onAfterPaint), wait,
        [](gpointer wait, GClosure*) { delete static_cast<FrameWait*>(wait); }, GConnectFlags(0));
    // An idle clock paints nothing; asking for a redraw makes sure that a frame, and with it
    // after-paint, follows.
    gtk_widget_queue_draw(widget);
}

#if PWM_WEBKIT_API_MAJOR >= 6

// GTK 4 takes no command line here. The parameters keep the signature equal to the GTK 3 one, and
// the arguments are left untouched.
bool initDisplay(int*, char***)
{
    return gtk_init_check();
}

void runMainLoop()
{
    // A null context means the default one, where GTK's own events are dispatched.
    GRefPtr<GMainLoop> loop = adoptGRef(g_main_loop_new(nullptr, FALSE));
    // Listed before it runs, so that a callback inside the run can quit it. The vector holds a
    // plain pointer; the local reference keeps the loop alive while it is listed.
    loops().push_back(loop.get());
    g_main_loop_run(loop.get());
    // A nested run has to return, and pop its own entry, before this run can return, so the back
    // is this loop again.
    loops().pop_back();
}

void quitMainLoop()
{
    // Stops the innermost run only. The entry goes when that run returns, so two calls from one
    // callback quit the same loop twice and leave the outer one running. With no run active the
    // request is dropped, not remembered.
    if (!loops().empty())
        g_main_loop_quit(loops().back());
}

GtkWidget* newWindow()
{
    return gtk_window_new(); // transfer none: GTK keeps it until destroyed
}

GtkWidget* newHiddenWindow(int width, int height)
{
    // GTK 4 has no offscreen window, so this is an ordinary one that is not presented. The size is
    // a default, taken up if it is shown.
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    return window;
}

void setWindowChild(GtkWidget* window, GtkWidget* child)
{
    // Replaces a child set earlier, whereas the GTK 3 window accepts one child and has to be
    // emptied first.
    gtk_window_set_child(GTK_WINDOW(window), child);
}

void showWindow(GtkWidget* window)
{
    gtk_window_present(GTK_WINDOW(window));
}

void destroyWindow(GtkWidget* window)
{
    gtk_window_destroy(GTK_WINDOW(window));
}

void appendToBox(GtkWidget* box, GtkWidget* child, bool expand)
{
    // A GTK 4 box has no expand argument for a child, so the child itself asks for the spare
    // height. That suits a vertical box; the GTK 3 version expands along whichever way the box
    // runs.
    gtk_widget_set_vexpand(child, expand);
    gtk_box_append(GTK_BOX(box), child);
}

void setEntryText(GtkWidget* entry, const char* text)
{
    gtk_editable_set_text(GTK_EDITABLE(entry), text);
}

std::string entryText(GtkWidget* entry)
{
    const char* text = gtk_editable_get_text(GTK_EDITABLE(entry)); // transfer none
    // Copied, because the entry's own text may be freed at the next edit.
    return text ? text : "";
}

void addToInfoBar(GtkWidget* infoBar, GtkWidget* child)
{
    // Info bars are deprecated in later GTK 4 releases; the guards silence the warning for this
    // one call.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_info_bar_add_child(GTK_INFO_BAR(infoBar), child);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

namespace {

Image downloadTexture(GdkTexture* texture)
{
    Image image;
    image.width = gdk_texture_get_width(texture);
    image.height = gdk_texture_get_height(texture);
    image.stride = std::size_t(image.width) * 4;
    // GDK writes rows of stride bytes into a buffer it does not check: 100 x 50 pixels need a
    // stride of 400 and 20000 bytes. Its default format has the four-byte pixels, alpha included,
    // that showsPage() expects.
    image.pixels.resize(image.stride * std::size_t(image.height));
    gdk_texture_download(texture, image.pixels.data(), image.stride);
    return image;
}

} // namespace

namespace {

// On failure error is set and the image is empty; on success error is left as it was.
Image snapshotImage(WebKitWebView* view, GAsyncResult* result, std::string& error)
{
    GUniqueOutPtr<GError> gerror;
    GRefPtr<GdkTexture> texture
        = adoptGRef(webkit_web_view_get_snapshot_finish(view, result, gerror.outPtr()));
    if (!texture) {
        error = gerror ? gerror->message : "no drawing";
        return Image {};
    }
    return downloadTexture(texture.get());
}

} // namespace

// Draws the widget, lays the popover over it, compares the view's part with page, then writes the
// PNG. Failed comes with a text in error; NotYet leaves error alone and means that a later frame
// may do.
Picture saveWidgetPicture(GtkWidget* widget, GtkWidget* view, const Image* page, const char* file,
    std::string& error, GtkWidget* popover)
{
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget); // transfer none
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr; // transfer none
    // A widget outside any window has no native, and a window not yet realized has no renderer.
    if (width <= 0 || height <= 0 || !renderer) {
        error = "the window is not on screen";
        return Picture::Failed;
    }
    // The widget's rendering of its last frame, web content included, drawn
    // by the window's renderer into a texture. Between a redraw being asked
    // for and the next frame there is none.
    GRefPtr<GdkPaintable> paintable = adoptGRef(gtk_widget_paintable_new(widget));
    GtkSnapshot* snapshot = gtk_snapshot_new(); // freed by gtk_snapshot_free_to_node
    gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
    // A popover is a surface of its own, placed by the display beside the
    // window's: drawn over the window where it shows.
    GdkRectangle covered {};
    // An unmapped popover is left out, and covered stays empty so that every shared pixel is
    // compared.
    if (popover && gtk_widget_get_mapped(popover) && native) {
        GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(popover)); // transfer none
        double popoverX = 0, popoverY = 0, windowX = 0, windowY = 0;
        // A surface can be larger than its widget, for instance by a shadow; the transform is the
        // widget's offset inside it.
        gtk_native_get_surface_transform(GTK_NATIVE(popover), &popoverX, &popoverY);
        gtk_native_get_surface_transform(native, &windowX, &windowY);
        double widgetX = 0, widgetY = 0;
        gtk_widget_translate_coordinates(widget, GTK_WIDGET(native), 0, 0, &widgetX, &widgetY);
        if (surface && GDK_IS_POPUP(surface)) {
            // From the popup's place on the window's surface to widget coordinates: position 110,
            // 10 of popover shadow, 20 of window shadow and a widget at 0 give 110 + 10 - 20 - 0 =
            // 100.
            covered.x
                = int(gdk_popup_get_position_x(GDK_POPUP(surface)) + popoverX - windowX - widgetX);
            covered.y
                = int(gdk_popup_get_position_y(GDK_POPUP(surface)) + popoverY - windowY - widgetY);
            covered.width = gtk_widget_get_width(popover);
            covered.height = gtk_widget_get_height(popover);
            GRefPtr<GdkPaintable> shown = adoptGRef(gtk_widget_paintable_new(popover));
            const graphene_point_t at = GRAPHENE_POINT_INIT(float(covered.x), float(covered.y));
            // Save and restore confine the shift to the popover's drawing.
            gtk_snapshot_save(snapshot);
            gtk_snapshot_translate(snapshot, &at);
            gdk_paintable_snapshot(
                shown.get(), GDK_SNAPSHOT(snapshot), covered.width, covered.height);
            gtk_snapshot_restore(snapshot);
        }
    }
    // Null when nothing was recorded, as happens before the widget has a frame to show.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot); // transfer full
    if (!node)
        return Picture::NotYet;
    // Fixes the picture to the widget's own area; a popover reaching beyond it is cut off.
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    GRefPtr<GdkTexture> texture = adoptGRef(gsk_renderer_render_texture(renderer, node, &area));
    // Rendering does not take over the node, so it is released here, ahead of the failure check,
    // for both outcomes.
    gsk_render_node_unref(node);
    if (!texture) {
        error = "the window could not be drawn into a picture";
        return Picture::Failed;
    }
    graphene_rect_t bounds;
    // Without a view, a page or computable bounds the comparison is skipped and the picture is
    // saved as it is.
    if (view && page && gtk_widget_compute_bounds(view, widget, &bounds)) {
        const Image picture = downloadTexture(texture.get());
        // The texture is larger than the widget on a scaled display.
        const double scale = double(picture.width) / width;
        // With a texture 1600 wide for a widget of 800 the scale is 2, and a view at (10, 20) is
        // looked for at (20, 40). The page has to be drawn at that same scale to match.
        const GdkRectangle scaled { int(covered.x * scale), int(covered.y * scale),
            int(covered.width * scale), int(covered.height * scale) };
        if (!showsPage(
                picture, int(bounds.origin.x * scale), int(bounds.origin.y * scale), *page, scaled))
            return Picture::NotYet;
    }
    if (!gdk_texture_save_to_png(texture.get(), file)) {
        error = std::string("cannot write ") + file;
        return Picture::Failed;
    }
    return Picture::Saved;
}

// The parameter has no name because it has no effect here: each ProcessSwap value gives the same
// kind of context.
GRefPtr<WebKitWebContext> newEphemeralContext(ProcessSwap)
{
    GRefPtr<WebKitWebContext> context = adoptGRef(webkit_web_context_new()); // transfer full
    // The session is the view's in 6.0; the context carries one for its
    // views, freed with it.
    g_object_set_data_full(G_OBJECT(context.get()), kSessionKey,
        webkit_network_session_new_ephemeral(), g_object_unref); // transfer full, kept
    return context;
}

GtkWidget* newWebView(WebKitWebContext* context)
{
    // Null for a context that newEphemeralContext() did not make; the view is then built without
    // naming a session.
    auto* session = static_cast<WebKitNetworkSession*>(
        g_object_get_data(G_OBJECT(context), kSessionKey)); // borrowed
    if (session)
        return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
            "network-session", session, nullptr)); // floating
    return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
}

void setExtensionsDirectory(WebKitWebContext* context, const char* directory)
{
    // Has to be set before the context loads anything; web processes already started do not pick
    // it up.
    webkit_web_context_set_web_process_extensions_directory(context, directory);
}

void setExtensionsUserData(WebKitWebContext* context, GVariant* userData)
{
    webkit_web_context_set_web_process_extensions_initialization_user_data(context, userData);
}

bool canShareProcessAcrossSites()
{
    // Matches newEphemeralContext() above, which has no process swap setting to pass on.
    return false;
}

GtkWidget* newPopover(GtkWidget* parent)
{
    GtkWidget* popover = gtk_popover_new();
    // The parent holds the popover from here on, until destroyPopover() unparents it.
    gtk_widget_set_parent(popover, parent);
    // Without autohide the popover takes no grab, so typing and clicking go on in the window
    // beneath it.
    gtk_popover_set_autohide(GTK_POPOVER(popover), FALSE);
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
    gtk_widget_set_can_focus(popover, FALSE);
    return popover;
}

void setPopoverChild(GtkWidget* popover, GtkWidget* child)
{
    gtk_popover_set_child(GTK_POPOVER(popover), child);
}

void destroyPopover(GtkWidget* popover)
{
    // Drops the parent's reference, which frees the popover unless something else holds one.
    gtk_widget_unparent(popover);
}

void appendToListBox(GtkWidget* list, GtkWidget* child)
{
    gtk_list_box_append(GTK_LIST_BOX(list), child);
}

void clearListBox(GtkWidget* list)
{
    // Takes the first row afresh each time, so no pointer to a removed row is followed.
    while (GtkWidget* row = gtk_widget_get_first_child(list)) // transfer none
        gtk_list_box_remove(GTK_LIST_BOX(list), row);
}

gpointer connectKeyPressed(GtkWidget* widget, KeyPressed pressed, gpointer data)
{
    GtkEventController* controller = gtk_event_controller_key_new(); // owned by the widget
    // In the capture phase the key arrives here before the widget and its children handle it, so
    // pressed can take keys that a text field would use up.
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    auto* handler = new KeyHandler { pressed, data };
    g_signal_connect_data(
        controller, "key-pressed",
        G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                        KeyHandler* h) -> gboolean { return h->pressed(keyval, h->data); }),
        handler, [](gpointer h, GClosure*) { delete static_cast<KeyHandler*>(h); },
        GConnectFlags(0));
    // The widget takes over the controller. The pointer returned is a borrowed handle, good until
    // it is disconnected or the widget goes.
    gtk_widget_add_controller(widget, controller);
    return controller;
}

void disconnectKeyPressed(GtkWidget* widget, gpointer handle)
{
    // Removal drops the widget's reference to the controller, and the KeyHandler goes with its
    // closure. A handle is therefore good for one call; null is accepted.
    if (handle)
        gtk_widget_remove_controller(widget, GTK_EVENT_CONTROLLER(handle));
}

#else // GTK 3, WebKitGTK 4.0 and 4.1

bool initDisplay(int* argc, char*** argv)
{
    // GTK 3 removes the options it knows from argc and argv, so the program's own parsing belongs
    // after this.
    return gtk_init_check(argc, argv);
}

void runMainLoop()
{
    gtk_main();
}

void quitMainLoop()
{
    // gtk_main_quit() may be called only inside a running loop; it ends the innermost one.
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

GtkWidget* newWindow()
{
    return gtk_window_new(GTK_WINDOW_TOPLEVEL);
}

GtkWidget* newHiddenWindow(int width, int height)
{
    GtkWidget* window = gtk_offscreen_window_new();
    // An offscreen window has no user to size it, so the size is requested as a minimum.
    gtk_widget_set_size_request(window, width, height);
    return window;
}

void setWindowChild(GtkWidget* window, GtkWidget* child)
{
    gtk_container_add(GTK_CONTAINER(window), child);
}

void showWindow(GtkWidget* window)
{
    // GTK 3 widgets start hidden, so the whole tree is shown and not just the window.
    gtk_widget_show_all(window);
}

void destroyWindow(GtkWidget* window)
{
    gtk_widget_destroy(window);
}

void appendToBox(GtkWidget* box, GtkWidget* child, bool expand)
{
    // The flag serves as both expand and fill: a child given spare room also takes it up.
    gtk_box_pack_start(GTK_BOX(box), child, expand, expand, 0);
}

void setEntryText(GtkWidget* entry, const char* text)
{
    gtk_entry_set_text(GTK_ENTRY(entry), text);
}

std::string entryText(GtkWidget* entry)
{
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry)); // transfer none
    return text ? text : "";
}

void addToInfoBar(GtkWidget* infoBar, GtkWidget* child)
{
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(infoBar))), child);
}

namespace {
struct CairoSurfaceFree {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoFree {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// The pixels of a cairo surface, drawn into an image surface first when it
// is of another kind.
Image surfaceImage(cairo_surface_t* source, int width, int height)
{
    // RGB24 also uses four bytes a pixel, one of them unused, which is the layout showsPage()
    // reads. Where the source is smaller than the size asked for, the rest stays black.
    std::unique_ptr<cairo_surface_t, CairoSurfaceFree> copy(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    {
        std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(copy.get()));
        cairo_set_source_surface(cr.get(), source, 0, 0);
        cairo_paint(cr.get());
    }
    // Cairo may hold back drawing; the flush is required before the bytes are read directly.
    cairo_surface_flush(copy.get());
    Image image;
    image.width = width;
    image.height = height;
    image.stride = std::size_t(cairo_image_surface_get_stride(copy.get()));
    const unsigned char* data = cairo_image_surface_get_data(copy.get());
    // Copied whole, since the bytes belong to the surface, which is destroyed on return.
    image.pixels.assign(data, data + image.stride * std::size_t(height));
    return image;
}

} // namespace

namespace {

Image snapshotImage(WebKitWebView* view, GAsyncResult* result, std::string& error)
{
    GUniqueOutPtr<GError> gerror;
    std::unique_ptr<cairo_surface_t, CairoSurfaceFree> surface(
        webkit_web_view_get_snapshot_finish(view, result, gerror.outPtr()));
    if (!surface) {
        error = gerror ? gerror->message : "no drawing";
        return Image {};
    }
    // The visible region is the view's size.
    return surfaceImage(surface.get(), gtk_widget_get_allocated_width(GTK_WIDGET(view)),
        gtk_widget_get_allocated_height(GTK_WIDGET(view)));
}

} // namespace

Picture saveWidgetPicture(GtkWidget* widget, GtkWidget* view, const Image* page, const char* file,
    std::string& error, GtkWidget* popover)
{
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    // GTK 3 gives a widget without an allocation a size of 1 x 1, so 1 counts as no size.
    if (!gtk_widget_get_mapped(widget) || width <= 1 || height <= 1) {
        error = "the window is not on screen";
        return Picture::Failed;
    }
    std::unique_ptr<cairo_surface_t, CairoSurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    {
        std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
        // Draws at once, with no frame to wait for; NotYet can come only from the comparison with
        // page.
        gtk_widget_draw(widget, cr.get());
    }
    // The window draws the popovers it holds over its children.
    GdkRectangle covered {};
    // The popover is already in the picture, so only its rectangle is needed. If its place cannot
    // be worked out, the size stays zero and nothing is left out.
    if (popover && gtk_widget_get_mapped(popover)
        && gtk_widget_translate_coordinates(popover, widget, 0, 0, &covered.x, &covered.y)) {
        covered.width = gtk_widget_get_allocated_width(popover);
        covered.height = gtk_widget_get_allocated_height(popover);
    }
    int x = 0, y = 0;
    // The translation fills x and y, so it has to stand before showsPage() in this chain. The
    // picture is in widget units, so unlike on GTK 4 no scale is applied.
    if (view && page && gtk_widget_translate_coordinates(view, widget, 0, 0, &x, &y)
        && !showsPage(surfaceImage(surface.get(), width, height), x, y, *page, covered))
        return Picture::NotYet;
    const cairo_status_t status = cairo_surface_write_to_png(surface.get(), file);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot write ") + file + ": " + cairo_status_to_string(status);
        return Picture::Failed;
    }
    return Picture::Saved;
}

GRefPtr<WebKitWebContext> newEphemeralContext(ProcessSwap swap)
{
    GRefPtr<WebKitWebsiteDataManager> data
        = adoptGRef(webkit_website_data_manager_new_ephemeral()); // transfer full
    // Default leaves the property unset, so WebKit's own choice holds; On and Off are stated
    // outright.
    if (swap == ProcessSwap::Default)
        return adoptGRef(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT,
            "website-data-manager", data.get(), nullptr))); // a new object, not floating
    return adoptGRef(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT,
        "website-data-manager", data.get(), "process-swap-on-cross-site-navigation-enabled",
        gboolean(swap == ProcessSwap::On), nullptr)));
}

GtkWidget* newWebView(WebKitWebContext* context)
{
    return webkit_web_view_new_with_context(context); // floating
}

void setExtensionsDirectory(WebKitWebContext* context, const char* directory)
{
    webkit_web_context_set_web_extensions_directory(context, directory);
}

void setExtensionsUserData(WebKitWebContext* context, GVariant* userData)
{
    webkit_web_context_set_web_extensions_initialization_user_data(context, userData);
}

bool canShareProcessAcrossSites()
{
    // Here newEphemeralContext() can switch process swapping off, which lets sites share a
    // process.
    return true;
}

GtkWidget* newPopover(GtkWidget* parent)
{
    GtkWidget* popover = gtk_popover_new(parent);
    // A popover that is not modal takes no grab, so the text field goes on receiving input.
    gtk_popover_set_modal(GTK_POPOVER(popover), FALSE);
    // It shows at once, as a list at a text field does, not fading in.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_popover_set_transitions_enabled(GTK_POPOVER(popover), FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
    gtk_widget_set_can_focus(popover, FALSE);
    // Held until destroyPopover(), as GTK 4's parent holds its popover.
    g_object_ref_sink(popover);
    return popover;
}

void setPopoverChild(GtkWidget* popover, GtkWidget* child)
{
    gtk_container_add(GTK_CONTAINER(popover), child);
    // A child added later starts hidden, even when the popover is already showing.
    gtk_widget_show_all(child);
}

void destroyPopover(GtkWidget* popover)
{
    // Destroying detaches the popover from its parent; the reference taken in newPopover() keeps
    // the object valid until the unref after it. Call this once for each popover.
    gtk_widget_destroy(popover);
    g_object_unref(popover);
}

void appendToListBox(GtkWidget* list, GtkWidget* child)
{
    gtk_container_add(GTK_CONTAINER(list), child);
    // The list wraps a child that is not a row in a row of its own; both need showing, and this
    // call covers the child and what is inside it.
    gtk_widget_show_all(child);
}

void clearListBox(GtkWidget* list)
{
    // A copy of the list, so destroying rows does not disturb the walk. Its entries are borrowed,
    // and only the list itself is freed.
    GList* children = gtk_container_get_children(GTK_CONTAINER(list)); // the list is ours
    for (GList* c = children; c; c = c->next)
        gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
}

gpointer connectKeyPressed(GtkWidget* widget, KeyPressed pressed, gpointer data)
{
    auto* handler = new KeyHandler { pressed, data };
    const gulong id = g_signal_connect_data(
        widget, "key-press-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, KeyHandler* h) -> gboolean {
            // Handlers connected this way run before the widget's own key handling, so returning
            // true keeps the key from it.
            return h->pressed(event->keyval, h->data);
        }),
        handler, [](gpointer h, GClosure*) { delete static_cast<KeyHandler*>(h); },
        GConnectFlags(0));
    // The handle is the signal id in a pointer's clothing, not an address. Ids start above zero,
    // so null can stand for no connection.
    return GSIZE_TO_POINTER(static_cast<gsize>(id));
}

void disconnectKeyPressed(GtkWidget* widget, gpointer handle)
{
    const auto id = static_cast<gulong>(GPOINTER_TO_SIZE(handle));
    // Destroying a widget may already have removed its handlers, and disconnecting an unknown id
    // makes GLib warn. The widget itself must still be a live object.
    if (id && g_signal_handler_is_connected(widget, id))
        g_signal_handler_disconnect(widget, id);
}

#endif

void connectWindowClosed(GtkWidget* window, void (*closed)(gpointer), gpointer data)
{
    // Swapped, so that data arrives as the first argument, the one that closed takes.
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(closed), data);
}

// Returns before the page is drawn; done is called later from the main loop, on success and on
// failure alike. data has to stay valid until then.
void drawPage(WebKitWebView* view, PageDrawn done, gpointer data)
{
    struct PageDrawing {
        PageDrawn done;
        gpointer data;
    };
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the struct allocated below, so it is freed once done has returned.
            std::unique_ptr<PageDrawing> drawing(static_cast<PageDrawing*>(data));
            std::string error;
            Image image = snapshotImage(WEBKIT_WEB_VIEW(source), result, error);
            // An empty error means success. The text lives only for this call, so done has to copy
            // it to keep it.
            drawing->done(std::move(image), error, drawing->data);
        },
        new PageDrawing { done, data });
}

} // namespace riscos::Vesk::ui
