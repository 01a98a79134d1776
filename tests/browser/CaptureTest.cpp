// SPDX-License-Identifier: LGPL-2.1-or-later
// Capture in a real web view: what a form submission sends to the UI
// process to be stored, under which site key, at which step, and that the
// password travels only scrambled.
#include "tests/browser/ExtendedModeView.h"
#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/Pages.h"
#include "tests/browser/support/PasswordMessages.h"
#include "tests/browser/support/WebViewTest.h"

#include "shared/Password.h"
#include "shared/SecureString.h"

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace browsertest {
namespace {

using Typed = std::vector<std::pair<std::string, std::string>>; // control id, value

// The text that the scrambled bytes stand for, read back as the UI process
// does; compared, never printed.
std::string unscrambled(const std::vector<char>& bytes)
{
    riscos::SecureString text = riscos::Password(bytes).get();
    return std::string(text.data(), text.length());
}

class CaptureTest : public ExtendedModeView {
protected:
    // The names mode, as a browser that passes no options runs it.
    bool extended() const override { return false; }

    void SetUp() override
    {
        WebViewTest::SetUp();
        m_server.addPage("/done", htmlDocument("<p id=done>stored</p>"));
    }

    bool loadPage(const std::string& body, const std::string& path = "/form.html",
        const std::string& host = "127.0.0.1")
    {
        m_server.addPage(path, htmlDocument(body));
        const bool loaded = loadURIAndWait(m_server.uri(path, host));
        EXPECT_TRUE(loaded) << "page did not load: " << lastLoadError();
        // Login forms also ask for credentials; those requests are not
        // what these tests look at, so they go unanswered.
        syncWithWebProcess();
        takeMessages(kRetrieveMessage);
        return loaded;
    }

    // The user types into each control through the engine's own text
    // insertion, then moves on (the focus leaves the last one), unless
    // `stayInLast`: still typing in it.
    void type(const Typed& typed, bool stayInLast = false)
    {
        for (const auto& field : typed)
            EXPECT_TRUE(typeText("#" + field.first, field.second)) << lastActionError();
        if (!stayInLast)
            runJavaScript("document.activeElement && document.activeElement.blur(); 0");
    }

    // Runs script, which submits the main frame's form, and waits for the
    // page the submission leads to.
    bool submitAndWait(const std::string& script)
    {
        expectLoad();
        runJavaScript(script);
        const bool loaded = waitUntilLoadFinished();
        EXPECT_TRUE(loaded) << "the submission led to no page: " << lastLoadError();
        // The store message goes out before the submission's page loads;
        // one round trip more makes sure of it.
        syncWithWebProcess();
        return loaded;
    }

    // The one store message the submission sent; fails unless exactly one came.
    std::optional<StoreParameters> takeOneStore()
    {
        std::vector<GRefPtr<WebKitUserMessage>> stores = takeMessages(kStoreMessage);
        EXPECT_EQ(stores.size(), 1u) << "store messages for one submission";
        if (stores.empty())
            return std::nullopt;
        std::optional<StoreParameters> store = readStoreMessage(stores[0].get());
        EXPECT_TRUE(store) << "store message parameters are not (ssv) holding ay";
        if (store)
            expectNoClearText(stores[0].get(), *store);
        return store;
    }

    // Neither the scrambled bytes nor anything else in the message hold the
    // clear text of the password.
    void expectNoClearText(WebKitUserMessage* message, const StoreParameters& store)
    {
        const std::string clear = unscrambled(store.password);
        if (clear.empty())
            return;
        EXPECT_FALSE(std::string(store.password.begin(), store.password.end()) == clear)
            << "the password bytes are the clear text";
        GVariant* parameters = webkit_user_message_get_parameters(message);
        const auto* data = static_cast<const char*>(g_variant_get_data(parameters));
        const std::string serialised(data, g_variant_get_size(parameters));
        EXPECT_EQ(serialised.find(clear), std::string::npos)
            << "the message holds the clear text of the password";
    }

    HttpServer m_server;
};

// ---- What one submission stores ----

struct StoreCase {
    const char* name;
    const char* controls; // inside <form id=f action=/done method=post>, before the submit button
    Typed typed;
    bool stored;
    std::string user; // when stored
    std::string password; // when stored
};
void PrintTo(const StoreCase& c, std::ostream* os)
{
    *os << c.name;
}

// Rows from the capture rules: names matched whole without regard to letter
// case, the last user-name and the last password field win, no user-name
// field or an empty password stores nothing, an empty user name is stored.
const StoreCase kStoreCases[] = {
    { "UserNameAndPassword", "<input id=u name=username><input id=p type=password name=password>",
        { { "u", "fake-user" }, { "p", "fake-pw" } }, true, "fake-user", "fake-pw" },
    { "NamesInCapitals", "<input id=u name=USERNAME><input id=p type=password name=PASSWORD>",
        { { "u", "fake-user" }, { "p", "fake-pw" } }, true, "fake-user", "fake-pw" },
    { "NamesInMixedCase", "<input id=u name=eMail><input id=p type=password name=PassWord>",
        { { "u", "fake@example.test" }, { "p", "fake-pw" } }, true, "fake@example.test",
        "fake-pw" },
    { "LoginIsTheUserName", "<input id=u name=login><input id=p type=password name=password>",
        { { "u", "fake-login" }, { "p", "fake-pw" } }, true, "fake-login", "fake-pw" },
    { "UseridAndPass", "<input id=u name=UserId><input id=p type=password name=Pass>",
        { { "u", "fake-id" }, { "p", "fake-pw" } }, true, "fake-id", "fake-pw" },
    { "LaterPasswordFieldWins",
        "<input id=u name=username><input id=p1 type=password name=password><input id=p2 "
        "type=password name=pass>",
        { { "u", "fake-user" }, { "p1", "fake-first" }, { "p2", "fake-second" } }, true,
        "fake-user", "fake-second" },
    { "LaterUserNameFieldWins",
        "<input id=u1 name=username><input id=u2 name=email><input id=p type=password "
        "name=password>",
        { { "u1", "fake-first" }, { "u2", "fake-second" }, { "p", "fake-pw" } }, true,
        "fake-second", "fake-pw" },
    { "OtherFieldsAroundThem",
        "<input id=x name=remember><input id=u name=email><input id=y name=otp><input id=p "
        "type=password name=pass>",
        { { "x", "yes" }, { "u", "fake-user" }, { "y", "123456" }, { "p", "fake-pw" } }, true,
        "fake-user", "fake-pw" },
    { "EmptyUserNameIsStored", "<input id=u name=username><input id=p type=password name=password>",
        { { "u", "" }, { "p", "fake-pw" } }, true, "", "fake-pw" },
    { "NonAsciiPassword", "<input id=u name=username><input id=p type=password name=password>",
        { { "u", "Zo\u00eb" }, { "p", "fake-\u00df\u00e4-\u5bc6-\U0001F511" } }, true, "Zo\u00eb",
        "fake-\u00df\u00e4-\u5bc6-\U0001F511" },
    { "PasswordWithQuotesAndBackslashes",
        "<input id=u name=username><input id=p type=password name=password>",
        { { "u", "fake\"user" }, { "p", "fake\\\"pw'" } }, true, "fake\"user", "fake\\\"pw'" },
    { "LongPassword", "<input id=u name=username><input id=p type=password name=password>",
        { { "u", "fake-user" }, { "p", "fake-" + std::string(20000, 'x') } }, true, "fake-user",
        "fake-" + std::string(20000, 'x') },
    { "NoUserNameFieldStoresNothing",
        "<input id=u name=user><input id=p type=password name=password>",
        { { "u", "fake-user" }, { "p", "fake-pw" } }, false, "", "" },
    { "NoPasswordFieldStoresNothing",
        "<input id=u name=username><input id=p type=password name=secret>",
        { { "u", "fake-user" }, { "p", "fake-pw" } }, false, "", "" },
    { "EmptyPasswordStoresNothing",
        "<input id=u name=username><input id=p type=password name=password>",
        { { "u", "fake-user" }, { "p", "" } }, false, "", "" },
    { "NamesWithMoreCharactersStoreNothing",
        "<input id=u name=user_name><input id=p type=password name=passwords>",
        { { "u", "fake-user" }, { "p", "fake-pw" } }, false, "", "" },
    // Which controls are submitted text fields: WebKit lists the inputs of
    // the text kinds (number and unknown types among them) and no other
    // control, disabled ones too. 6.0 hands over no list and the module
    // reads the form itself, so these rows hold both builds to one rule.
    { "NumberInputIsATextField",
        "<input id=u type=number name=userid><input id=p type=password name=password>",
        { { "u", "42" }, { "p", "fake-pw" } }, true, "42", "fake-pw" },
    { "UnknownTypeIsATextField",
        "<input id=u type=fake-kind name=username><input id=p type=password name=password>",
        { { "u", "fake-user" }, { "p", "fake-pw" } }, true, "fake-user", "fake-pw" },
    { "HiddenInputIsNoTextField",
        "<input id=u name=username><input type=hidden name=email value=fake-hidden>"
        "<input id=p type=password name=password>",
        { { "u", "fake-user" }, { "p", "fake-pw" } }, true, "fake-user", "fake-pw" },
    { "CheckboxIsNoTextField",
        "<input id=u name=username><input type=checkbox name=login value=fake-box checked>"
        "<input id=p type=password name=password>",
        { { "u", "fake-user" }, { "p", "fake-pw" } }, true, "fake-user", "fake-pw" },
    { "DateInputIsNoTextField",
        "<input id=u name=username><input type=date name=email value=2020-01-02>"
        "<input id=p type=password name=password>",
        { { "u", "fake-user" }, { "p", "fake-pw" } }, true, "fake-user", "fake-pw" },
    { "TextareaIsNoTextField",
        "<input id=u name=username><input id=p type=password name=pass>"
        "<textarea name=password>fake-area</textarea>",
        { { "u", "fake-user" }, { "p", "fake-pw" } }, true, "fake-user", "fake-pw" },
    { "DisabledTextFieldIsListed",
        "<input id=u name=username><input name=email value=fake-disabled disabled>"
        "<input id=p type=password name=password>",
        { { "u", "fake-user" }, { "p", "fake-pw" } }, true, "fake-disabled", "fake-pw" },
};

class CaptureStoreTest : public CaptureTest, public ::testing::WithParamInterface<StoreCase> { };

TEST_P(CaptureStoreTest, SubmissionStoresWhatTheRulesPick)
{
    const StoreCase& c = GetParam();
    ASSERT_TRUE(loadPage(std::string("<form id=f action=/done method=post>") + c.controls
        + "<button id=signin>Sign in</button></form>"));
    type(c.typed);
    ASSERT_TRUE(submitAndWait("document.getElementById('signin').click()"));
    // The submission itself went through, whatever was captured.
    EXPECT_EQ(m_server.requestsTo("/done", "POST").size(), 1u);

    if (!c.stored) {
        runFor(kQuietPeriodMs);
        EXPECT_EQ(heldMessageCount(kStoreMessage), 0u)
            << "a store message for a form the rules pass over";
        return;
    }
    std::optional<StoreParameters> store = takeOneStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->key, m_server.origin());
    EXPECT_EQ(store->user, c.user);
    EXPECT_TRUE(unscrambled(store->password) == c.password)
        << "the bytes do not unscramble to the typed password";
}

INSTANTIATE_TEST_SUITE_P(Forms, CaptureStoreTest, ::testing::ValuesIn(kStoreCases),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

// ---- Ways to submit: exactly one store message each ----

struct SubmitCase {
    const char* name;
    const char* script;
};
void PrintTo(const SubmitCase& c, std::ostream* os)
{
    *os << c.name;
}

// Rows: a click on the submit button and requestSubmit() both fire the
// submit event; form.submit() skips it but still completes the submission.
const SubmitCase kSubmitCases[] = {
    { "ClickOnTheSubmitButton", "document.getElementById('signin').click()" },
    { "RequestSubmit", "document.getElementById('f').requestSubmit()" },
    { "RequestSubmitWithTheButton", "f.requestSubmit(document.getElementById('signin'))" },
    { "SubmitWithoutTheEvent", "document.getElementById('f').submit()" },
};

class CaptureSubmitTest : public CaptureTest, public ::testing::WithParamInterface<SubmitCase> { };

TEST_P(CaptureSubmitTest, StoresOnceWhenTheSubmissionCompletes)
{
    ASSERT_TRUE(loadPage(
        "<form id=f action=/done method=post><input id=u name=username>"
        "<input id=p type=password name=password><button id=signin>Sign in</button></form>"));
    type({ { "u", "fake-user" }, { "p", "fake-pw" } });
    ASSERT_TRUE(submitAndWait(GetParam().script));
    runFor(kQuietPeriodMs);
    std::optional<StoreParameters> store = takeOneStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->key, m_server.origin());
    EXPECT_EQ(store->user, "fake-user");
    EXPECT_TRUE(unscrambled(store->password) == "fake-pw");
}

// The same submissions started by the page's script while the user is
// still in the password input take what has been typed so far: none stores.
TEST_P(CaptureSubmitTest, StoresNothingWhileTheUserIsStillInThePassword)
{
    ASSERT_TRUE(loadPage(
        "<form id=f action=/done method=post><input id=u name=username>"
        "<input id=p type=password name=password><button id=signin>Sign in</button></form>"));
    type({ { "u", "fake-user" }, { "p", "fak" } }, true);
    ASSERT_TRUE(submitAndWait(GetParam().script));
    runFor(kQuietPeriodMs);
    EXPECT_EQ(heldMessageCount(kStoreMessage), 0u) << "a partly typed password was stored";
}

INSTANTIATE_TEST_SUITE_P(Ways, CaptureSubmitTest, ::testing::ValuesIn(kSubmitCases),
    [](const ::testing::TestParamInfo<SubmitCase>& info) { return std::string(info.param.name); });

// ---- A cancelled submission stores nothing ----

struct CancelCase {
    const char* name;
    const char*
        form; // a login form with id=f and a button id=signin whose submission the page cancels
    const char* script;
};
void PrintTo(const CancelCase& c, std::ostream* os)
{
    *os << c.name;
}

const CancelCase kCancelCases[] = {
    { "PreventDefaultInAListener",
        "<form id=f action=/done method=post><input id=u name=username><input id=p type=password "
        "name=password>"
        "<button id=signin>Sign in</button></form>"
        "<script>f.addEventListener('submit', event => event.preventDefault())</script>",
        "document.getElementById('signin').click()" },
    { "OnsubmitReturnsFalse",
        "<form id=f action=/done method=post onsubmit='return false'><input id=u name=username>"
        "<input id=p type=password name=password><button id=signin>Sign in</button></form>",
        "document.getElementById('signin').click()" },
    { "RequestSubmitCancelled",
        "<form id=f action=/done method=post><input id=u name=username><input id=p type=password "
        "name=password>"
        "<button id=signin>Sign in</button></form>"
        "<script>f.addEventListener('submit', event => event.preventDefault())</script>",
        "document.getElementById('f').requestSubmit()" },
};

class CaptureCancelTest : public CaptureTest, public ::testing::WithParamInterface<CancelCase> { };

TEST_P(CaptureCancelTest, CancelledSubmitEventStoresNothing)
{
    const CancelCase& c = GetParam();
    // A second form, submitted afterwards, marks the point by which a store
    // message for the cancelled one would have come.
    ASSERT_TRUE(loadPage(std::string(c.form)
        + "<form id=marker action=/done method=post><input id=mu name=username>"
          "<input id=mp type=password name=password></form>"));
    type({ { "u", "fake-user" }, { "p", "fake-pw" } });
    runJavaScript(c.script);
    syncWithWebProcess();
    EXPECT_EQ(runJavaScript("document.getElementById('u').value"), "fake-user")
        << "the page went away";
    type({ { "mu", "fake-marker" }, { "mp", "fake-marker-pw" } });

    ASSERT_TRUE(submitAndWait("document.getElementById('marker').submit()"));
    std::optional<StoreParameters> store = takeOneStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->user, "fake-marker") << "the cancelled submission was stored";
    EXPECT_EQ(m_server.requestsTo("/done", "POST").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, CaptureCancelTest, ::testing::ValuesIn(kCancelCases),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// ---- The site key ----

TEST_F(CaptureTest, KeyLeavesOutUserInformation)
{
    m_server.addPage("/form.html",
        htmlDocument("<form id=f action=/done method=post><input id=u name=username>"
                     "<input id=p type=password name=password></form>"));
    ASSERT_TRUE(loadURIAndWait(
        "http://fake-user:fake-secret@127.0.0.1:" + std::to_string(m_server.port()) + "/form.html"))
        << lastLoadError();
    syncWithWebProcess();
    takeMessages(kRetrieveMessage);
    type({ { "u", "fake-user" }, { "p", "fake-pw" } });
    ASSERT_TRUE(submitAndWait("document.getElementById('f').submit()"));
    std::optional<StoreParameters> store = takeOneStore();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->key == m_server.origin())
        << "the key is not the page's scheme, host and port";
    EXPECT_EQ(store->key.find("fake-secret"), std::string::npos)
        << "the key holds the address's user information";
}

// The form's action is on another site; the credentials were typed on this
// page, so they are kept under this page's key.
TEST_F(CaptureTest, FormPostingToAnotherSiteIsKeyedByItsPage)
{
    // With process swap the store message, sent as the submission
    // completes, does not reach the view once the navigation has moved to
    // a new web process; capture earlier in the submission is issue 9's.
    if (processSwapOnCrossSiteNavigation())
        GTEST_SKIP() << "the store message of a cross-site submission is lost with process swap";
    ASSERT_TRUE(loadPage("<form id=f method=post action=" + m_server.uri("/done", "localhost")
        + "><input id=u name=username><input id=p type=password name=password></form>"));
    type({ { "u", "fake-user" }, { "p", "fake-pw" } });
    ASSERT_TRUE(submitAndWait("document.getElementById('f').submit()"));
    std::optional<StoreParameters> store = takeOneStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->key, m_server.origin("127.0.0.1"));
}

} // namespace
} // namespace browsertest

