// SPDX-License-Identifier: LGPL-2.1-or-later
// vesk-demo: a minimal WebKitGTK browser with the password manager: one
// window with an address entry, a save prompt and a web view. It loads the
// extension, attaches the message handler to its view and keeps credentials
// in the store.
//
// With --scripted it walks through the whole cycle by itself on the bundled
// sample site and exits non-zero if any step fails: it signs in once,
// answers the save prompt through the info bar's own response path, opens
// the login page again and checks that the form was filled from the store.
// A store that already holds the sample site's login (from an earlier run)
// is found at once: the form is filled on the first visit. Screenshots of
// the whole window show the prompt as it asks and the filled form. Then,
// with a second account of the site in the store, a click into the user
// name opens the popup that lists both, and a click into the sign-up
// page's new password the offer of a strong one; a picture of each. The
// clicks are made as a person's (host/ui/UserInput.h).
//
// The sample site's port is kept with the store, since the site key holds
// the port: a later run with the same store serves the site at the address
// its saved login is for.
#include "host/CredentialStore.h"
#include "host/ExtensionSetup.h"
#include "host/MessageHandler.h"
#include "host/demo/SampleSite.h"
#include "host/ui/GtkCompat.h"
#include "host/ui/UserInput.h"
#include "shared/GRefPtr.h"
#include "shared/SiteKey.h"
#include "shared/WebKitApi.h"

#include <gtk/gtk.h>
#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace riscos::Vesk::host;
using riscos::adoptGRef;
using riscos::GRefPtr;
using riscos::GUniqueOutPtr;
using riscos::GUniquePtr;
namespace ui = riscos::Vesk::ui;

namespace {

enum Response { kSave = 1, kNever = 2, kNotNow = 3 };

constexpr guint kStepTimeoutSeconds = 30;
// The sample site's port for a person's session: the site key includes the
// port, so a fixed one lets a later session find what an earlier one saved.
constexpr unsigned kInteractivePort = 8765;
const char kDemoUser[] = "alice";
// The site's second account, put in the store by the walk-through as if
// saved a day earlier, so that alice's stays the one filled on load.
const char kSecondUser[] = "bob";
constexpr std::int64_t kDayMicroseconds = 24LL * 3600 * 1000 * 1000;
// In the store's folder: the port of the sample site whose logins it holds.
const char kSitePortFile[] = "vesk-demo-site-port";
// While waiting for the window to show a page, the page's own drawing is
// asked for again after this many frames that did not show it.
constexpr int kRedrawPageFrames = 30;

struct Options {
    std::string store;
    std::string extensions;
    std::string screenshots = ".";
    bool scripted = false;
    int port = -1; // -1: the store's, else kInteractivePort if free (not scripted), else any
};

// The port kept with the store, or 0 when it has none.
unsigned savedSitePort(const CredentialStore& store)
{
    GUniquePtr<char> file(g_build_filename(store.directory().c_str(), kSitePortFile, nullptr));
    GUniqueOutPtr<char> text;
    if (!g_file_get_contents(file.get(), text.outPtr(), nullptr, nullptr))
        return 0;
    guint64 port = 0;
    if (!g_ascii_string_to_unsigned(g_strstrip(text.get()), 10, 1, 65535, &port, nullptr))
        return 0;
    return static_cast<unsigned>(port);
}

bool saveSitePort(const CredentialStore& store, unsigned port, std::string& error)
{
    GUniquePtr<char> file(g_build_filename(store.directory().c_str(), kSitePortFile, nullptr));
    const std::string text = std::to_string(port) + "\n";
    GUniqueOutPtr<GError> gerror;
    if (!g_file_set_contents(file.get(), text.c_str(), -1, gerror.outPtr())) {
        error = gerror->message;
        return false;
    }
    return true;
}

std::string chooseExtensionsDirectory(const std::string& given)
{
    if (!given.empty())
        return given;
    if (const char* env = g_getenv("VESK_WEB_EXTENSIONS_DIR"); env && *env)
        return env;
    // The build tree's module for the build tree's program, the installed
    // one for an installed program: the same way from the program's folder
    // as at install time, so the install may have been moved to any prefix.
    GUniquePtr<char> self(g_file_read_link("/proc/self/exe", nullptr));
    GUniquePtr<char> folder(self ? g_path_get_dirname(self.get()) : nullptr);
    if (!folder)
        return PWM_INSTALLED_EXTENSION_DIR;
    if (!std::strcmp(folder.get(), PWM_BUILD_BINARY_DIR))
        return PWM_BUILD_EXTENSION_DIR;
    GUniquePtr<char> installed(
        g_build_filename(folder.get(), PWM_EXTENSION_DIR_FROM_PROGRAM_DIR, nullptr));
    return installed.get();
}

class DemoBrowser {
public:
    DemoBrowser(const Options& options, CredentialStore& store, SampleSite& site)
        : m_options(options)
        , m_store(store)
        , m_site(site)
    {
    }

