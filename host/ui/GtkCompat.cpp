// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/ui/GtkCompat.h"

#include <memory>
#include <vector>

namespace riscos::Vesk::ui {

namespace {

#if PWM_WEBKIT_API_MAJOR >= 6
// GTK 4 has no gtk_main(); nested runs each have a loop of their own.
std::vector<GMainLoop*>& loops()
{
    static std::vector<GMainLoop*> running;
    return running;
}

constexpr char kSessionKey[] = "pwm-ephemeral-network-session";
#endif

} // namespace

#if PWM_WEBKIT_API_MAJOR >= 6

bool initDisplay(int*, char***)
{
    return gtk_init_check();
}

void runMainLoop()
{
    GRefPtr<GMainLoop> loop = adoptGRef(g_main_loop_new(nullptr, FALSE));
    loops().push_back(loop.get());
    g_main_loop_run(loop.get());
    loops().pop_back();
}

void quitMainLoop()
{
    if (!loops().empty())
        g_main_loop_quit(loops().back());
}

GtkWidget* newWindow()
{
    return gtk_window_new(); // transfer none: GTK keeps it until destroyed
}

GtkWidget* newHiddenWindow(int width, int height)
{
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    return window;
}

void setWindowChild(GtkWidget* window, GtkWidget* child)
{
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
    return text ? text : "";
}

void addToInfoBar(GtkWidget* infoBar, GtkWidget* child)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_info_bar_add_child(GTK_INFO_BAR(infoBar), child);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void connectWindowClosed(GtkWidget* window, void (*closed)(gpointer), gpointer data)
{
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(closed), data);
}

bool saveWidgetPicture(GtkWidget* widget, const char* file, std::string& error)
{
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget); // transfer none
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr; // transfer none
    if (width <= 0 || height <= 0 || !renderer) {
        error = "the window is not on screen";
        return false;
    }
    // The widget's own rendering, web content included, drawn by the
    // window's renderer into a texture.
    GRefPtr<GdkPaintable> paintable = adoptGRef(gtk_widget_paintable_new(widget));
    GtkSnapshot* snapshot = gtk_snapshot_new(); // freed by gtk_snapshot_free_to_node
    gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot); // transfer full
    if (!node) {
        error = "the window drew nothing";
        return false;
    }
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    GRefPtr<GdkTexture> texture = adoptGRef(gsk_renderer_render_texture(renderer, node, &area));
    gsk_render_node_unref(node);
    if (!texture || !gdk_texture_save_to_png(texture.get(), file)) {
        error = std::string("cannot write ") + file;
        return false;
    }
    return true;
}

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
    auto* session = static_cast<WebKitNetworkSession*>(
        g_object_get_data(G_OBJECT(context), kSessionKey)); // borrowed
    if (session)
        return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
            "network-session", session, nullptr)); // floating
    return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
}

void setExtensionsDirectory(WebKitWebContext* context, const char* directory)
{
    webkit_web_context_set_web_process_extensions_directory(context, directory);
}

void setExtensionsUserData(WebKitWebContext* context, GVariant* userData)
{
    webkit_web_context_set_web_process_extensions_initialization_user_data(context, userData);
}

bool canShareProcessAcrossSites()
{
    return false;
}

GtkWidget* newPopover(GtkWidget* parent)
{
    GtkWidget* popover = gtk_popover_new();
    gtk_widget_set_parent(popover, parent);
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
    gtk_widget_unparent(popover);
}

void appendToListBox(GtkWidget* list, GtkWidget* child)
{
    gtk_list_box_append(GTK_LIST_BOX(list), child);
}

void clearListBox(GtkWidget* list)
{
    while (GtkWidget* row = gtk_widget_get_first_child(list)) // transfer none
        gtk_list_box_remove(GTK_LIST_BOX(list), row);
}

namespace {
struct KeyHandler {
    KeyPressed pressed;
    gpointer data;
};
} // namespace

