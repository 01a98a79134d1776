// SPDX-License-Identifier: LGPL-2.1-or-later
// The popup at a control in a real web view, opened by the user's own
// (trusted) click: a site's accounts listed in the UI process, the keys,
// the filter by what is typed, the pick filling the form it was opened
// at, its place under zoom, scrolling and in a frame, and the offer of a
// strong password on a sign-up form. The extension runs in the "extended"
// mode. Clicks and keys are made as a person's (host/ui/UserInput.h): GDK
// events on GTK 3, the X server's on GTK 4, whose tests run on a display
// of their own.
#include "host/StoreWriter.h"
#include "host/ui/UserInput.h"
#include "tests/host-browser/ExtendedModeTest.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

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

// The login page in a same-origin frame, placed with a margin and a border.
const char kFramed[] = "<!DOCTYPE html><body style='margin:0'>"
                       "<iframe id=frame src=/login style='margin:40px 0 0 70px;border:7px solid'"
                       " width=600 height=500></iframe>";
// A login form below the fold, to be scrolled to.
const char kTall[] = "<!DOCTYPE html><body style='margin:0'><div style='height:1500px'></div>"
                     "<form action=/welcome method=post><input id=user name=username>"
                     "<input id=pass type=password name=password></form>"
                     "<div style='height:1500px'></div>";

class AccountPopupTest : public ExtendedModeTest {
protected:
    void SetUp() override
    {
        ExtendedModeTest::SetUp();
        if (HasFatalFailure())
            return;
        std::string why;
        if (!ui::canMakeInput(GTK_WIDGET(m_webView.get()), why))
            GTEST_SKIP() << "no way to make a person's input here: " << why;
        m_server.addPage("/login", kTwoForms);
        m_server.addPage("/signup", kSignUp);
        m_server.addPage("/framed", kFramed);
        m_server.addPage("/tall", kTall);
        m_server.addPage("/autofocus",
            "<!DOCTYPE html><form><input id=a-user name=username autofocus>"
            "<input id=a-pass type=password name=password></form>");
        m_server.addPage("/welcome", "<!DOCTYPE html>Welcome");
    }

    // The rectangle, in the view's pixels, of the element that `element`
    // (a script expression in the page) names; in a frame, `frame` names
    // the frame's element in the top document.
    GdkRectangle rectOf(const std::string& element, const std::string& frame = std::string())
    {
        const std::string offset = frame.empty() ? "[0, 0]"
                                                 : "(() => { const f = " + frame
                + "; const b = f.getBoundingClientRect();"
                  " return [b.left + f.clientLeft, b.top + f.clientTop]; })()";
        const ScriptResult r = evaluateJavaScript("(() => { const o = " + offset + "; const b = ("
            + element + ").getBoundingClientRect(); const z = " + std::to_string(zoom())
            + "; return [o[0] + b.left, o[1] + b.top, b.width, b.height]"
              ".map(v => Math.round(v * z)).join(' '); })()");
        GdkRectangle rect {};
        EXPECT_TRUE(r.ok) << r.error;
        if (r.ok)
            std::sscanf(
                r.value.c_str(), "%d %d %d %d", &rect.x, &rect.y, &rect.width, &rect.height);
        return rect;
    }
    GdkRectangle rectOf(const char* selector)
    {
        return rectOf(std::string("document.querySelector('") + selector + "')");
    }
    double zoom() { return webkit_web_view_get_zoom_level(m_webView.get()); }

    // A click into the element as a person makes it: press and release on it.
    void click(const GdkRectangle& r)
    {
        gtk_widget_grab_focus(GTK_WIDGET(m_webView.get()));
        ASSERT_TRUE(
            ui::clickAt(GTK_WIDGET(m_webView.get()), r.x + r.width / 2.0, r.y + r.height / 2.0));
    }
    void click(const char* selector) { click(rectOf(selector)); }
    // A key pressed and released in the view; what it does may come a
    // moment later (on GTK 4 the X server sends it back).
    void sendKey(guint keyval) { ASSERT_TRUE(ui::pressKey(GTK_WIDGET(m_webView.get()), keyval)); }