    bool build(const std::string& extensions)
    {
        // Nothing of the demo's browsing is kept on disk; only the store is.
        m_context = ui::newEphemeralContext();
        // The extension comes with its options: "extended" form detection,
        // the library's default.
        if (!setUpPasswordManager(m_context.get(), extensions.c_str()))
            return false;

        m_window = GTK_WINDOW(ui::newWindow());
        gtk_window_set_title(m_window, "Vesk demo");
        gtk_window_set_default_size(m_window, 900, 640);
        ui::connectWindowClosed(
            GTK_WIDGET(m_window), +[](gpointer) { ui::quitMainLoop(); }, nullptr);

        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        ui::setWindowChild(GTK_WIDGET(m_window), box);

        m_address = GTK_ENTRY(gtk_entry_new());
        ui::appendToBox(box, GTK_WIDGET(m_address), false);
        g_signal_connect(m_address, "activate", G_CALLBACK(onAddressActivate), this);

        m_infoBar = GTK_INFO_BAR(gtk_info_bar_new());
        gtk_info_bar_set_message_type(m_infoBar, GTK_MESSAGE_QUESTION);
        m_saveButton = GTK_BUTTON(gtk_info_bar_add_button(m_infoBar, "Save", kSave));
        gtk_info_bar_add_button(m_infoBar, "Never for this site", kNever);
        gtk_info_bar_add_button(m_infoBar, "Not now", kNotNow);
        m_prompt = GTK_LABEL(gtk_label_new(""));
        ui::addToInfoBar(GTK_WIDGET(m_infoBar), GTK_WIDGET(m_prompt));
        g_signal_connect(m_infoBar, "response", G_CALLBACK(onInfoBarResponse), this);
        ui::appendToBox(box, GTK_WIDGET(m_infoBar), false);

        m_view = WEBKIT_WEB_VIEW(ui::newWebView(m_context.get()));
        ui::appendToBox(box, GTK_WIDGET(m_view), true);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(onLoadChanged), this);
        g_signal_connect(m_view, "load-failed", G_CALLBACK(onLoadFailed), this);
        g_signal_connect(
            m_view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);

        m_handler = std::make_unique<MessageHandler>(m_view, m_store);
        m_handler->setSavePrompt(
            [this](std::unique_ptr<SaveRequest> request) { showPrompt(std::move(request)); });
        m_handler->setObserver(
            [this](MessageHandler::Event event, const char* message, const std::string& detail) {
                onHandlerEvent(event, message, detail);
            });

        ui::showWindow(GTK_WIDGET(m_window));
        gtk_widget_hide(GTK_WIDGET(m_infoBar));
        return true;
    }

    void load(const std::string& uri)
    {
        ui::setEntryText(GTK_WIDGET(m_address), uri.c_str());
        webkit_web_view_load_uri(m_view, uri.c_str());
    }

    // The scripted walk-through; result() is its outcome once the main
    // loop returns. Fails at once when the store can't be read.
    bool startScript()
    {
        m_scripted = true;
        const std::string site = riscos::site_key(m_site.loginUri().c_str());
        std::optional<Credential> saved;
        if (Status s = m_store.findMostRecent(site, saved); !s) {
            std::fprintf(stderr, "[demo] FAILED: cannot read the store: %s\n", s.message.c_str());
            return false;
        }
        step("open the sample site's login page " + m_site.loginUri());
        if (saved) {
            // An earlier run with this store saved the login: this visit is
            // the return visit.
            m_expectedUser = saved->info.username;
            m_password = std::move(saved->password);
            if (!addSecondAccount())
                return false;
            note("the store already holds the login of \"" + m_expectedUser + "\" for " + site
                + ", saved by an earlier run: the form should be filled without signing in");
            m_stage = Stage::SecondLogin;
            armTimeout("the form to be filled from the store");
        } else {
            m_password = freshPassword();
            m_stage = Stage::FirstLogin;
        }
        load(m_site.loginUri());
        return true;
    }

