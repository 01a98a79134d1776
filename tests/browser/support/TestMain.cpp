// SPDX-License-Identifier: LGPL-2.1-or-later
// main() of the browser test programs. Before anything else runs it makes
// GLib criticals fatal and seals the environment, so that neither the test
// program nor the web and network processes it starts read the user's
// settings, files or session bus: plain
// C locale, in-memory settings, local files only, no session bus or
// accessibility bus, and a temporary folder for every XDG data folder,
// removed at the end.
#include "host/ui/GtkCompat.h"
#include "shared/GRefPtr.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string makeDataFolder()
{
    riscos::GUniquePtr<char> made(g_dir_make_tmp("pwm-browser-test-XXXXXX", nullptr));
    if (!made)
        return {};
    std::string folder = made.get();
    for (const char* sub : { "data", "cache", "config", "runtime" })
        g_mkdir_with_parents((folder + "/" + sub).c_str(), 0700);
    return folder;
}

// The exit status of a run with no display, which CTest counts as skipped
// (SKIP_RETURN_CODE, set for every browser test).
constexpr int kSkipped = 77;

} // namespace

int main(int argc, char** argv)
{
    // A GLib critical is a fault: it ends this program, and the web
    // process, which inherits the environment (GLib reads G_DEBUG when it
    // starts, too early for this process to see it).
    g_log_set_always_fatal(GLogLevelFlags(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL));
    g_setenv("G_DEBUG", "fatal-criticals", TRUE);
    g_setenv("LC_ALL", "C", TRUE);
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    g_setenv("GIO_USE_VFS", "local", TRUE);
    // An address GDBus cannot use: it fails at once instead of finding or
    // autolaunching a session bus.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    g_setenv("GTK_A11Y", "none", TRUE);
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    // The GPU drivers would otherwise keep a shader cache in the data folder.
    g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
    // GTK 4 draws the test's windows with cairo, not with GL, which under
    // Xvfb runs in software at a far higher cost: the 6.0 autofill cases
    // took 40% less time. Nothing a test checks is drawn by GTK's renderer
    // (the web views draw without accelerated compositing, WebViewTest.h).
    // A renderer asked for in the environment is kept.
    g_setenv("GSK_RENDERER", "cairo", FALSE);

    const std::string folder = makeDataFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "cannot make a temporary data folder\n");
        return 1;
    }
    g_setenv("XDG_DATA_HOME", (folder + "/data").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), TRUE);
    g_setenv("XDG_RUNTIME_DIR", (folder + "/runtime").c_str(), TRUE);

    ::testing::InitGoogleTest(&argc, argv);

    int result = 0;
    // Listing the tests (which the build does) needs no display. Without one
    // there is no web view to test in: the run is skipped, not failed.
    if (!::testing::GTEST_FLAG(list_tests) && !riscos::Vesk::ui::initDisplay(&argc, &argv)) {
        std::fprintf(
            stderr, "no display: skipped; run the browser tests under Xvfb (scripts/xvfb-env)\n");
        result = kSkipped;
    } else {
        result = RUN_ALL_TESTS();
    }

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
