// SPDX-License-Identifier: LGPL-2.1-or-later
// The benchmark's probe: a web extension that sits in the extension folder
// beside the module, or alone, and reports what the web process did. Built
// twice from this file:
//   pwm_bench_probe          reads the module's own count of its handlers'
//                            main-thread time (extension/page/HandlerTiming.h),
//                            which the module keeps when the web process
//                            has PWM_HANDLER_TIMING set; alone in a folder
//                            it stands for the page without the extension;
//   pwm_bench_control_probe  (PWM_BENCH_CONTROL) the design's search,
//                            control by control with FormParser's
//                            per-control programs, and the requests it
//                            sends, timed at "document-loaded".
// "pwm.bench.figures" (parameters: a wait in milliseconds and whether to
// read memory, "(ub)"; "(u)" reads memory after a wait of 300 ms or more)
// is answered after that wait, so that what the page started has run, with
// "(xxxxaxaxx)": the control search's time in nanoseconds (0 in the plain
// probe), the web process's resident, proportional and resident anonymous
// memory in KiB (where memory is read, the median of kMemoryReadings
// readings; else one reading), the module's time per handler kind in
// nanoseconds (empty without the module), where memory is read the
// resident memory of each kind of mapping (kMappingKinds) in KiB, read
// once after the last reading, and the web process's id. The times are
// totals since the process started.
// "pwm.bench.write" (no parameters) writes what the module's fill writes
// on the benchmark's pages, with the engine's own call and no module: the
// store's user name into every control named "login" and its password
// into every one named "password", in a script world of the probe's own.
// Answered once written, with no parameters.
#include "extension/page/HandlerTiming.h"
#include "extension/page/WebKitExtensionApi.h"
#include "shared/GRefPtr.h"

#ifdef PWM_BENCH_CONTROL
#include "extension/rules/FieldNames.h"
#include "extension/page/FormParser.h"
#include "extension/PWManagerExtension.h"
#include "shared/Protocol.h"
#include "shared/SiteKey.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace pw = riscos::Vesk::extensions::pwmanager;
using riscos::GRefPtr;

namespace {

pw::WebProcessExtension* g_extension = nullptr; // borrowed: lives as long as the process
gint64 g_controlNs = 0;

#ifdef PWM_BENCH_CONTROL
// The handler as the design gives it: one program for the count, one per
// form for its length and one per control for its name.
void controlByControl(WebKitWebPage* page)
{
    const char* address = webkit_web_page_get_uri(page);
    if (!address)
        return;
    const std::string key = riscos::site_key(address);
    pw::FormParser parser(page);
    const std::vector<pw::LoginForm> found = pw::findLoginFormsByControl(parser);
    for (const pw::LoginForm& form : found) {
        pw::PWManagerExtension::instance(
            page, form.form, form.usernameElement, form.passwordElement);
        GRefPtr<WebKitUserMessage> message(
            webkit_user_message_new(riscos::protocol::kRetrieveMessage,
                g_variant_new(riscos::protocol::kRetrieveFormat, key.c_str())));
        webkit_web_page_send_message_to_view(page, message.get(), nullptr, nullptr, nullptr);
    }
}

void onLoaded(WebKitWebPage* page, gpointer)
{
    const auto start = std::chrono::steady_clock::now();
    controlByControl(page);
    g_controlNs += std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start)
                       .count();
}
#endif

// The value of `field` (in KiB) in a /proc file of this process, or -1.
long procKiB(const char* file, const char* field)
{
    long kib = -1;
    const std::size_t length = std::strlen(field);
    if (FILE* in = std::fopen(file, "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, in)) {
            if (!std::strncmp(line, field, length))
                kib = std::strtol(line + length, nullptr, 10);
        }
        std::fclose(in);
    }
    return kib;
}

// Memory is read this many times, this far apart, once the wait is over;
// the median of the readings is sent. One reading swings with the engine's
// collections.
constexpr int kMemoryReadings = 5;
constexpr guint kMemoryReadingGapMs = 40;