    int result() const { return m_failed ? 1 : (m_done ? 0 : 1); }

private:
    enum class Stage {
        Idle,
        FirstLogin,
        SigningIn,
        SecondLogin,
        Checking,
        AccountList,
        SignUp,
        Done
    };

    // A fresh password for every run: nothing secret is built into the demo.
    static riscos::SecureString freshPassword()
    {
        static const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzACDEFGHJKLMNPQRSTUVWXYZ23456789";
        riscos::SecureString password(16u);
        for (unsigned i = 0; i < 16; ++i)
            password.data()[i] = kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
        return password;
    }

    // The site's second account, unless the store has it from an earlier
    // run; used a day ago, so that it is listed after the one signed in.
    bool addSecondAccount()
    {
        const std::string site = riscos::site_key(m_site.loginUri().c_str());
        std::optional<riscos::SecureString> stored;
        Status s = m_store.password(site, kSecondUser, stored);
        const bool existed = s && stored;
        if (s && !existed) {
            const std::int64_t dayAgo = g_get_real_time() - kDayMicroseconds;
            std::vector<NewCredential> rows;
            rows.push_back({ site, kSecondUser, freshPassword(), dayAgo, dayAgo });
            s = m_store.saveAll(rows);
        }
        if (!s) {
            fail("could not add the second account to the store: " + s.message);
            return false;
        }
        if (!existed)
            note(std::string("the store gets a second account for the site: \"") + kSecondUser
                + "\"");
        return true;
    }

    // Steps are numbered as they come, since a run that finds a saved login
    // takes fewer.
    void step(const std::string& text)
    {
        std::printf("[demo] step %d: %s\n", ++m_step, text.c_str());
        std::fflush(stdout);
    }
    static void note(const std::string& text)
    {
        std::printf("[demo]         %s\n", text.c_str());
        std::fflush(stdout);
    }

    void fail(const std::string& why)
    {
        if (m_failed || m_done)
            return;
        m_failed = true;
        std::fprintf(stderr, "[demo] FAILED: %s\n", why.c_str());
        ui::quitMainLoop();
    }

    void armTimeout(const char* what)
    {
        if (m_timeout)
            g_source_remove(m_timeout);
        m_timeoutWhat = what;
        m_timeout = g_timeout_add_seconds(kStepTimeoutSeconds, onTimeout, this);
    }
    static gboolean onTimeout(gpointer data)
    {
        auto* self = static_cast<DemoBrowser*>(data);
        self->m_timeout = 0;
        self->fail(std::string("timed out waiting for ") + self->m_timeoutWhat);
        return G_SOURCE_REMOVE;
    }

    void showPrompt(std::unique_ptr<SaveRequest> request, const char* before = "")
    {
        if (m_pending)
            m_pending->dismiss();
        m_pending = std::move(request);
        // A login the store has already is a changed password, not a new one.
        const bool update = m_pending->kind() == SaveRequest::Kind::Update;
        GUniquePtr<char> text(g_markup_printf_escaped("%s%s for <b>%s</b> on %s?", before,
            update                       ? "Update password"
                : m_pending->generated() ? "Save the generated password"
                                         : "Save password",
            m_pending->username().empty() ? "(no user name)" : m_pending->username().c_str(),
            m_pending->site().c_str()));
        gtk_label_set_markup(m_prompt, text.get());
        gtk_button_set_label(m_saveButton, update ? "Update" : "Save");
        gtk_widget_show(GTK_WIDGET(m_infoBar));
        if (m_scripted) {
            step("the save prompt asks: Save, Never for this site, or Not now; answering Save");
            m_prompted = true;
            pictureThePrompt();
        }
    }

    // Once the prompt is up and the page the sign-in led to has loaded, a
    // picture of both as the user sees them; then the same path a click on
    // the Save button takes.
    void pictureThePrompt()
    {
        if (!m_prompted || !m_welcome || m_promptPictured)
            return;
        m_promptPictured = true;
        pictureWhenDrawn(
            welcomeUri(), "save-prompt.png", [this] { gtk_info_bar_response(m_infoBar, kSave); });
    }