namespace browsertest {
namespace {

// ---- Forms that come after the load, or in a sub-frame ----

struct LaterFormCase {
    const char* name;
    const char* page; // the page's body
    const char* setup; // run once it has loaded: puts the login form in place
    const char* document; // the document that holds the form, as an expression
    bool extended = false; // the "extended" mode, which captures through the form manager
    bool stored = true; // the user's sign-in is stored, under the page's site key
};
void PrintTo(const LaterFormCase& c, std::ostream* os)
{
    *os << c.name;
}

#define PWM_LATER_FORM                                                                            \
    "<form id=f action=/done method=post><input id=u name=username>"                             \
    "<input id=p type=password name=password><button id=signin>Sign in</button></form>"

// A page that puts an about:srcdoc frame with the form into itself once
// it has loaded.
#define PWM_SRCDOC_LATER                                                                           \
    "<p>Welcome</p><script>addEventListener('load', () => {"                                      \
    " const f = document.createElement('iframe'); f.id = 'later';"                                \
    " f.srcdoc = '" PWM_LATER_FORM "'; document.body.append(f); })</script>"
#define PWM_LATER_SRCDOC "(window.later && later.contentDocument)"

#define PWM_INNER_FRAME                                                                            \
    "(fr.contentDocument && fr.contentDocument.getElementById('inner')"                            \
    " && fr.contentDocument.getElementById('inner').contentDocument)"

// Rows: the form of a page that had none at its load (a dialog a script
// opens), a same-origin frame's form, a form a script puts into a frame
// that had none, and the form of a frame inside the page's frame; the
// frames' rows also in the "extended" mode, where the engine tells of no
// sub-frame's controls.
const LaterFormCase kLaterFormCases[] = {
    { "AddedByScript", "<p>Welcome</p><div id=slot></div>", "slot.innerHTML = '" PWM_LATER_FORM "'",
        "document" },
    { "InASubFrame", "<iframe id=fr src=/frame-form.html></iframe>", "", "fr.contentDocument" },
    { "AddedToASubFrame", "<iframe id=fr src=/frame-empty.html></iframe>",
        "fr.contentDocument.body.innerHTML = '" PWM_LATER_FORM "'", "fr.contentDocument" },
    { "InAFrameOfASubFrame", "<iframe id=fr src=/frame-outer.html></iframe>", "", PWM_INNER_FRAME },
    { "InASubFrameExtended", "<iframe id=fr src=/frame-form.html></iframe>", "",
        "fr.contentDocument", true },
    { "AddedToASubFrameExtended", "<iframe id=fr src=/frame-empty.html></iframe>",
        "fr.contentDocument.body.innerHTML = '" PWM_LATER_FORM "'", "fr.contentDocument", true },
    { "InAFrameOfASubFrameExtended", "<iframe id=fr src=/frame-outer.html></iframe>", "",
        PWM_INNER_FRAME, true },
    // A frame whose document names no site of its own, though it is of the
    // page's origin: its sign-in is not stored, in either mode, whether the
    // frame shows the form as the page loads, is given it by the page's
    // script, or is put into the page after its load.
    { "InASrcdocFrame", "<iframe id=fr srcdoc='" PWM_LATER_FORM "'></iframe>", "",
        "fr.contentDocument", false, false },
    { "InASrcdocFrameExtended", "<iframe id=fr srcdoc='" PWM_LATER_FORM "'></iframe>", "",
        "fr.contentDocument", true, false },
    { "AddedToABlankFrame", "<iframe id=fr></iframe>",
        "fr.contentDocument.body.innerHTML = '" PWM_LATER_FORM "'", "fr.contentDocument", false,
        false },
    { "AddedToABlankFrameExtended", "<iframe id=fr></iframe>",
        "fr.contentDocument.body.innerHTML = '" PWM_LATER_FORM "'", "fr.contentDocument", true,
        false },
    { "InASrcdocFramePutInLaterExtended", PWM_SRCDOC_LATER, "", PWM_LATER_SRCDOC, true, false },
    { "InASrcdocFrameOfASubFrameExtended", "<iframe id=fr src=/frame-outer-srcdoc.html></iframe>",
        "", PWM_INNER_FRAME, true, false },
};

class CaptureLaterFormTest : public CaptureTest,
                             public ::testing::WithParamInterface<LaterFormCase> {
protected:
    bool extended() const override { return GetParam().extended; }

    // Loads the row's page and waits for its login form.
    void showForm()
    {
        m_server.addPage("/frame-form.html", htmlDocument(PWM_LATER_FORM));
        m_server.addPage("/frame-empty.html", htmlDocument("<p>nothing yet</p>"));
        m_server.addPage("/frame-outer.html",
            htmlDocument("<p>Portal</p><iframe id=inner src=/frame-form.html></iframe>"));
        m_server.addPage("/frame-outer-srcdoc.html",
            htmlDocument("<p>Portal</p><iframe id=inner srcdoc='" PWM_LATER_FORM "'></iframe>"));
        ASSERT_TRUE(loadPage(GetParam().page));
        const std::string in = GetParam().document;
        ASSERT_TRUE(waitUntilJavaScriptResult(
            "String(!!(" + in + " && " + in + ".body && " + in + ".readyState === 'complete'))",
            "true"));
        if (*GetParam().setup)
            runJavaScript(std::string(GetParam().setup) + "; 0");
        ASSERT_TRUE(waitUntilJavaScriptResult("String(!!" + in + ".getElementById('p'))", "true"));
    }

    // Waits until the form's document has gone on to the submission's page.
    bool waitForSubmission()
    {
        const std::string in = GetParam().document;
        const bool done = waitUntilJavaScriptResult(
            "String(!!(" + in + " && " + in + ".getElementById('done')))", "true");
        syncWithWebProcess();
        return done;
    }
};

TEST_P(CaptureLaterFormTest, ScriptSignInWhileTypingStoresNothing)
{
    showForm();
    for (const char* submit : { ".getElementById('f').requestSubmit()",
             ".getElementById('f').submit()" }) {
        SCOPED_TRACE(submit);
        type({ { "u", "fake-user" }, { "p", "fak" } }, true);
        runJavaScript(std::string(GetParam().document) + submit + "; 0");
        ASSERT_TRUE(waitForSubmission());
        runFor(kQuietPeriodMs);
        EXPECT_EQ(heldMessageCount(kStoreMessage), 0u) << "a partly typed password was stored";
        showForm();
    }
}

TEST_P(CaptureLaterFormTest, UsersEnterInThePasswordStores)
{
    showForm();
    type({ { "u", "fake-user" }, { "p", "fake-pw" } }, true);
    ASSERT_TRUE(pressEnter("#p")) << lastActionError();
    ASSERT_TRUE(waitForSubmission());
    if (!GetParam().stored) {
        EXPECT_EQ(heldMessageCount(kStoreMessage), 0u)
            << "a frame with no site had its sign-in stored";
        return;
    }
    std::optional<StoreParameters> store = takeOneStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->key, m_server.origin());
    EXPECT_EQ(store->user, "fake-user");
    EXPECT_TRUE(unscrambled(store->password) == "fake-pw");
}

INSTANTIATE_TEST_SUITE_P(Ways, CaptureLaterFormTest, ::testing::ValuesIn(kLaterFormCases),
    [](const ::testing::TestParamInfo<LaterFormCase>& info) {
        return std::string(info.param.name);
    });

// ---- A page whose address names no site ----

// A page shown from a data: address, and a blank page that a script gives
// its login (as a window a page opens and writes into): the user's sign-in
// names no site to store it under, in either mode.
struct SitelessCase {
    const char* name;
    bool dataAddress; // in a data: address, else written by script into about:blank
    bool extended;
};
void PrintTo(const SitelessCase& c, std::ostream* os)
{
    *os << c.name;
}

const SitelessCase kSitelessCases[] = {
    { "DataAddress", true, false },
    { "DataAddressExtended", true, true },
    { "BlankPageWrittenByScript", false, false },
    { "BlankPageWrittenByScriptExtended", false, true },
};

class SitelessPageTest : public CaptureTest, public ::testing::WithParamInterface<SitelessCase> {
protected:
    bool extended() const override { return GetParam().extended; }
};

TEST_P(SitelessPageTest, SignInIsNotStored)
{
    const std::string form = "<form id=f method=post action=" + m_server.uri("/done")
        + "><input id=u name=username><input id=p type=password name=password>"
          "<button id=signin>Sign in</button></form>";
    if (GetParam().dataAddress) {
        GUniquePtr<char> escaped(g_uri_escape_string(form.c_str(), nullptr, FALSE));
        ASSERT_TRUE(loadURIAndWait(std::string("data:text/html,") + escaped.get()))
            << lastLoadError();
    } else {
        ASSERT_TRUE(loadURIAndWait("about:blank")) << lastLoadError();
        runJavaScript("document.body.innerHTML = " + jsStringLiteral(form) + "; 0");
    }
    ASSERT_TRUE(waitUntilJavaScriptResult("String(!!document.getElementById('p'))", "true"));
    syncWithWebProcess();
    takeMessages(kRetrieveMessage);
    type({ { "u", "fake-user" }, { "p", "fake-pw" } }, true);
    expectLoad();
    ASSERT_TRUE(pressEnter("#p")) << lastActionError();
    ASSERT_TRUE(waitUntilLoadFinished()) << lastLoadError();
    syncWithWebProcess();
    EXPECT_EQ(heldMessageCount(kStoreMessage), 0u)
        << "a sign-in with no site was sent to be stored";
}

INSTANTIATE_TEST_SUITE_P(Pages, SitelessPageTest, ::testing::ValuesIn(kSitelessCases),
    [](const ::testing::TestParamInfo<SitelessCase>& info) {
        return std::string(info.param.name);
    });

#undef PWM_INNER_FRAME
#undef PWM_LATER_SRCDOC
#undef PWM_SRCDOC_LATER
#undef PWM_LATER_FORM

} // namespace
} // namespace browsertest
