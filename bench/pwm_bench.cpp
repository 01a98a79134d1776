// SPDX-License-Identifier: LGPL-2.1-or-later
// Benchmark of the module as a browser runs it. Plays the browser's UI
// process: serves the pages over HTTP on 127.0.0.1, and for every sample
// makes a fresh web context (so a fresh web process) set up by
// setUpPasswordManager() with an extension folder, a web view with the
// real MessageHandler over a credential store that holds a login for the
// pages' site, so every retrieve is answered and the fill runs.
//
// Folders (bench/CMakeLists.txt): "module" holds the built libpwmanager.so
// beside a probe, which reads the module's count of every handler it runs
// on the main thread (extension/page/HandlerTiming.h, on through
// PWM_HANDLER_TIMING): from "window-object-cleared" on, "document-loaded",
// "form-controls-associated", the replies and their fill, the watchers;
// "control" holds a probe that runs the design's per-control search at
// "document-loaded"; "none" the probe alone. Modes "names" and "extended".
// Where memory is read, each mode runs once more over a store without the
// pages' login: every retrieve is answered with nothing and nothing is
// written, so the figures show what writing the login costs; and the page
// without the extension runs once more with the same values written by the
// probe once the page has loaded ("pwm.bench.write"), so they show what the
// engine itself keeps for them.
// The UI thread's time per retrieve adds up its two stretches there: the
// message's checks and the hand-off of the lookup to the store's writer,
// then the reply when the lookup comes back. Every other run reads a
// read-only connection to the same store instead, where the lookup is made
// on the UI thread at once, so that both ways are measured in turns.
// The figures are read once the expected retrieves are answered and what
// the page started has run (30 ms; 300 ms where memory is read).
// Every sample of the module, the control search and the page alone is
// followed by a second load of the same page in the same view, so in the
// same web process (checked by its id), waited for alike, whose counts are
// that load's alone and whose memory is not read: the module's cost in a
// web process that has run its programs before, printed beside the fresh
// figures ("again in the same web process") but not judged. With those
// second loads, 10 runs take about 4 minutes on four cores.
//
// Pages: a login page, pages of 100 x 10, 1,000 x 10 and 10,000 x 1
// controls (forms x controls per form), a page with a search form and no
// login, and a page of ten same-site frames without forms.
//
// Prints cold (the first sample), p50 and p99 of every figure, the targets
// and whether each is met; exits 1 when one is missed. Needs a display
// (scripts/bench starts Xvfb).
//
//   pwm_bench [runs] [folder of the extension folders]
#include "host/CredentialStore.h"
#include "host/ExtensionSetup.h"
#include "host/MessageHandler.h"
#include "host/ui/GtkCompat.h"
#include "shared/GRefPtr.h"
#include "shared/WebKitApi.h"
#include "tests/browser/support/HttpServer.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

using riscos::adoptGRef;
using riscos::GRefPtr;
namespace host = riscos::Vesk::host;