    static void onInfoBarResponse(GtkInfoBar* bar, int response, DemoBrowser* self)
    {
        gtk_widget_hide(GTK_WIDGET(bar));
        if (!self->m_pending)
            return;
        std::unique_ptr<SaveRequest> request = std::move(self->m_pending);
        Status s;
        const char* outcome = "not saved";
        switch (response) {
        case kSave:
            s = request->save();
            outcome = "saved";
            break;
        case kNever:
            s = request->neverForSite();
            outcome = "put on the never-save list";
            break;
        default:
            request->dismiss();
            break;
        }
        if (!s) {
            std::fprintf(stderr, "[demo] the store failed: %s\n", s.message.c_str());
            if (self->m_scripted) {
                self->fail("could not write the store");
                return;
            }
            // A person's session goes on: the request is still undecided, so
            // the prompt is offered again.
            self->showPrompt(std::move(request), "The store could not be written. ");
            return;
        }
        note(std::string("credential for ") + request->site() + ": " + outcome);
        // The walk-through goes on once the store reports the save written
        // (Event::Saved), not when the choice is handed to its writer.
    }

    void onHandlerEvent(MessageHandler::Event event, const char* message, const std::string& detail)
    {
        using Event = MessageHandler::Event;
        switch (event) {
        case Event::Refused:
            note(std::string("refused ") + message + ": " + detail);
            break;
        case Event::Failed:
            note(std::string("store error on ") + message + ": " + detail);
            if (m_scripted)
                fail("the store failed");
            break;
        case Event::NothingStored:
            note("the extension asked for this site's credentials: none stored yet");
            break;
        case Event::Answered:
            note("the extension asked for this site's credentials: answered from the store");
            if (m_scripted && m_stage == Stage::SecondLogin) {
                m_answered = true;
                advance();
            }
            break;
        case Event::NeverSave:
            note("captured a sign-in for a site on the never-save list: not kept");
            break;
        case Event::AlreadyStored:
            note("captured a sign-in that is stored already");
            break;
        case Event::Waiting:
            note("captured a sign-in: waiting to see whether it worked");
            break;
        case Event::SignInFailed:
            note("the sign-in failed (its login form came back): not kept");
            break;
        case Event::Prompted:
            note("the extension captured the submitted credentials (password scrambled)");
            break;
        case Event::NotUpdated:
            note("captured a changed password for a stored login: kept the stored one (no prompt)");
            break;
        case Event::Saved:
            note("the store has written the credential");
            if (m_scripted && m_stage == Stage::SigningIn) {
                m_saved = true;
                advance();
            }
            break;
        }
    }

