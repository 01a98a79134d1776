// SPDX-License-Identifier: LGPL-2.1-or-later
// The popup at a control in a real web view, opened by the user's own
// (trusted) click: a site's accounts listed in the UI process, the keys,
// the filter by what is typed, the pick filling the form it was opened
// at, and the offer of a strong password on a sign-up form. The extension
// runs in the "extended" mode. Pointer and key input is synthesized as GDK
// events to the view on GTK 3; GTK 4 has no way to synthesize input, and
// skips.
#include "host/CredentialStore.h"
#include "host/MessageHandler.h"
#include "host/ui/GtkCompat.h"
#include "shared/Protocol.h"
#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/WebViewTest.h"
#include "tests/host/TempDir.h"

#include <algorithm>
#include <cstdlib>

using namespace riscos::Vesk::host;
using riscos::SecureString;

namespace browsertest {
namespace {

const char kTwoForms[]
    = "<!DOCTYPE html><body style='margin:0'>"
      "<form id=a action=/welcome method=post style='margin:20px'><input id=a-user name=username>"
      "<input id=a-pass type=password name=password><button>Sign in</button></form>"
      "<div style='height:300px'></div>"
      "<form id=b action=/welcome method=post style='margin-left:200px'><input id=b-user "
      "name=username>"
      "<input id=b-pass type=password name=password><button>Sign in</button></form>";
const char kSignUp[]
    = "<!DOCTYPE html><form id=f action=/welcome method=post>"
      "<input id=user name=username autocomplete=username>"
      "<input id=pass type=password autocomplete=new-password maxlength=16"
      " passwordrules='required: upper; required: digit; allowed: lower; minlength: 12'>"
      "<input id=again type=password autocomplete=new-password><button>Create "
      "account</button></form>";

class AccountPopupTest : public WebViewTest {
protected:
    void configureWebContext(WebKitWebContext* context) override
    {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE(riscos::protocol::kOptionsFormat));
        g_variant_builder_add(&options, "{sv}", riscos::protocol::kOptionFormDetection,
            g_variant_new_string(riscos::protocol::kFormDetectionExtended));
        // Floating, sunk by the context.
        riscos::Vesk::ui::setExtensionsUserData(context, g_variant_builder_end(&options));
    }
    void SetUp() override
    {
        WebViewTest::SetUp();
#if PWM_WEBKIT_API_MAJOR >= 6
        GTEST_SKIP() << "GTK 4 can't synthesize pointer input";
#endif
        ASSERT_TRUE(m_server.isRunning());
        m_server.addPage("/login", kTwoForms);
        m_server.addPage("/signup", kSignUp);
        m_server.addPage("/autofocus",
            "<!DOCTYPE html><form><input id=a-user name=username autofocus>"
            "<input id=a-pass type=password name=password></form>");
        m_server.addPage("/welcome", "<!DOCTYPE html>Welcome");
        Status s = m_store.open();
        ASSERT_TRUE(s.ok) << s.message;
        m_handler = std::make_unique<MessageHandler>(m_webView.get(), m_store);
    }
    void TearDown() override
    {
        m_handler.reset();
        WebViewTest::TearDown();
    }
    bool userMessageReceived(WebKitUserMessage*) override
    {
        return false;
    }

