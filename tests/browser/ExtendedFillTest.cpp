// SPDX-License-Identifier: LGPL-2.1-or-later
// Filling in a real web view, in both detection modes: the mends that hold
// in every mode (only typed-text controls, held elements, no overwriting of
// what the user typed, the engine's own autofill) and the "extended" rules
// (sign-up and change-password forms, invisible controls, steps, forms
// outside <form>, frames, forms that appear later).
//
// A page marks the controls that must receive the user name and password
// with data-pwm-fill="username" / "password", as the real-site fixtures do
// (tests/sites/README.md); every other control must keep its initial value.
#include "shared/Password.h"
#include "shared/Protocol.h"
#include "shared/SecureString.h"
#include "tests/browser/ExtendedModeView.h"
#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/Pages.h"
#include "tests/browser/support/PasswordMessages.h"
#include "tests/browser/support/WebViewTest.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace browsertest {
namespace {

const char kUser[] = "fake-user";
const char kPassword[] = "fake-pw \"x\"";

// The controls of the page and its same-origin frames that differ from what
// they should hold, as "id-or-name" entries; "" when every one is right.
std::string wrongControlsScript()
{
    return std::string("(() => { const user = ") + jsStringLiteral(kUser)
        + ", pass = " + jsStringLiteral(kPassword)
        + "; const docs = [document];"
          " for (const f of document.querySelectorAll('iframe, frame')) {"
          "   try { if (f.contentDocument) docs.push(f.contentDocument); } catch (e) {} }"
          " const bad = [];"
          " for (const d of docs) for (const el of d.querySelectorAll('input, textarea')) {"
          "   const want = el.dataset.pwmFill === 'username' ? user"
          "     : el.dataset.pwmFill === 'password' ? pass"
          "     : ('pwmInitial' in el.dataset ? el.dataset.pwmInitial : el.defaultValue);"
          "   if (el.type === 'checkbox' || el.type === 'radio') continue;"
          "   if (el.value !== want) bad.push(el.id || el.name || el.localName); }"
          " return bad.join(' '); })()";
}

class FillTest : public ExtendedModeView {
protected:
    bool loadPage(const std::string& body, const std::string& path = "/login.html")
    {
        m_server.addPage(path, htmlDocument(body));
        const bool loaded = loadURIAndWait(m_server.uri(path));
        EXPECT_TRUE(loaded) << "page did not load: " << lastLoadError();
        return loaded;
    }

    // The request of the loaded page, or null when none comes within the
    // quiet period after a round trip.
    GRefPtr<WebKitUserMessage> maybeRequest(unsigned timeoutMs = 1500)
    {
        syncWithWebProcess();
        if (GRefPtr<WebKitUserMessage> request = waitUntilMessageReceived(kRetrieveMessage, timeoutMs))
            return request;
        return nullptr;
    }

    // The request of the loaded page, for a page that may not ask: waits
    // until the page has drawn two frames since it loaded (by then the
    // resize observers the extension sets have run, and a search on the
    // first layout has been done) and the web process has answered since,
    // so any request would have arrived; then a short quiet period.
    GRefPtr<WebKitUserMessage> requestAfterDrawnFrames()
    {
        const ScriptResult drawn = callAsyncJavaScript(
            "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
            " return 'drawn';",
            3000);
        EXPECT_TRUE(drawn.ok && drawn.value == "drawn")
            << "the page drew no frame: " << drawn.error;
        syncWithWebProcess();
        return waitUntilMessageReceived(kRetrieveMessage, kQuietPeriodMs);
    }

    void answer(WebKitUserMessage* request) { replyCredentials(request, "", kUser, kPassword); }

    // Waits until every control holds what it should.
    void expectFilledExactly()
    {
        EXPECT_TRUE(waitUntilJavaScriptResult(wrongControlsScript(), "", 3000))
            << "controls not as expected: " << runJavaScript(wrongControlsScript());
    }