namespace {

// The module's handler kinds, in the order of extension/page/HandlerTiming.h.
const char* const kKinds[]
    = { "page-created", "window-object-cleared", "document-loaded", "form-controls-associated",
          "reply and fill", "watchers", "submission" };
constexpr std::size_t kKindCount = sizeof kKinds / sizeof kKinds[0];
constexpr std::size_t kDocumentLoaded = 2;

// The kinds of mapping the probe tells the resident memory by, in the
// order of bench/BenchExtension.cpp.
const char* const kMappings[] = { "JavaScriptCore's file", "WebKit's file", "ICU's files",
    "the module's file", "other files", "the C heap", "other anonymous", "shared memory" };
constexpr std::size_t kMappingCount = sizeof kMappings / sizeof kMappings[0];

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

std::string articlePage()
{
    std::string html = "<!DOCTYPE html><html><body><form action=\"/search\">"
                       "<input type=\"search\" name=\"q\"><button>Search</button></form>";
    for (int i = 0; i < 30; ++i)
        html += "<p>Paragraph " + std::to_string(i) + " of an article without any login.</p>";
    return html + "</body></html>";
}

std::string framesPage()
{
    std::string html = "<!DOCTYPE html><html><body><h1>Ten frames</h1>";
    for (int i = 0; i < 10; ++i)
        html += "<iframe src=\"/frame?" + std::to_string(i) + "\" width=200 height=100></iframe>";
    return html + "</body></html>";
}

struct Page {
    const char* label;
    const char* path;
    std::string html;
    // Retrieves the module sends, per mode ("names", "extended").
    int retrievesNames, retrievesExtended;
    bool measureLoad, measureMemory;
    int documents; // the page's documents, frames included
};

struct Sample {
    gint64 controlNs = 0;
    std::vector<gint64> kindNs;
    gint64 residentKiB = -1, proportionalKiB = -1, anonymousKiB = -1;
    std::vector<gint64> mappingKiB; // resident, by kind of mapping (kMappings)
    double loadMs = -1;
    gint64 processId = -1; // the web process that answered
};

// The UI thread's time per retrieve, all in, and split: the first retrieve
// of each page load and the later ones (the frames of the same page); the
// hand-off and the reply stretches.
struct UiTimes {
    std::vector<double> all, first, later, handOff, reply;
};

struct Run {
    bool loaded = false;
    bool timedOut = false;
    bool failed = false;
    int answered = 0;
    int replied = 0;
    std::chrono::steady_clock::time_point retrieveStart;
    // The hand-off stretches of the retrieves whose replies are still to come,
    // in order (the writer looks them up in turn).
    std::deque<double> handedOff;
    UiTimes* ui = nullptr;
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

// One page in one fresh web process; with `again`, the same page a second
// time in the same view.
bool runOnce(const std::string& folder, host::FormDetection mode, int expectedRetrieves,
    const std::string& address, const Page& page, host::CredentialStore& store, UiTimes& ui,
    bool writeValues, Sample& out, Sample* again = nullptr)
{
    GRefPtr<WebKitWebContext> context = adoptGRef(webkit_web_context_new());
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    host::ExtensionSettings settings;
    settings.formDetection = mode;
    host::setUpPasswordManager(context.get(), folder.c_str(), settings);

    // A new view is floating and a new window belongs to GTK; the owners
    // sink the one and add a reference to the other.
    GRefPtr<WebKitWebView> view(
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr)));
    GRefPtr<GtkWidget> window(riscos::Vesk::ui::newHiddenWindow(1024, 768));
    riscos::Vesk::ui::setWindowChild(window.get(), GTK_WIDGET(view.get()));
    riscos::Vesk::ui::showWindow(window.get());

