// SPDX-License-Identifier: LGPL-2.1-or-later
// A GTK 4 browser as the README's section on WebKitGTK 6.0 tells an author
// to write it, built against an installed 6.0 prefix with pkg-config alone.
// The lines between the two "README" marks are the README's; around them is
// just enough of a browser to prove that they work: a page with a login form served on
// 127.0.0.1, a credential stored for it, and a wait until the installed
// extension has asked for that credential and filled the form with it.
#include "host/CredentialStore.h"
#include "host/ExtensionSetup.h"
#include "host/MessageHandler.h"
#include "shared/GRefPtr.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace riscos::Vesk::host;
using riscos::adoptGRef;
using riscos::GRefPtr;
using riscos::GUniquePtr;

namespace {

const char kLoginPage[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
                          "<!DOCTYPE html><form action=/welcome method=post>"
                          "<input id=user name=username><input id=pass type=password name=password>"
                          "</form>";

// Answers every request with the login page; the browser asks for nothing else.
// Runs on a thread of the service's own: the network process may open a
// connection ahead of time and send nothing on it, and a blocking read on the
// main loop would then hold up the whole program.
gboolean onRun(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer)
{
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
        gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    g_output_stream_write_all(out, kLoginPage, std::strlen(kLoginPage), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
}

struct Run {
    GRefPtr<GMainLoop> loop;
    WebKitWebView* view = nullptr; // owned by the window
    bool answered = false;
    bool filled = false;
    std::string failure;
};

void onFieldRead(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* run = static_cast<Run*>(data);
    GRefPtr<JSCValue> value = adoptGRef(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
    if (value && jsc_value_is_string(value.get())) {
        GUniquePtr<char> text(jsc_value_to_string(value.get()));
        run->filled = !std::strcmp(text.get(), "alice");
    }
}

gboolean poll(gpointer data)
{
    auto* run = static_cast<Run*>(data);
    if (run->answered && run->filled) {
        g_main_loop_quit(run->loop.get());
        return G_SOURCE_REMOVE;
    }
    webkit_web_view_evaluate_javascript(run->view, "document.getElementById('user').value", -1,
        nullptr, nullptr, nullptr, onFieldRead, run);
    return G_SOURCE_CONTINUE;
}

gboolean timedOut(gpointer data)
{
    auto* run = static_cast<Run*>(data);
    run->failure = run->answered ? "the form was not filled"
                                 : "the extension never asked for the credential";
    g_main_loop_quit(run->loop.get());
    return G_SOURCE_REMOVE;
}

} // namespace

int main()
{
    gtk_init();
    GRefPtr<WebKitWebContext> owner = adoptGRef(webkit_web_context_new());
    WebKitWebContext* context = owner.get();

    // README: Integration
    // Once, at start-up, before the first view loads: the web process loads
    // the extension from this folder, with its options.
    setUpPasswordManager(context, PWMANAGER_EXTENSION_DIR);
    static CredentialStore store; // $XDG_DATA_HOME/vesk unless told otherwise
    if (Status s = store.open(); !s)
        g_warning("passwords: %s", s.message.c_str());
    // README: end

    GtkWidget* window = gtk_window_new(); // owned by GTK as a toplevel
    WebKitWebView* view
        = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(window));

    // README: Integration
    // For every web view; keep the handler as long as the view.
    auto handler = std::make_unique<MessageHandler>(view, store);
    handler->setSavePrompt([](std::unique_ptr<SaveRequest> request) {
        // Keep the request while you ask the user (dropping it forgets the
        // credential), then call request->save(), request->neverForSite() or
        // request->dismiss(). request->kind() says whether to ask "Save
        // password" (a new login) or "Update password" (a changed one).
        // Without a prompt, new logins are saved at once, and a stored
        // password is changed only after handler->setUpdateWithoutPrompt(true).
    });
    // README: end

    Run run;
    run.loop = adoptGRef(g_main_loop_new(nullptr, FALSE));
    run.view = view;
    handler->setObserver([&run](MessageHandler::Event event, const char*, const std::string&) {
        if (event == MessageHandler::Event::Answered)
            run.answered = true;
    });

    GRefPtr<GSocketService> service = adoptGRef(g_threaded_socket_service_new(-1));
    GRefPtr<GInetAddress> loopback = adoptGRef(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    GRefPtr<GSocketAddress> address = adoptGRef(g_inet_socket_address_new(loopback.get(), 0));
    GSocketAddress* effective = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(),
            G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &effective, nullptr)) {
        std::fprintf(stderr, "adoption: cannot listen on 127.0.0.1\n");
        return 1;
    }
    GRefPtr<GSocketAddress> bound = adoptGRef(effective);
    const unsigned port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
    g_signal_connect(service.get(), "run", G_CALLBACK(onRun), nullptr);
    g_socket_service_start(service.get());

    const std::string site = "http://127.0.0.1:" + std::to_string(port);
    if (!store.isOpen() || !store.save(site, "alice", riscos::SecureString("correct horse")).ok) {
        std::fprintf(stderr, "adoption: the store did not open\n");
        return 1;
    }
    webkit_web_view_load_uri(view, (site + "/login").c_str());
    g_timeout_add(100, poll, &run);
    g_timeout_add_seconds(30, timedOut, &run);
    g_main_loop_run(run.loop.get());
    handler.reset();
    gtk_window_destroy(GTK_WINDOW(window));

    if (!run.failure.empty()) {
        std::fprintf(stderr, "adoption: %s (extension folder %s)\n", run.failure.c_str(),
            PWMANAGER_EXTENSION_DIR);
        return 1;
    }
    std::printf("adoption: the installed extension filled the form from the store\n");
    return 0;
}
