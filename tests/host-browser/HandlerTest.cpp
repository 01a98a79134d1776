// SPDX-License-Identifier: LGPL-2.1-or-later
// The browser side in a real web view: the extension loaded from the build
// tree, pages over HTTP on 127.0.0.1, and the real store and message handler
// answering the extension's messages.
#include "host/CredentialStore.h"
#include "host/ExtensionSetup.h"
#include "host/MessageHandler.h"
#include "host/StoreWriter.h"
#include "host/gobject/pw-manager.h"
#include "shared/Password.h"
#include "shared/SiteKey.h"
#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/WebViewTest.h"
#include "tests/host/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>

using namespace riscos::Vesk::host;
using riscos::adoptGRef;
using riscos::GRefPtr;
using riscos::GUniqueOutPtr;
using riscos::SecureString;
using Event = MessageHandler::Event;

namespace browsertest {
namespace {

const char kLoginPage[] = "<!DOCTYPE html><form id=f action=/welcome method=post>"
                          "<input id=user name=username><input id=pass type=password name=password>"
                          "<button id=go type=submit>Sign in</button></form>";
const char kWelcomePage[] = "<!DOCTYPE html><h1 id=welcome>Welcome</h1>";

class HostBrowserTest : public WebViewTest {
protected:
    void SetUp() override
    {
        WebViewTest::SetUp();
        ASSERT_TRUE(m_server.isRunning());
        m_server.addPage("/login", kLoginPage);
        m_server.addPage("/welcome", kWelcomePage);
        Status s = m_store.open();
        ASSERT_TRUE(s.ok) << s.message;
        m_handler = std::make_unique<MessageHandler>(m_webView.get(), m_store);
        m_handler->setObserver([this](Event event, const char* message, const std::string&) {
            m_events.push_back({ event, message });
        });
    }
    void TearDown() override
    {
        m_handler.reset();
        WebViewTest::TearDown();
    }

    // The fixture's own message queue stays out of the way: every message
    // goes on to the handler under test.
    bool userMessageReceived(WebKitUserMessage*) override { return false; }

    struct Seen {
        Event event;
        std::string message;
    };
    // Waits for the next event of the handler after those already taken.
    bool waitForEvent(Event event)
    {
        // runUntil may ask more than once after the event has come.
        bool found = false;
        runUntil([&] {
            for (; !found && m_taken < m_events.size(); ++m_taken)
                found = m_events[m_taken].event == event;
            return found;
        });
        if (!found) {
            std::string seen;
            for (const Seen& e : m_events)
                seen += " " + std::to_string(static_cast<int>(e.event)) + ":" + e.message;
            ADD_FAILURE() << "waited for event " << static_cast<int>(event) << "; seen:" << seen;
        }
        // An answer is written into the page a moment later (seconds on a
        // loaded machine); typing that comes first would be overwritten or
        // appended to.
        if (found && event == Event::Answered)
            waitUntilJavaScriptResult(
                "String(!document.querySelector('#pass') || pass.value !== '')", "true", 15000);
        return found;
    }

    // Loads the login page and waits for the handler to deal with its request.
    bool visitLogin(Event expected)
    {
        return loadURIAndWait(m_server.uri("/login")) && waitForEvent(expected);
    }

    // Types a user name and a password into the login form and submits it
    // with the button, as a person would; waits for the store message.
    bool signIn(const std::string& user, const std::string& password, Event expected)
    {
        if (!typeText("#user", user, Typing::ReplacingContent)
            || !typeText("#pass", password, Typing::ReplacingContent)) {
            ADD_FAILURE() << "could not type: " << lastActionError();
            return false;
        }
        expectLoad();
        if (!clickElement("#go")) {
            ADD_FAILURE() << "could not click: " << lastActionError();
            return false;
        }
        if (!waitForEvent(expected))
            return false;
        if (!waitUntilLoadFinished()) {
            ADD_FAILURE() << "the sign-in's load did not finish: " << lastLoadError();
            return false;
        }
        return true;
    }

    bool formHolds(const std::string& user, const std::string& password)
    {
        return waitUntilJavaScriptResult("user.value + '|' + pass.value", user + "|" + password);
    }

    bool stored(const std::string& user, const char* password)
    {
        std::optional<SecureString> p;
        return m_store.password(m_server.origin(), user, p).ok && p
            && p->length() == std::strlen(password)
            && !std::memcmp(p->data(), password, p->length());
    }

    HttpServer m_server;
    hosttest::TempDir m_dir;
    CredentialStore m_store { m_dir.file("store"), 50 };
    std::unique_ptr<MessageHandler> m_handler;
    std::vector<Seen> m_events;
    std::size_t m_taken = 0;
};

TEST_F(HostBrowserTest, CapturedCredentialFillsTheFormOnALaterVisit)
{
    ASSERT_TRUE(visitLogin(Event::NothingStored));
    EXPECT_TRUE(formHolds("", "")) << "with nothing stored the form stays empty";

    ASSERT_TRUE(signIn("alice", "Alpha-Secret-1", Event::Saved));
    EXPECT_TRUE(stored("alice", "Alpha-Secret-1"));
    // What the capture wrote is on disk, and none of it is the clear password.
    const std::string files = hosttest::readFile(m_store.databasePath())
        + hosttest::readFile(m_store.databasePath() + "-wal");
    EXPECT_NE(files.find("alice"), std::string::npos);
    EXPECT_TRUE(files.find("Alpha-Secret-1") == std::string::npos)
        << "the password is on disk in clear";

    ASSERT_TRUE(visitLogin(Event::Answered));
    EXPECT_TRUE(formHolds("alice", "Alpha-Secret-1"));
    EXPECT_EQ(m_handler->refusedCount(), 0u);
}

TEST_F(HostBrowserTest, SecondUserIsKeptBesideTheFirstAndTheLatestIsFilled)
{
    ASSERT_TRUE(visitLogin(Event::NothingStored));
    ASSERT_TRUE(signIn("alice", "alice-pw-1", Event::Saved));
    ASSERT_TRUE(visitLogin(Event::Answered));
    ASSERT_TRUE(signIn("bob", "bob-pw-1", Event::Saved));
    ASSERT_TRUE(visitLogin(Event::Answered));
    EXPECT_TRUE(formHolds("bob", "bob-pw-1"));

    // Alice signs in again with another password. With no prompt set, the
    // stored password is not replaced: a page's script could otherwise
    // change it unseen.
    ASSERT_TRUE(signIn("alice", "alice-pw-2", Event::NotUpdated));
    EXPECT_TRUE(stored("alice", "alice-pw-1"));
    // A browser that wants it replaced says so: her row is updated, not
    // doubled, and she is now the one filled in.
    m_handler->setUpdateWithoutPrompt(true);
    ASSERT_TRUE(visitLogin(Event::Answered));
    ASSERT_TRUE(signIn("alice", "alice-pw-2", Event::Saved));
    ASSERT_TRUE(visitLogin(Event::Answered));
    EXPECT_TRUE(formHolds("alice", "alice-pw-2"));

    std::vector<CredentialInfo> rows;
    ASSERT_TRUE(m_store.list(rows).ok);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(stored("alice", "alice-pw-2"));
    EXPECT_TRUE(stored("bob", "bob-pw-1"));

    // Signing in as it is stored changes nothing but the order.
    ASSERT_TRUE(signIn("bob", "bob-pw-1", Event::AlreadyStored));
    ASSERT_TRUE(visitLogin(Event::Answered));
    EXPECT_TRUE(formHolds("bob", "bob-pw-1"));
}

TEST_F(HostBrowserTest, SavePromptDecidesWhatIsKept)
{
    std::unique_ptr<SaveRequest> pending;
    m_handler->setSavePrompt(
        [&](std::unique_ptr<SaveRequest> request) { pending = std::move(request); });
    ASSERT_TRUE(visitLogin(Event::NothingStored));

    // "Not now": nothing kept, and the next sign-in asks again.
    ASSERT_TRUE(signIn("alice", "pw-a", Event::Prompted));
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->site(), m_server.origin());
    EXPECT_EQ(pending->username(), "alice");
    pending->dismiss();
    EXPECT_FALSE(stored("alice", "pw-a"));

