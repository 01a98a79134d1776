// SPDX-License-Identifier: LGPL-2.1-or-later
// Benchmark of the "document-loaded" handler: plays the browser's UI process
// with a real web view, loads a page of 1,000 forms of 10 controls and a
// one-form login page again and again, and has the benchmark extension
// (BenchExtension.cpp) time, inside the web process, the control-by-control
// search and the real one-pass handler, each as the first script to reach
// into a freshly loaded document. Prints medians and the ratio. Needs a
// display (scripts/bench starts Xvfb).
//
//   pwm_bench [runs] [extension directory]
#include "shared/GRefPtr.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using riscos::adoptGRef;
using riscos::GRefPtr;

namespace {

struct Form {
    int form, username, password;
    bool operator==(const Form& o) const
    {
        return form == o.form && username == o.username && password == o.password;
    }
};

struct Run {
    gint64 first = 0; // the path, first to touch the fresh document
    gint64 again = 0; // findLoginForms() once more on the same document
    std::vector<Form> forms;
};

struct Bench {
    WebKitWebView* view = nullptr; // borrowed from main()
    bool loaded = false;
    bool answered = false;
    bool timedOut = false;
    GRefPtr<WebKitUserMessage> reply;
    int retrieveMessages = 0;
};

// Runs the main loop until `done` holds or 60 s have passed.
template <typename Done>
bool waitFor(Bench& bench, Done&& done)
{
    bench.timedOut = false;
    const guint timer = g_timeout_add_seconds(
        60,
        [](gpointer data) -> gboolean {
            static_cast<Bench*>(data)->timedOut = true;
            return G_SOURCE_REMOVE;
        },
        &bench);
    while (!done() && !bench.timedOut)
        g_main_context_iteration(nullptr, TRUE);
    if (!bench.timedOut)
        g_source_remove(timer);
    return !bench.timedOut;
}

std::string bigPage()
{
    // 1,000 forms of 10 text controls; every 100th form is a login form, so
    // both paths also send the same ten requests.
    std::string html = "<!DOCTYPE html><html><body>";
    for (int i = 0; i < 1000; ++i) {
        html += "<form action=\"/submit\">";
        for (int j = 0; j < 10; ++j) {
            std::string name = "field" + std::to_string(i) + "_" + std::to_string(j);
            if (i % 100 == 0 && j == 3)
                name = "login";
            if (i % 100 == 0 && j == 7)
                name = "password";
            html += "<input name=\"" + name + "\""
                + (name == "password" ? " type=\"password\"" : "") + ">";
        }
        html += "</form>";
    }
    return html + "</body></html>";
}

std::string loginPage()
{
    return "<!DOCTYPE html><html><body><h1>Sign in</h1><form action=\"/login\" method=\"post\">"
           "<input name=\"username\"><input name=\"password\" type=\"password\">"
           "<input type=\"submit\" value=\"Sign in\"></form></body></html>";
}

std::vector<Form> readForms(GVariant* array)
{
    std::vector<Form> forms;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    Form f;
    while (g_variant_iter_next(&iter, "(iii)", &f.form, &f.username, &f.password))
        forms.push_back(f);
    return forms;
}

// Loads `html` as a fresh document and has the extension time `path` on it.
bool runOnce(Bench& bench, const std::string& html, const char* path, Run& run)
{
    bench.loaded = false;
    webkit_web_view_load_html(bench.view, html.c_str(), "http://127.0.0.1/");
    if (!waitFor(bench, [&] { return bench.loaded; }))
        return false;

    bench.reply.reset();
    bench.answered = false;
    GRefPtr<WebKitUserMessage> message(
        webkit_user_message_new("pwm.bench.run", g_variant_new("(s)", path)));
    webkit_web_view_send_message_to_page(
        bench.view, message.get(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* b = static_cast<Bench*>(data);
            riscos::GUniqueOutPtr<GError> error;
            b->reply = adoptGRef(webkit_web_view_send_message_to_page_finish(
                WEBKIT_WEB_VIEW(source), result, error.outPtr()));
            if (!b->reply)
                std::fprintf(stderr, "no figures: %s\n", error ? error->message : "?");
            b->answered = true;
        },
        &bench);
    if (!waitFor(bench, [&] { return bench.answered; }) || !bench.reply)
        return false;
    GVariant* figures = webkit_user_message_get_parameters(bench.reply.get()); // transfer none
    if (!figures || !g_variant_is_of_type(figures, G_VARIANT_TYPE("(xxa(iii))")))
        return false;
    GVariant* forms = nullptr;
    g_variant_get(figures, "(xx@a(iii))", &run.first, &run.again, &forms);
    GRefPtr<GVariant> owned = adoptGRef(forms); // g_variant_get "@": transfer full
    run.forms = readForms(owned.get());
    return true;
}

double median(std::vector<gint64> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? double(v[n / 2]) : (double(v[n / 2 - 1]) + double(v[n / 2])) / 2.0;
}

struct Summary {
    double perControl = 0, handler = 0, again = 0;
    bool agree = true;
};

void printLine(const char* what, const std::vector<gint64>& v, double med)
{
    std::printf("  %-44s median %10.1f us   min %10.1f   max %10.1f\n", what, med / 1000.0,
        *std::min_element(v.begin(), v.end()) / 1000.0,
        *std::max_element(v.begin(), v.end()) / 1000.0);
}

// Each run times both paths, each on a fresh document of its own; which goes
// first alternates. Two warm-up runs are not counted.
bool measure(Bench& bench, const char* label, const std::string& html, int runs, Summary& summary)
{
    std::vector<gint64> a, b, c;
    std::size_t found = 0;
    const int warmUp = 2;
    for (int r = 0; r < runs + warmUp; ++r) {
        Run control, handler;
        const bool controlFirst = r % 2;
        if (!runOnce(
                bench, html, controlFirst ? "control" : "handler", controlFirst ? control : handler)
            || !runOnce(bench, html, controlFirst ? "handler" : "control",
                controlFirst ? handler : control)) {
            std::fprintf(stderr, "%s: run %d failed (timeout or no figures)\n", label, r);
            return false;
        }
        if (!(control.forms == handler.forms))
            summary.agree = false;
        found = handler.forms.size();
        if (r < warmUp)
            continue;
        a.push_back(control.first);
        b.push_back(handler.first);
        c.push_back(handler.again);
    }
    summary.perControl = median(a);
    summary.handler = median(b);
    summary.again = median(c);
    std::printf("%s: %d runs, %zu login forms found, both paths %s\n", label, runs, found,
        summary.agree ? "find the same forms" : "DISAGREE");
    printLine("control by control (FormParser per control)", a, summary.perControl);
    printLine("document-loaded handler (one pass)", b, summary.handler);
    printLine("findLoginForms() again, same document", c, summary.again);
    std::printf("  control by control / handler: %.1f\n\n", summary.perControl / summary.handler);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    g_setenv("GIO_USE_VFS", "local", TRUE);
    gtk_init(&argc, &argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    const char* extensionDir = argc > 2 ? argv[2] : PWM_BENCH_EXTENSION_DIR;

    GRefPtr<WebKitWebContext> context = adoptGRef(webkit_web_context_new());
    webkit_web_context_set_web_extensions_directory(context.get(), extensionDir);
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    // A new view is floating and a new window belongs to GTK; the owners sink
    // the one and add a reference to the other.
    GRefPtr<WebKitWebView> view(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr)));
    GRefPtr<GtkWidget> window(gtk_offscreen_window_new());
    Bench bench;
    bench.view = view.get();
    gtk_window_set_default_size(GTK_WINDOW(window.get()), 1024, 768);
    gtk_container_add(GTK_CONTAINER(window.get()), GTK_WIDGET(bench.view));
    gtk_widget_show_all(window.get());