    // The element's rectangle in the view, as the page lays it out.
    GdkRectangle rectOf(const std::string& selector)
    {
        const ScriptResult r
            = evaluateJavaScript("(() => { const b = document.querySelector('" + selector
                + "').getBoundingClientRect(); return [b.left, b.top, b.width, "
                  "b.height].map(Math.round).join(' '); })()");
        GdkRectangle rect {};
        EXPECT_TRUE(r.ok) << r.error;
        if (r.ok)
            std::sscanf(
                r.value.c_str(), "%d %d %d %d", &rect.x, &rect.y, &rect.width, &rect.height);
        return rect;
    }

#if PWM_WEBKIT_API_MAJOR < 6
    void sendButton(GdkEventType type, double x, double y)
    {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_webView.get())); // transfer none
        GdkEvent* event = gdk_event_new(type); // freed below
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = 1;
        event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
        gdk_event_set_device(event,
            gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
        int rootX = 0, rootY = 0;
        gdk_window_get_root_coords(
            window, static_cast<int>(x), static_cast<int>(y), &rootX, &rootY);
        event->button.x_root = rootX;
        event->button.y_root = rootY;
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    void sendKey(guint keyval)
    {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_webView.get())); // transfer none
        for (GdkEventType type : { GDK_KEY_PRESS, GDK_KEY_RELEASE }) {
            GdkEvent* event = gdk_event_new(type); // freed below
            event->key.window = GDK_WINDOW(g_object_ref(window));
            event->key.time = GDK_CURRENT_TIME;
            event->key.keyval = keyval;
            gdk_event_set_device(event,
                gdk_seat_get_keyboard(
                    gdk_display_get_default_seat(gdk_window_get_display(window))));
            GdkKeymapKey* keys = nullptr;
            gint n = 0;
            if (gdk_keymap_get_entries_for_keyval(
                    gdk_keymap_get_for_display(gdk_window_get_display(window)), keyval, &keys, &n)
                && n) {
                event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
                event->key.group = static_cast<guint8>(keys[0].group);
            }
            g_free(keys);
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
    }
#else
    void sendButton(int, double, double)
    {
    }
    void sendKey(guint)
    {
    }
#endif

    // A click into the element as a person makes it: press and release on it.
    void click(const std::string& selector)
    {
        gtk_widget_grab_focus(GTK_WIDGET(m_webView.get()));
        const GdkRectangle r = rectOf(selector);
        const double x = r.x + r.width / 2.0, y = r.y + r.height / 2.0;
#if PWM_WEBKIT_API_MAJOR < 6
        sendButton(GDK_BUTTON_PRESS, x, y);
        sendButton(GDK_BUTTON_RELEASE, x, y);
#else
        (void)x;
        (void)y;
#endif
    }

    AccountPopup* waitForPopup()
    {
        runUntil([&] { return m_handler->accountPopup() && m_handler->accountPopup()->isOpen(); });
        AccountPopup* popup = m_handler->accountPopup();
        return popup && popup->isOpen() ? popup : nullptr;
    }

    HttpServer m_server;
    hosttest::TempDir m_dir;
    CredentialStore m_store { m_dir.file("store"), 50 };
    std::unique_ptr<MessageHandler> m_handler;
};