    // "Save" of a new login; the writer reports when it is on disk.
    ASSERT_TRUE(visitLogin(Event::NothingStored));
    ASSERT_TRUE(signIn("alice", "pw-a", Event::Prompted));
    EXPECT_EQ(pending->kind(), SaveRequest::Kind::New);
    ASSERT_TRUE(pending->save().ok);
    ASSERT_TRUE(waitForEvent(Event::Saved));
    EXPECT_TRUE(stored("alice", "pw-a"));

    // The same user with another password is an update, and the prompt says so.
    ASSERT_TRUE(visitLogin(Event::Answered));
    ASSERT_TRUE(signIn("alice", "pw-a2", Event::Prompted));
    EXPECT_EQ(pending->kind(), SaveRequest::Kind::Update);
    ASSERT_TRUE(pending->save().ok);
    ASSERT_TRUE(waitForEvent(Event::Saved));
    EXPECT_TRUE(stored("alice", "pw-a2"));

    // "Never for this site": later captures of the site are dropped unasked.
    ASSERT_TRUE(visitLogin(Event::Answered));
    ASSERT_TRUE(signIn("bob", "pw-b", Event::Prompted));
    ASSERT_TRUE(pending->neverForSite().ok);
    pending.reset();
    ASSERT_TRUE(m_store.writer().flush());
    ASSERT_TRUE(visitLogin(Event::Answered));
    ASSERT_TRUE(signIn("carol", "pw-c", Event::NeverSave));
    EXPECT_FALSE(pending);
    bool never = false;
    ASSERT_TRUE(m_store.isNeverSave(m_server.origin(), never).ok);
    EXPECT_TRUE(never);
    std::vector<CredentialInfo> rows;
    ASSERT_TRUE(m_store.list(rows).ok);
    EXPECT_EQ(rows.size(), 1u);
}

TEST_F(HostBrowserTest, MessagesForAnotherKeyOrOfTheWrongTypeAreRefused)
{
    ASSERT_TRUE(visitLogin(Event::NothingStored));
    const std::string own = m_server.origin();
    const std::string other = m_server.origin("localhost");
    ASSERT_TRUE(m_store.save(other, "victim", SecureString("victim-pw")).ok);
    std::vector<CredentialInfo> before;
    ASSERT_TRUE(m_store.list(before).ok);

    auto scrambled
        = [](const char* text) { return riscos::Password(SecureString(text)).serialise(); };
    // Messages built here and given to the view's signal as if they came
    // from its web process: the real handler on a real view decides.
    const struct {
        const char* what;
        const char* name;
        std::function<GVariant*()> parameters;
        Event expected;
    } kCases[] = {
        { "retrieve for another site", "password.manager.retrieve",
            [&] { return g_variant_new_string(other.c_str()); }, Event::Refused },
        { "retrieve for a sub-key", "password.manager.retrieve",
            [&] { return g_variant_new_string((own + "/login").c_str()); }, Event::Refused },
        { "retrieve without parameters", "password.manager.retrieve", [] { return nullptr; },
            Event::Refused },
        { "retrieve as a tuple", "password.manager.retrieve",
            [&] { return g_variant_new("(s)", own.c_str()); }, Event::Refused },
        { "store for another site", "password.manager.store",
            [&] { return g_variant_new("(ssv)", other.c_str(), "victim", scrambled("forged")); },
            Event::Refused },
        { "store with a clear password", "password.manager.store",
            [&] { return g_variant_new("(ssv)", own.c_str(), "u", g_variant_new_string("clear")); },
            Event::Refused },
        { "store as three strings", "password.manager.store",
            [&] { return g_variant_new("(sss)", own.c_str(), "u", "clear"); }, Event::Refused },
        { "store of an empty password", "password.manager.store",
            [&] { return g_variant_new("(ssv)", own.c_str(), "u", scrambled("")); },
            Event::Refused },
        { "store without parameters", "password.manager.store", [] { return nullptr; },
            Event::Refused },
        // The checks refuse only what is wrong: the view's own key passes.
        { "retrieve for the own site with nothing stored", "password.manager.retrieve",
            [&] { return g_variant_new_string(own.c_str()); }, Event::NothingStored },
        // It waits for the sign-in's outcome.
        { "store for the own site", "password.manager.store",
            [&] { return g_variant_new("(ssv)", own.c_str(), "mine", scrambled("my-pw")); },
            Event::Waiting },
        { "signed-in for another site", "password.manager.signed-in",
            [&] { return g_variant_new_string(other.c_str()); }, Event::Refused },
        { "signed-in as a tuple", "password.manager.signed-in",
            [&] { return g_variant_new("(s)", own.c_str()); }, Event::Refused },
        // The sign-in worked: the store is kept, once the writer has it.
        { "signed-in for the own site", "password.manager.signed-in",
            [&] { return g_variant_new_string(own.c_str()); }, Event::Saved },
    };
    unsigned refusals = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GRefPtr<WebKitUserMessage> message(webkit_user_message_new(c.name, c.parameters()));
        m_events.clear();
        gboolean handled = FALSE;
        g_signal_emit_by_name(m_webView.get(), "user-message-received", message.get(), &handled);
        EXPECT_TRUE(handled) << "the handler takes its own messages";
        // A save is reported once the writer has written it, a retrieve
        // once the writer has looked it up.
        if (c.expected == Event::Saved || c.expected == Event::NothingStored)
            runUntil([&] { return !m_events.empty(); });
        ASSERT_EQ(m_events.size(), 1u);
        EXPECT_EQ(m_events[0].event, c.expected);
        EXPECT_EQ(
            m_events[0].message, c.expected == Event::Saved ? "password.manager.store" : c.name);
        refusals += c.expected == Event::Refused;
        EXPECT_EQ(m_handler->refusedCount(), refusals);
    }

    // The other site's row is as it was; only the own-site store was kept.
    std::vector<CredentialInfo> after;
    ASSERT_TRUE(m_store.list(after).ok);
    ASSERT_EQ(after.size(), 2u); // ordered by site: 127.0.0.1 before localhost
    EXPECT_EQ(after[1].site, other);
    EXPECT_EQ(after[1].username, "victim");
    EXPECT_EQ(after[1].lastUsed, before[0].lastUsed);
    EXPECT_TRUE(stored("mine", "my-pw"));

    // Other messages are left to the browser's other handlers.
    GRefPtr<WebKitUserMessage> unrelated(webkit_user_message_new("some.other.message", nullptr));
    gboolean handled = TRUE;
    g_signal_emit_by_name(m_webView.get(), "user-message-received", unrelated.get(), &handled);
    EXPECT_FALSE(handled);
}