    static void onAddressActivate(GtkEntry* entry, DemoBrowser* self)
    {
        std::string uri = ui::entryText(GTK_WIDGET(entry));
        if (uri.find("://") == std::string::npos)
            uri = "http://" + uri;
        self->load(uri);
    }

    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, DemoBrowser* self)
    {
        const char* uri = webkit_web_view_get_uri(view);
        if (event == WEBKIT_LOAD_COMMITTED && uri)
            ui::setEntryText(GTK_WIDGET(self->m_address), uri);
        if (event == WEBKIT_LOAD_FINISHED && self->m_scripted)
            self->onPageLoaded(uri ? uri : "");
    }

    static gboolean onLoadFailed(
        WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, DemoBrowser* self)
    {
        if (self->m_scripted)
            self->fail(std::string("could not load ") + uri + ": " + error->message);
        return FALSE;
    }

    static void onWebProcessTerminated(
        WebKitWebView*, WebKitWebProcessTerminationReason reason, DemoBrowser* self)
    {
        if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
            self->fail("the web process ended: it used more memory than allowed");
            return;
        }
        // A web process that cannot start at all ends as a crash too, with
        // no more than "readPIDFromPeer" from WebKit.
        self->fail(std::string("the web process ended (it crashed, or could not start). If no "
                               "page ever loads here, WebKit's sandbox was probably refused: "
                               "bubblewrap needs unprivileged user namespaces "
                               "(sysctl kernel.unprivileged_userns_clone=1, and in a container "
                               "the right to make them) and / to be a mount point (in a chroot, "
                               "bind-mount the root onto itself). To try without the sandbox: "
                               "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1"));
    }

    void onPageLoaded(const std::string& uri)
    {
        if (m_stage == Stage::FirstLogin && uri == m_site.loginUri()) {
            m_stage = Stage::SigningIn;
            m_signedIn = true;
            step(std::string("sign in as \"") + kDemoUser
                + "\": type into the form and click \"Sign in\"");
            armTimeout("the save prompt after signing in");
            // Typed as a person types, with the engine's own text insertion
            // (only typed passwords are captured); the script only moves
            // the focus and clicks. Scripts and editing commands reach the
            // page in the order they are sent.
            gtk_widget_grab_focus(GTK_WIDGET(m_view));
            const auto focus = [this](const char* id) {
                const std::string script
                    = std::string("document.getElementById('") + id + "').focus();";
                webkit_web_view_call_async_javascript_function(m_view, script.c_str(), -1, nullptr,
                    nullptr, nullptr, nullptr, nullptr, nullptr);
            };
            focus("username");
            webkit_web_view_execute_editing_command_with_argument(m_view, "InsertText", kDemoUser);
            focus("password");
            webkit_web_view_execute_editing_command_with_argument(
                m_view, "InsertText", m_password.data());
            // A click focuses the button first, as the person's does.
            const char* body
                = "const b = document.getElementById('sign-in'); b.focus(); b.click();";
            webkit_web_view_call_async_javascript_function(
                m_view, body, -1, nullptr, nullptr, nullptr, nullptr, onScriptDone, this);
            return;
        }
        if (m_stage == Stage::SigningIn && uri == welcomeUri()) {
            m_welcome = true;
            note("the sample site shows its welcome page");
            pictureThePrompt();
            advance();
            return;
        }
        if (m_stage == Stage::SecondLogin && uri == m_site.loginUri()) {
            m_secondLoaded = true;
            advance();
        }
        if (m_stage == Stage::SignUp && uri == m_site.signUpUri())
            clickInto("new-password", "Use a strong password", "strong-password.png");
    }

    // Clicks into the control as a person does, and once the popup shows
    // `first` as its first row, takes a picture of the window with it.
    void clickInto(const char* id, const std::string& first, const char* picture)
    {
        std::string why;
        if (!ui::canMakeInput(GTK_WIDGET(m_view), why)) {
            // Not the password manager's failure: the walk-through can't
            // act as a person here, so the popup goes unpictured.
            note("cannot click into the page on this display (" + why
                + "): no pictures of the popup");
            finish();
            return;
        }
        m_popupFirst = first;
        m_popupPicture = picture;
        armTimeout("the popup at the control");
        gtk_widget_grab_focus(GTK_WIDGET(m_view));
        const std::string body = std::string("const box = document.getElementById('") + id
            + "').getBoundingClientRect();"
              "return [box.left + box.width / 2, box.top + box.height / 2].join(' ');";
        webkit_web_view_call_async_javascript_function(
            m_view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr, onControlPlace, this);
    }

    static void onControlPlace(GObject* view, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<DemoBrowser*>(data);
        GUniqueOutPtr<GError> error;
        GRefPtr<JSCValue> value = adoptGRef(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, error.outPtr()));
        GUniquePtr<char> text(value ? jsc_value_to_string(value.get()) : nullptr);
        double x = 0, y = 0;
        if (!text || std::sscanf(text.get(), "%lf %lf", &x, &y) != 2) {
            self->fail(std::string("could not find the control: ")
                + (error ? error->message : "no place"));
            return;
        }
        const double zoom = webkit_web_view_get_zoom_level(self->m_view);
        if (!ui::clickAt(GTK_WIDGET(self->m_view), x * zoom, y * zoom)) {
            self->fail("could not click into the page");
            return;
        }
        ui::afterNextFrame(GTK_WIDGET(self->m_window), onPopupFrame, self);
    }

    // Each frame until the popup shows what the step waits for.
    static void onPopupFrame(gpointer data)
    {
        auto* self = static_cast<DemoBrowser*>(data);
        if (self->m_failed || self->m_done)
            return;
        AccountPopup* popup = self->m_handler->accountPopup();
        const std::vector<std::string> rows
            = popup && popup->isOpen() ? popup->shownLabels() : std::vector<std::string> {};
        if (rows.empty() || rows[0] != self->m_popupFirst) {
            ui::afterNextFrame(GTK_WIDGET(self->m_window), onPopupFrame, self);
            return;
        }
        std::string listed;
        for (const std::string& row : rows)
            listed += (listed.empty() ? "\"" : ", \"") + row + "\"";
        note("the popup at the control shows " + listed);
        if (self->m_stage == Stage::AccountList && rows.size() < 2) {
            self->fail("the popup lists " + std::to_string(rows.size()) + " account, not both");
            return;
        }
        const std::string uri
            = self->m_stage == Stage::SignUp ? self->m_site.signUpUri() : self->m_site.loginUri();
        self->pictureWhenDrawn(
            uri, self->m_popupPicture.c_str(), [self] { self->afterPopupPicture(); },
            popup->popover());
    }

    void afterPopupPicture()
    {
        // Escape closes it, as a person would.
        ui::pressKey(GTK_WIDGET(m_view), GDK_KEY_Escape);
        if (m_stage == Stage::AccountList) {
            m_stage = Stage::SignUp;
            step("open the sample site's sign-up page and click into its new password: the "
                 "popup offers a strong one "
                + m_site.signUpUri());
            armTimeout("the sign-up page");
            load(m_site.signUpUri());
            return;
        }
        finish();
    }

    static void onScriptDone(GObject* view, GAsyncResult* result, gpointer data)
    {
        GUniqueOutPtr<GError> error;
        GRefPtr<JSCValue> value = adoptGRef(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, error.outPtr()));
        if (!value)
            static_cast<DemoBrowser*>(data)->fail(
                std::string("the sign-in script failed: ") + error->message);
    }

    void advance()
    {
        if (m_stage == Stage::SigningIn && m_saved && m_welcome) {
            if (!addSecondAccount())
                return;
            m_stage = Stage::SecondLogin;
            step("open the login page again: " + m_site.loginUri());
            armTimeout("the form to be filled from the store");
            load(m_site.loginUri());
            return;
        }
        if (m_stage == Stage::SecondLogin && m_answered && m_secondLoaded) {
            m_stage = Stage::Checking;
            checkFilledForm();
        }
    }

    void checkFilledForm()
    {
        // The reply reaches the page a moment after the document has loaded;
        // the page is asked to tell once both fields hold text.
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert(&args, "expected", "s", m_password.data());
        GRefPtr<GVariant> arguments(g_variant_dict_end(&args));
        const char* body = "const user = document.getElementById('username');"
                           "const pass = document.getElementById('password');"
                           "await new Promise(resolve => {"
                           "  const check = () => (user.value && pass.value) ? resolve() : "
                           "setTimeout(check, 20);"
                           "  check();"
                           "});"
                           // Two frames later the filled fields have been painted.
                           "await new Promise(resolve => requestAnimationFrame("
                           "  () => requestAnimationFrame(resolve)));"
                           "return user.value + '\\n' + (pass.value === expected ? 'match' : "
                           "'differ') + '\\n' + pass.value.length;";
        webkit_web_view_call_async_javascript_function(
            m_view, body, -1, arguments.get(), nullptr, nullptr, nullptr, onFilledChecked, this);
    }

    static void onFilledChecked(GObject* view, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<DemoBrowser*>(data);
        GUniqueOutPtr<GError> error;
        GRefPtr<JSCValue> value = adoptGRef(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, error.outPtr()));
        if (!value) {
            self->fail(std::string("could not read the form: ") + error->message);
            return;
        }
        GUniquePtr<char> text(jsc_value_to_string(value.get()));
        GUniquePtr<char*> parts(g_strsplit(text.get(), "\n", 3));
        if (g_strv_length(parts.get()) != 3 || self->m_expectedUser != parts.get()[0]
            || std::strcmp(parts.get()[1], "match")) {
            self->fail("the form was not filled with the stored credential");
            return;
        }
        self->step(std::string("the form is filled from the store: user name \"") + parts.get()[0]
            + "\", password of " + parts.get()[2] + " characters, the one "
            + (self->m_signedIn ? "typed when signing in" : "saved by the earlier run"));
        self->pictureWhenDrawn(self->m_site.loginUri(), "filled-form.png", [self] {
            self->m_stage = Stage::AccountList;
            self->step("click into the user name: the popup lists the site's accounts");
            self->clickInto("username", self->m_expectedUser, "account-list.png");
        });
    }

    std::string welcomeUri() const { return m_site.origin() + "/welcome"; }

    // A picture of the whole window as the user sees it (address bar, prompt
    // and page) in the screenshot folder, then `then`. It is taken once the
    // view shows `uri` in the address bar and in its page, the page has gone
    // through two rendering updates, and a frame the window has painted
    // since shows the page as the web process draws it now; until then each
    // frame is followed by another, within the step's time. The page's own
    // drawing is asked for at most every kRedrawPageFrames frames, in case
    // something on it changed (a caret, a late style). A failure fails the
    // run.
    void pictureWhenDrawn(const std::string& uri, const char* name, std::function<void()> then,
        GtkWidget* popover = nullptr)
    {
        m_picturePopover = popover;
        m_pictureUri = uri;
        m_pictureName = name;
        m_afterPicture = std::move(then);
        armTimeout("the page to be drawn for a screenshot");
        const char* body = "await new Promise(resolve => requestAnimationFrame("
                           "  () => requestAnimationFrame(resolve)));"
                           "return location.href;";
        webkit_web_view_call_async_javascript_function(
            m_view, body, -1, nullptr, nullptr, nullptr, nullptr, onPageUpdated, this);
    }

    static void onPageUpdated(GObject* view, GAsyncResult* result, gpointer data)
    {
        auto* self = static_cast<DemoBrowser*>(data);
        GUniqueOutPtr<GError> error;
        GRefPtr<JSCValue> value = adoptGRef(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, error.outPtr()));
        if (!value) {
            self->fail(
                std::string("the page could not be asked whether it has drawn: ") + error->message);
            return;
        }
        GUniquePtr<char> shown(jsc_value_to_string(value.get()));
        const std::string address = ui::entryText(GTK_WIDGET(self->m_address));
        if (self->m_pictureUri != shown.get() || self->m_pictureUri != address) {
            self->fail("before the screenshot " + self->m_pictureName + ": the window shows "
                + shown.get() + " under the address " + address + ", not " + self->m_pictureUri);
            return;
        }
        ui::drawPage(self->m_view, onPageDrawing, self);
    }

    static void onPageDrawing(ui::Image&& page, const std::string& error, gpointer data)
    {
        auto* self = static_cast<DemoBrowser*>(data);
        if (self->m_failed || self->m_done)
            return;
        if (page.pixels.empty()) {
            self->fail("the web process could not draw the page: " + error);
            return;
        }
        self->m_page = std::move(page);
        self->m_framesSincePage = 0;
        ui::afterNextFrame(GTK_WIDGET(self->m_window), onWindowPainted, self);
    }

    static void onWindowPainted(gpointer data)
    {
        auto* self = static_cast<DemoBrowser*>(data);
        if (self->m_failed || self->m_done)
            return;
        g_mkdir_with_parents(self->m_options.screenshots.c_str(), 0755);
        GUniquePtr<char> file(g_build_filename(
            self->m_options.screenshots.c_str(), self->m_pictureName.c_str(), nullptr));
        std::string error;
        switch (ui::saveWidgetPicture(GTK_WIDGET(self->m_window), GTK_WIDGET(self->m_view),
            &self->m_page, file.get(), error, self->m_picturePopover)) {
        case ui::Picture::Failed:
            self->fail(error);
            return;
        case ui::Picture::NotYet:
            // The page's drawing has not reached the window yet: the next
            // frame, until the step's time runs out.
            self->m_timeoutWhat = "the window to show the page (it drew nothing, or another page)";
            if (++self->m_framesSincePage >= kRedrawPageFrames)
                ui::drawPage(self->m_view, onPageDrawing, self);
            else
                ui::afterNextFrame(GTK_WIDGET(self->m_window), onWindowPainted, self);
            return;
        case ui::Picture::Saved:
            break;
        }
        note(std::string("screenshot of the window: ") + file.get());
        std::function<void()> then = std::move(self->m_afterPicture);
        self->m_afterPicture = nullptr;
        self->m_page = ui::Image {};
        then();
    }

    void finish()
    {
        m_done = true;
        m_stage = Stage::Done;
        if (m_timeout) {
            g_source_remove(m_timeout);
            m_timeout = 0;
        }
        ui::quitMainLoop();
    }

    const Options& m_options;
    CredentialStore& m_store;
    SampleSite& m_site;
    GRefPtr<WebKitWebContext> m_context;
    GtkWindow* m_window = nullptr; // owned by GTK as a toplevel
    GtkEntry* m_address = nullptr;
    GtkInfoBar* m_infoBar = nullptr;
    GtkLabel* m_prompt = nullptr;
    GtkButton* m_saveButton = nullptr; // owned by the info bar
    WebKitWebView* m_view = nullptr; // owned by the window
    std::unique_ptr<MessageHandler> m_handler;
    std::unique_ptr<SaveRequest> m_pending;

    bool m_scripted = false;
    Stage m_stage = Stage::Idle;
    int m_step = 0;
    riscos::SecureString m_password { 0u };
    std::string m_expectedUser = kDemoUser;
    bool m_signedIn = false, m_saved = false, m_welcome = false, m_answered = false;
    bool m_secondLoaded = false;
    bool m_prompted = false, m_promptPictured = false;
    bool m_done = false, m_failed = false;
    // The screenshot being waited for.
    std::string m_pictureUri, m_pictureName;
    GtkWidget* m_picturePopover = nullptr; // the popup's, owned by it
    std::string m_popupFirst, m_popupPicture;
    std::function<void()> m_afterPicture;
    ui::Image m_page; // the web process's drawing of the page to be shown
    int m_framesSincePage = 0;
    guint m_timeout = 0;
    const char* m_timeoutWhat = "";
};