TEST_F(AccountPopupTest, ListsTheSitesAccountsAndThePickFillsTheFormItWasOpenedAt)
{
    ASSERT_TRUE(m_store.save(m_server.origin(), "alice", SecureString("alice-pw")).ok);
    ASSERT_TRUE(m_store.save(m_server.origin(), "bob", SecureString("bob-pw")).ok);
    ASSERT_TRUE(m_store.markUsed(m_server.origin(), "bob", g_get_real_time()).ok);
    ASSERT_TRUE(m_store.save("https://other.example", "mallory", SecureString("m-pw")).ok);
    // A focus the user didn't make (the engine's autofocus, no script of
    // ours run before it) opens nothing.
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/autofocus")));
    EXPECT_FALSE(runUntil(
        [&] { return m_handler->accountPopup() && m_handler->accountPopup()->isOpen(); }, 1000));
    ASSERT_TRUE(waitUntilJavaScriptResult("document.activeElement.id", "a-user"));

    ASSERT_TRUE(loadURIAndWait(m_server.uri("/login")));
    // On load the most recently used account fills the forms that show.
    ASSERT_TRUE(waitUntilJavaScriptResult("document.querySelector('#b-pass').value", "bob-pw"));

    click("#b-user");
    AccountPopup* popup = waitForPopup();
    ASSERT_TRUE(popup);
    // The site's accounts, the most recently used first; no other site's.
    EXPECT_EQ(popup->shownLabels(), (std::vector<std::string> { "bob", "alice" }));
    EXPECT_EQ(popup->selectedRow(), 0);
    // It points at the control it was opened at.
    const GdkRectangle control = rectOf("#b-user");
    const GdkRectangle at = popup->pointingTo();
    EXPECT_NEAR(at.x, control.x, 1);
    EXPECT_NEAR(at.y, control.y, 1);
    EXPECT_NEAR(at.width, control.width, 1);
    EXPECT_NEAR(at.height, control.height, 1);
    // Nothing of the list is in the page's reach.
    const ScriptResult page
        = evaluateJavaScript("document.documentElement.outerHTML.includes('alice')");
    EXPECT_EQ(page.value, "false");

    // Down moves, Up moves back, Down again and Enter picks alice.
    sendKey(GDK_KEY_Down);
    EXPECT_EQ(popup->selectedRow(), 1);
    sendKey(GDK_KEY_Up);
    EXPECT_EQ(popup->selectedRow(), 0);
    sendKey(GDK_KEY_Down);
    sendKey(GDK_KEY_Return);
    EXPECT_FALSE(popup->isOpen());
    EXPECT_TRUE(waitUntilJavaScriptResult(
        "document.querySelector('#b-user').value + '|' + document.querySelector('#b-pass').value",
        "alice|alice-pw"));
    // The other form keeps what it had.
    EXPECT_TRUE(waitUntilJavaScriptResult(
        "document.querySelector('#a-user').value + '|' + document.querySelector('#a-pass').value",
        "bob|bob-pw"));

    // Typed text filters; Escape closes.
    click("#a-user");
    popup = waitForPopup();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(typeText("#a-user", "al", Typing::ReplacingContent)) << lastActionError();
    EXPECT_TRUE(
        runUntil([&] { return popup->shownLabels() == std::vector<std::string> { "alice" }; }));
    sendKey(GDK_KEY_Escape);
    EXPECT_FALSE(popup->isOpen());

    // A row activated as a click does it picks too: bob, back into form b.
    click("#b-user");
    popup = waitForPopup();
    ASSERT_TRUE(popup);
    const std::vector<std::string> labels = popup->shownLabels();
    const auto bob = std::find(labels.begin(), labels.end(), "bob");
    ASSERT_NE(bob, labels.end());
    GtkListBoxRow* row = gtk_list_box_get_row_at_index(
        GTK_LIST_BOX(popup->listBox()), static_cast<int>(bob - labels.begin()));
    ASSERT_TRUE(row);
    gtk_widget_activate(GTK_WIDGET(row));
    EXPECT_FALSE(popup->isOpen());
    EXPECT_TRUE(waitUntilJavaScriptResult(
        "document.querySelector('#b-user').value + '|' + document.querySelector('#b-pass').value",
        "bob|bob-pw"));
    EXPECT_EQ(m_handler->refusedCount(), 0u);
}

TEST_F(AccountPopupTest, SignUpOffersAStrongPasswordThatFollowsTheRulesAndKeepsIt)
{
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/signup")));
    click("#pass");
    AccountPopup* popup = waitForPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->shownLabels(), (std::vector<std::string> { "Use a strong password" }));
    EXPECT_TRUE(m_handler->pendingPasswords().empty()) << "kept before it was taken";
    const ScriptResult before = evaluateJavaScript("document.querySelector('#pass').value");
    EXPECT_EQ(before.value, "");

    sendKey(GDK_KEY_Return);
    ASSERT_EQ(m_handler->pendingPasswords().size(), 1u);
    const SecureString& kept = m_handler->pendingPasswords()[0].password;
    const std::string password(kept.data(), kept.length());
    // Both the new password and its confirmation; within the rules.
    EXPECT_TRUE(waitUntilJavaScriptResult(
        "document.querySelector('#pass').value === document.querySelector('#again').value"
        " ? document.querySelector('#pass').value : 'differ'",
        password));
    EXPECT_GE(password.size(), 12u);
    EXPECT_LE(password.size(), 16u);
    EXPECT_EQ(password.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
        std::string::npos);
    EXPECT_NE(password.find_first_of("0123456789"), std::string::npos);
    EXPECT_NE(password.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
}