    g_signal_connect(bench.view, "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_FINISHED) {
                auto* b = static_cast<Bench*>(data);
                b->loaded = true;
            }
        }),
        &bench);
    // The requests that both paths send go unanswered: they are part of what
    // is timed, not of what is measured here.
    g_signal_connect(bench.view, "user-message-received",
        G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage*, gpointer data) -> gboolean {
            static_cast<Bench*>(data)->retrieveMessages++;
            return FALSE;
        }),
        &bench);
    g_signal_connect(bench.view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
            std::fprintf(stderr, "the web process ended\n");
            std::exit(2);
        }),
        nullptr);

    Summary big {}, one {};
    const bool ok = measure(bench, "Page of 1,000 forms x 10 controls", bigPage(), runs, big)
        && measure(bench, "One-form login page", loginPage(), runs, one);
    if (!ok) {
        gtk_widget_destroy(window.get());
        return 1;
    }
    const double ratio = big.perControl / big.handler;
    std::printf("Targets\n");
    std::printf("  big page: handler is 1/%.1f of control by control (target at most 1/20): %s\n",
        ratio, ratio >= 20.0 ? "met" : "MISSED");
    std::printf("  one-form page: handler median %.1f us (target under 1000 us): %s\n",
        one.handler / 1000.0, one.handler < 1e6 ? "met" : "MISSED");
    gtk_widget_destroy(window.get());
    return big.agree && one.agree ? 0 : 1;
}