    bool popupOpen() { return m_handler->accountPopup() && m_handler->accountPopup()->isOpen(); }
    AccountPopup* waitForPopup()
    {
        runUntil([&] { return popupOpen(); });
        return popupOpen() ? m_handler->accountPopup() : nullptr;
    }
    bool waitForRow(AccountPopup* popup, int row)
    {
        return runUntil([&] { return popup->selectedRow() == row; });
    }
    bool waitForClosed(AccountPopup* popup)
    {
        return runUntil([&] { return !popup->isOpen(); });
    }
    // Within `pixels` of the control's rectangle, on every side.
    static void expectPointsAt(const AccountPopup& popup, const GdkRectangle& control, int pixels)
    {
        const GdkRectangle at = popup.pointingTo();
        EXPECT_NEAR(at.x, control.x, pixels);
        EXPECT_NEAR(at.y, control.y, pixels);
        EXPECT_NEAR(at.width, control.width, pixels);
        EXPECT_NEAR(at.height, control.height, pixels);
    }
    void saveTwoAccounts()
    {
        ASSERT_TRUE(m_store.save(m_server.origin(), "alice", SecureString("alice-pw")).ok);
        ASSERT_TRUE(m_store.save(m_server.origin(), "bob", SecureString("bob-pw")).ok);
        ASSERT_TRUE(m_store.markUsed(m_server.origin(), "bob", g_get_real_time()).ok);
    }
};

TEST_F(AccountPopupTest, ListsTheSitesAccountsAndThePickFillsTheFormItWasOpenedAt)
{
    saveTwoAccounts();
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
    expectPointsAt(*popup, control, 1);
    // Nothing of the list is in the page's reach.
    const ScriptResult page
        = evaluateJavaScript("document.documentElement.outerHTML.includes('alice')");
    EXPECT_EQ(page.value, "false");

    // Down moves, Up moves back, Down again and Enter picks alice.
    sendKey(GDK_KEY_Down);
    EXPECT_TRUE(waitForRow(popup, 1));
    sendKey(GDK_KEY_Up);
    EXPECT_TRUE(waitForRow(popup, 0));
    sendKey(GDK_KEY_Down);
    ASSERT_TRUE(waitForRow(popup, 1));
    sendKey(GDK_KEY_Return);
    EXPECT_TRUE(waitForClosed(popup));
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
    EXPECT_TRUE(waitForClosed(popup));
    // Down in the control opens it again, filtered as before.
    sendKey(GDK_KEY_Down);
    popup = waitForPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->shownLabels(), (std::vector<std::string> { "alice" }));
    sendKey(GDK_KEY_Escape);
    EXPECT_TRUE(waitForClosed(popup));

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

TEST_F(AccountPopupTest, PointsAtTheControlUnderZoomWhenScrolledAndInAFrame)
{
    saveTwoAccounts();
    static const struct {
        const char* what;
        const char* page;
        double zoom;
        int scrollY; // the page scrolled down by this many CSS pixels first
        const char* frame; // the control's frame in the top document, or none
        const char* control;
    } kCases[] = {
        { "page zoom 150%", "/login", 1.5, 0, nullptr, "#b-user" },
        { "page zoom 80%, the password", "/login", 0.8, 0, nullptr, "#a-pass" },
        { "scrolled below the fold", "/tall", 1.0, 1300, nullptr, "#user" },
        { "in a same-origin frame with a border", "/framed", 1.0, 0,
            "document.getElementById('frame')", "#b-user" },
        { "in a frame, zoomed 125%", "/framed", 1.25, 0, "document.getElementById('frame')",
            "#a-user" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        webkit_web_view_set_zoom_level(m_webView.get(), c.zoom);
        ASSERT_TRUE(loadURIAndWait(m_server.uri(c.page)));
        if (c.scrollY)
            runJavaScript("window.scrollTo(0, " + std::to_string(c.scrollY) + ")");
        const std::string element = c.frame
            ? std::string(c.frame) + ".contentDocument.querySelector('" + c.control + "')"
            : std::string("document.querySelector('") + c.control + "')";
        if (c.frame) {
            ASSERT_TRUE(waitUntilJavaScriptResult("!!(" + element + ")", "true"));
        }
        waitForRenderingUpdate();
        const GdkRectangle control = c.frame ? rectOf(element, c.frame) : rectOf(element);
        ASSERT_GT(control.width, 0);
        click(control);
        AccountPopup* popup = waitForPopup();
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->shownLabels(), (std::vector<std::string> { "bob", "alice" }));
        // Zoomed, the page's fractions of a pixel round either way.
        expectPointsAt(*popup, control, 2);
        sendKey(GDK_KEY_Escape);
        EXPECT_TRUE(waitForClosed(popup));
    }
    webkit_web_view_set_zoom_level(m_webView.get(), 1.0);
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
    ASSERT_TRUE(runUntil([&] { return m_handler->pendingPasswords().size() == 1; }));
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
    // The pick makes alice the site's most recent at once: a page of the
    // site that asks right after gets her, not the account used before.
    std::optional<std::string> latest;
    m_store.writer().findMostRecent(m_server.origin(), [&](StoreWriter::Found& found) {
        latest = found.status && found.credential ? found.credential->info.username : "";
    });
    ASSERT_TRUE(runUntil([&] { return latest.has_value(); }));
    EXPECT_EQ(*latest, "alice") << "a lookup right after the pick got the account used before";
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
