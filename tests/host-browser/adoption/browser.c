/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * A C browser as the README's Integration section tells an author to write
 * it, with the C header alone: it signs in on a page served on 127.0.0.1,
 * typing through the web view, accepts the save prompt, loads the page again
 * and waits until the extension has filled the form with the saved login.
 * With GTK 3 it then answers the account list and the password offer as a
 * browser with its own UI would: it imports a second account, clicks into
 * the user name, keeps the list until clicking into the password withdraws
 * it, picks the second account of the password's list and sees the form
 * filled with it; on a sign-up page it takes the offered password and sees both
 * new-password controls filled. (GTK 4 can't synthesize the click that the
 * list waits for.) Built with GTK 3 (WebKitGTK 4.x) or GTK 4 (6.0) alike.
 */
#include <pw-manager.h>

#include <glib/gstdio.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char page[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                           "<!DOCTYPE html><form action=/login method=post>"
                           "<input id=user name=username><input id=pass type=password name=password>"
                           "<button id=go>Sign in</button></form>";
/* What a sign-in that worked shows: a page without the login form, after
 * which the browser side asks to save. */
static const char signup[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                             "<!DOCTYPE html><form action=/signup method=post>"
                             "<input id=who name=username autocomplete=username>"
                             "<input id=newpw type=password autocomplete=new-password>"
                             "<input id=again type=password autocomplete=new-password>"
                             "<button>Create account</button></form>";
static const char welcome[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                              "<!DOCTYPE html><p>Welcome";

typedef struct {
    GMainLoop* loop;
    WebKitWebView* view;
    PwManagerManager* manager;
    char* uri;
    char* signup_uri;
    /* 0 first load, 1 typing, 2 signed in, 3 saved, 4 filled; with GTK 3:
     * 5 two accounts stored, 6 one picked, 7 sign-up page, 8 offer taken,
     * 9 its password filled */
    int step;
    GObject* answer; /* the request or offer the browser answers later */
    PwManagerAccountsRequest* held; /* the user name's list, until withdrawn */
    gboolean withdrawn;
    char* csv; /* the file of the second account */
    char* picked; /* "user|password" of the account picked */
    gsize offered; /* the length of the password taken */
} Run;

#if GTK_MAJOR_VERSION >= 4
enum { last_step = 4 };
#else
enum { last_step = 9 };
#endif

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
    const char* answer = strncmp(request, "POST ", 5) == 0 ? welcome
        : strncmp(request, "GET /signup ", 12) == 0    ? signup
                                                       : page;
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
static void import_second_account(Run* run);
static void click_into(Run* run, const char* id);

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
    } else if ((run->step == 3 && g_strcmp0(text, "alice|correct horse") == 0)
        || (run->step == 6 && g_strcmp0(text, run->picked) == 0)
        || (run->step == 8 && text && (gsize)atoi(text) == run->offered)) {
        run->step++;
        if (run->step == last_step)
            g_main_loop_quit(run->loop);
        else if (run->step == 4)
            import_second_account(run);
        else if (run->step == 7)
            webkit_web_view_load_uri(run->view, run->signup_uri);
    }
}

static void run_script(Run* run, const char* script, GAsyncReadyCallback done)
{
    webkit_web_view_evaluate_javascript(run->view, script, -1, NULL, NULL, NULL, done, run);
}

static gboolean check_filled(gpointer data)
{
    Run* run = data;
    if (run->step == 3 || run->step == 6)
        run_script(run, "user.value + '|' + pass.value", on_script);
    else if (run->step == 8)
        run_script(run, "newpw.value === again.value ? String(newpw.value.length) : 'differ'", on_script);
    return G_SOURCE_CONTINUE;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    Run* run = data;
    (void)view;
    if (event == WEBKIT_LOAD_FINISHED && run->step == 0) {
        run->step = 1;
        run_script(run, "user.focus(); 'user'", on_script);
    } else if (event == WEBKIT_LOAD_FINISHED && run->step == 7) {
        click_into(run, "newpw");
    }
}

#if GTK_MAJOR_VERSION < 4
/* A click as a person makes it, at the middle of the element: the extension
 * offers the list only on the user's own focus. */
static void on_rect(GObject* source, GAsyncResult* result, gpointer data)
{
    Run* run = data;
    g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, NULL);
    g_autofree char* text = value ? jsc_value_to_string(value) : NULL;
    double x = 0, y = 0;
    if (!text || sscanf(text, "%lf %lf", &x, &y) != 2)
        return;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(run->view));
    gtk_widget_grab_focus(GTK_WIDGET(run->view));
    for (int release = 0; release < 2; release++) {
        GdkEvent* event = gdk_event_new(release ? GDK_BUTTON_RELEASE : GDK_BUTTON_PRESS);
        event->button.window = g_object_ref(window);
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = 1;
        event->button.state = release ? GDK_BUTTON1_MASK : 0;
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
        int root_x = 0, root_y = 0;
        gdk_window_get_root_coords(window, (int)x, (int)y, &root_x, &root_y);
        event->button.x_root = root_x;
        event->button.y_root = root_y;
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}
#endif

static void click_into(Run* run, const char* id)
{
#if GTK_MAJOR_VERSION < 4
    g_autofree char* script = g_strdup_printf("(() => { const b = %s.getBoundingClientRect();"
                                              " return (b.left + b.width / 2) + ' ' + (b.top + b.height / 2); })()",
        id);
    run_script(run, script, on_rect);
#else
    (void)run, (void)id;
#endif
}