// A browser that shows the list and the offer in its own UI: the popup stays
// shut, the choice says what the popup would, and its answer fills the form.
TEST_F(AccountPopupTest, AChooserTakesTheListAndTheOfferInsteadOfThePopup)
{
    ASSERT_TRUE(m_store.save(m_server.origin(), "alice", SecureString("alice-pw")).ok);
    ASSERT_TRUE(m_store.save(m_server.origin(), "bob", SecureString("bob-pw")).ok);
    ASSERT_TRUE(m_store.markUsed(m_server.origin(), "bob", g_get_real_time()).ok);
    std::vector<std::shared_ptr<AccountChoice>> taken;
    bool take = true;
    unsigned withdrawn = 0;
    m_handler->setAccountChooser([&](const std::shared_ptr<AccountChoice>& choice) {
        if (!take)
            return false;
        choice->setWithdrawn([&] { ++withdrawn; });
        taken.push_back(choice);
        return true;
    });
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/login")));
    ASSERT_TRUE(waitUntilJavaScriptResult("document.querySelector('#b-pass').value", "bob-pw"));

    click("#b-user");
    ASSERT_TRUE(runUntil([&] { return !taken.empty(); }));
    std::shared_ptr<AccountChoice> choice = taken.back();
    EXPECT_EQ(choice->kind(), AccountChoice::Kind::Accounts);
    EXPECT_EQ(choice->site(), m_server.origin());
    EXPECT_EQ(choice->usernames(), (std::vector<std::string> { "bob", "alice" }));
    const GdkRectangle control = rectOf("#b-user");
    EXPECT_NEAR(choice->rectangle().x, control.x, 1);
    EXPECT_NEAR(choice->rectangle().y, control.y, 1);
    EXPECT_FALSE(m_handler->accountPopup() && m_handler->accountPopup()->isOpen());
    EXPECT_FALSE(choice->pick("mallory").ok) << "not one of the list's";
    ASSERT_TRUE(choice->pick("alice").ok);
    EXPECT_FALSE(choice->pick("alice").ok) << "answered twice";
    EXPECT_TRUE(waitUntilJavaScriptResult(
        "document.querySelector('#b-user').value + '|' + document.querySelector('#b-pass').value",
        "alice|alice-pw"));

    // Leaving the control withdraws an unanswered choice.
    click("#a-user");
    ASSERT_TRUE(runUntil([&] { return taken.size() == 2; }));
    click("#b-pass");
    ASSERT_TRUE(runUntil([&] { return withdrawn >= 1; }));
    EXPECT_TRUE(taken[1]->withdrawn());
    EXPECT_FALSE(taken[1]->pick("bob").ok);

    // The offer: taken, it fills the new password and its confirmation and
    // is kept for the site.
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/signup")));
    const std::size_t before = taken.size();
    click("#pass");
    ASSERT_TRUE(runUntil([&] {
        return taken.size() > before && taken.back()->kind() == AccountChoice::Kind::Offer;
    }));
    std::shared_ptr<AccountChoice> offer = taken.back();
    const std::string password(offer->password().data(), offer->password().length());
    EXPECT_GE(password.size(), 12u);
    EXPECT_TRUE(offer->note().empty());
    ASSERT_TRUE(offer->take().ok);
    EXPECT_EQ(offer->password().length(), 0u) << "wiped once taken";
    ASSERT_EQ(m_handler->pendingPasswords().size(), 1u);
    EXPECT_TRUE(waitUntilJavaScriptResult(
        "document.querySelector('#pass').value === document.querySelector('#again').value"
        " ? document.querySelector('#pass').value : 'differ'",
        password));

    // A chooser that declines leaves it to the popup.
    take = false;
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/login")));
    click("#a-user");
    AccountPopup* popup = waitForPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->shownLabels().size(), 2u);
}

} // namespace
} // namespace browsertest