    HttpServer m_server;
};

struct PageCase {
    const char* name;
    const char* body;
    bool asks; // a retrieve is sent
    const char* frame = nullptr; // body of /frame.html, when the page has one
    bool frameFromOtherSite = false; // /frame.html loaded from "localhost"
};
void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

// ---- Static pages in the "extended" mode ----

const PageCase kExtendedCases[] = {
    { "SubmitButtonNamedLoginIsNotTheUserName",
        "<form method=post action=/done><input name=username data-pwm-fill=username>"
        "<input type=password name=password data-pwm-fill=password>"
        "<input type=submit name=login value='Log in'></form>",
        true },
    { "GuestFormOfHiddenInputs",
        "<form method=post action=/done><input type=hidden name=username value=guest>"
        "<input type=hidden name=password value=guest><button>Continue as guest</button></form>",
        false },
    { "SignUpWithNewPasswordAndReadOnlyEmail",
        "<form method=post action=/done><input type=email name=email value=a@b.example readonly>"
        "<input type=password name=password autocomplete=new-password>"
        "<input type=password name=password_confirmation autocomplete=new-password>"
        "<button>Create account</button></form>",
        false },
    { "ChangeOfPassword",
        "<form method=post action=/done><input type=password name=old_password>"
        "<input type=password name=new_password1><input type=password name=new_password2>"
        "<button>Change</button></form>",
        false },
    { "WordPressLogAndPwd",
        "<form name=loginform id=loginform method=post action=/done>"
        "<input type=text name=log id=user_login autocomplete=username data-pwm-fill=username>"
        "<input type=password name=pwd id=user_pass autocomplete=current-password "
        "data-pwm-fill=password><input type=checkbox name=rememberme value=forever>"
        "<input type=submit name=wp-submit value='Log In'></form>",
        true },
    { "InputsOutsideAnyForm",
        "<div><input id=who placeholder=Email data-pwm-fill=username>"
        "<input id=secret type=password data-pwm-fill=password><button>Sign in</button></div>",
        true },
    { "AutocompleteUsernameWinsOverAnEarlierTextInput",
        "<form><input name=company value=acme><input name=x autocomplete=username "
        "data-pwm-fill=username><input type=password name=y data-pwm-fill=password></form>",
        true },
    { "ReadOnlyUserNameIsNotWritten",
        "<form><input name=username value=fixed readonly><input type=password name=password "
        "data-pwm-fill=password></form>",
        true },
    { "DisabledPasswordIsNotWritten",
        "<form><input name=username data-pwm-fill=username><input type=password name=password "
        "disabled></form>",
        true },
    { "UserNameStep",
        "<form><input type=email name=identifier autocomplete=username data-pwm-fill=username>"
        "<button>Next</button></form>",
        true },
    { "PasswordStep",
        "<form><input type=hidden name=username value=someone><input type=password name=Passwd "
        "autocomplete=current-password data-pwm-fill=password><button>Next</button></form>",
        true },
    // A page whose "show password" box is ticked before the search runs:
    // the password input is a text input from the start.
    { "PasswordShownAsTextFromTheStart",
        "<form><input name=login_name data-pwm-fill=username><input type=text name=passwd "
        "data-pwm-fill=password><button>Sign in</button></form>",
        true },
    { "NewsletterIsNotAUserNameStep",
        "<form><input type=email name=email placeholder=you@example.org><button>Subscribe</button>"
        "</form>",
        false },
    { "DisplayNoneLogin",
        "<form style='display:none'><input name=username><input type=password name=password>"
        "</form>",
        false },
    { "VisibilityHiddenLogin",
        "<form style='visibility:hidden'><input name=username><input type=password "
        "name=password></form>",
        false },
    { "LoginInAClosedDetails",
        "<details><summary>Sign in</summary><form><input name=username><input type=password "
        "name=password></form></details>",
        false },
    // Telling a control without a size lays the page out, which the search
    // does not do while the page loads; such a form asks, and is written
    // only once it has a size.
    { "ZeroSizeLogin",
        "<form><input name=username style='width:0;height:0;border:0;padding:0'>"
        "<input type=password name=password style='width:0;height:0;border:0;padding:0'></form>",
        true },
    { "SameOriginFrame", "<iframe src=/frame.html></iframe>", true,
        "<form><input name=login data-pwm-fill=username><input type=password name=pass "
        "data-pwm-fill=password></form>" },
    { "FrameFromAnotherSite", "<iframe src=FRAME></iframe>", false,
        "<form><input name=login><input type=password name=pass></form>", true },
};

class ExtendedPageTest : public FillTest, public ::testing::WithParamInterface<PageCase> { };

TEST_P(ExtendedPageTest, FillsExactlyTheLoginControls)
{
    const PageCase& c = GetParam();
    std::string body = c.body;
    if (c.frame) {
        m_server.addPage("/frame.html", htmlDocument(c.frame));
        const std::string frame = m_server.uri("/frame.html", c.frameFromOtherSite ? "localhost" : "127.0.0.1");
        const std::size_t at = body.find("FRAME");
        if (at != std::string::npos)
            body.replace(at, 5, frame);
    }
    ASSERT_TRUE(loadPage(body));
    GRefPtr<WebKitUserMessage> request = c.asks ? maybeRequest(kDefaultTimeoutMs) : requestAfterDrawnFrames();
    ASSERT_EQ(bool(request), c.asks);
    if (request) {
        EXPECT_EQ(retrieveKey(request.get()).value_or(""), m_server.origin());
        answer(request.get());
    }
    syncWithWebProcess();
    expectFilledExactly();
    EXPECT_EQ(takeMessages(kRetrieveMessage).size(), 0u) << "one retrieve per document";
}

INSTANTIATE_TEST_SUITE_P(Pages, ExtendedPageTest, ::testing::ValuesIn(kExtendedCases),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// ---- The mends in the "names" mode ----

class NamesFillTest : public FillTest {
protected:
    bool extended() const override { return false; }
};

class NamesPageTest : public NamesFillTest, public ::testing::WithParamInterface<PageCase> { };

const PageCase kNamesCases[] = {
    { "SubmitButtonNamedLoginIsNotTheUserName",
        "<form method=post action=/done><input name=username data-pwm-fill=username>"
        "<input type=password name=password data-pwm-fill=password>"
        "<input type=submit name=login value='Log in'></form>",
        true },
    { "GuestFormOfHiddenInputs",
        "<form><input type=hidden name=username value=guest><input type=hidden name=password "
        "value=guest></form>",
        false },
    { "ReadOnlyEmailIsNotWritten",
        "<form><input name=email value=a@b.example readonly><input type=password name=password "
        "data-pwm-fill=password></form>",
        true },
    // Found by its names and asked for, but never written while it does
    // not show.
    { "InvisibleLoginIsNotWritten",
        "<details><summary>Sign in</summary><form><input name=login><input type=password "
        "name=password></form></details><form style='display:none'><input name=username>"
        "<input type=password name=pass></form>",
        true },
    { "TextareaGetsTheUserName",
        "<form><textarea name=username data-pwm-fill=username></textarea><input type=password "
        "name=password data-pwm-fill=password></form>",
        true },
};

TEST_P(NamesPageTest, FillsExactlyTheLoginControls)
{
    const PageCase& c = GetParam();
    ASSERT_TRUE(loadPage(c.body));
    GRefPtr<WebKitUserMessage> request = c.asks ? maybeRequest(kDefaultTimeoutMs) : requestAfterDrawnFrames();
    ASSERT_EQ(bool(request), c.asks);
    if (request)
        answer(request.get());
    // One request per login form in this mode; every one is answered.
    syncWithWebProcess();
    for (const GRefPtr<WebKitUserMessage>& more : takeMessages(kRetrieveMessage))
        answer(more.get());
    syncWithWebProcess();
    expectFilledExactly();
}

INSTANTIATE_TEST_SUITE_P(Pages, NamesPageTest, ::testing::ValuesIn(kNamesCases),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// The page sees the fill as typing: the events of the engine's autofill on
// inputs, and "input" and "change" on a textarea.
TEST_F(NamesFillTest, PageSeesTheEventsOfTyping)
{
    ASSERT_TRUE(loadPage("<form><textarea name=username id=u></textarea>"
                         "<input type=password name=password id=p></form><script>"
                         "window.seen = [];"
                         "for (const id of ['u', 'p']) for (const e of ['input', 'change'])"
                         " document.getElementById(id).addEventListener(e, () => seen.push(id + ':' + e));"
                         "</script>"));
    GRefPtr<WebKitUserMessage> request = maybeRequest();
    ASSERT_TRUE(request);
    answer(request.get());
    ASSERT_TRUE(waitUntilJavaScriptResult("document.getElementById('p').value.length > 0", "true"));
    const std::string seen = runJavaScript("seen.join(' ')");
    for (const char* event : { "u:input", "u:change", "p:input" })
        EXPECT_NE(seen.find(event), std::string::npos) << event << " not seen: " << seen;
    EXPECT_EQ(runJavaScript("document.getElementById('p').matches(':autofill')"), "true");
}

// ---- Dynamic pages ----

class ExtendedFillTest : public FillTest { };

// A page that keeps its own state from input events (as script-built forms
// do) has the filled values in that state, and posts them.
TEST_F(ExtendedFillTest, PageThatKeepsItsOwnStateSeesTheFill)
{
    ASSERT_TRUE(loadPage("<div id=app></div><script>"
                         "const state = { user: '', pass: '' }; window.state = state;"
                         "const app = document.getElementById('app');"
                         "app.innerHTML = '<input id=u autocomplete=username data-pwm-fill=username>"
                         "<input id=p type=password data-pwm-fill=password>';"
                         "u.addEventListener('input', e => state.user = e.target.value);"
                         "p.addEventListener('input', e => state.pass = e.target.value);"
                         "</script>"));
    GRefPtr<WebKitUserMessage> request = maybeRequest();
    ASSERT_TRUE(request);
    answer(request.get());
    expectFilledExactly();
    EXPECT_EQ(runJavaScript("state.user"), kUser);
    EXPECT_EQ(runJavaScript("state.pass === " + jsStringLiteral(kPassword)), "true");
}

// A form built by script after the document has loaded is found then; a
// second one later on is filled from the same answer, with no new request.
TEST_F(ExtendedFillTest, LateFormsShareTheDocumentsOneRequest)
{
    ASSERT_TRUE(loadPage("<div id=place></div><script>"
                         "window.addForm = (n) => { const f = document.createElement('form');"
                         " f.innerHTML = '<input name=user' + n + ' data-pwm-fill=username>"
                         "<input type=password name=pw' + n + ' data-pwm-fill=password>';"
                         " document.getElementById('place').append(f); };"
                         "</script>"));
    syncWithWebProcess();
    runFor(kQuietPeriodMs);
    EXPECT_EQ(takeMessages(kRetrieveMessage).size(), 0u);

    runJavaScript("setTimeout(() => addForm(1), 50); 0");
    GRefPtr<WebKitUserMessage> request = maybeRequest();
    ASSERT_TRUE(request);
    answer(request.get());
    expectFilledExactly();

    runJavaScript("addForm(2); 0");
    expectFilledExactly();
    syncWithWebProcess();
    EXPECT_EQ(takeMessages(kRetrieveMessage).size(), 0u);
}

// A form that the page re-renders while the request is out: the reply
// writes into the new controls, found as they were added, never into the
// controls that left or a text field that took the old one's place.
TEST_F(ExtendedFillTest, ReRenderedFormGetsTheFillNotWhatTookItsPlace)
{
    ASSERT_TRUE(loadPage("<div id=app><form><input name=username><input type=password "
                         "name=password></form></div>"));
    GRefPtr<WebKitUserMessage> request = maybeRequest();
    ASSERT_TRUE(request);
    runJavaScript("window.old = document.querySelector('form');"
                  "document.getElementById('app').innerHTML = '<form><input name=note>"
                  "<input name=other></form><form><input name=username data-pwm-fill=username>"
                  "<input type=password name=password data-pwm-fill=password></form>'; 0");
    syncWithWebProcess();
    runFor(kQuietPeriodMs);
    answer(request.get());
    expectFilledExactly();
    EXPECT_EQ(runJavaScript("[...old.elements].map(e => e.value).join(',')"), ",");
}

// A login form inside an open shadow root (a web component's), on a page
// whose own document holds no control at all, is found and filled; so it
// is among forty other forms, which the engine tells of in the same batch.
TEST_F(ExtendedFillTest, LoginInAnOpenShadowRootIsFilled)
{
    std::string others;
    for (int i = 0; i < 40; ++i)
        others += "<form><input name=q" + std::to_string(i) + "></form>";
    for (const std::string& after : { std::string(), others }) {
        SCOPED_TRACE(after.size());
        ASSERT_TRUE(loadPage("<login-box></login-box><script>"
                             "customElements.define('login-box', class extends HTMLElement {"
                             "  connectedCallback() {"
                             "    this.attachShadow({ mode: 'open' }).innerHTML = '<form>"
                             "<input name=username id=u><input type=password name=password id=p>"
                             "<button>Log in</button></form>';"
                             "  }"
                             "});</script>"
            + after));
        GRefPtr<WebKitUserMessage> request = maybeRequest();
        ASSERT_TRUE(request);
        answer(request.get());
        const char kRoot[] = "document.querySelector('login-box').shadowRoot";
        ASSERT_TRUE(
            waitUntilJavaScriptResult(std::string(kRoot) + ".getElementById('u').value", kUser));
        EXPECT_EQ(runJavaScript(std::string(kRoot) + ".getElementById('p').value"), kPassword);
    }
}

// A page without a login whose inputs become one where they are, with no
// node added (one becomes a password input, both join a form by its
// attribute), is filled once the engine tells of them: on a page without
// any candidate control, and on one whose newsletter form made it searched
// and watched already, where nothing was added since that search.
TEST_F(ExtendedFillTest, InputsThatBecomeALoginInPlaceAreFilled)
{
    const char* const kPages[] = {
        "",
        "<form action=/subscribe><input type=email name=email placeholder=you@example.org>"
        "<button>Subscribe</button></form>",
    };
    for (const char* before : kPages) {
        SCOPED_TRACE(before);
        ASSERT_TRUE(loadPage(std::string(before) + "<form id=f action=/welcome></form>"
                                                   "<input id=u name=q data-pwm-fill=username>"
                                                   "<input id=p name=r data-pwm-fill=password>"));
        syncWithWebProcess();
        runFor(kQuietPeriodMs);
        EXPECT_EQ(takeMessages(kRetrieveMessage).size(), 0u);

        runJavaScript(
            "p.type = 'password'; u.setAttribute('form', 'f'); p.setAttribute('form', 'f'); 0");
        GRefPtr<WebKitUserMessage> request = maybeRequest();
        ASSERT_TRUE(request);
        answer(request.get());
        expectFilledExactly();
    }
}

// A control whose type changed since it was found is not written.
TEST_F(ExtendedFillTest, ControlThatChangedTypeIsNotWritten)
{
    ASSERT_TRUE(loadPage("<form><input name=username id=u data-pwm-fill=username>"
                         "<input type=password name=password id=p></form>"));
    GRefPtr<WebKitUserMessage> request = maybeRequest();
    ASSERT_TRUE(request);
    runJavaScript("document.getElementById('p').type = 'text'; 0");
    answer(request.get());
    ASSERT_TRUE(waitUntilJavaScriptResult("document.getElementById('u').value", kUser));
    EXPECT_EQ(runJavaScript("document.getElementById('p').value"), "");
}

// What the user has typed before the reply comes stays.
TEST_F(ExtendedFillTest, WhatTheUserTypedIsNotOverwritten)
{
    ASSERT_TRUE(loadPage("<form><input name=username id=u data-pwm-initial=typed-by-me>"
                         "<input type=password name=password id=p data-pwm-fill=password></form>"));
    GRefPtr<WebKitUserMessage> request = maybeRequest();
    ASSERT_TRUE(request);
    ASSERT_TRUE(typeText("#u", "typed-by-me")) << lastActionError();
    answer(request.get());
    expectFilledExactly();
}

// A login form that is hidden when the page loads is filled once it shows,
// whichever way the page shows it.
TEST_F(ExtendedFillTest, HiddenLoginIsFilledWhenItShows)
{
    const char kForm[] = "<form><input name=username data-pwm-fill=username>"
                         "<input type=password name=password data-pwm-fill=password></form>";
    struct Case {
        const char* how;
        std::string page;
        const char* show;
    };
    const Case kCases[] = {
        { "modal dialog", std::string("<dialog id=d>") + kForm + "</dialog>",
            "document.getElementById('d').showModal()" },
        { "closed details opened", std::string("<details id=d><summary>Sign in</summary>") + kForm
                + "</details>",
            "document.getElementById('d').open = true" },
        { "display:none removed", std::string("<div id=d style='display:none'>") + kForm + "</div>",
            "document.getElementById('d').style.display = 'block'" },
        { "hidden attribute removed", std::string("<div id=d hidden>") + kForm + "</div>",
            "document.getElementById('d').hidden = false" },
        // Jellyfin's login page: the form is hidden by a class until its
        // controller shows it.
        { "hiding class removed",
            std::string("<style>.hide { display: none !important; }</style>"
                        "<div class='hide' id=d>")
                + kForm + "</div>",
            "document.getElementById('d').classList.remove('hide')" },
        { "hiding class of the form removed, late",
            "<style>.hide { display: none !important; }</style><form class=hide id=d>"
            "<input autocomplete=off data-pwm-fill=username><input type=password "
            "data-pwm-fill=password><button type=submit>Sign In</button></form>"
            "<script>setTimeout(() => document.getElementById('d').classList.remove('hide'), 30)"
            "</script>",
            "0" },
    };
    int k = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(loadPage(c.page, "/hidden" + std::to_string(k++) + ".html"));
        if (std::string(c.show) != "0") {
            syncWithWebProcess();
            runFor(kQuietPeriodMs);
            EXPECT_EQ(takeMessages(kRetrieveMessage).size(), 0u) << "a hidden form asked";
        }

        runJavaScript(std::string(c.show) + "; 0");
        GRefPtr<WebKitUserMessage> request = maybeRequest();
        ASSERT_TRUE(request);
        answer(request.get());
        expectFilledExactly();
    }
}

// A form without a size asks at once (telling its size would lay the page
// out while it loads), is not written while it has none, and is written
// from the same answer once it has one.
TEST_F(ExtendedFillTest, LoginWithoutASizeIsFilledWhenItGrows)
{
    ASSERT_TRUE(loadPage("<style>.z { width: 0; height: 0; border: 0; padding: 0 }</style>"
                         "<form><input class=z name=username data-pwm-fill=username>"
                         "<input class=z type=password name=password data-pwm-fill=password>"
                         "</form>"));
    GRefPtr<WebKitUserMessage> request = maybeRequest();
    ASSERT_TRUE(request);
    answer(request.get());
    syncWithWebProcess();
    runFor(kQuietPeriodMs);
    EXPECT_EQ(runJavaScript("[...document.querySelectorAll('input')].map(i => i.value).join()"),
        ",");

    runJavaScript("for (const i of document.querySelectorAll('input')) i.className = ''; 0");
    expectFilledExactly();
    syncWithWebProcess();
    EXPECT_EQ(takeMessages(kRetrieveMessage).size(), 0u);
}

// ---- Logins outside any form in a same-origin frame ----

// The engine's form manager tells of forms, never of a control outside a
// form, whether the page shows it at its load or adds it later (those are
// found by the watch of the document); and of a sub-frame's forms it tells
// nothing at the frame's load, only once the page adds a form to that
// frame later. So a same-origin frame's document is searched, and
// watched, as well as the main frame's, and so are the same-origin frames
// inside it (a portal that frames a sign-in page that frames its form).
struct FramedCase {
    const char* name;
    const char* page; // the page's body
    const char* setup; // run once the frame fr has loaded
    // The document of the login, as an expression of the page.
    const char* login = "fr.contentDocument";
};
void PrintTo(const FramedCase& c, std::ostream* os)
{
    *os << c.name;
}

#define PWM_FORMLESS_LOGIN                                                                        \
    "<input id=u autocomplete=username data-pwm-fill=username>"                                  \
    "<input id=p type=password data-pwm-fill=password>"

#define PWM_INNER_FRAME "fr.contentDocument.getElementById('inner').contentDocument"

// Rows: a frame that shows the login as it loads, and one whose
// script-free page gets the login later; the same a frame deeper, and a
// frame that a script puts into the page's frame later.
const FramedCase kFramedCases[] = {
    { "ShownAsTheFrameLoads", "<iframe id=fr src=/frame-login.html></iframe>", "" },
    { "AddedToTheFrameLater", "<iframe id=fr src=/frame-empty.html></iframe>",
        "fr.contentDocument.body.innerHTML = '" PWM_FORMLESS_LOGIN "'" },
    { "TwoFramesDeepShownAsTheyLoad", "<iframe id=fr src=/frame-outer-login.html></iframe>", "",
        PWM_INNER_FRAME },
    { "TwoFramesDeepAddedLater", "<iframe id=fr src=/frame-outer-empty.html></iframe>",
        PWM_INNER_FRAME ".body.innerHTML = '" PWM_FORMLESS_LOGIN "'", PWM_INNER_FRAME },
    { "FrameOfAFramePutInLater", "<iframe id=fr src=/frame-empty.html></iframe>",
        "fr.contentDocument.body.innerHTML = '<iframe id=inner src=/frame-login.html></iframe>'",
        PWM_INNER_FRAME },
};

class FramedLoginTest : public FillTest, public ::testing::WithParamInterface<FramedCase> {
protected:
    void addFramePages()
    {
        m_server.addPage("/frame-login.html", htmlDocument(PWM_FORMLESS_LOGIN));
        m_server.addPage("/frame-empty.html", htmlDocument("<p>nothing yet</p>"));
        m_server.addPage("/frame-outer-login.html",
            htmlDocument("<p>Portal</p><iframe id=inner src=/frame-login.html></iframe>"));
        m_server.addPage("/frame-outer-empty.html",
            htmlDocument("<p>Portal</p><iframe id=inner src=/frame-empty.html></iframe>"));
    }

    // An expression of the document `in`, once it has loaded (else null).
    static std::string loaded(const std::string& in)
    {
        return "(() => { const d = " + in
            + "; return d && d.readyState === 'complete' ? d : null; })()";
    }

    // Loads the row's page and waits for the frame fr, runs the row's
    // setup and waits for the login's document.
    void showLogin(const FramedCase& c)
    {
        addFramePages();
        ASSERT_TRUE(loadPage(c.page));
        ASSERT_TRUE(waitUntilJavaScriptResult("String(!!" + loaded("fr.contentDocument") + ")", "true"));
        if (*c.setup)
            runJavaScript(std::string(c.setup) + "; 0");
        ASSERT_TRUE(waitUntilJavaScriptResult("String(!!" + loaded(c.login) + ")", "true"));
    }
};

TEST_P(FramedLoginTest, IsFilled)
{
    ASSERT_NO_FATAL_FAILURE(showLogin(GetParam()));
    const std::string login = loaded(GetParam().login);
    GRefPtr<WebKitUserMessage> request = maybeRequest(kDefaultTimeoutMs);
    ASSERT_TRUE(request) << "the framed login was not asked for";
    EXPECT_EQ(retrieveKey(request.get()).value_or(""), m_server.origin());
    answer(request.get());
    EXPECT_TRUE(waitUntilJavaScriptResult(login + ".getElementById('u').value + '|' + ("
            + login + ".getElementById('p').value === " + jsStringLiteral(kPassword) + ")",
        std::string(kUser) + "|true"));
    syncWithWebProcess();
    EXPECT_EQ(takeMessages(kRetrieveMessage).size(), 0u) << "one retrieve per document";
}

INSTANTIATE_TEST_SUITE_P(Ways, FramedLoginTest, ::testing::ValuesIn(kFramedCases),
    [](const ::testing::TestParamInfo<FramedCase>& info) { return std::string(info.param.name); });

// ---- A page searched at its load, changed afterwards ----

// A page that shows a login as it loads is searched and watched then; what
// the page does later is still seen: a frame it adds with a login, inputs
// outside any form that it adds after a change of attributes alone, an
// input outside any form in a web component's open shadow root once it has
// the focus. The watch set at the load is a light one until the page adds
// or removes nodes, when the document observer takes over with that change:
// the frame's row fails if that change is lost, the shadow root's if the
// light watch misses the focus.
struct LaterCase {
    const char* name;
    const char* extra; // more of the page's body
    const char* change; // run once the login at the load is filled
    bool asks; // the change brings a request of its own (a frame's)
    bool inShadowRoot; // the later login is #u2 and #p2 of the shadow root of <login-box>
};
void PrintTo(const LaterCase& c, std::ostream* os)
{
    *os << c.name;
}

const LaterCase kLaterCases[] = {
    { "FrameWithALogin", "",
        "const f = document.createElement('iframe'); f.src = '/frame-login.html';"
        " document.body.append(f)",
        true, false },
    { "InputsOutsideAFormAfterAChangeOfAttributes", "<input id=q name=q>",
        "q.name = 'query'; q.setAttribute('autocomplete', 'off');"
        " setTimeout(() => { const d = document.createElement('div');"
        " d.innerHTML = '<input autocomplete=username data-pwm-fill=username>"
        "<input type=password data-pwm-fill=password>'; document.body.append(d); }, 30)",
        false, false },
    { "FocusedInputOfAShadowRoot",
        "<login-box></login-box><script>customElements.define('login-box', class extends "
        "HTMLElement { connectedCallback() { this.attachShadow({ mode: 'open' }).innerHTML ="
        " '<input id=u2 autocomplete=username><input id=p2 type=password>'; } });</script>",
        "document.querySelector('login-box').shadowRoot.getElementById('u2').focus()", false,
        true },
};

class LaterLoginTest : public FillTest, public ::testing::WithParamInterface<LaterCase> { };

TEST_P(LaterLoginTest, IsFilled)
{
    m_server.addPage("/frame-login.html", htmlDocument(PWM_FORMLESS_LOGIN));
    ASSERT_TRUE(loadPage(std::string("<form><input name=username data-pwm-fill=username>"
                                     "<input type=password name=password data-pwm-fill=password>"
                                     "</form>")
        + GetParam().extra));
    GRefPtr<WebKitUserMessage> request = maybeRequest();
    ASSERT_TRUE(request);
    answer(request.get());
    expectFilledExactly();

    runJavaScript(std::string(GetParam().change) + "; 0");
    if (GetParam().asks) {
        GRefPtr<WebKitUserMessage> later = maybeRequest(kDefaultTimeoutMs);
        ASSERT_TRUE(later) << "the later login was not asked for";
        answer(later.get());
    }
    if (GetParam().inShadowRoot) {
        const std::string root = "document.querySelector('login-box').shadowRoot";
        EXPECT_TRUE(waitUntilJavaScriptResult(root + ".getElementById('u2').value + '|' + (" + root
                + ".getElementById('p2').value === " + jsStringLiteral(kPassword) + ")",
            std::string(kUser) + "|true", 3000));
    }
    expectFilledExactly();
    syncWithWebProcess();
    EXPECT_EQ(takeMessages(kRetrieveMessage).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Changes, LaterLoginTest, ::testing::ValuesIn(kLaterCases),
    [](const ::testing::TestParamInfo<LaterCase>& info) { return std::string(info.param.name); });

// Frames whose login is not the page's site's to fill: a document with no
// site of its own (an about:blank frame written by the page, an
// about:srcdoc one), whether it shows the login at the load or gets it
// later, and a page of the site inside a frame of another origin.
const FramedCase kUnfilledFrameCases[] = {
    { "SrcdocFrameWithALogin", "<iframe id=fr srcdoc='" PWM_FORMLESS_LOGIN "'></iframe>", "" },
    { "BlankFrameGetsALoginLater", "<iframe id=fr></iframe>",
        "fr.contentDocument.body.innerHTML = '" PWM_FORMLESS_LOGIN "'" },
};

class UnfilledFrameTest : public FramedLoginTest { };

TEST_P(UnfilledFrameTest, AsksForNothing)
{
    ASSERT_NO_FATAL_FAILURE(showLogin(GetParam()));
    EXPECT_FALSE(requestAfterDrawnFrames()) << "a credential request for the frame's login";
}

INSTANTIATE_TEST_SUITE_P(Frames, UnfilledFrameTest, ::testing::ValuesIn(kUnfilledFrameCases),
    [](const ::testing::TestParamInfo<FramedCase>& info) { return std::string(info.param.name); });

// A login in a frame that a person can't see (a transparent frame, one of
// a pixel, or a login inside such a frame) is not written.
const FramedCase kHiddenFrameCases[] = {
    { "TransparentFrame", "<iframe id=fr style='opacity:0' src=/frame-login.html></iframe>", "" },
    { "FrameOfAPixel",
        "<iframe id=fr style='width:1px;height:1px;border:0' src=/frame-login.html></iframe>", "" },
    { "InsideATransparentFrame",
        "<iframe id=fr style='opacity:0.05' src=/frame-outer-login.html></iframe>", "",
        PWM_INNER_FRAME },
};

class HiddenFrameTest : public FramedLoginTest { };

TEST_P(HiddenFrameTest, LoginIsNotWritten)
{
    ASSERT_NO_FATAL_FAILURE(showLogin(GetParam()));
    if (GRefPtr<WebKitUserMessage> request = requestAfterDrawnFrames())
        answer(request.get());
    requestAfterDrawnFrames();
    const std::string login = loaded(GetParam().login);
    EXPECT_EQ(runJavaScript(login + ".getElementById('u').value + '|' + " + login
                  + ".getElementById('p').value"),
        "|");
}

INSTANTIATE_TEST_SUITE_P(Frames, HiddenFrameTest, ::testing::ValuesIn(kHiddenFrameCases),
    [](const ::testing::TestParamInfo<FramedCase>& info) { return std::string(info.param.name); });

// A login form of the page's own site two frames deep, with a frame of
// another origin between, is not filled: the frames of the page's site are
// looked into, not what a frame of another site shows.
TEST_F(ExtendedFillTest, FramedByAnotherOriginIsNotFilled)
{
    m_server.addPage("/frame-login.html",
        htmlDocument("<form><input name=login id=u><input type=password name=pass id=p></form>"
                     "<script>top.postMessage('login shown', '*')</script>"));
    m_server.addPage("/frame-outer.html",
        htmlDocument("<iframe src=" + m_server.uri("/frame-login.html") + "></iframe>"));
    ASSERT_TRUE(loadPage("<iframe src=" + m_server.uri("/frame-outer.html", "localhost")
        + "></iframe><script>window.shown = false; addEventListener('message', (e) => {"
          " if (e.data === 'login shown') window.shown = true; });</script>"));
    ASSERT_TRUE(waitUntilJavaScriptResult("String(window.shown)", "true"));
    EXPECT_FALSE(requestAfterDrawnFrames()) << "a credential request for the framed login";
}

#undef PWM_INNER_FRAME
#undef PWM_FORMLESS_LOGIN

// With the extended mode's form manager the engine reports a submission to
// it rather than to the page; the sign-in is still captured, once.
TEST_F(ExtendedFillTest, SubmissionIsStillCaptured)
{
    m_server.addPage("/done", htmlDocument("<p>done</p>"));
    ASSERT_TRUE(loadPage("<form id=f method=post action=/done><input id=u name=username>"
                         "<input id=p type=password name=password><button id=go>Sign in</button>"
                         "</form>"));
    syncWithWebProcess();
    takeMessages(kRetrieveMessage);
    ASSERT_TRUE(typeText("#u", "fake-user")) << lastActionError();
    ASSERT_TRUE(typeText("#p", "fake-pw")) << lastActionError();
    expectLoad();
    ASSERT_TRUE(clickElement("#go")) << lastActionError();
    ASSERT_TRUE(waitUntilLoadFinished());
    syncWithWebProcess();
    std::vector<GRefPtr<WebKitUserMessage>> stores = takeMessages(kStoreMessage);
    ASSERT_EQ(stores.size(), 1u);
    std::optional<StoreParameters> store = readStoreMessage(stores[0].get());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->key, m_server.origin());
    EXPECT_EQ(store->user, "fake-user");
    // Read back as the UI process does; compared, never printed.
    const riscos::SecureString password = riscos::Password(store->password).get();
    EXPECT_TRUE(std::string(password.data(), password.length()) == "fake-pw")
        << "the stored password is not the typed one";
}

} // namespace
} // namespace browsertest