    Run run;
    run.ui = &ui;
    g_signal_connect(view.get(), "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_FINISHED)
                static_cast<Run*>(data)->loaded = true;
        }),
        &run);
    g_signal_connect(view.get(), "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
            std::fprintf(stderr, "the web process ended\n");
            static_cast<Run*>(data)->failed = true;
        }),
        &run);
    // Connected before the handler's own, so the clock starts as the UI
    // thread takes the message; the handler's hand-off stops it.
    g_signal_connect(view.get(), "user-message-received",
        G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer data) -> gboolean {
            if (!std::strcmp(webkit_user_message_get_name(message), "password.manager.retrieve"))
                static_cast<Run*>(data)->retrieveStart = std::chrono::steady_clock::now();
            return FALSE;
        }),
        &run);
    host::MessageHandler handler(view.get(), store);
    handler.setObserver([&run](host::MessageHandler::Event event, const char* message,
                            const std::string& detail) {
        if (std::strcmp(message, "password.manager.retrieve"))
            return;
        if (event == host::MessageHandler::Event::NothingStored
            || event == host::MessageHandler::Event::Answered) {
            ++run.answered;
        } else {
            std::fprintf(stderr, "a retrieve was not answered: %s\n", detail.c_str());
        }
    });

    handler.setRetrieveTimer([&run](host::MessageHandler::RetrieveStretch stretch,
                                 std::chrono::steady_clock::time_point start) {
        const auto now = std::chrono::steady_clock::now();
        if (stretch == host::MessageHandler::RetrieveStretch::HandOff) {
            run.handedOff.push_back(
                std::chrono::duration<double, std::micro>(now - run.retrieveStart).count());
            return;
        }
        double handOff = 0;
        if (!run.handedOff.empty()) {
            handOff = run.handedOff.front();
            run.handedOff.pop_front();
        } else {
            // Read at once on the UI thread: one stretch from the message on.
            start = run.retrieveStart;
        }
        const double reply = std::chrono::duration<double, std::micro>(now - start).count();
        run.ui->all.push_back(handOff + reply);
        (run.replied == 0 ? run.ui->first : run.ui->later).push_back(handOff + reply);
        run.ui->handOff.push_back(handOff);
        run.ui->reply.push_back(reply);
        ++run.replied;
    });
    // Loads the page and reads its figures into `into`: the same wait for
    // every load of a page (the expected retrieves answered, then what the
    // page started has run), memory read only when `readMemory`.
    auto sampleLoad = [&](Sample& into, bool readMemory, bool write) {
        run.loaded = false;
        run.answered = 0;
        run.replied = 0;
        webkit_web_view_load_uri(view.get(), address.c_str());
        bool ok = waitFor(run, [&] { return run.loaded && run.answered >= expectedRetrieves; });

        if (ok && page.measureLoad) {
            // The navigation's own timing, from its start to the end of the
            // load event, as the page sees it.
            bool done = false;
            webkit_web_view_evaluate_javascript(view.get(),
                "performance.timing.loadEventEnd - performance.timing.navigationStart", -1, nullptr,
                nullptr, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    auto* pair = static_cast<std::pair<Sample*, bool*>*>(data);
                    GRefPtr<JSCValue> value = adoptGRef(webkit_web_view_evaluate_javascript_finish(
                        WEBKIT_WEB_VIEW(source), result, nullptr)); // transfer full
                    if (value && jsc_value_is_number(value.get()))
                        pair->first->loadMs = jsc_value_to_double(value.get());
                    *pair->second = true;
                    delete pair;
                },
                new std::pair<Sample*, bool*>(&into, &done));
            ok = waitFor(run, [&] { return done; });
        }

        if (ok && write) {
            bool written = false;
            // Floating message, sunk by our owner.
            GRefPtr<WebKitUserMessage> message(webkit_user_message_new("pwm.bench.write", nullptr));
            webkit_web_view_send_message_to_page(view.get(), message.get(), nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    GRefPtr<WebKitUserMessage> reply
                        = adoptGRef(webkit_web_view_send_message_to_page_finish(
                            WEBKIT_WEB_VIEW(source), result, nullptr)); // transfer full
                    *static_cast<bool*>(data) = true;
                },
                &written);
            ok = waitFor(run, [&] { return written; });
        }
        if (ok) {
            bool answered = false;
            // Floating parameters and message, sunk by the message and our owner.
            GRefPtr<WebKitUserMessage> message(webkit_user_message_new(
                "pwm.bench.figures",
                g_variant_new("(ub)", page.measureMemory ? 300u : 30u, gboolean(readMemory))));
            webkit_web_view_send_message_to_page(view.get(), message.get(), nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    auto* pair = static_cast<std::pair<Sample*, bool*>*>(data);
                    GRefPtr<WebKitUserMessage> reply
                        = adoptGRef(webkit_web_view_send_message_to_page_finish(
                            WEBKIT_WEB_VIEW(source), result, nullptr)); // transfer full
                    GVariant* p = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
                    if (p && g_variant_is_of_type(p, G_VARIANT_TYPE("(xxxxaxaxx)"))) {
                        GVariantIter* kinds = nullptr;
                        GVariantIter* mappings = nullptr;
                        g_variant_get(p, "(xxxxaxaxx)", &pair->first->controlNs,
                            &pair->first->residentKiB, &pair->first->proportionalKiB,
                            &pair->first->anonymousKiB, &kinds, &mappings, &pair->first->processId);
                        gint64 n = 0;
                        while (g_variant_iter_next(kinds, "x", &n))
                            pair->first->kindNs.push_back(n);
                        while (g_variant_iter_next(mappings, "x", &n))
                            pair->first->mappingKiB.push_back(n);
                        g_variant_iter_free(kinds);
                        g_variant_iter_free(mappings);
                    } else {
                        // No probe answered: the folder held no extension.
                        pair->first->residentKiB = -2;
                    }
                    *pair->second = true;
                    delete pair;
                },
                new std::pair<Sample*, bool*>(&into, &answered));
            ok = waitFor(run, [&] { return answered; }) && into.residentKiB != -2;
            if (into.residentKiB == -2)
                std::fprintf(stderr, "no probe answered from %s\n", folder.c_str());
        }
        return ok;
    };
    bool ok = sampleLoad(out, page.measureMemory, writeValues);
    if (ok && again) {
        // The same page once more in the same view, so in the web process
        // that has run the module's programs once: its retrieves are not
        // counted in the UI thread's figures, and the module's counts are
        // those of this load alone (the probe's totals less the first's).
        UiTimes unjudged;
        run.ui = &unjudged;
        ok = sampleLoad(*again, false, false);
        if (ok) {
            again->controlNs -= out.controlNs;
            for (std::size_t i = 0; i < again->kindNs.size() && i < out.kindNs.size(); ++i)
                again->kindNs[i] -= out.kindNs[i];
        }
        run.ui = &ui;
    }
    riscos::Vesk::ui::destroyWindow(window.get());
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
    std::vector<double> allUs; // every handler of the module (or the control search)
    std::vector<std::vector<double>> kindUs = std::vector<std::vector<double>>(kKindCount);
    std::vector<double> loadMs, residentKiB, proportionalKiB, anonymousKiB;
    std::vector<std::vector<double>> mappingKiB = std::vector<std::vector<double>>(kMappingCount);
};

void removeTree(const std::string& path)
{
    riscos::GUniquePtr<GDir> dir(g_dir_open(path.c_str(), 0, nullptr));
    if (dir) {
        while (const char* name = g_dir_read_name(dir.get()))
            g_unlink((path + "/" + name).c_str());
    }
    g_rmdir(path.c_str());
}

