/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * A C browser as the README's Integration section tells an author to write
 * it, with the C header alone: it signs in on a page served on 127.0.0.1,
 * typing through the web view, accepts the save prompt, loads the page again
 * and waits until the extension has filled the form with the saved login.
 * Built with GTK 3 (WebKitGTK 4.x) or GTK 4 (6.0) alike.
 */
#include <pw-manager.h>

#include <stdio.h>
#include <string.h>

static const char page[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                           "<!DOCTYPE html><form action=/login method=post>"
                           "<input id=user name=username><input id=pass type=password name=password>"
                           "<button id=go>Sign in</button></form>";
/* What a sign-in that worked shows: a page without the login form, after
 * which the browser side asks to save. */
static const char welcome[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                              "<!DOCTYPE html><p>Welcome";

typedef struct {
    GMainLoop* loop;
    WebKitWebView* view;
    char* uri;
    int step; /* 0 first load, 1 typing, 2 signed in, 3 saved, 4 filled */
} Run;

/* A sign-in (a POST) gets the welcome page and every other request the login
 * page, once its head and body have been read; a thread per connection, as
 * the web process may open one ahead of time and send nothing on it. */
static gboolean serve(GThreadedSocketService* service, GSocketConnection* connection,
    GObject* source, gpointer data)
{
    (void)service, (void)source, (void)data;
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    char request[8192];
    gsize have = 0;
    const char* end = NULL;
    while (!end && have < sizeof request - 1) {
        gssize n = g_input_stream_read(in, request + have, sizeof request - 1 - have, NULL, NULL);
        if (n <= 0)
            return TRUE;
        have += (gsize)n;
        request[have] = '\0';
        end = strstr(request, "\r\n\r\n");
    }
    const char* answer = strncmp(request, "POST ", 5) == 0 ? welcome : page;
    const char* length = g_strstr_len(request, end ? end - request : -1, "Content-Length: ");
    gsize body = length ? (gsize)g_ascii_strtoull(length + 16, NULL, 10) : 0;
    for (gsize got = end ? have - (gsize)(end + 4 - request) : 0; got < body;) {
        gssize n = g_input_stream_read(in, request, sizeof request, NULL, NULL);
        if (n <= 0)
            return TRUE;
        got += (gsize)n;
    }
    g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), answer,
        strlen(answer), NULL, NULL, NULL);
    return TRUE;
}

static void run_script(Run* run, const char* script, GAsyncReadyCallback done);

static void on_script(GObject* source, GAsyncResult* result, gpointer data)
{
    Run* run = data;
    g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, NULL);
    g_autofree char* text = value ? jsc_value_to_string(value) : NULL;
    if (run->step == 1 && g_strcmp0(text, "user") == 0) {
        webkit_web_view_execute_editing_command_with_argument(run->view, "InsertText", "alice");
        run_script(run, "pass.focus(); 'pass'", on_script);
    } else if (run->step == 1 && g_strcmp0(text, "pass") == 0) {
        webkit_web_view_execute_editing_command_with_argument(run->view, "InsertText", "correct horse");
        run->step = 2;
        run_script(run, "go.focus(); go.click(); 'sent'", NULL);
    } else if (run->step == 3 && g_strcmp0(text, "alice|correct horse") == 0) {
        run->step = 4;
        g_main_loop_quit(run->loop);
    }
}

static void run_script(Run* run, const char* script, GAsyncReadyCallback done)
{
    webkit_web_view_evaluate_javascript(run->view, script, -1, NULL, NULL, NULL, done, run);
}

static gboolean check_filled(gpointer data)
{
    run_script(data, "user.value + '|' + pass.value", on_script);
    return G_SOURCE_CONTINUE;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    Run* run = data;
    (void)view;
    if (event == WEBKIT_LOAD_FINISHED && run->step == 0) {
        run->step = 1;
        run_script(run, "user.focus(); 'user'", on_script);
    }
}

static void on_saved(GObject* source, GAsyncResult* result, gpointer data)
{
    Run* run = data;
    g_autoptr(GError) error = NULL;
    if (!pw_manager_save_request_save_finish(PW_MANAGER_SAVE_REQUEST(source), result, &error)) {
        g_printerr("browser: the login was not saved: %s\n", error->message);
        g_main_loop_quit(run->loop);
        return;
    }
    run->step = 3;
    webkit_web_view_load_uri(run->view, run->uri);
    g_timeout_add(100, check_filled, run);
}

/* README: C */
static gboolean on_save_requested(PwManagerManager* manager, WebKitWebView* view,
    PwManagerSaveRequest* request, gpointer data)
{
    (void)manager, (void)view;
    /* Keep the request while asking the user, then save it,
     * never save for its site, or dismiss it. */
    pw_manager_save_request_save_async(request, NULL, on_saved, data);
    return TRUE;
}
/* README: end */

static gboolean timed_out(gpointer data)
{
    g_main_loop_quit(((Run*)data)->loop);
    return G_SOURCE_REMOVE;
}

int main(void)
{
    Run run = { g_main_loop_new(NULL, FALSE), NULL, NULL, 0 };
    g_autoptr(GSocketService) service = g_threaded_socket_service_new(-1);
    g_autoptr(GError) error = NULL;
    guint16 port = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service), NULL, &error);
    if (!port) {
        g_printerr("browser: %s\n", error->message);
        return 1;
    }
    g_signal_connect(service, "run", G_CALLBACK(serve), NULL);
    run.uri = g_strdup_printf("http://127.0.0.1:%u/login", port);

#if GTK_MAJOR_VERSION >= 4
    gtk_init();
#else
    gtk_init(NULL, NULL);
#endif
    /* README: C */
    g_autoptr(WebKitWebContext) context = webkit_web_context_new();
    g_autoptr(PwManagerManager) manager = pw_manager_manager_new(NULL, &error);
    if (!manager || !pw_manager_manager_set_up_web_context(manager, context, PWMANAGER_EXTENSION_DIR,
            PW_MANAGER_FORM_DETECTION_EXTENDED, &error))
        g_warning("passwords: %s", error->message);
    g_signal_connect(manager, "save-requested", G_CALLBACK(on_save_requested), &run);
    /* For every web view: */
    WebKitWebView* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL);
    pw_manager_manager_attach(manager, view, NULL);
    /* README: end */
    if (!manager)
        return 1;
    run.view = view;

#if GTK_MAJOR_VERSION >= 4
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(window));
#else
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
#endif
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &run);
    webkit_web_view_load_uri(view, run.uri);
    g_timeout_add_seconds(30, timed_out, &run);
    g_main_loop_run(run.loop);

    const int step = run.step;
    pw_manager_manager_detach(manager, view);
#if GTK_MAJOR_VERSION >= 4
    gtk_window_destroy(GTK_WINDOW(window));
#else
    gtk_widget_destroy(window);
#endif
    g_free(run.uri);
    g_main_loop_unref(run.loop);
    if (step != 4) {
        g_printerr("browser: stopped at step %d of 4 (extension folder %s)\n", step, PWMANAGER_EXTENSION_DIR);
        return 1;
    }
    printf("browser: signed in, saved the login and saw the form filled\n");
    return 0;
}