const char kUsage[]
    = "usage: vesk-demo [--store DIR] [--extensions-dir DIR] [--port N] [--scripted "
      "[--screenshot-dir DIR]] [URL]\n"
      "  --store DIR           the credential store's folder (default: $VESK_PWMANAGER_STORE,\n"
      "                        $XDG_DATA_HOME/vesk or ~/.local/share/vesk)\n"
      "  --extensions-dir DIR  where libpwmanager.so is (default: the build tree, else the\n"
      "                        installed location, or $VESK_WEB_EXTENSIONS_DIR)\n"
      "  --port N              the sample site's port on 127.0.0.1 (default: the one kept\n"
      "                        with the store, else 8765 if free, else any free port; any\n"
      "                        free port with --scripted)\n"
      "  --scripted            sign in to the sample site, save, revisit, check the fill,\n"
      "                        and exit (non-zero on any failure); with a store that holds\n"
      "                        the site's login already, just check the fill\n"
      "  --screenshot-dir DIR  where --scripted puts save-prompt.png, filled-form.png,\n"
      "                        account-list.png and strong-password.png\n"
      "                        (default: the current folder)\n"
      "Without --scripted the window opens on the sample site (or URL) for you to use.\n";

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string startUri;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--store" && i + 1 < argc)
            options.store = argv[++i];
        else if (a == "--extensions-dir" && i + 1 < argc)
            options.extensions = argv[++i];
        else if (a == "--screenshot-dir" && i + 1 < argc)
            options.screenshots = argv[++i];
        else if (a == "--port" && i + 1 < argc)
            options.port = std::atoi(argv[++i]);
        else if (a == "--scripted")
            options.scripted = true;
        else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!a.empty() && a[0] != '-' && startUri.empty())
            startUri = a;
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    if (!ui::initDisplay(&argc, &argv)) {
        std::fprintf(stderr, "vesk-demo: no display (run it under Xvfb, see scripts/xvfb-env)\n");
        return 1;
    }
    // The walk-through's pictures show the window at rest: the theme's
    // transitions (a row's selection fading in, say) would be caught half
    // way, as a pale popup.
    if (options.scripted)
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);

    CredentialStore store(options.store);
    Status s = store.open();
    if (!s) {
        std::fprintf(stderr, "vesk-demo: %s\n", s.message.c_str());
        return 1;
    }
    std::printf("[demo] credential store: %s\n", store.directory().c_str());
    std::printf("[demo]   database %s, key file %s\n", store.databasePath().c_str(),
        store.keyPath().c_str());

    SampleSite site;
    std::string error;
    bool started = false;
    const unsigned saved = savedSitePort(store);
    if (options.port >= 0) {
        started = site.start(error, static_cast<unsigned>(options.port));
    } else if (saved && site.start(error, saved)) {
        started = true;
        std::printf("[demo] sample site on port %u, kept with the store\n", saved);
    } else {
        if (saved)
            std::printf(
                "[demo] port %u, which this store's logins are for, is busy (%s); the sample "
                "site is a new site on another port\n",
                saved, error.c_str());
        started = (!options.scripted && site.start(error, kInteractivePort)) || site.start(error);
        // The first port is the one kept: a busy one may be free next time.
        if (started && !saved && !saveSitePort(store, site.port(), error))
            std::printf("[demo] cannot keep the port with the store: %s\n", error.c_str());
    }
    if (!started) {
        std::fprintf(stderr, "vesk-demo: %s\n", error.c_str());
        return 1;
    }
    std::printf(
        "[demo] sample site: %s (login page %s)\n", site.origin().c_str(), site.loginUri().c_str());

    const std::string extensions = chooseExtensionsDirectory(options.extensions);
    GUniquePtr<char> module(g_build_filename(extensions.c_str(), "libpwmanager.so", nullptr));
    if (!g_file_test(module.get(), G_FILE_TEST_EXISTS)) {
        std::fprintf(stderr, "vesk-demo: no libpwmanager.so in %s\n", extensions.c_str());
        return 1;
    }
    std::printf("[demo] extension: %s (WebKitGTK %s)\n", module.get(), PWM_WEBKIT_API_VERSION);
    std::fflush(stdout);

    DemoBrowser browser(options, store, site);
    browser.build(extensions);
    if (options.scripted) {
        if (!browser.startScript())
            return 1;
        ui::runMainLoop();
        return browser.result();
    }
    browser.load(startUri.empty() ? site.loginUri() : startUri);
    ui::runMainLoop();
    return 0;
}