const char* const kPaths[] = { "control", "names", "extended", "none", "names, nothing stored",
    "extended, nothing stored", "none, values written" };
// The last ones run only where memory is read.
constexpr std::size_t kMemoryOnlyPaths = 3;
constexpr std::size_t kPathCount = sizeof kPaths / sizeof kPaths[0];

} // namespace

int main(int argc, char** argv)
{
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    g_setenv("GIO_USE_VFS", "local", TRUE);
    // The web processes inherit it: the module counts its handlers' time.
    g_setenv("PWM_HANDLER_TIMING", "1", TRUE);
    if (!riscos::Vesk::ui::initDisplay(&argc, &argv)) {
        std::fprintf(stderr, "pwm_bench: no display (run it under Xvfb, see scripts/xvfb-env)\n");
        return 1;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    // Absolute: the 6.0 web process, in its sandbox, reads a relative
    // folder from elsewhere and silently loads nothing.
    riscos::GUniquePtr<char> absolute(
        g_canonicalize_filename(argc > 2 ? argv[2] : PWM_BENCH_EXTENSIONS, nullptr));
    const std::string folders = absolute.get();

    browsertest::HttpServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "pwm_bench: the HTTP server did not start\n");
        return 1;
    }
    const std::vector<Page> allPages = {
        { "login page (1 form)", "/login", loginPage(), 1, 1, false, false, 1 },
        { "100 x 10 controls", "/f100x10", formsPage(100, 10), 1, 1, false, false, 1 },
        { "1,000 x 10 controls", "/f1000x10", formsPage(1000, 10), 10, 1, true, true, 1 },
        { "10,000 x 1 controls", "/f10000x1", formsPage(10000, 1), 0, 0, false, false, 1 },
        { "page without login", "/article", articlePage(), 0, 0, false, false, 1 },
        { "ten same-site frames", "/frames", framesPage(), 0, 0, true, false, 11 },
    };
    // PWM_BENCH_PAGES="/login,/article" runs only those pages; the targets
    // of the others are then left out.
    const char* only = g_getenv("PWM_BENCH_PAGES");
    std::vector<Page> pages;
    for (const Page& page : allPages) {
        const std::string list = std::string(",") + (only ? only : "") + ",";
        if (!only || !*only || list.find(std::string(",") + page.path + ",") != std::string::npos)
            pages.push_back(page);
    }
    if (pages.empty()) {
        std::fprintf(stderr, "pwm_bench: PWM_BENCH_PAGES names no page\n");
        return 1;
    }
    if (pages.size() != allPages.size())
        std::printf("Pages limited by PWM_BENCH_PAGES to %s\n", only);
    for (const Page& page : pages)
        server.addPage(page.path, page.html);
    server.addPage("/frame",
        "<!DOCTYPE html><html><body><p>A frame of the page, with text only.</p></body></html>");

    // A store with the login of the pages' site, in a folder of its own.
    riscos::GUniquePtr<char> made(g_dir_make_tmp("pwm-bench-XXXXXX", nullptr));
    if (!made)
        return 1;
    const std::string storeFolder = std::string(made.get()) + "/store";
    // Closed when main returns, before the folder goes.
    host::CredentialStore store(storeFolder);
    store.setUseKeyring(false);
    // And one without it.
    const std::string emptyFolder = std::string(made.get()) + "/empty";
    host::CredentialStore emptyStore(emptyFolder);
    emptyStore.setUseKeyring(false);
    // The same store over a read-only connection: its retrieves are read on
    // the UI thread.
    host::CredentialStore readOnlyStore(storeFolder);
    readOnlyStore.setUseKeyring(false);
    if (!store.open()
        || !store.save(server.origin(), "bench-user", riscos::SecureString("bench-password"))
        || !emptyStore.open() || !readOnlyStore.open(host::CredentialStore::OpenMode::Read)) {
        std::fprintf(stderr, "pwm_bench: cannot make the store\n");
        return 1;
    }

    // series[page][path]
    std::map<std::string, std::map<std::string, Series>> series;
    UiTimes onWriter, onUiThread;
    std::vector<double> lookupUs, lookupAgainUs;
    // The same, for the second load of each page in the same view and web
    // process (memory not read), and the count of the second loads that
    // came in another web process, left out of those figures.
    std::map<std::string, std::map<std::string, Series>> warm;
    std::map<std::string, std::map<std::string, int>> otherProcess;
    auto record = [](Series& s, const Sample& sample, const std::string& path, const Page& page,
                      bool memory) {
        if (path == "control") {
            s.allUs.push_back(double(sample.controlNs) / 1000.0);
        } else {
            double all = 0;
            for (std::size_t i = 0; i < kKindCount; ++i) {
                const double us = i < sample.kindNs.size() ? double(sample.kindNs[i]) / 1000.0 : 0;
                s.kindUs[i].push_back(us);
                all += us;
            }
            s.allUs.push_back(all);
        }
        if (page.measureLoad)
            s.loadMs.push_back(sample.loadMs);
        if (memory) {
            s.residentKiB.push_back(double(sample.residentKiB));
            s.proportionalKiB.push_back(double(sample.proportionalKiB));
            s.anonymousKiB.push_back(double(sample.anonymousKiB));
            for (std::size_t i = 0; i < kMappingCount && i < sample.mappingKiB.size(); ++i)
                s.mappingKiB[i].push_back(double(sample.mappingKiB[i]));
        }
    };
    for (int r = 0; r < runs; ++r) {
        for (const Page& page : pages) {
            const std::size_t paths
                = page.measureMemory ? kPathCount : kPathCount - kMemoryOnlyPaths;
            for (std::size_t k = 0; k < paths; ++k) {
                // Each run starts with another path, so that none is always first.
                const std::string path = kPaths[(k + r) % paths];
                const bool nothingStored = path.find("nothing stored") != std::string::npos;
                const bool timed = path == "names" || path == "extended";
                const bool module = timed || nothingStored;
                const bool written = path == "none, values written";
                const std::string folder
                    = folders + "/" + (module ? "module" : written ? "none" : path);
                const host::FormDetection mode = path.rfind("extended", 0) == 0
                    ? host::FormDetection::Extended
                    : host::FormDetection::Names;
                const int expected = !module ? 0
                    : mode == host::FormDetection::Names ? page.retrievesNames
                                                         : page.retrievesExtended;
                if (timed) {
                    // The store's share of a retrieve, as the handler reads it.
                    const auto start = std::chrono::steady_clock::now();
                    std::optional<host::Credential> found;
                    store.findMostRecent(server.origin(), found);
                    lookupUs.push_back(std::chrono::duration<double, std::micro>(
                        std::chrono::steady_clock::now() - start)
                                           .count());
                    // The same call at once again, on a thread whose caches
                    // now hold the store's code and data: the difference is
                    // what a lookup costs on a thread that has just done
                    // other work or waited, as a page's first retrieve finds it.
                    const auto again = std::chrono::steady_clock::now();
                    store.findMostRecent(server.origin(), found);
                    lookupAgainUs.push_back(std::chrono::duration<double, std::micro>(
                        std::chrono::steady_clock::now() - again)
                                                .count());
                }
                Sample sample, again;
                // The paths that are also loaded a second time in the same
                // web process: the module's, the control search and the
                // page alone (for the load ratio).
                const bool warmed = !nothingStored && !written;
                UiTimes untimed;
                // Whole runs in turns, so both ways see the same pages and
                // modes, and so the same mix of first and later retrieves.
                const bool readHere = timed && r % 2;
                if (!runOnce(folder, mode, expected, server.uri(page.path), page,
                        nothingStored ? emptyStore : readHere ? readOnlyStore : store,
                        !timed ? untimed : readHere ? onUiThread : onWriter, written, sample,
                        warmed ? &again : nullptr)) {
                    std::fprintf(stderr, "%s, %s: run %d failed\n", page.label, path.c_str(), r);
                    return 1;
                }
                record(series[page.label][path], sample, path, page, page.measureMemory);
                if (warmed) {
                    if (again.processId != sample.processId) {
                        ++otherProcess[page.label][path];
                    } else {
                        record(warm[page.label][path], again, path, page, false);
                    }
                }
            }
        }
        std::fprintf(stderr, "run %d of %d done\n", r + 1, runs);
    }

    std::printf("Main-thread time, each sample in a fresh web process, retrieves answered, "
                "%d runs (WebKitGTK %s)\n",
        runs, PWM_WEBKIT_API_VERSION);
    std::printf("control: the per-control search at document-loaded; names, extended: every "
                "handler of the module\n");
    for (const Page& page : pages) {
        std::printf("%s\n", page.label);
        for (const char* path : { "control", "names", "extended" }) {
            const std::vector<double>& v = series[page.label][path].allUs;
            std::printf("  %-9s cold %9.1f us   p50 %9.1f us   p99 %9.1f us\n", path, v.front(),
                percentile(v, 50), percentile(v, 99));
        }
        for (const char* path : { "names", "extended" }) {
            const Series& s = series[page.label][path];
            std::printf("    %s, p50 per handler:", path);
            for (std::size_t i = 0; i < kKindCount; ++i) {
                const double p50 = percentile(s.kindUs[i], 50);
                if (p50 > 0)
                    std::printf("  %s %.1f us", kKinds[i], p50);
            }
            std::printf("\n");
        }
    }
    // A web process serves many loads: the same figures for the page's
    // second load in the web process of the first, where the script
    // engine has run the module's programs (or the control search) once.
    std::printf("Again in the same web process: the same page loaded a second time in the same "
                "view, once the figures above were read (the same waits; these loads' counts "
                "alone)\n");
    for (const Page& page : pages) {
        std::printf("%s, again in the same web process\n", page.label);
        for (const char* path : { "control", "names", "extended", "none" }) {
            if (const int other = otherProcess[page.label][path])
                std::printf("  %-9s %d of %d second loads came in another web process and are "
                            "left out\n",
                    path, other, runs);
        }
        for (const char* path : { "control", "names", "extended" }) {
            const std::vector<double>& v = warm[page.label][path].allUs;
            if (v.empty())
                continue;
            std::printf("  %-9s cold %9.1f us   p50 %9.1f us   p99 %9.1f us\n", path, v.front(),
                percentile(v, 50), percentile(v, 99));
        }
        for (const char* path : { "names", "extended" }) {
            const Series& s = warm[page.label][path];
            if (s.allUs.empty())
                continue;
            std::printf("    %s, p50 per handler:", path);
            for (std::size_t i = 0; i < kKindCount; ++i) {
                const double p50 = percentile(s.kindUs[i], 50);
                if (p50 > 0)
                    std::printf("  %s %.1f us", kKinds[i], p50);
            }
            std::printf("\n");
        }
    }
    for (const auto& [label, ui] : { std::pair<const char*, const UiTimes&> {
                                          "lookups on the store's writer thread", onWriter },
             std::pair<const char*, const UiTimes&> {
                 "lookups on the UI thread (read-only connection), for comparison", onUiThread } }) {
        std::printf("UI thread per retrieve through MessageHandler, %s (%zu retrieves): cold %.1f "
                    "us   p50 %.1f us   p99 %.1f us\n",
            label, ui.all.size(), ui.all.empty() ? 0.0 : ui.all.front(), percentile(ui.all, 50),
            percentile(ui.all, 99));
        std::printf("  the first retrieve of each page load (%zu): p50 %.1f us   p99 %.1f us; the "
                    "later ones, from the frames of the same page (%zu): p50 %.1f us   p99 %.1f us\n",
            ui.first.size(), percentile(ui.first, 50), percentile(ui.first, 99), ui.later.size(),
            percentile(ui.later, 50), percentile(ui.later, 99));
        std::printf("  hand-off: p50 %.1f us   p99 %.1f us; reply: p50 %.1f us   p99 %.1f us\n",
            percentile(ui.handOff, 50), percentile(ui.handOff, 99), percentile(ui.reply, 50),
            percentile(ui.reply, 99));
    }
    std::printf("  of which the store's lookup alone (findMostRecent, between samples): p50 %.1f us   "
                "p99 %.1f us; the same call at once again: p50 %.1f us   p99 %.1f us\n",
        percentile(lookupUs, 50), percentile(lookupUs, 99), percentile(lookupAgainUs, 50),
        percentile(lookupAgainUs, 99));

    bool met = true;
    auto target = [&](bool ok) {
        met = met && ok;
        return ok ? "met" : "MISSED";
    };
    auto p50 = [&](const char* page, const char* path) {
        return percentile(series[page][path].allUs, 50);
    };
    auto ran = [&](const char* page) { return !series[page]["names"].allUs.empty(); };
    // The same figures in a web process that has loaded the page before,
    // printed beside each target but not judged.
    auto warmP50 = [&](const char* page, const char* path) {
        return percentile(warm[page][path].allUs, 50);
    };
    auto ranWarm = [&](const char* page) {
        return !warm[page]["names"].allUs.empty() && !warm[page]["extended"].allUs.empty();
    };
    const char* const kNotJudged = "(for comparison, not judged)";
    std::printf("\nTargets (all handlers counted unless said)\n");
    for (const char* mode : { "names", "extended" }) {
        const double article = p50("page without login", mode);
        if (ran("page without login")) {
            std::printf("  page without login, %s: p50 %.1f us (target at most 200 us): %s\n", mode,
                article, target(article <= 200.0));
            if (ranWarm("page without login"))
                std::printf("    again in the same web process: p50 %.1f us %s\n",
                    warmP50("page without login", mode), kNotJudged);
        }
        const double perFrame = p50("ten same-site frames", mode) / 11.0;
        if (ran("ten same-site frames")) {
            std::printf("  ten same-site frames, %s: p50 %.1f us per document (target at most "
                        "200 us): %s\n",
                mode, perFrame, target(perFrame <= 200.0));
            if (ranWarm("ten same-site frames"))
                std::printf("    again in the same web process: p50 %.1f us per document %s\n",
                    warmP50("ten same-site frames", mode) / 11.0, kNotJudged);
        }
    }
    for (const char* mode : { "extended", "names" }) {
        const double login = p50("login page (1 form)", mode);
        if (ran("login page (1 form)")) {
            std::printf("  login page, %s: p50 %.1f us (target at most 1000 us): %s\n", mode,
                login, target(login <= 1000.0));
            if (ranWarm("login page (1 form)"))
                std::printf("    again in the same web process: p50 %.1f us %s\n",
                    warmP50("login page (1 form)", mode), kNotJudged);
        }
    }
    for (const char* label : { "1,000 x 10 controls", "10,000 x 1 controls" }) {
        if (!ran(label))
            continue;
        const double control = p50(label, "control");
        for (const char* mode : { "names", "extended" }) {
            const double all = p50(label, mode);
            const double docLoaded = percentile(series[label][mode].kindUs[kDocumentLoaded], 50);
            const double ratio = control / all;
            std::printf("  %s, %s: control p50 %.1f us / all p50 %.1f us = %.1fx (target at "
                        "least 40x): %s; document-loaded only %.1f us, %.1fx\n",
                label, mode, control, all, ratio, target(ratio >= 40.0), docLoaded,
                docLoaded > 0 ? control / docLoaded : 0.0);
            if (ranWarm(label) && !warm[label]["control"].allUs.empty()) {
                const double warmControl = warmP50(label, "control");
                const double warmAll = warmP50(label, mode);
                std::printf("    again in the same web process, both sides: control p50 %.1f us / "
                            "all p50 %.1f us = %.1fx %s\n",
                    warmControl, warmAll, warmAll > 0 ? warmControl / warmAll : 0.0, kNotJudged);
            }
        }
    }
    const char* big = "1,000 x 10 controls";
    if (ran(big))
        std::printf("  (memory: each sample the median of 5 readings 40 ms apart, from 300 ms "
                    "after the load; then the median of the %d samples)\n",
            runs);
    if (ran(big)) {
        // One web process differs from the next by tens of MiB: the spread
        // says how far apart two medians must be to mean anything.
        std::printf("  1,000 x 10 web-process memory per sample, MiB (p50 [min, p10, p90, max]):\n");
        auto spread = [](const std::vector<double>& kib) {
            std::printf(" %6.1f [%6.1f %6.1f %6.1f %6.1f]", percentile(kib, 50) / 1024.0,
                percentile(kib, 0) / 1024.0, percentile(kib, 10) / 1024.0,
                percentile(kib, 90) / 1024.0, percentile(kib, 100) / 1024.0);
        };
        for (const char* path : { "none", "names", "extended", "control", "names, nothing stored",
                 "extended, nothing stored", "none, values written" }) {
            const Series& s = series[big][path];
            std::printf("    %-24s RSS", path);
            spread(s.residentKiB);
            std::printf("   PSS");
            spread(s.proportionalKiB);
            std::printf("   anonymous");
            spread(s.anonymousKiB);
            std::printf("\n");
        }
    }
    if (ran(big)) {
        // What the difference is made of: the libraries' pages read for the
        // first time (code the module's programs made the engine run), the
        // C heap, the rest of the anonymous memory (the script engine's heap,
        // the engine's allocators, the drawing's) and shared memory.
        std::printf("  1,000 x 10 resident memory by kind of mapping, p50 MiB: none, and each "
                    "path's difference from it (n.s.: nothing stored):\n    %-24s", "");
        for (const char* path :
            { "none", "names", "extended", "names, n.s.", "extended, n.s.", "none, written" })
            std::printf(" %14s", path);
        std::printf("\n");
        for (std::size_t i = 0; i < kMappingCount; ++i) {
            const double without = percentile(series[big]["none"].mappingKiB[i], 50) / 1024.0;
            std::printf("    %-24s %14.1f", kMappings[i], without);
            for (const char* path : { "names", "extended", "names, nothing stored",
                     "extended, nothing stored", "none, values written" })
                std::printf(
                    " %+14.1f", percentile(series[big][path].mappingKiB[i], 50) / 1024.0 - without);
            std::printf("\n");
        }
    }
    const double residentWithout = percentile(series[big]["none"].residentKiB, 50);
    const double proportionalWithout = percentile(series[big]["none"].proportionalKiB, 50);
    for (const char* mode : { "names", "extended" }) {
        if (!ran(big))
            break;
        const double extra = (percentile(series[big][mode].residentKiB, 50) - residentWithout) / 1024.0;
        // PSS is printed but not judged: it shares each library page among
        // every process that maps it, so it moves with whatever else runs on
        // the machine (other browsers' web processes), by tens of MiB.
        const double extraPss
            = (percentile(series[big][mode].proportionalKiB, 50) - proportionalWithout) / 1024.0;
        const double extraAnonymous = (percentile(series[big][mode].anonymousKiB, 50)
                                          - percentile(series[big]["none"].anonymousKiB, 50))
            / 1024.0;
        std::printf("  1,000 x 10 web-process memory, fill done, %s: RSS p50 %.1f MiB with, %.1f "
                    "without, %+.1f MiB; PSS %+.1f MiB; anonymous %+.1f MiB (target at most +8 "
                    "MiB): %s\n",
            mode, percentile(series[big][mode].residentKiB, 50) / 1024.0,
            residentWithout / 1024.0, extra, extraPss, extraAnonymous,
            target(extra <= 8.0 && extraAnonymous <= 8.0));
        // The same module and page, with every retrieve answered and nothing
        // written: what is left of the difference is the engine's answer to
        // a value written into one of the page's controls.
        const Series& unfilled = series[big][std::string(mode) + ", nothing stored"];
        const double unfilledResident
            = (percentile(unfilled.residentKiB, 50) - residentWithout) / 1024.0;
        const double unfilledAnonymous = (percentile(unfilled.anonymousKiB, 50)
                                             - percentile(series[big]["none"].anonymousKiB, 50))
            / 1024.0;
        std::printf("    the same with nothing stored, so nothing written: RSS %+.1f MiB, "
                    "anonymous %+.1f MiB; writing the login: RSS %+.1f MiB, anonymous %+.1f MiB\n",
            unfilledResident, unfilledAnonymous, extra - unfilledResident,
            extraAnonymous - unfilledAnonymous);
    }
    if (ran(big)) {
        // The engine's own cost of the values: the same ones written into
        // the page without the extension once it has loaded. The module
        // writes them as its reply comes, which may be before the page's
        // first frame is drawn, and values written then cost the engine
        // less; what the module costs with nothing written is the line above.
        const Series& written = series[big]["none, values written"];
        const double writtenResident = (percentile(written.residentKiB, 50) - residentWithout) / 1024.0;
        const double writtenAnonymous = (percentile(written.anonymousKiB, 50)
                                            - percentile(series[big]["none"].anonymousKiB, 50))
            / 1024.0;
        std::printf("  1,000 x 10 web-process memory, the same values written with no extension "
                    "once the page has loaded: RSS %+.1f MiB, anonymous %+.1f MiB\n",
            writtenResident, writtenAnonymous);
    }
    for (const char* label : { "ten same-site frames", "1,000 x 10 controls" }) {
        if (!ran(label))
            continue;
        const std::vector<double>& without = series[label]["none"].loadMs;
        for (const char* mode : { "names", "extended" }) {
            const std::vector<double>& with = series[label][mode].loadMs;
            std::vector<double> ratios;
            for (std::size_t i = 0; i < with.size() && i < without.size(); ++i)
                ratios.push_back(with[i] / std::max(without[i], 0.001));
            const double ratio = percentile(ratios, 50);
            const bool isTarget = !std::strcmp(label, "ten same-site frames");
            std::printf("  %s load, %s: p50 %.1f ms with, %.1f ms without; median of paired "
                        "ratios %.3f%s%s\n",
                label, mode, percentile(with, 50), percentile(without, 50), ratio,
                isTarget ? " (target at most 1.10): " : " (for comparison)",
                isTarget ? target(ratio <= 1.10) : "");
            const std::vector<double>& warmWith = warm[label][mode].loadMs;
            const std::vector<double>& warmWithout = warm[label]["none"].loadMs;
            if (isTarget && !warmWith.empty() && warmWith.size() == warmWithout.size()) {
                std::vector<double> warmRatios;
                for (std::size_t i = 0; i < warmWith.size(); ++i)
                    warmRatios.push_back(warmWith[i] / std::max(warmWithout[i], 0.001));
                std::printf("    again in the same web process, both sides: p50 %.1f ms with, "
                            "%.1f ms without; median of paired ratios %.3f %s\n",
                    percentile(warmWith, 50), percentile(warmWithout, 50),
                    percentile(warmRatios, 50), kNotJudged);
            }
        }
    }
    const double ui = percentile(onWriter.all, 50);
    std::printf("  UI thread per retrieve: p50 %.1f us (target at most 30 us): %s\n", ui,
        target(ui <= 30.0));
    std::printf("The machine may be shared: compare figures of one run only.\n");

    removeTree(storeFolder);
    removeTree(emptyFolder);
    g_rmdir(made.get());
    return met ? 0 : 1;
}