TEST_F(HostBrowserTest, PagesWithoutAHostHaveNoSite)
{
    // Keys formed from about:, data: or file: addresses would be shared by
    // unrelated pages; their messages are refused even when the key matches.
    const struct {
        const char* address;
        const char* key;
    } kCases[] = {
        { "about:blank", "about:blank" },
        { "data:text/html,<form><input name=username><input name=password></form>", "data:text" },
        { "file:///", "file://" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.address);
        ASSERT_TRUE(m_store.save(c.key, "someone", SecureString("their-pw")).ok);
        loadURI(c.address);
        waitUntilLoadFinished();
        ASSERT_STREQ(webkit_web_view_get_uri(m_webView.get()), c.address);
        const unsigned before = m_handler->refusedCount();
        GRefPtr<WebKitUserMessage> retrieve(
            webkit_user_message_new("password.manager.retrieve", g_variant_new_string(c.key)));
        GRefPtr<WebKitUserMessage> store(webkit_user_message_new("password.manager.store",
            g_variant_new("(ssv)", c.key, "u", riscos::Password(SecureString("pw")).serialise())));
        gboolean handled = FALSE;
        g_signal_emit_by_name(m_webView.get(), "user-message-received", retrieve.get(), &handled);
        g_signal_emit_by_name(m_webView.get(), "user-message-received", store.get(), &handled);
        EXPECT_EQ(m_handler->refusedCount(), before + 2);
    }
}

TEST_F(HostBrowserTest, FormPostingToAnotherSiteIsKeptForItsOwnPage)
{
    // The capture reaches the handler before the view moves on to the
    // form's target, so the page's own key still matches.
    // WebKitGTK 6.0 always moves a cross-site navigation to a new web
    // process, and the store message that the old one sends as the
    // submission completes no longer reaches the view (docs/PROTOCOL.md).
    if (!ui::canShareProcessAcrossSites())
        GTEST_SKIP() << "a cross-site submission's completing-step capture is lost on 6.0";
    std::string page = kLoginPage;
    page.replace(page.find("action=/welcome"), std::strlen("action=/welcome"),
        "action=" + m_server.uri("/welcome", "localhost"));
    m_server.addPage("/cross-login", page);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(loadURIAndWait(m_server.uri("/cross-login")));
        ASSERT_TRUE(waitForEvent(round ? Event::Answered : Event::NothingStored));
        const std::string user = "user" + std::to_string(round);
        ASSERT_TRUE(signIn(user, "pw", Event::Saved));
        EXPECT_TRUE(stored(user, "pw"));
    }
    EXPECT_EQ(m_handler->refusedCount(), 0u);
}

TEST_F(HostBrowserTest, BusyStoreNeitherBlocksTheWindowNorLosesASave)
{
    ASSERT_TRUE(visitLogin(Event::NothingStored));
    ASSERT_TRUE(signIn("alice", "alice-pw", Event::Saved));

    // Another program holds the database's write lock. Before, each retrieve
    // and save waited the busy timeout on the window's loop, and the save
    // failed with "database is locked" and was lost.
    auto other = hosttest::openDatabase(m_store.databasePath());
    ASSERT_TRUE(other);
    ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_TRUE(visitLogin(Event::Answered)) << "reads go on while another holds the lock";
    EXPECT_TRUE(formHolds("alice", "alice-pw"));
    ASSERT_TRUE(visitLogin(Event::Answered));
    ASSERT_TRUE(typeText("#user", "bob", Typing::ReplacingContent)) << lastActionError();
    ASSERT_TRUE(typeText("#pass", "bob-pw", Typing::ReplacingContent)) << lastActionError();
    expectLoad();
    ASSERT_TRUE(clickElement("#go")) << lastActionError();
    ASSERT_TRUE(waitUntilLoadFinished());
    runFor(300);
    EXPECT_FALSE(stored("bob", "bob-pw"));
    for (const Seen& e : m_events)
        EXPECT_NE(e.event, Event::Failed);
    ASSERT_EQ(sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    other.reset();

    // The save waited in the writer and goes through once the lock is gone.
    ASSERT_TRUE(waitForEvent(Event::Saved));
    EXPECT_TRUE(stored("bob", "bob-pw"));
    EXPECT_TRUE(stored("alice", "alice-pw"));
    EXPECT_GT(m_store.writer().retries(), 0u);
}

TEST_F(HostBrowserTest, SignInInsideAFrameOfAnotherSiteIsRefused)
{
    // A frame from another site (localhost is another site than 127.0.0.1)
    // signs in by itself as soon as it has loaded. The extension keys that
    // capture by the frame's own site, which is not the key of the page in
    // the address bar: the handler keeps nothing.
    m_server.addPage("/auto-login",
        std::string(kLoginPage)
            + "<script>onload = () => { user.value = 'eve'; pass.value = 'eve-pw'; go.click(); "
              "};</script>");
    m_server.addPage("/outer",
        "<!DOCTYPE html><iframe id=frame src='" + m_server.uri("/auto-login", "localhost")
            + "'></iframe>");
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/outer")));
    ASSERT_TRUE(waitForEvent(Event::Refused));
    EXPECT_EQ(m_events[m_taken - 1].message, "password.manager.store");
    ASSERT_TRUE(runUntil([&] { return !m_server.requestsTo("/welcome", "POST").empty(); }))
        << "the frame's sign-in went ahead";
    std::vector<CredentialInfo> rows;
    ASSERT_TRUE(m_store.list(rows).ok);
    EXPECT_TRUE(rows.empty());
}

TEST_F(HostBrowserTest, HandlerOfADestroyedViewLetsGoQuietly)
{
    // A browser closes a window, which destroys its view, and drops the
    // view's handler afterwards.
    unsigned warnings = 0;
    const guint logHandler = g_log_set_handler(
        "GLib-GObject", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) {
            ++*static_cast<unsigned*>(count);
        },
        &warnings);
    GtkWidget* window = ui::newWindow(); // owned by GTK until destroyed
    GtkWidget* view = ui::newWebView(m_webContext.get()); // owned by the window
    ui::setWindowChild(window, view);
    auto handler = std::make_unique<MessageHandler>(WEBKIT_WEB_VIEW(view), m_store);
    ui::destroyWindow(window);
    handler.reset();
    g_log_remove_handler("GLib-GObject", logHandler);
    EXPECT_EQ(warnings, 0u);
}