// The kinds of mapping the resident memory is told by, in the order
// pwm_bench.cpp prints them: the libraries' files by name, other files,
// the C heap, the rest of the anonymous memory (the script engine's heap,
// the engine's allocators, the drawing's, thread stacks) and shared memory.
enum MappingKind {
    JscFile,
    WebKitFile,
    IcuFile,
    ModuleFile,
    OtherFile,
    CHeap,
    OtherAnonymous,
    SharedMemory,
    kMappingKinds
};

MappingKind mappingKind(const char* name)
{
    if (!*name)
        return OtherAnonymous;
    if (!std::strcmp(name, "[heap]"))
        return CHeap;
    if (std::strstr(name, "memfd:") || !std::strncmp(name, "/dev/shm/", 9)
        || std::strstr(name, "SYSV"))
        return SharedMemory;
    if (*name == '[')
        return OtherAnonymous; // [stack], [vdso] and the like
    const char* base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    if (!std::strncmp(base, "libjavascriptcoregtk", 20))
        return JscFile;
    if (!std::strncmp(base, "libwebkit", 9))
        return WebKitFile;
    if (!std::strncmp(base, "libicu", 6))
        return IcuFile;
    if (!std::strncmp(base, "libpwmanager", 12))
        return ModuleFile;
    return OtherFile;
}

// The resident KiB of each kind of mapping of this process.
std::vector<long> residentByMapping()
{
    std::vector<long> kib(kMappingKinds, 0);
    FILE* in = std::fopen("/proc/self/smaps", "r");
    if (!in)
        return kib;
    char line[4096];
    MappingKind kind = OtherAnonymous;
    while (std::fgets(line, sizeof line, in)) {
        unsigned long from = 0, to = 0;
        int nameAt = 0;
        // "from-to perms offset dev inode name": a mapping's first line.
        if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &from, &to, &nameAt) >= 2 && nameAt) {
            char* name = line + nameAt;
            name[std::strcspn(name, "\n")] = '\0';
            kind = mappingKind(name);
        } else if (!std::strncmp(line, "Rss:", 4)) {
            kib[kind] += std::strtol(line + 4, nullptr, 10);
        }
    }
    std::fclose(in);
    return kib;
}

struct PendingFigures {
    GRefPtr<WebKitUserMessage> message;
    bool readMemory = false;
    std::vector<long> resident, proportional, anonymous;
};

