// SPDX-License-Identifier: LGPL-2.1-or-later
// Benchmark of the extension at "document-loaded", in real web processes:
// plays the browser's UI process, and for every run starts a fresh web
// process (a new web context) with the benchmark extension
// (BenchExtension.cpp) told which path to take, loads one page and reads
// back what the web process measured. Pages: a one-form login page and
// pages of 100 x 10, 1,000 x 10 and 10,000 x 1 controls (forms x controls
// per form). Paths: the design's per-control programs ("control"), the real
// handler in both detection modes ("names", "extended"), and no extension
// at all ("none"). Paths and pages are interleaved run by run.
//
// Prints, per page and path, the cold time (the first run), p50 and p99 of
// the handler's main-thread time; the per-control/handler ratios; the load
// time of the 1,000 x 10 page with and without the extension; and the web
// process's resident memory after that page with and without it. Needs a
// display (scripts/bench starts Xvfb).
//
//   pwm_bench [runs] [extension directory]
#include "shared/GRefPtr.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using riscos::adoptGRef;
using riscos::GRefPtr;

namespace {

// Controls named "field..." with a login form (a "login" and a "password"
// control) as every 100th form when forms have room for one.
std::string formsPage(int forms, int controls)
{
    std::string html = "<!DOCTYPE html><html><body>";
    for (int i = 0; i < forms; ++i) {
        html += "<form action=\"/submit\">";
        for (int j = 0; j < controls; ++j) {
            std::string name = "field" + std::to_string(i) + "_" + std::to_string(j);
            const bool login = controls >= 8 && i % 100 == 0;
            if (login && j == 3)
                name = "login";
            if (login && j == 7)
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

struct Page {
    const char* label;
    std::string html;
    bool measureLoad; // load time and memory, too
};

struct Result {
    gint64 handlerNs = -1;
    double loadMs = -1;
    gint64 residentKiB = -1;
};

struct Run {
    bool figures = false;
    bool loaded = false;
    bool timedOut = false;
    bool failed = false;
    Result result;
};

template <typename Done>
bool waitFor(Run& run, Done&& done, unsigned seconds = 60)
{
    run.timedOut = false;
    const guint timer = g_timeout_add_seconds(
        seconds,
        [](gpointer data) -> gboolean {
            static_cast<Run*>(data)->timedOut = true;
            return G_SOURCE_REMOVE;
        },
        &run);
    while (!done() && !run.timedOut && !run.failed)
        g_main_context_iteration(nullptr, TRUE);
    if (!run.timedOut)
        g_source_remove(timer);
    return !run.timedOut && !run.failed;
}

// One page in one fresh web process.
bool runOnce(const char* extensionDir, const char* path, const Page& page, Result& out)
{
    GRefPtr<WebKitWebContext> context = adoptGRef(webkit_web_context_new());
    webkit_web_context_set_web_extensions_directory(context.get(), extensionDir);
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "path", g_variant_new_string(path));
    g_variant_builder_add(&options, "{sv}", "form-detection",
        g_variant_new_string(std::strcmp(path, "extended") ? "names" : "extended"));
    // Floating, sunk by the context.
    webkit_web_context_set_web_extensions_initialization_user_data(
        context.get(), g_variant_builder_end(&options));

    // A new view is floating and a new window belongs to GTK; the owners
    // sink the one and add a reference to the other.
    GRefPtr<WebKitWebView> view(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr)));
    GRefPtr<GtkWidget> window(gtk_offscreen_window_new());
    gtk_window_set_default_size(GTK_WINDOW(window.get()), 1024, 768);
    gtk_container_add(GTK_CONTAINER(window.get()), GTK_WIDGET(view.get()));
    gtk_widget_show_all(window.get());

    Run run;
    g_signal_connect(view.get(), "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_FINISHED)
                static_cast<Run*>(data)->loaded = true;
        }),
        &run);
    g_signal_connect(view.get(), "user-message-received",
        G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer data) -> gboolean {
            auto* r = static_cast<Run*>(data);
            if (!std::strcmp(webkit_user_message_get_name(message), "pwm.bench.figures")) {
                GVariant* p = webkit_user_message_get_parameters(message); // transfer none
                if (p && g_variant_is_of_type(p, G_VARIANT_TYPE("(x)")))
                    g_variant_get(p, "(x)", &r->result.handlerNs);
                r->figures = true;
                return TRUE;
            }
            // The retrieves go unanswered: they are part of what is timed.
            return FALSE;
        }),
        &run);
    g_signal_connect(view.get(), "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
            std::fprintf(stderr, "the web process ended\n");
            static_cast<Run*>(data)->failed = true;
        }),
        &run);

    webkit_web_view_load_html(view.get(), page.html.c_str(), "http://127.0.0.1/");
    bool ok = waitFor(run, [&] { return run.loaded && run.figures; });

    if (ok && page.measureLoad) {
        // The navigation's own timing, from its start to the end of the
        // load event, as the page sees it.
        bool done = false;
        webkit_web_view_evaluate_javascript(view.get(),
            "performance.timing.loadEventEnd - performance.timing.navigationStart",
            -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* pair = static_cast<std::pair<Run*, bool*>*>(data);
                GRefPtr<JSCValue> value = adoptGRef(webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr)); // transfer full
                if (value && jsc_value_is_number(value.get()))
                    pair->first->result.loadMs = jsc_value_to_double(value.get());
                *pair->second = true;
                delete pair;
            },
            new std::pair<Run*, bool*>(&run, &done));
        ok = waitFor(run, [&] { return done; });

        bool answered = false;
        GRefPtr<WebKitUserMessage> message(
            webkit_user_message_new("pwm.bench.memory", nullptr)); // floating, sunk
        webkit_web_view_send_message_to_page(view.get(), message.get(), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* pair = static_cast<std::pair<Run*, bool*>*>(data);
                GRefPtr<WebKitUserMessage> reply = adoptGRef(
                    webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result,
                        nullptr)); // transfer full
                GVariant* p = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
                if (p && g_variant_is_of_type(p, G_VARIANT_TYPE("(x)")))
                    g_variant_get(p, "(x)", &pair->first->result.residentKiB);
                *pair->second = true;
                delete pair;
            },
            new std::pair<Run*, bool*>(&run, &answered));
        ok = ok && waitFor(run, [&] { return answered; });
    }
    out = run.result;
    gtk_widget_destroy(window.get());
    return ok;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    // Nearest rank.
    std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * double(v.size())));
    rank = std::max<std::size_t>(1, std::min(rank, v.size()));
    return v[rank - 1];
}