// A browser drops a view it answered without detaching it: closing the
// window is all it does. The handler and the manager hold no reference, so
// the view goes then (GTK 4 destroys a widget only when its last reference
// goes), and they let it go without a warning.
TEST_F(HostBrowserTest, ViewDroppedWhileAttachedGoesWithoutADetach)
{
    const struct {
        const char* owner;
        bool gobject; // the manager of the C interface, else a MessageHandler
    } kCases[] = { { "MessageHandler", false }, { "PwManagerManager", true } };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.owner);
        unsigned warnings = 0;
        const guint logHandler = g_log_set_handler(nullptr,
            static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
            [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) {
                ++*static_cast<unsigned*>(count);
            },
            &warnings);
        GtkWidget* window = ui::newWindow(); // owned by GTK until destroyed
        GtkWidget* view = ui::newWebView(m_webContext.get()); // owned by the window
        ui::setWindowChild(window, view);
        gpointer gone = view; // nulled when the view is finalized
        g_object_add_weak_pointer(G_OBJECT(view), &gone);
        std::unique_ptr<MessageHandler> handler;
        GRefPtr<PwManagerManager> manager;
        if (c.gobject) {
            GUniqueOutPtr<GError> error;
            manager = adoptGRef(
                pw_manager_manager_new(m_dir.file("gobject-store").c_str(), error.outPtr()));
            ASSERT_TRUE(manager) << error->message;
            ASSERT_TRUE(pw_manager_manager_attach(manager.get(), WEBKIT_WEB_VIEW(view), nullptr));
        } else {
            handler = std::make_unique<MessageHandler>(WEBKIT_WEB_VIEW(view), m_store);
        }
        ui::destroyWindow(window);
        EXPECT_TRUE(runUntil([&] { return !gone; })) << "the view outlived its window";
        if (gone)
            g_object_remove_weak_pointer(G_OBJECT(gone), &gone);
        if (handler) {
            EXPECT_EQ(handler->view(), nullptr);
        }
        // The manager answers a new view as before.
        if (manager) {
            GtkWidget* next = ui::newWindow();
            GtkWidget* nextView = ui::newWebView(m_webContext.get());
            ui::setWindowChild(next, nextView);
            EXPECT_TRUE(
                pw_manager_manager_attach(manager.get(), WEBKIT_WEB_VIEW(nextView), nullptr));
            ui::destroyWindow(next);
        }
        handler.reset();
        manager = nullptr;
        g_log_remove_handler(nullptr, logHandler);
        EXPECT_EQ(warnings, 0u);
    }
}

TEST_F(HostBrowserTest, RefusalsAreLoggedWithoutTheirValues)
{
    ASSERT_TRUE(visitLogin(Event::NothingStored));
    std::vector<std::string> lines;
    // Only the library's own log domain is listened to, so a line logged
    // without it (which a browser could not filter) is missed and fails.
    const guint logHandler = g_log_set_handler(
        "pwmanager-host",
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_INFO),
        [](const gchar*, GLogLevelFlags, const gchar* text, gpointer out) {
            static_cast<std::vector<std::string>*>(out)->push_back(text ? text : "");
        },
        &lines);
    // Each message carries values that must not reach the log.
    const std::string other = m_server.origin("localhost") + "/leaky-key";
    const struct {
        const char* name;
        std::function<GVariant*()> parameters;
    } kCases[] = {
        { "password.manager.retrieve", [&] { return g_variant_new_string(other.c_str()); } },
        { "password.manager.store",
            [&] {
                return g_variant_new("(ssv)", other.c_str(), "leaky-user",
                    riscos::Password(SecureString("leaky-password")).serialise());
            } },
        { "password.manager.store",
            [&] {
                return g_variant_new(
                    "(ssv)", other.c_str(), "leaky-user", g_variant_new_string("leaky-password"));
            } },
        { "password.manager.store",
            [&] { return g_variant_new("(sss)", other.c_str(), "leaky-user", "leaky-password"); } },
    };
    for (const auto& c : kCases) {
        GRefPtr<WebKitUserMessage> message(webkit_user_message_new(c.name, c.parameters()));
        gboolean handled = FALSE;
        g_signal_emit_by_name(m_webView.get(), "user-message-received", message.get(), &handled);
    }
    g_log_remove_handler("pwmanager-host", logHandler);

    EXPECT_EQ(m_handler->refusedCount(), std::size(kCases));
    std::size_t refusals = 0;
    for (const std::string& line : lines) {
        refusals += line.find("refused") != std::string::npos;
        // The line itself is not printed: it might be the leak.
        EXPECT_TRUE(line.find("leaky") == std::string::npos)
            << "a logged line holds a value of the message";
    }
    EXPECT_EQ(refusals, std::size(kCases)) << "each refusal is logged once";
}

// The web process of this suite is the race extension's: a page that keeps
// asking for the credentials of the address WebKit names as the page's,
// which is the target of a navigation as soon as it starts.
class NavigationRaceTest : public HostBrowserTest {
protected:
    std::string webExtensionsDirectory() const override { return PWM_RACE_EXTENSION_DIR; }

    bool userMessageReceived(WebKitUserMessage* message) override
    {
        if (std::strcmp(webkit_user_message_get_name(message), "pwm.race.answer"))
            return false;
        const char* document = nullptr;
        const char* key = nullptr;
        const char* user = nullptr;
        g_variant_get(
            webkit_user_message_get_parameters(message), "(&s&s&s)", &document, &key, &user);
        m_answers.push_back({ riscos::site_key(document), key, user });
        return true;
    }

    struct Answer {
        std::string shownSite; // the site of the document shown when asked
        std::string key;
        std::string user;
    };
    std::vector<Answer> m_answers;
};

TEST_F(NavigationRaceTest, PageBeingLeftIsNeverAnsweredWithTheNextSitesCredential)
{
    // Site A's page keeps asking while the view goes to site B, whose answer
    // the server holds back. Until B commits, A's document is shown and its
    // script runs; the web process already keys its requests by B. Before,
    // the handler compared with the view's pending address and answered
    // them with B's password.
    // On 6.0 the navigation to B always runs in a new web process, and A's
    // page never takes B's address, so the race can't arise there.
    if (!ui::canShareProcessAcrossSites())
        GTEST_SKIP() << "6.0 always swaps processes: the page being left keeps its own address";
    const std::string siteA = m_server.origin();
    const std::string siteB = m_server.origin("localhost");
    m_server.addPage("/a", "<!DOCTYPE html><p>site A");
    m_server.addSlowPage("/b", "<!DOCTYPE html><p>site B", "text/html", 1500);
    ASSERT_TRUE(m_store.save(siteA, "alice-of-a", SecureString("pw-a")).ok);
    ASSERT_TRUE(m_store.save(siteB, "bob-of-b", SecureString("pw-b")).ok);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        m_answers.clear();
        const unsigned refusedBefore = m_handler->refusedCount();
        ASSERT_TRUE(loadURIAndWait(m_server.uri("/a")));
        GRefPtr<WebKitUserMessage> start(webkit_user_message_new("pwm.race.start", nullptr));
        webkit_web_view_send_message_to_page(
            m_webView.get(), start.get(), nullptr, nullptr, nullptr);
        // The page's timer of the round before may still report answers
        // for site B's document while A loads; only A's count here.
        const auto answersForA = [&] {
            return std::count_if(m_answers.begin(), m_answers.end(),
                [&](const Answer& answer) { return answer.shownSite == siteA; });
        };
        ASSERT_TRUE(runUntil([&] { return answersForA() >= 5; }));

        loadURI(m_server.uri("/b", "localhost"));
        ASSERT_TRUE(waitUntilLoadFinished()) << lastLoadError();
        runFor(kQuietPeriodMs);

        EXPECT_GT(m_handler->refusedCount(), refusedBefore)
            << "the page being left never asked for the next site's key";
        std::size_t fromA = 0;
        for (const Answer& a : m_answers) {
            fromA += a.shownSite == siteA;
            if (a.shownSite == siteA) {
                EXPECT_EQ(a.user, "alice-of-a")
                    << "site A's page got " << a.user << " for the key " << a.key;
            } else {
                EXPECT_EQ(a.shownSite, siteB);
                EXPECT_EQ(a.user, "bob-of-b");
            }
        }
        EXPECT_GE(fromA, 5u);
    }
}