long median(std::vector<long> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

gboolean sendFigures(gpointer data)
{
    auto* pending = static_cast<PendingFigures*>(data);
    pending->resident.push_back(procKiB("/proc/self/status", "VmRSS:"));
    pending->proportional.push_back(procKiB("/proc/self/smaps_rollup", "Pss:"));
    // The process's own heaps, without the libraries' pages that it shares
    // and that come and go with what was read of them.
    pending->anonymous.push_back(procKiB("/proc/self/status", "RssAnon:"));
    if (pending->readMemory && pending->resident.size() < std::size_t(kMemoryReadings)) {
        g_timeout_add(kMemoryReadingGapMs, sendFigures, pending);
        return G_SOURCE_REMOVE;
    }
    GVariantBuilder kinds;
    g_variant_builder_init(&kinds, G_VARIANT_TYPE("ax"));
    auto* totals = g_extension ? static_cast<const pw::HandlerTotals*>(g_object_get_data(
                                     G_OBJECT(g_extension), pw::kHandlerTimingKey))
                               : nullptr;
    if (totals) {
        for (gint64 ns : totals->nanoseconds)
            g_variant_builder_add(&kinds, "x", ns);
    }
    GVariantBuilder mappings;
    g_variant_builder_init(&mappings, G_VARIANT_TYPE("ax"));
    if (pending->readMemory) {
        for (long kib : residentByMapping())
            g_variant_builder_add(&mappings, "x", static_cast<gint64>(kib));
    }
    // Floating parameters and message, sunk by the message and by our owner.
    GRefPtr<WebKitUserMessage> reply(webkit_user_message_new("pwm.bench.figures",
        g_variant_new("(xxxxaxaxx)", g_controlNs, static_cast<gint64>(median(pending->resident)),
            static_cast<gint64>(median(pending->proportional)),
            static_cast<gint64>(median(pending->anonymous)), &kinds, &mappings,
            static_cast<gint64>(getpid()))));
    webkit_user_message_send_reply(pending->message.get(), reply.get());
    delete pending;
    return G_SOURCE_REMOVE;
}

// The user name and password the benchmark's store holds.
constexpr char kBenchUser[] = "bench-user";
constexpr char kBenchPassword[] = "bench-password";

void writeLogins(WebKitWebPage* page)
{
    // Kept for the process, like the module's world.
    static GRefPtr<WebKitScriptWorld> world = riscos::adoptGRef(webkit_script_world_new());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page); // transfer none
    G_GNUC_END_IGNORE_DEPRECATIONS
    GRefPtr<JSCContext> context = riscos::adoptGRef(
        webkit_frame_get_js_context_for_script_world(frame, world.get())); // transfer full
    GRefPtr<JSCValue> controls = riscos::adoptGRef(jsc_context_evaluate(context.get(),
        "Array.from(document.querySelectorAll('input[name=login], input[name=password]'))",
        -1)); // transfer full
    for (guint i = 0; controls && jsc_value_is_array(controls.get()); ++i) {
        GRefPtr<JSCValue> control = riscos::adoptGRef(
            jsc_value_object_get_property_at_index(controls.get(), i)); // transfer full
        if (!control || !jsc_value_is_object(control.get()))
            break;
        GRefPtr<JSCValue> name = riscos::adoptGRef(
            jsc_value_object_get_property(control.get(), "name")); // transfer full
        riscos::GUniquePtr<char> text(jsc_value_to_string(name.get())); // transfer full
        webkit_web_form_manager_input_element_auto_fill(control.get(),
            text && !std::strcmp(text.get(), "password") ? kBenchPassword : kBenchUser);
    }
    jsc_context_clear_exception(context.get());
}

gboolean onMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    if (!std::strcmp(webkit_user_message_get_name(message), "pwm.bench.write")) {
        writeLogins(page);
        // Floating message, sunk by our owner.
        GRefPtr<WebKitUserMessage> reply(webkit_user_message_new("pwm.bench.write", nullptr));
        webkit_user_message_send_reply(message, reply.get());
        return TRUE;
    }
    if (std::strcmp(webkit_user_message_get_name(message), "pwm.bench.figures"))
        return FALSE;
    guint32 waitMs = 0;
    GVariant* parameters = webkit_user_message_get_parameters(message); // transfer none
    gboolean readMemory = FALSE;
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(u)"))) {
        g_variant_get(parameters, "(u)", &waitMs);
        // The wait that lets the fill settle is the one where memory counts.
        readMemory = waitMs >= 300;
    } else if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ub)"))) {
        g_variant_get(parameters, "(ub)", &waitMs, &readMemory);
    }
    auto* pending = new PendingFigures;
    pending->message = GRefPtr<WebKitUserMessage>(message);
    pending->readMemory = readMemory;
    g_timeout_add(waitMs, sendFigures, pending);
    return TRUE;
}

void onPageCreated(pw::WebProcessExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect_data(
        page, "user-message-received", G_CALLBACK(onMessage), nullptr, nullptr, GConnectFlags(0));
#ifdef PWM_BENCH_CONTROL
    g_signal_connect_data(
        page, "document-loaded", G_CALLBACK(onLoaded), nullptr, nullptr, GConnectFlags(0));
#endif
}

} // namespace

// The API's own name for the entry point (6.0's is the web-process
// extension's).
#if PWM_WEBKIT_API_MAJOR >= 6
extern "C" __attribute__((visibility("default"))) void
webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, GVariant*)
#else
extern "C" __attribute__((visibility("default"))) void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension, GVariant*)
#endif
{
    g_extension = extension;
    g_signal_connect_data(
        extension, "page-created", G_CALLBACK(onPageCreated), nullptr, nullptr, GConnectFlags(0));
}