gpointer connectKeyPressed(GtkWidget* widget, KeyPressed pressed, gpointer data)
{
    GtkEventController* controller = gtk_event_controller_key_new(); // owned by the widget
    gtk_event_controller_set_propagation_phase(controller, GTK_PHASE_CAPTURE);
    auto* handler = new KeyHandler { pressed, data };
    g_signal_connect_data(
        controller, "key-pressed",
        G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                        KeyHandler* h) -> gboolean { return h->pressed(keyval, h->data); }),
        handler, [](gpointer h, GClosure*) { delete static_cast<KeyHandler*>(h); },
        GConnectFlags(0));
    gtk_widget_add_controller(widget, controller);
    return controller;
}

void disconnectKeyPressed(GtkWidget* widget, gpointer handle)
{
    if (handle)
        gtk_widget_remove_controller(widget, GTK_EVENT_CONTROLLER(handle));
}

#else // GTK 3, WebKitGTK 4.0 and 4.1

bool initDisplay(int* argc, char*** argv)
{
    return gtk_init_check(argc, argv);
}

void runMainLoop()
{
    gtk_main();
}

void quitMainLoop()
{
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
    gtk_widget_set_size_request(window, width, height);
    return window;
}

void setWindowChild(GtkWidget* window, GtkWidget* child)
{
    gtk_container_add(GTK_CONTAINER(window), child);
}

void showWindow(GtkWidget* window)
{
    gtk_widget_show_all(window);
}

void destroyWindow(GtkWidget* window)
{
    gtk_widget_destroy(window);
}

void appendToBox(GtkWidget* box, GtkWidget* child, bool expand)
{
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

void connectWindowClosed(GtkWidget* window, void (*closed)(gpointer), gpointer data)
{
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(closed), data);
}

namespace {
struct CairoSurfaceFree {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoFree {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
} // namespace

bool saveWidgetPicture(GtkWidget* widget, const char* file, std::string& error)
{
    std::unique_ptr<cairo_surface_t, CairoSurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(widget),
            gtk_widget_get_allocated_height(widget)));
    {
        std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
        gtk_widget_draw(widget, cr.get());
    }
    const cairo_status_t status = cairo_surface_write_to_png(surface.get(), file);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot write ") + file + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

GRefPtr<WebKitWebContext> newEphemeralContext(ProcessSwap swap)
{
    GRefPtr<WebKitWebsiteDataManager> data
        = adoptGRef(webkit_website_data_manager_new_ephemeral()); // transfer full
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
    return true;
}

GtkWidget* newPopover(GtkWidget* parent)
{
    GtkWidget* popover = gtk_popover_new(parent);
    gtk_popover_set_modal(GTK_POPOVER(popover), FALSE);
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
    gtk_widget_set_can_focus(popover, FALSE);
    // Held until destroyPopover(), as GTK 4's parent holds its popover.
    g_object_ref_sink(popover);
    return popover;
}

void setPopoverChild(GtkWidget* popover, GtkWidget* child)
{
    gtk_container_add(GTK_CONTAINER(popover), child);
    gtk_widget_show_all(child);
}

void destroyPopover(GtkWidget* popover)
{
    gtk_widget_destroy(popover);
    g_object_unref(popover);
}

void appendToListBox(GtkWidget* list, GtkWidget* child)
{
    gtk_container_add(GTK_CONTAINER(list), child);
    gtk_widget_show_all(child);
}

void clearListBox(GtkWidget* list)
{
    GList* children = gtk_container_get_children(GTK_CONTAINER(list)); // the list is ours
    for (GList* c = children; c; c = c->next)
        gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
}

namespace {
struct KeyHandler {
    KeyPressed pressed;
    gpointer data;
};
} // namespace

gpointer connectKeyPressed(GtkWidget* widget, KeyPressed pressed, gpointer data)
{
    auto* handler = new KeyHandler { pressed, data };
    const gulong id = g_signal_connect_data(
        widget, "key-press-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, KeyHandler* h) -> gboolean {
            return h->pressed(event->keyval, h->data);
        }),
        handler, [](gpointer h, GClosure*) { delete static_cast<KeyHandler*>(h); },
        GConnectFlags(0));
    return GSIZE_TO_POINTER(static_cast<gsize>(id));
}

void disconnectKeyPressed(GtkWidget* widget, gpointer handle)
{
    const auto id = static_cast<gulong>(GPOINTER_TO_SIZE(handle));
    if (id && g_signal_handler_is_connected(widget, id))
        g_signal_handler_disconnect(widget, id);
}

#endif

} // namespace riscos::Vesk::ui