// The store's writer hands its lookups back on a main context of the test's
// own, which the test runs only when it lets the replies go: a navigation,
// or the handler's end, comes between a retrieve and its reply.
class HeldReplyTest : public HostBrowserTest {
protected:
    void SetUp() override
    {
        HostBrowserTest::SetUp();
        g_main_context_push_thread_default(m_replies.get());
        m_store.writer();
        g_main_context_pop_thread_default(m_replies.get());
        m_handler->setRetrieveTimer(
            [this](MessageHandler::RetrieveStretch stretch, std::chrono::steady_clock::time_point) {
                ++(stretch == MessageHandler::RetrieveStretch::HandOff ? m_handedOff : m_replied);
            });
    }

    // Lets the replies of the lookups handed off so far go.
    void releaseReplies()
    {
        ASSERT_TRUE(m_store.writer().flush());
        while (g_main_context_iteration(m_replies.get(), FALSE)) { }
    }

    std::size_t count(Event event) const
    {
        return std::count_if(
            m_events.begin(), m_events.end(), [&](const Seen& e) { return e.event == event; });
    }

    GRefPtr<GMainContext> m_replies = adoptGRef(g_main_context_new());
    unsigned m_handedOff = 0;
    unsigned m_replied = 0;
};

TEST_F(HeldReplyTest, NavigationDuringTheLookupGivesTheNewPageNothingOfTheOldSite)
{
    // The first page's lookup is still out when the view has gone on to a
    // login page of another site; its reply would fill that page's form
    // with the first site's credential.
    const std::string siteB = m_server.origin("localhost");
    ASSERT_TRUE(m_store.save(m_server.origin(), "alice", SecureString("alice-pw")).ok);
    ASSERT_TRUE(m_store.save(siteB, "bob", SecureString("bob-pw")).ok);
    loadURI(m_server.uri("/login"));
    ASSERT_TRUE(runUntil([&] { return m_handedOff == 1; }));
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/login", "localhost"))) << lastLoadError();
    ASSERT_TRUE(runUntil([&] { return m_handedOff == 2; }));
    const unsigned refused = m_handler->refusedCount();
    releaseReplies();
    EXPECT_EQ(m_replied, 2u);
    EXPECT_EQ(m_handler->refusedCount(), refused + 1)
        << "the first page's reply was sent to the page shown now";
    EXPECT_EQ(count(Event::Answered), 1u);
    EXPECT_TRUE(formHolds("bob", "bob-pw"));
}

TEST_F(HeldReplyTest, HandlerDestroyedWithALookupOutSendsNothing)
{
    ASSERT_TRUE(m_store.save(m_server.origin(), "alice", SecureString("alice-pw")).ok);
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/login")));
    ASSERT_TRUE(runUntil([&] { return m_handedOff == 1; }));
    m_handler.reset();
    releaseReplies();
    EXPECT_EQ(m_replied, 0u);
    EXPECT_TRUE(m_events.empty());
    runFor(kQuietPeriodMs);
    EXPECT_EQ(runJavaScript("user.value + '|' + pass.value"), "|");
}

TEST_F(HostBrowserTest, LocalFilesHaveNoSite)
{
    // Before, file:///<folder>/a.html had the key "file:///<folder>", which
    // the handler accepted: one local page was filled with what another had
    // submitted. Local pages have no key at all now.
    const std::string folder = m_dir.file("pages");
    ASSERT_EQ(g_mkdir_with_parents(folder.c_str(), 0700), 0);
    hosttest::writeFile(folder + "/a.html", kLoginPage);
    GUniquePtr<char> uri(g_filename_to_uri((folder + "/a.html").c_str(), nullptr, nullptr));
    ASSERT_TRUE(loadURIAndWait(uri.get()));
    const std::string oldKey = "file://" + folder.substr(0, folder.find('/', 1));
    ASSERT_TRUE(m_store.save(oldKey, "someone", SecureString("their-pw")).ok);
    m_events.clear();
    m_taken = 0;
    for (const std::string& key : { oldKey, riscos::site_key(uri.get()), std::string() }) {
        GRefPtr<WebKitUserMessage> retrieve(webkit_user_message_new(
            "password.manager.retrieve", g_variant_new_string(key.c_str())));
        gboolean handled = FALSE;
        g_signal_emit_by_name(m_webView.get(), "user-message-received", retrieve.get(), &handled);
    }
    ASSERT_EQ(m_events.size(), 3u);
    for (const Seen& e : m_events)
        EXPECT_EQ(e.event, Event::Refused);
    // And the extension itself asks nothing for the page.
    syncWithWebProcess();
    EXPECT_EQ(m_events.size(), 3u);
}

TEST_F(HostBrowserTest, OversizedMessagesAreRefusedAndCounted)
{
    // A page could send a 32 MB user name or password, which was unscrambled
    // and sealed on the window's loop and stored.
    ASSERT_TRUE(visitLogin(Event::NothingStored));
    const std::string own = m_server.origin();
    const std::string bigUser(CredentialStore::kMaxUsernameBytes + 1, 'u');
    const std::string bigPassword(CredentialStore::kMaxPasswordBytes + 1, 'p');
    const std::string bigKey = own + std::string(CredentialStore::kMaxSiteBytes, 'k');
    auto scrambled = [](const std::string& text) {
        return riscos::Password(SecureString(text.c_str())).serialise();
    };
    const struct {
        const char* what;
        const char* name;
        std::function<GVariant*()> parameters;
    } kCases[] = {
        { "store, user name too long", "password.manager.store",
            [&] { return g_variant_new("(ssv)", own.c_str(), bigUser.c_str(), scrambled("pw")); } },
        { "store, password too long", "password.manager.store",
            [&] { return g_variant_new("(ssv)", own.c_str(), "u", scrambled(bigPassword)); } },
        { "store, key too long", "password.manager.store",
            [&] { return g_variant_new("(ssv)", bigKey.c_str(), "u", scrambled("pw")); } },
        { "retrieve, key too long", "password.manager.retrieve",
            [&] { return g_variant_new_string(bigKey.c_str()); } },
    };
    const unsigned before = m_handler->refusedCount();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        m_events.clear();
        GRefPtr<WebKitUserMessage> message(webkit_user_message_new(c.name, c.parameters()));
        gboolean handled = FALSE;
        g_signal_emit_by_name(m_webView.get(), "user-message-received", message.get(), &handled);
        ASSERT_EQ(m_events.size(), 1u);
        EXPECT_EQ(m_events[0].event, Event::Refused);
    }
    EXPECT_EQ(m_handler->refusedCount(), before + std::size(kCases));
    ASSERT_TRUE(m_store.writer().flush());
    std::vector<CredentialInfo> rows;
    ASSERT_TRUE(m_store.list(rows).ok);
    EXPECT_TRUE(rows.empty());
}

} // namespace
} // namespace browsertest

namespace browsertest {
namespace {

// A port on 127.0.0.1 that nothing listens on: a load of it is refused.
unsigned closedPort()
{
    GRefPtr<GSocket> socket = adoptGRef(
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr));
    GRefPtr<GInetAddress> loopback = adoptGRef(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    GRefPtr<GSocketAddress> any = adoptGRef(g_inet_socket_address_new(loopback.get(), 0));
    if (!socket || !g_socket_bind(socket.get(), any.get(), FALSE, nullptr))
        return 0;
    GRefPtr<GSocketAddress> bound = adoptGRef(g_socket_get_local_address(socket.get(), nullptr));
    const unsigned port
        = bound ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get())) : 0;
    g_socket_close(socket.get(), nullptr);
    return port;
}