static void on_imported(GObject* source, GAsyncResult* result, gpointer data)
{
    Run* run = data;
    g_autoptr(GError) error = NULL;
    guint imported = 0;
    g_remove(run->csv);
    if (!pw_manager_manager_import_finish(PW_MANAGER_MANAGER(source), result, &imported, &error) || imported != 1) {
        g_printerr("browser: the second account was not imported: %s\n", error ? error->message : "no row");
        g_main_loop_quit(run->loop);
        return;
    }
    run->step = 5;
    /* Emptied first, so that only the pick can fill the form again. */
    run_script(run, "user.value = pass.value = ''", NULL);
    click_into(run, "user");
}

static void import_second_account(Run* run)
{
    g_autoptr(GError) error = NULL;
    g_autofree char* path = NULL;
    g_autofree char* csv = g_strdup_printf("url,username,password\r\n%s,bob,battery staple\r\n", run->uri);
    int fd = g_file_open_tmp("browser-XXXXXX.csv", &path, &error);
    if (fd < 0 || !g_file_set_contents(path, csv, -1, &error)) {
        g_printerr("browser: %s\n", error->message);
        g_main_loop_quit(run->loop);
        return;
    }
    g_close(fd, NULL);
    run->csv = g_steal_pointer(&path);
    pw_manager_manager_import_async(run->manager, run->csv, NULL, on_imported, run);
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

/* The browser's own list and offer: it keeps what it was given, as it would
 * while the user looks, and answers from the main loop. */
static gboolean answer(gpointer data)
{
    Run* run = data;
    g_autoptr(GError) error = NULL;
    g_autoptr(GObject) answer = g_steal_pointer(&run->answer);
    if (PW_MANAGER_IS_ACCOUNTS_REQUEST(answer)) {
        const char* const* names = pw_manager_accounts_request_get_usernames(PW_MANAGER_ACCOUNTS_REQUEST(answer));
        if (names[0] && names[1]) {
            run->picked = g_strdup_printf("%s|%s", names[1], strcmp(names[1], "bob") ? "correct horse" : "battery staple");
            if (pw_manager_accounts_request_pick(PW_MANAGER_ACCOUNTS_REQUEST(answer), names[1], &error))
                run->step = 6;
        }
    } else {
        PwManagerPasswordOffer* offer = PW_MANAGER_PASSWORD_OFFER(answer);
        const char* password = pw_manager_password_offer_get_password(offer);
        run->offered = password ? strlen(password) : 0;
        if (pw_manager_password_offer_take(offer, &error))
            run->step = 8;
    }
    if (error) {
        g_printerr("browser: %s\n", error->message);
        g_main_loop_quit(run->loop);
    }
    return G_SOURCE_REMOVE;
}

static void on_withdrawn(PwManagerAccountsRequest* request, gpointer data)
{
    Run* run = data;
    run->withdrawn = pw_manager_accounts_request_get_decided(request);
    g_clear_object(&run->held);
}

static gboolean on_accounts_requested(PwManagerManager* manager, WebKitWebView* view,
    PwManagerAccountsRequest* request, gpointer data)
{
    Run* run = data;
    (void)manager, (void)view;
    if (run->step == 5 && !run->held && !run->withdrawn) {
        run->held = g_object_ref(request);
        g_signal_connect(request, "withdrawn", G_CALLBACK(on_withdrawn), run);
        click_into(run, "pass");
        return TRUE;
    }
    if (run->step != 5 || !run->withdrawn || run->answer)
        return FALSE;
    run->answer = g_object_ref(G_OBJECT(request));
    g_idle_add(answer, run);
    return TRUE;
}

static gboolean on_password_offered(PwManagerManager* manager, WebKitWebView* view,
    PwManagerPasswordOffer* offer, gpointer data)
{
    Run* run = data;
    (void)manager, (void)view;
    if (run->step != 7 || run->answer)
        return FALSE;
    run->answer = g_object_ref(G_OBJECT(offer));
    g_idle_add(answer, run);
    return TRUE;
}

static gboolean timed_out(gpointer data)
{
    g_main_loop_quit(((Run*)data)->loop);
    return G_SOURCE_REMOVE;
}

int main(void)
{
    Run run = { .loop = g_main_loop_new(NULL, FALSE) };
    g_autoptr(GSocketService) service = g_threaded_socket_service_new(-1);
    g_autoptr(GError) error = NULL;
    guint16 port = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service), NULL, &error);
    if (!port) {
        g_printerr("browser: %s\n", error->message);
        return 1;
    }
    g_signal_connect(service, "run", G_CALLBACK(serve), NULL);
    run.uri = g_strdup_printf("http://127.0.0.1:%u/login", port);
    run.signup_uri = g_strdup_printf("http://127.0.0.1:%u/signup", port);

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
    run.manager = manager;
    g_signal_connect(manager, "accounts-requested", G_CALLBACK(on_accounts_requested), &run);
    g_signal_connect(manager, "password-offered", G_CALLBACK(on_password_offered), &run);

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
    g_free(run.signup_uri);
    g_free(run.csv);
    g_free(run.picked);
    g_clear_object(&run.answer);
    g_clear_object(&run.held);
    g_main_loop_unref(run.loop);
    if (step != last_step) {
        g_printerr("browser: stopped at step %d of %d (extension folder %s)\n", step, last_step, PWMANAGER_EXTENSION_DIR);
        return 1;
    }
    printf("browser: signed in, saved the login and saw the form filled%s\n",
        last_step > 4 ? "; picked the second account and took the offered password" : "");
    return 0;
}