struct Series {
    std::vector<double> handlerUs, loadMs, residentKiB;
};

} // namespace

int main(int argc, char** argv)
{
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    g_setenv("GIO_USE_VFS", "local", TRUE);
    gtk_init(&argc, &argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const char* extensionDir = argc > 2 ? argv[2] : PWM_BENCH_EXTENSION_DIR;

    const std::vector<Page> pages = {
        { "login page (1 form)", loginPage(), false },
        { "100 x 10 controls", formsPage(100, 10), false },
        { "1,000 x 10 controls", formsPage(1000, 10), true },
        { "10,000 x 1 controls", formsPage(10000, 1), false },
    };
    const std::vector<const char*> paths = { "control", "names", "extended", "none" };

    // series[page][path]
    std::map<std::string, std::map<std::string, Series>> series;
    for (int r = 0; r < runs; ++r) {
        for (const Page& page : pages) {
            for (std::size_t k = 0; k < paths.size(); ++k) {
                // Each run starts with another path, so that none is always first.
                const char* path = paths[(k + r) % paths.size()];
                Result result;
                if (!runOnce(extensionDir, path, page, result)) {
                    std::fprintf(stderr, "%s, %s: run %d failed\n", page.label, path, r);
                    return 1;
                }
                Series& s = series[page.label][path];
                s.handlerUs.push_back(double(result.handlerNs) / 1000.0);
                if (page.measureLoad) {
                    s.loadMs.push_back(result.loadMs);
                    s.residentKiB.push_back(double(result.residentKiB));
                }
            }
        }
        std::fprintf(stderr, "run %d of %d done\n", r + 1, runs);
    }

    std::printf("Main-thread time at document-loaded, each run in a fresh web process, %d runs\n",
        runs);
    for (const Page& page : pages) {
        std::printf("%s\n", page.label);
        for (const char* path : { "control", "names", "extended" }) {
            const std::vector<double>& v = series[page.label][path].handlerUs;
            std::printf("  %-9s cold %10.1f us   p50 %10.1f us   p99 %10.1f us\n", path, v.front(),
                percentile(v, 50), percentile(v, 99));
        }
    }

    bool met = true;
    auto target = [&](bool ok) {
        met = met && ok;
        return ok ? "met" : "MISSED";
    };
    std::printf("\nTargets\n");
    for (const char* label : { "1,000 x 10 controls", "10,000 x 1 controls" }) {
        const double control = percentile(series[label]["control"].handlerUs, 50);
        for (const char* mode : { "names", "extended" }) {
            const double handler = percentile(series[label][mode].handlerUs, 50);
            const double ratio = control / handler;
            std::printf("  %s, %s: control p50 %.1f us / handler p50 %.1f us = %.1fx "
                        "(target at least 40x): %s\n",
                label, mode, control, handler, ratio, target(ratio >= 40.0));
        }
    }
    for (const char* mode : { "names", "extended" }) {
        const double p50 = percentile(series[pages[0].label][mode].handlerUs, 50);
        std::printf("  login page, %s: p50 %.1f us (target under 1000 us): %s\n", mode, p50,
            target(p50 < 1000.0));
    }

    const char* big = "1,000 x 10 controls";
    const std::vector<double>& without = series[big]["none"].loadMs;
    for (const char* mode : { "names", "extended" }) {
        const std::vector<double>& with = series[big][mode].loadMs;
        std::vector<double> pairRatios;
        for (std::size_t i = 0; i < with.size() && i < without.size(); ++i)
            pairRatios.push_back(with[i] / without[i]);
        const double ratio = percentile(pairRatios, 50);
        std::printf("  1,000 x 10 load, %s: p50 %.1f ms with, %.1f ms without (p99 %.1f / %.1f); "
                    "median of paired ratios %.3f (target at most 1.05): %s\n",
            mode, percentile(with, 50), percentile(without, 50), percentile(with, 99),
            percentile(without, 99), ratio, target(ratio <= 1.05));
    }
    const double residentWithout = percentile(series[big]["none"].residentKiB, 50);
    for (const char* mode : { "names", "extended" }) {
        const double residentWith = percentile(series[big][mode].residentKiB, 50);
        const double extraMiB = (residentWith - residentWithout) / 1024.0;
        std::printf("  1,000 x 10 web-process memory, %s: p50 %.1f MiB with, %.1f MiB without, "
                    "%+.1f MiB (target at most +8 MiB): %s\n",
            mode, residentWith / 1024.0, residentWithout / 1024.0, extraMiB,
            target(extraMiB <= 8.0));
    }
    return met ? 0 : 1;
}