// Watches a view for the error page of a failed load: counts the loads that
// finish under the failed address after the failure. With alternateHtml
// the browser shows that page of its own instead of the engine's.
class ErrorPageWatch {
public:
    explicit ErrorPageWatch(WebKitWebView* view, const char* alternateHtml = nullptr)
        : m_view(view)
        , m_alternateHtml(alternateHtml)
    {
        m_failedId = g_signal_connect(view, "load-failed",
            G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent, const char* uri, GError*,
                            ErrorPageWatch* self) -> gboolean {
                self->m_failed = true;
                if (!self->m_alternateHtml)
                    return FALSE;
                webkit_web_view_load_alternate_html(v, self->m_alternateHtml, uri, uri);
                return TRUE;
            }),
            this);
        m_changedId = g_signal_connect(view, "load-changed",
            G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, ErrorPageWatch* self) {
                if (self->m_failed && event == WEBKIT_LOAD_FINISHED
                    && self->m_address == webkit_web_view_get_uri(v))
                    ++self->m_errorPageLoads;
            }),
            this);
    }
    ~ErrorPageWatch()
    {
        g_signal_handler_disconnect(m_view, m_failedId);
        g_signal_handler_disconnect(m_view, m_changedId);
    }
    ErrorPageWatch(const ErrorPageWatch&) = delete;
    ErrorPageWatch& operator=(const ErrorPageWatch&) = delete;

    // Starts watching for the error page of a load of address.
    void expect(const std::string& address)
    {
        m_address = address;
        m_errorPageLoads = 0;
        m_failed = false;
    }
    bool failed() const { return m_failed; }
    unsigned errorPageLoads() const { return m_errorPageLoads; }

private:
    WebKitWebView* m_view;
    const char* m_alternateHtml;
    gulong m_failedId = 0;
    gulong m_changedId = 0;
    std::string m_address;
    unsigned m_errorPageLoads = 0;
    bool m_failed = false;
};

TEST_F(NavigationRaceTest, ErrorPageOfAFailedLoadIsNeitherAnsweredNorKept)
{
    // The view goes from site A to site D, whose server refuses the
    // connection. The engine commits its error page under D's address, and
    // A's web process, which keeps asking by its page's address, asks for
    // D's key. Before, the handler answered it with D's password.
    const unsigned port = closedPort();
    ASSERT_NE(port, 0u);
    const std::string addressD = "http://127.0.0.1:" + std::to_string(port) + "/login";
    const std::string siteD = riscos::site_key(addressD.c_str());
    m_server.addPage("/a", "<!DOCTYPE html><p>site A");
    ASSERT_TRUE(m_store.save(siteD, "dave-of-d", SecureString("pw-d")).ok);
    ASSERT_TRUE(m_store.save(m_server.origin(), "alice-of-a", SecureString("pw-a")).ok);

    ASSERT_TRUE(loadURIAndWait(m_server.uri("/a")));
    GRefPtr<WebKitUserMessage> start(webkit_user_message_new("pwm.race.start", nullptr));
    webkit_web_view_send_message_to_page(m_webView.get(), start.get(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(runUntil([&] { return m_answers.size() >= 3; }));

    auto seen = std::make_unique<ErrorPageWatch>(m_webView.get());
    seen->expect(addressD);
    const unsigned refusedBefore = m_handler->refusedCount();
    m_showErrorPages = true;
    loadURI(addressD);
    const bool shown = runUntil([&] { return seen->errorPageLoads() >= 1; });
    const bool failed = seen->failed();
    seen.reset();
    ASSERT_TRUE(failed) << "the load of " << addressD << " did not fail";
    ASSERT_TRUE(shown) << "the error page did not load";
    ASSERT_STREQ(webkit_web_view_get_uri(m_webView.get()), addressD.c_str());

    // The web process of the error page asks, and sends a store, for D.
    for (const char* name : { "password.manager.retrieve", "password.manager.store" }) {
        GVariant* parameters = !std::strcmp(name, "password.manager.retrieve")
            ? g_variant_new_string(siteD.c_str())
            : g_variant_new("(ssv)", siteD.c_str(), "mallory",
                riscos::Password(SecureString("planted")).serialise());
        GRefPtr<WebKitUserMessage> message(webkit_user_message_new(name, parameters));
        gboolean handled = FALSE;
        g_signal_emit_by_name(m_webView.get(), "user-message-received", message.get(), &handled);
    }
    runFor(kQuietPeriodMs);
    EXPECT_GE(m_handler->refusedCount(), refusedBefore + 2);
    for (const Answer& a : m_answers)
        EXPECT_NE(a.user, "dave-of-d") << "a page got D's credential for the key " << a.key;
    for (const Seen& e : m_events)
        EXPECT_NE(e.event, Event::Waiting);
    std::optional<SecureString> planted;
    ASSERT_TRUE(m_store.password(siteD, "mallory", planted).ok);
    EXPECT_FALSE(planted);

    // A page of its own that commits after it is answered again.
    m_answers.clear();
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/a")));
    ASSERT_TRUE(runUntil([&] {
        return std::any_of(m_answers.begin(), m_answers.end(),
            [](const Answer& a) { return a.user == "alice-of-a"; });
    }));
}

} // namespace
} // namespace browsertest

namespace browsertest {
namespace {

TEST_F(HostBrowserTest, FailedSignInPromptsNothingAndTheRightOneAfterItPromptsOnce)
{
    // A site that shows its login form again, with an error, for a wrong
    // password, and its welcome page for the right one. Before, the prompt
    // came at the submission: the wrong password was offered for saving.
    std::string form = kLoginPage;
    form.replace(form.find("action=/welcome"), std::strlen("action=/welcome"), "action=/session");
    m_server.addPage("/check-login", form);
    m_server.addResponder("/session", [form](const HttpServer::Request& request) {
        for (const auto& [name, value] : parseFormBody(request.body)) {
            if (name == "password" && value == "right-pw")
                return std::string(kWelcomePage);
        }
        return "<p id=error>Wrong user name or password</p>" + form;
    });
    std::vector<std::unique_ptr<SaveRequest>> prompts;
    m_handler->setSavePrompt(
        [&](std::unique_ptr<SaveRequest> request) { prompts.push_back(std::move(request)); });

    ASSERT_TRUE(loadURIAndWait(m_server.uri("/check-login")));
    ASSERT_TRUE(waitForEvent(Event::NothingStored));
    ASSERT_TRUE(signIn("alice", "wrong-pw", Event::SignInFailed));
    EXPECT_TRUE(waitUntilJavaScriptResult("document.getElementById('error') !== null", "true"));
    // The retry comes at once, well within the moments of one sign-in.
    ASSERT_TRUE(signIn("alice", "right-pw", Event::Prompted));
    EXPECT_TRUE(waitUntilJavaScriptResult("document.getElementById('welcome') !== null", "true"));
    runFor(kQuietPeriodMs);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0]->username(), "alice");
    ASSERT_TRUE(prompts[0]->save().ok);
    ASSERT_TRUE(waitForEvent(Event::Saved));
    EXPECT_TRUE(stored("alice", "right-pw"));
    for (const Seen& e : m_events)
        EXPECT_NE(e.event, Event::Refused);
}

} // namespace
} // namespace browsertest

