// SPDX-License-Identifier: LGPL-2.1-or-later
// Capture in the "extended" detection mode, in a real web view: the shapes
// in which sites sign in (by script from a submit handler, from a button
// with inputs outside any form, in two steps, changing a password, signing
// up, submitting twice) each send exactly one store message, with the page's
// site key, the right user name and the right password; shapes that are no
// sign-in send none.
#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/Pages.h"
#include "tests/browser/support/PasswordMessages.h"
#include "tests/browser/support/WebViewTest.h"

#include "shared/Password.h"
#include "shared/SecureString.h"

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace browsertest {
namespace {

// The text that the scrambled bytes stand for, read back as the UI process
// does; compared, never printed.
std::string unscrambled(const std::vector<char>& bytes)
{
    // The clear text stays in a named local while it is copied, because data() points into that
    // object. The copy goes by pointer and length, so a zero byte in a wrongly unscrambled text
    // would show up as a mismatch instead of cutting the string short.
    riscos::SecureString text = riscos::Password(bytes).get();
    return std::string(text.data(), text.length());
}

constexpr char kUser[] = "alice.example";
// The ampersand, the space and the double quotes are characters that form encoding, JSON or markup
// would escape, so a password taken from an encoded request instead of the input would not compare
// equal.
constexpr char kPassword[] = "fake-Tr0ub4dor&3 \"x\"";
// The accented letter takes two bytes in UTF-8, so a step that counts characters as bytes or
// narrows the text to ASCII would change the result. The value also differs from kPassword, which
// lets the change-password rows tell the new password from the old one.
constexpr char kNewPassword[] = "fake-n3w-\u00e9-pw";
// No row types this name. When it turns up in a store message, it can only have come from the
// reply to the retrieve message.
constexpr char kStoredUser[] = "alice.stored";

// One thing the user does on a page.
struct Action {
    // act() has one branch for each kind. The shadow kinds are separate because their selector has
    // two parts and has to be resolved through a shadow root.
    enum Kind { Type, Clear, Click, Enter, TypeInShadow, ClickInShadow, PageScript } kind;
    const char* selector; // for the shadow kinds: the host's, then " >> " and the inner one
    // Stays null for the kinds that take no text. A PageScript action must set it, since act()
    // builds a std::string from it, and so must the two typing kinds, which pass it on as the text
    // to insert.
    const char* text = nullptr; // for Type; for PageScript, the page's code
};

// A stretch of user actions on one page. The test prepares for a load before the first action of a
// step and waits for it after the last, so a sign-in over two pages needs two steps: in
// "TwoSteps", #p exists only once /login/password has loaded.
struct Step {
    std::vector<Action> actions;
    // Has to agree with what the page's script or form really does: when true, the test insists
    // that a load finishes, and when false, it goes straight on without waiting for one.
    bool navigates; // the last action leads to another page
};

// One row of the test: the pages to serve, what the user does on them, and the store message to
// expect. The pointers refer to string literals, which live as long as the program, so a row can
// be copied freely.
struct Case {
    const char* name;
    // Must not be empty, because the test loads front(). The body is a std::string and not a
    // pointer since several rows put it together from literals and the result of fetchThen(),
    // which the row then has to own.
    std::vector<std::pair<const char*, std::string>> pages; // path, body; the first is loaded
    std::vector<Step> steps;
    bool stored;
    // The expected name need not be one the user typed. "ChangePasswordWithTheUserNameInTheForm"
    // expects the value of a read-only input, and "ChangePasswordWithoutAUserName" expects
    // kStoredUser, which the form does not show at all.
    std::string user; // when stored
    // What the user typed, even if the page alters it later. In
    // "PageRewritesThePasswordBeforeItPosts" the submit handler turns the 20 characters of
    // kPassword into "hashed-20", yet the row expects kPassword.
    std::string password; // when stored
    bool storedLogin = false; // retrieve is answered with kStoredUser
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter.
// Without it, the output would show a dump of the object's bytes in place of the row's name.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// A page that shows it has signed in once its script's request is answered.
const char kSignedIn[] = "document.body.dataset.signedIn = '1';";

// Wraps page code so that it runs only after the server has answered, when the click or submit
// handler has long returned. For example, fetchThen("f.submit();") yields a fetch whose callback
// is "function () { f.submit(); }". The argument must be complete statements.
std::string fetchThen(const std::string& then)
{
    // The body is a bare 'x', so the request carries neither user name nor password: whatever is
    // stored has to come from the inputs. The test serves this path itself, which lets the promise
    // resolve.
    return "fetch('/api/session', { method: 'POST', body: 'x' }).then(function () { " + then
        + " });";
}

const Action type(const char* selector, const char* text)
{
    return { Action::Type, selector, text };
}
const Action click(const char* selector)
{
    return { Action::Click, selector };
}
const Action enter(const char* selector)
{
    return { Action::Enter, selector };
}
const Action clear(const char* selector)
{
    return { Action::Clear, selector };
}
// The selector needs both halves, as in "#box >> #u": the host in the document, then the input
// inside its shadow root.
const Action typeInShadow(const char* selector, const char* text)
{
    return { Action::TypeInShadow, selector, text };
}
const Action clickInShadow(const char* selector)
{
    return { Action::ClickInShadow, selector };
}

// The page's own script, run while the focus is where the user left it.
const Action pageScript(const char* code)
{
    // "(page)" is no selector and act() never uses it for this kind. It gives the test's failure
    // message, which prints the selector of the action that failed, something to show.
    return { Action::PageScript, "(page)", code };
}

// The user has typed the user name and is still in the password input
// when the page's script signs in: what was typed so far is no sign-in.
Case scriptSignInWhileTyping(const char* name, const char* code)
{
    // All rows made here share one step: the full user name, only "fak" of a password, then the
    // script. The code can name go, f and p directly because browsers expose elements with an id
    // as globals. It must end up on /done, since the step is marked as navigating, and no store
    // message may follow.
    return { name,
        { { "/login.html",
              "<form id=f action=/done method=post><input id=u name=username>"
              "<input id=p type=password name=password><button id=go>Sign in</button></form>" },
            { "/done", "<p>signed in</p>" } },
        { { { type("#u", kUser), type("#p", "fak"), pageScript(code) }, true } }, false, "", "" };
}

// The rows pair shapes that look alike but must end differently. A click handler that posts the
// typed values is a sign-in, while the "Show" button, a cleared password, a one-time code or
// values written by the page's own script are not. In "PageThatSubmitsTwice" the handler cancels
// the user's submission and later calls f.submit(), which fires no submit event; both together
// must count as one sign-in.
const Case kCases[] = {
    // Each way a script can start a submission.
    scriptSignInWhileTyping("ScriptClickWhileTyping", "go.click()"),
    scriptSignInWhileTyping("ScriptRequestSubmitWhileTyping", "f.requestSubmit()"),
    scriptSignInWhileTyping("ScriptSubmitWhileTyping", "f.submit()"),
    // The page's own Enter key event is not the user's.
    scriptSignInWhileTyping("ScriptEnterWhileTyping",
        "p.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); "
        "location.href = '/done'"),
    { "FetchFromTheSubmitHandler",
        { { "/login.html",
            "<form id=f action=/session method=post>"
            "<input id=u name=login autocomplete=username>"
            "<input id=p type=password name=password autocomplete=current-password>"
            "<button id=go>Sign in</button></form><script>"
            "f.addEventListener('submit', function (e) { e.preventDefault(); "
                + fetchThen(kSignedIn) + " });</script>" } },
        { { { type("#u", kUser), type("#p", kPassword), click("#go") }, false } }, true, kUser,
        kPassword },
    { "ScriptButtonWithInputsOutsideAnyForm",
        { { "/login.html",
              "<div id=box><input id=email type=email placeholder=E-mail>"
              "<input id=pw type=password placeholder=Password>"
              "<button id=go type=button>Log in</button></div><script>"
              "go.onclick = function () { "
                  + fetchThen("location.href = '/home';") + " };</script>" },
            { "/home", "<p>home</p>" } },
        { { { type("#email", kUser), type("#pw", kPassword), click("#go") }, true } }, true, kUser,
        kPassword },
    { "PasswordInputRemovedAfterAScriptSignIn",
        { { "/login.html",
            "<div id=box><input id=user name=user><input id=pw type=password name=pw>"
            "<span id=go role=button>\u2192</span></div><script>"
            "go.onclick = function () { "
                + fetchThen("box.remove(); " + std::string(kSignedIn)) + " };</script>" } },
        { { { type("#user", kUser), type("#pw", kPassword), click("#go") }, false } }, true, kUser,
        kPassword },
    { "PageLeftAfterAScriptSignIn",
        { { "/login.html",
              "<input id=user name=user><input id=pw type=password name=pw>"
              "<span id=go role=button>\u2192</span><script>"
              "go.onclick = function () { "
                  + fetchThen("location.href = '/home';") + " };</script>" },
            { "/home", "<p>home</p>" } },
        { { { type("#user", kUser), type("#pw", kPassword), click("#go") }, true } }, true, kUser,
        kPassword },
    { "PasswordThePageWroteItselfLeavesTheDocument",
        { { "/login.html",
              "<div id=box><input id=user name=user><input id=pw type=password name=pw></div>"
              "<span id=go role=button>\u2192</span><script>"
              "go.onclick = function () { user.value = 'fake-page-user'; pw.value = "
              "'fake-page-pw'; "
              "pw.dispatchEvent(new Event('input', { bubbles: true })); box.remove(); "
              "location.href = '/home'; };</script>" },
            { "/home", "<p>home</p>" } },
        { { { click("#go") }, true } }, false, "", "", false },
    // A page's script fills a login form and submits it, with no typing:
    // nothing is stored, so a page can't plant rows under its site.
    { "ScriptSignsInWithoutTheUser",
        { { "/login.html",
              "<form id=f action=/done method=post><input id=u name=username>"
              "<input id=p type=password name=password><button id=go type=button>Sign in</button>"
              "</form><script>go.onclick = function () { u.value = 'fake-page-user'; "
              "p.value = 'fake-page-pw'; f.requestSubmit(); };</script>" },
            { "/done", "<p>signed in</p>" } },
        { { { click("#go") }, true } }, false, "", "", false },
    { "InputsInAWebComponentsShadowRoot",
        { { "/login.html",
            "<login-box id=box></login-box><script>"
            "customElements.define('login-box', class extends HTMLElement { constructor() { "
            "super(); const r = this.attachShadow({ mode: 'open' }); r.innerHTML = "
            "'<input id=u name=username autocomplete=username>"
            "<input id=p type=password name=password autocomplete=current-password>"
            "<button id=go type=button>Sign in</button>'; "
            "r.getElementById('go').onclick = () => { "
                + fetchThen(kSignedIn) + " }; } });</script>" } },
        { { { typeInShadow("#box >> #u", kUser), typeInShadow("#box >> #p", kPassword),
                clickInShadow("#box >> #go") },
            false } },
        true, kUser, kPassword },
    { "EnterInAnInputOutsideAnyForm",
        { { "/login.html",
            "<input id=user name=username><input id=pw type=password name=password><script>"
            "pw.addEventListener('keydown', function (e) { if (e.key === 'Enter') { "
                + fetchThen(kSignedIn) + " } });</script>" } },
        { { { type("#user", kUser), type("#pw", kPassword), enter("#pw") }, false } }, true, kUser,
        kPassword },
    { "TwoSteps",
        { { "/login.html",
              "<form action=/login/password method=post>"
              "<input id=u name=identifier autocomplete=username>"
              "<button id=next>Next</button></form>" },
            { "/login/password",
                "<form action=/done method=post>"
                "<input id=p type=password name=password autocomplete=current-password>"
                "<button id=go>Sign in</button></form>" },
            { "/done", "<p>signed in</p>" } },
        { { { type("#u", kUser), click("#next") }, true },
            { { type("#p", kPassword), click("#go") }, true } },
        true, kUser, kPassword },
    { "TwoStepsWithTheUserNameKeptInAHiddenInput",
        { { "/login.html",
              "<form action=/login/password method=post>"
              "<input id=u name=username autocomplete=username><button id=next>Continue</button>"
              "</form>" },
            { "/login/password",
                "<form action=/done method=post><input type=hidden name=username value=other>"
                "<input id=p type=password name=password>"
                "<button id=go>Sign in</button></form>" },
            { "/done", "<p>signed in</p>" } },
        { { { type("#u", kUser), click("#next") }, true },
            { { type("#p", kPassword), click("#go") }, true } },
        true, kUser, kPassword },
    // A sign-in by e-mailed code: no password at all, so nothing to store,
    // though a user name is remembered and the code is masked.
    { "UserNameStepThenAMaskedOneTimeCode",
        { { "/login.html",
              "<form action=/login/otp method=post>"
              "<input id=u name=username autocomplete=username><button id=next>Next</button>"
              "</form>" },
            { "/login/otp",
                "<form action=/done method=post>"
                "<input id=otp type=password name=otp autocomplete=one-time-code>"
                "<button id=verify>Verify</button></form>" },
            { "/done", "<p>signed in</p>" } },
        { { { type("#u", kUser), click("#next") }, true },
            { { type("#otp", "123456"), click("#verify") }, true } },
        false, "", "", false },
    { "ChangePasswordWithoutAUserName",
        { { "/settings/password",
              "<form action=/done method=post>"
              "<input id=old type=password name=current autocomplete=current-password>"
              "<input id=new1 type=password name=new autocomplete=new-password>"
              "<input id=new2 type=password name=confirm autocomplete=new-password>"
              "<button id=go>Change</button></form>" },
            { "/done", "<p>changed</p>" } },
        { { { type("#old", kPassword), type("#new1", kNewPassword), type("#new2", kNewPassword),
                click("#go") },
            true } },
        true, kStoredUser, kNewPassword, true },
    { "ChangePasswordWithTheUserNameInTheForm",
        { { "/account",
              "<form action=/done method=post>"
              "<input id=email type=email name=email value=alice@example.test readonly>"
              "<input id=old type=password name=old_password>"
              "<input id=new1 type=password name=new_password>"
              "<input id=new2 type=password name=new_password2>"
              "<button id=go>Save</button></form>" },
            { "/done", "<p>changed</p>" } },
        { { { type("#old", kPassword), type("#new1", kNewPassword), type("#new2", kNewPassword),
                click("#go") },
            true } },
        true, "alice@example.test", kNewPassword, false },
    { "SignUp",
        { { "/users/sign_up",
              "<form action=/done method=post>"
              "<input id=email type=email name=user[email] autocomplete=email>"
              "<input id=p1 type=password name=user[password] autocomplete=new-password>"
              "<input id=p2 type=password name=user[password_confirmation] "
              "autocomplete=new-password>"
              "<input type=submit id=go value='Sign up'></form>" },
            { "/done", "<p>welcome</p>" } },
        { { { type("#email", "alice@example.test"), type("#p1", kNewPassword),
                type("#p2", kNewPassword), click("#go") },
            true } },
        true, "alice@example.test", kNewPassword },
    { "PageThatSubmitsTwice",
        { { "/login.html",
              "<form id=f action=/done method=post><input id=u name=user>"
              "<input id=p type=password name=pass><button id=go>Sign in</button></form><script>"
              "f.addEventListener('submit', function (e) { e.preventDefault(); "
                  + fetchThen("f.submit();") + " });</script>" },
            { "/done", "<p>signed in</p>" } },
        { { { type("#u", kUser), type("#p", kPassword), click("#go") }, true } }, true, kUser,
        kPassword },
    { "PageRewritesThePasswordBeforeItPosts",
        { { "/login.html",
              "<form id=f action=/done method=post><input id=u name=username>"
              "<input id=p type=password name=password><button id=go>Sign in</button></form>"
              "<script>f.addEventListener('submit', function () { p.value = 'hashed-' + "
              "p.value.length; });</script>" },
            { "/done", "<p>signed in</p>" } },
        { { { type("#u", kUser), type("#p", kPassword), click("#go") }, true } }, true, kUser,
        kPassword },
    { "UserClearedThePassword",
        { { "/login.html",
              "<form action=/done method=post><input id=u name=username>"
              "<input id=p type=password name=password><button id=go>Sign in</button></form>" },
            { "/done", "<p>try again</p>" } },
        { { { type("#u", kUser), type("#p", kPassword), clear("#p"), click("#go") }, true } },
        false, "", "", false },
    { "ShowPasswordButtonIsNoSignIn",
        { { "/login.html",
            "<div><input id=user name=username><input id=pw type=password name=password>"
            "<button id=show type=button>Show</button></div><script>"
            "show.onclick = function () { document.body.dataset.signedIn = '1'; };</script>" } },
        { { { type("#user", kUser), type("#pw", "fake-half"), click("#show") }, false } }, false,
        "", "", false },
};

// Runs one row in a web view with the extended mode switched on. GoogleTest builds a new fixture
// for every row, so the server, the messages and the answer flag do not carry over from one row to
// the next.
class SignInCaptureTest : public WebViewTest, public ::testing::WithParamInterface<Case> {
protected:
    void configureWebContext(WebKitWebContext* context) override
    {
        GVariantBuilder options;
        // Allocates inside the stack variable, and g_variant_builder_end() below both produces the
        // dictionary and releases that memory, so the two calls have to stay paired.
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        // The "v" in the format boxes the string in a variant. g_variant_new_string() returns a
        // floating reference that the builder takes over, so nothing has to be released here.
        g_variant_builder_add(&options, "{sv}", "form-detection", g_variant_new_string("extended"));
        // Floating, sunk by the context.
        ui::setExtensionsUserData(context, g_variant_builder_end(&options));
    }

    // Takes the retrieve messages out of the normal flow, so they are answered at once, or left
    // unanswered, while the test is busy with its actions. Returning true tells the caller that
    // the message was dealt with.
    bool userMessageReceived(WebKitUserMessage* message) override
    {
        if (std::string(webkit_user_message_get_name(message)) == kRetrieveMessage) {
            m_retrieveKeys.push_back(retrieveKey(message).value_or("?"));
            if (m_answerStoredLogin)
                replyCredentials(message, "", kStoredUser, "fake-old-stored");
            // Unanswered otherwise: the site has nothing stored.
            return m_answerStoredLogin;
        }
        // Store messages pass through here to the base class, from which the test later collects
        // them with waitUntilMessageReceived() and takeMessages().
        return WebViewTest::userMessageReceived(message);
    }

    // Carries out one action and returns false if it could not be done, on which the test stops
    // the row. Where text is changed through an editing command, it also waits until the input
    // shows the result, so the next action does not overtake it.
    bool act(const Action& a)
    {
        switch (a.kind) {
        case Action::Type:
            return typeText(a.selector, a.text);
        case Action::Clear:
            // Select all, then delete: the user empties the field.
            if (!typeText(a.selector, "", Typing::ReplacingContent))
                return false;
            // Acts on the selection that the empty typeText() call left behind, and goes through
            // the editor as a key press would, not by setting the value from script.
            webkit_web_view_execute_editing_command(m_webView.get(), "Delete");
            // The command is carried out in the web process and may still be under way when the
            // call returns, hence the polling. The selector is put between single quotes, so it
            // must not contain one itself.
            return waitUntilJavaScriptResult(
                std::string("document.querySelector('") + a.selector + "').value", "");
        case Action::Click:
            return clickElement(a.selector);
        case Action::Enter:
            return pressEnter(a.selector);
        case Action::PageScript:
            // The trailing 'ok' makes the script end in a plain string, whatever the page's code
            // evaluates to. Only the success of the evaluation is checked here; a navigation it
            // starts is awaited by the test.
            return evaluateJavaScript(std::string(a.text) + "; 'ok'").ok;
        case Action::TypeInShadow:
        case Action::ClickInShadow: {
            // The fixture's helpers reach the main document only; this
            // reaches into an open shadow root the same way.
            const std::string selector = a.selector;
            // The separator is four characters long. In "#box >> #u" it is found at 4, so the host
            // is the first four characters, "#box", and the inner selector starts at 8, "#u". The
            // separator must be present, as both halves are cut from this position.
            const std::size_t cut = selector.find(" >> ");
            // An expression in text form, looked up afresh by each script that uses it. It relies
            // on the page attaching its shadow root with mode 'open', because shadowRoot is null
            // for a closed one.
            const std::string element = "document.querySelector("
                + jsStringLiteral(selector.substr(0, cut)) + ").shadowRoot.querySelector("
                + jsStringLiteral(selector.substr(cut + 4)) + ")";
            // The focus has to leave the password input before the click. Otherwise the step would
            // resemble "ScriptClickWhileTyping", where a click() during typing must store nothing.
            // The braces keep b local to the block, so another click on the same page can declare
            // it again.
            if (a.kind == Action::ClickInShadow)
                // A click focuses the button first, as the user's does.
                return evaluateJavaScript(
                    "{ const b = " + element + "; b.focus(); b.click(); } 'ok'")
                    .ok;
            // Editing commands go to whatever has the focus, so first the widget and then the
            // inner input must get it before any text is inserted.
            gtk_widget_grab_focus(GTK_WIDGET(m_webView.get()));
            if (!evaluateJavaScript(element + ".focus(); 'ok'").ok)
                return false;
            // Inserting through the editor makes the page and the extension see input events as
            // for typed text, which assigning to value from script would not cause.
            webkit_web_view_execute_editing_command_with_argument(
                m_webView.get(), "InsertText", a.text);
            // Compares the whole value, so the input has to be empty before this action.
            return waitUntilJavaScriptResult(element + ".value", a.text);
        }
        }
        return false;
    }

    HttpServer m_server;
    // Read whenever a retrieve message arrives, which can be as early as the first page load, so
    // the test sets it before loading anything.
    bool m_answerStoredLogin = false;
    std::vector<std::string> m_retrieveKeys;
};

TEST_P(SignInCaptureTest, StoresExactlyTheSignIn)
{
    const Case& c = GetParam();
    m_answerStoredLogin = c.storedLogin;
    // The pages have to be registered before the first load, and all of them at once, since the
    // actions move from one to the next without further setup.
    for (const auto& [path, body] : c.pages)
        m_server.addPage(path, htmlDocument(body));
    // Served as it stands, without htmlDocument(), because it answers the fetch() of the pages'
    // scripts and is not a page to show.
    m_server.addPage("/api/session", "{\"ok\":true}", "application/json");
    m_server.setFallbackPage(htmlDocument("<p>signed in</p>"));
    ASSERT_TRUE(loadURIAndWait(m_server.uri(c.pages.front().first))) << lastLoadError();

    for (const Step& step : c.steps) {
        // Comes before the actions because a fast load could be over by the time the last action
        // returns, and a wait that began only then might miss it.
        if (step.navigates)
            expectLoad();
        for (const Action& a : step.actions) {
            ASSERT_TRUE(act(a)) << a.selector << ": " << lastActionError();
        }
        if (step.navigates) {
            // The next step's selectors belong to the new page, so going on earlier could search
            // the old one.
            ASSERT_TRUE(waitUntilLoadFinished()) << lastLoadError();
        }
    }

    std::vector<GRefPtr<WebKitUserMessage>> stores;
    // Only rows that expect a message wait for one. If none comes, the list stays empty and the
    // size check below fails with 0 instead of 1.
    if (c.stored) {
        if (GRefPtr<WebKitUserMessage> first = waitUntilMessageReceived(kStoreMessage))
            stores.push_back(first);
    }
    // Whatever else would come has come by then.
    syncWithWebProcess();
    // For a row that expects nothing, this is the only time given to an unwanted message to
    // arrive, so shortening it would weaken the test without making it fail.
    runFor(kQuietPeriodMs);
    // The first message was already taken out by the wait above, so it is not counted twice. A
    // second store from "PageThatSubmitsTwice" would appear here and make the count 2.
    for (GRefPtr<WebKitUserMessage>& later : takeMessages(kStoreMessage))
        stores.push_back(later);
    if (!c.stored) {
        EXPECT_EQ(stores.size(), 0u) << "a store for what is no sign-in";
        return;
    }
    // An ASSERT and not an EXPECT, because the lines below use stores[0].
    ASSERT_EQ(stores.size(), 1u) << "store messages for one sign-in";
    std::optional<StoreParameters> store = readStoreMessage(stores[0].get());
    ASSERT_TRUE(store) << "store message parameters are not (ssv) holding ay";
    EXPECT_EQ(store->key, m_server.origin());
    EXPECT_EQ(store->user, c.user);
    // Written as a comparison inside EXPECT_TRUE since EXPECT_EQ would print both passwords on
    // failure.
    EXPECT_TRUE(unscrambled(store->password) == c.password)
        << "the bytes do not unscramble to the password that should be stored";
    const std::string clear = c.password;
    // Searches the raw bytes, so the clear text is caught even with other bytes around it. The
    // expected password must not be empty: find() would then return 0 and the check would fail.
    // Each row that gets this far has one.
    EXPECT_EQ(
        std::string(store->password.begin(), store->password.end()).find(clear), std::string::npos)
        << "the message holds the clear text of the password";
}

// The row's name becomes the end of the test's name, as in
// "Shapes/SignInCaptureTest.StoresExactlyTheSignIn/TwoSteps". GoogleTest therefore requires names
// to be unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Shapes, SignInCaptureTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace browsertest