namespace browsertest {
namespace {

// The extended detection, which also captures sign-ins that stay on their
// page.
class ExtendedHostBrowserTest : public HostBrowserTest {
protected:
    void configureWebContext(WebKitWebContext* context) override
    {
        EXPECT_TRUE(setUpPasswordManager(context, webExtensionsDirectory().c_str(),
            ExtensionSettings { FormDetection::Extended }));
    }
};

TEST_F(ExtendedHostBrowserTest, FetchSignInIsKeptOnceItsPasswordControlHasGone)
{
    // The page signs in with fetch and, once the server has said yes,
    // replaces its login form with the signed-in view, as single-page
    // applications do. The sign-in is kept then, not at the click.
    m_server.addPage("/api/session", "{\"ok\":true}", "application/json");
    m_server.addPage("/app",
        "<!DOCTYPE html><div id=box><form id=f><input id=user name=username>"
        "<input id=pass type=password name=password><button id=go>Sign in</button></form></div>"
        "<script>f.addEventListener('submit', (e) => { e.preventDefault();"
        " fetch('/api/session', { method: 'POST', body: new FormData(f) })"
        "  .then((r) => r.json()).then(() => { window.release = () => {"
        "   box.innerHTML = '<h1 id=welcome>Welcome</h1>'; }; }); });</script>");
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/app")));
    ASSERT_TRUE(waitForEvent(Event::NothingStored));
    ASSERT_TRUE(typeText("#user", "alice")) << lastActionError();
    ASSERT_TRUE(typeText("#pass", "alice-fetch-pw")) << lastActionError();
    ASSERT_TRUE(clickElement("#go")) << lastActionError();
    ASSERT_TRUE(waitForEvent(Event::Waiting));
    ASSERT_TRUE(waitUntilJavaScriptResult("typeof window.release", "function"));
    runFor(kQuietPeriodMs);
    for (std::size_t k = m_taken; k < m_events.size(); ++k)
        EXPECT_NE(m_events[k].event, Event::Saved) << "kept before the outcome showed";
    EXPECT_FALSE(stored("alice", "alice-fetch-pw"));

    runJavaScript("release(); 'ok'");
    ASSERT_TRUE(waitForEvent(Event::Saved));
    EXPECT_TRUE(stored("alice", "alice-fetch-pw"));
}

} // namespace
} // namespace browsertest

namespace browsertest {
namespace {

// An https server on 127.0.0.1 with a self-signed certificate made for the
// test, what a network attacker presents: it answers every request with
// one page.
class SelfSignedServer {
public:
    explicit SelfSignedServer(const std::string& folder)
    {
        const std::string cert = folder + "/cert.pem";
        const std::string key = folder + "/key.pem";
        const char* argv[] = { "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
            "-keyout", key.c_str(), "-out", cert.c_str(), "-days", "1", "-subj", "/CN=127.0.0.1",
            "-addext", "subjectAltName=IP:127.0.0.1", nullptr };
        gint status = 1;
        if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                GSpawnFlags(
                    G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, nullptr, nullptr, &status, nullptr)
            || !g_spawn_check_wait_status(status, nullptr))
            return;
        m_certificate
            = adoptGRef(g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), nullptr));
        if (!m_certificate)
            return;
        m_service = adoptGRef(g_threaded_socket_service_new(4));
        GRefPtr<GInetAddress> loopback
            = adoptGRef(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
        GRefPtr<GSocketAddress> any = adoptGRef(g_inet_socket_address_new(loopback.get(), 0));
        GRefPtr<GSocketAddress> bound;
        GSocketAddress* effective = nullptr;
        if (!g_socket_listener_add_address(G_SOCKET_LISTENER(m_service.get()), any.get(),
                G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &effective, nullptr))
            return;
        bound = adoptGRef(effective);
        m_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
        g_signal_connect(m_service.get(), "run", G_CALLBACK(onRun), m_certificate.get());
        g_socket_service_start(m_service.get());
    }
    ~SelfSignedServer()
    {
        if (m_service) {
            g_socket_service_stop(m_service.get());
            g_socket_listener_close(G_SOCKET_LISTENER(m_service.get()));
        }
    }

    unsigned port() const { return m_port; }
    GTlsCertificate* certificate() const { return m_certificate.get(); }

private:
    static gboolean onRun(
        GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer certificate)
    {
        g_socket_set_timeout(g_socket_connection_get_socket(connection), 5);
        GRefPtr<GIOStream> tls = adoptGRef(g_tls_server_connection_new(
            G_IO_STREAM(connection), static_cast<GTlsCertificate*>(certificate), nullptr));
        if (!tls || !g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), nullptr, nullptr))
            return TRUE;
        // The request's head, up to its empty line; there is no body.
        std::string head;
        char c = 0;
        GInputStream* in = g_io_stream_get_input_stream(tls.get());
        while (head.size() < 8192 && g_input_stream_read(in, &c, 1, nullptr, nullptr) == 1) {
            head += c;
            if (head.size() >= 4 && !head.compare(head.size() - 4, 4, "\r\n\r\n"))
                break;
        }
        static const std::string body
            = "<!DOCTYPE html><form><input name=username><input type=password name=password>"
              "</form>";
        const std::string response
            = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        g_output_stream_write_all(g_io_stream_get_output_stream(tls.get()), response.data(),
            response.size(), nullptr, nullptr, nullptr);
        g_io_stream_close(tls.get(), nullptr, nullptr);
        return TRUE;
    }

    GRefPtr<GTlsCertificate> m_certificate;
    GRefPtr<GSocketService> m_service;
    unsigned m_port = 0;
};

TEST_F(NavigationRaceTest, PageWithCertificateErrorsIsNeitherAnsweredNorKept)
{
    SelfSignedServer tlsServer(m_dir.file(""));
    if (!tlsServer.port())
        GTEST_SKIP() << "no certificate could be made (is openssl installed?)";
    const std::string addressT = "https://127.0.0.1:" + std::to_string(tlsServer.port()) + "/";
    const std::string siteT = riscos::site_key(addressT.c_str());
    ASSERT_TRUE(m_store.save(siteT, "tess-of-t", SecureString("pw-t")).ok);
    m_server.addPage("/a", "<!DOCTYPE html><p>site A");
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/a")));
    // The web process asks on through the refusal and the error page, at a
    // pace that leaves a loaded machine time to load the page.
    GRefPtr<WebKitUserMessage> start(
        webkit_user_message_new("pwm.race.start", g_variant_new_uint32(25)));
    webkit_web_view_send_message_to_page(m_webView.get(), start.get(), nullptr, nullptr, nullptr);

    const auto askAsThePage = [&] {
        const unsigned before = m_handler->refusedCount();
        for (const char* name : { "password.manager.retrieve", "password.manager.store" }) {
            GVariant* parameters = !std::strcmp(name, "password.manager.retrieve")
                ? g_variant_new_string(siteT.c_str())
                : g_variant_new("(ssv)", siteT.c_str(), "mallory",
                    riscos::Password(SecureString("planted")).serialise());
            GRefPtr<WebKitUserMessage> message(webkit_user_message_new(name, parameters));
            gboolean handled = FALSE;
            g_signal_emit_by_name(
                m_webView.get(), "user-message-received", message.get(), &handled);
        }
        EXPECT_EQ(m_handler->refusedCount(), before + 2);
    };

    // Refused by the engine: its error page is shown under the address. On
    // a loaded machine the connection itself now and then fails before the
    // certificate is judged (the server runs in this process); such a load
    // is made again.
    bool tlsFailed = false;
    std::string otherFailure;
    const gulong id = g_signal_connect(m_webView.get(), "load-failed-with-tls-errors",
        G_CALLBACK(
            +[](WebKitWebView*, const char*, GTlsCertificate*, GTlsCertificateFlags, bool* failed) {
                *failed = true;
                return FALSE;
            }),
        &tlsFailed);
    const gulong otherId = g_signal_connect(m_webView.get(), "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char*, GError* error,
                        std::string* failure) -> gboolean {
            *failure = error && error->message ? error->message : "an unknown error";
            return FALSE;
        }),
        &otherFailure);
    m_showErrorPages = true;
    bool refused = false;
    for (int attempt = 0; attempt < 3 && !refused; ++attempt) {
        tlsFailed = false;
        otherFailure.clear();
        loadURI(addressT);
        refused = runUntil([&] {
            return (tlsFailed || !otherFailure.empty()) && !webkit_web_view_is_loading(m_webView.get())
                && addressT == webkit_web_view_get_uri(m_webView.get());
        }, 30000) && tlsFailed;
        if (refused || otherFailure.empty())
            break;
        std::printf("the load of the self-signed page failed otherwise (%s); loading it again\n",
                otherFailure.c_str());
    }
    ASSERT_TRUE(refused) << "the self-signed certificate was not refused: load-failed-with-tls-errors "
                << (tlsFailed ? "came" : "did not come") << ", the view is "
                << (webkit_web_view_is_loading(m_webView.get()) ? "still loading" : "not loading")
                << ", shows "
                << (webkit_web_view_get_uri(m_webView.get()) ? webkit_web_view_get_uri(m_webView.get()) : "nothing")
                << ", and the last other failure was \""
                << otherFailure << "\"";
    g_signal_handler_disconnect(m_webView.get(), otherId);
    g_signal_handler_disconnect(m_webView.get(), id);
    askAsThePage();

    // Let through by the browser: shown, with its certificate errors.
#if PWM_WEBKIT_API_MAJOR >= 6
    webkit_network_session_allow_tls_certificate_for_host(
        webkit_web_view_get_network_session(m_webView.get()), tlsServer.certificate(), "127.0.0.1");
#else
    webkit_web_context_allow_tls_certificate_for_host(
        webkit_web_view_get_context(m_webView.get()), tlsServer.certificate(), "127.0.0.1");
#endif
    ASSERT_TRUE(loadURIAndWait(addressT)) << lastLoadError();
    GTlsCertificate* shown = nullptr;
    GTlsCertificateFlags errors = GTlsCertificateFlags(0);
    ASSERT_TRUE(webkit_web_view_get_tls_info(m_webView.get(), &shown, &errors));
    EXPECT_NE(errors, 0);
    askAsThePage();
    runFor(kQuietPeriodMs);
    for (const Answer& a : m_answers)
        EXPECT_NE(a.user, "tess-of-t") << "a page got T's credential for the key " << a.key;
    std::optional<SecureString> planted;
    ASSERT_TRUE(m_store.password(siteT, "mallory", planted).ok);
    EXPECT_FALSE(planted);
}

} // namespace
} // namespace browsertest

namespace browsertest {
namespace {

// A browser that shows error pages of its own: the login form that a
// portal's or a proxy's sign-in page shows, say, loaded as the view's
// alternate HTML under the address that failed.
const char kOwnErrorPage[] = "<!DOCTYPE html><h1>This site can't be reached</h1>"
                             "<form id=f action=#again><input id=user name=username>"
                             "<input id=pass type=password name=password>"
                             "<button id=go>Sign in</button></form>";

class ErrorPagesTest : public HostBrowserTest {
protected:
    // Neither a failed load's error page nor a page refused for its
    // certificate may send a thing, though it shows a login form that the
    // user fills in and submits; the normal page right after still fills.
    void expectNothingSentFromErrorPages()
    {
        SelfSignedServer tlsServer(m_dir.file(""));
        const unsigned port = closedPort();
        ASSERT_NE(port, 0u);
        struct Case {
            const char* what;
            std::string address;
        };
        // The second site may need a web process of its own.
        std::vector<Case> cases {
            { "refused connection", "http://127.0.0.1:" + std::to_string(port) + "/login" },
            { "refused connection, another site",
                "http://localhost:" + std::to_string(port) + "/login" },
        };
        if (tlsServer.port())
            cases.push_back({ "self-signed certificate",
                "https://127.0.0.1:" + std::to_string(tlsServer.port()) + "/login" });
        else
            ADD_FAILURE() << "no certificate could be made (is openssl installed?)";
        for (const Case& c : cases)
            ASSERT_TRUE(m_store.save(riscos::site_key(c.address.c_str()), "dave", SecureString("pw-d")).ok);
        ASSERT_TRUE(m_store.save(m_server.origin(), "alice", SecureString("pw-a")).ok);

        // The fixture's own handler runs first and lets the failure through.
        m_showErrorPages = true;
        ErrorPageWatch seen(m_webView.get(), kOwnErrorPage);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(visitLogin(Event::Answered));
            EXPECT_TRUE(formHolds("alice", "pw-a"));
            seen.expect(c.address);
            const std::size_t before = m_events.size();
            loadURI(c.address);
            ASSERT_TRUE(runUntil([&] { return seen.errorPageLoads() >= 1; }, 30000))
                << "the error page of " << c.address << " did not load";
            ASSERT_TRUE(waitUntilJavaScriptResult("String(!!document.getElementById('go'))", "true"));
            ASSERT_TRUE(typeText("#user", "mallory")) << lastActionError();
            ASSERT_TRUE(typeText("#pass", "typed-on-the-error-page")) << lastActionError();
            ASSERT_TRUE(clickElement("#go")) << lastActionError();
            ASSERT_TRUE(waitUntilJavaScriptResult("location.hash", "#again"));
            syncWithWebProcess();
            runFor(kQuietPeriodMs);
            for (std::size_t k = before; k < m_events.size(); ++k)
                ADD_FAILURE() << "the error page sent " << m_events[k].message << " (event "
                              << static_cast<int>(m_events[k].event) << ")";
            m_taken = m_events.size();
        }
        ASSERT_TRUE(visitLogin(Event::Answered));
        EXPECT_TRUE(formHolds("alice", "pw-a"));
        EXPECT_EQ(m_handler->refusedCount(), 0u);
    }
};

TEST_F(ErrorPagesTest, NothingIsSentFromAnErrorPage)
{
    expectNothingSentFromErrorPages();
}

class ExtendedErrorPagesTest : public ErrorPagesTest {
protected:
    void configureWebContext(WebKitWebContext* context) override
    {
        EXPECT_TRUE(setUpPasswordManager(context, webExtensionsDirectory().c_str(),
            ExtensionSettings { FormDetection::Extended }));
    }
};

TEST_F(ExtendedErrorPagesTest, NothingIsSentFromAnErrorPage)
{
    expectNothingSentFromErrorPages();
}

} // namespace
} // namespace browsertest
