// SPDX-License-Identifier: LGPL-2.1-or-later
// Autofill in a real web view: which forms of a loaded document ask the UI
// process for credentials, under which site key, and what a reply writes
// into the page (or, for late and malformed replies, does not write).
#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/Pages.h"
#include "tests/browser/support/PasswordMessages.h"
#include "tests/browser/support/WebViewTest.h"

#include <deque>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace browsertest {
namespace {

// Reply k of a test answers ("", userFor(k), passwordFor(k)).
std::string userFor(std::size_t k)
{
    return "fake-user-" + std::to_string(k);
}
std::string passwordFor(std::size_t k)
{
    return "fake-pw-" + std::to_string(k);
}

using Values = std::vector<std::pair<std::string, std::string>>; // control id, value

class AutofillTest : public WebViewTest {
protected:
    // Serves body as a page and loads it from host.
    bool loadPage(const std::string& body, const std::string& host = "127.0.0.1",
        const std::string& path = "/login.html")
    {
        m_server.addPage(path, htmlDocument(body));
        const bool loaded = loadURIAndWait(m_server.uri(path, host));
        EXPECT_TRUE(loaded) << "page did not load: " << lastLoadError();
        return loaded;
    }

    // Waits for count credential requests from the loaded document, then
    // makes sure there are no more.
    std::vector<GRefPtr<WebKitUserMessage>> takeRequests(std::size_t count)
    {
        std::vector<GRefPtr<WebKitUserMessage>> requests;
        for (std::size_t i = 0; i < count; ++i) {
            GRefPtr<WebKitUserMessage> request = waitUntilMessageReceived(kRetrieveMessage);
            if (!request) {
                ADD_FAILURE() << "only " << i << " of " << count << " credential requests came";
                return requests;
            }
            requests.push_back(std::move(request));
        }
        // The document has loaded, so its requests went out before this
        // round trip; the quiet period covers a handler that sends later.
        syncWithWebProcess();
        if (!count)
            runFor(kQuietPeriodMs);
        const std::size_t extra = takeMessages(kRetrieveMessage).size();
        EXPECT_EQ(extra, 0u) << "more credential requests than expected";
        return requests;
    }

    std::string valuesScript(const Values& values)
    {
        std::string ids;
        for (const auto& value : values)
            ids += (ids.empty() ? "" : ", ") + jsStringLiteral(value.first);
        return "[" + ids + "].map(id => document.getElementById(id).value).join('\\u001f')";
    }

    std::string joined(const Values& values)
    {
        std::string text;
        for (std::size_t i = 0; i < values.size(); ++i)
            text += (i ? "\x1f" : "") + values[i].second;
        return text;
    }

    // Waits until the controls hold the values; then checks each on its own
    // so that a failure names the control.
    void expectValuesEventually(const Values& values)
    {
        if (values.empty())
            return;
        waitUntilJavaScriptResult(valuesScript(values), joined(values), 3000);
        expectValuesNow(values);
    }

    void expectValuesNow(const Values& values)
    {
        for (const auto& value : values) {
            EXPECT_EQ(runJavaScript(
                          "document.getElementById(" + jsStringLiteral(value.first) + ").value"),
                value.second)
                << "control #" << value.first;
        }
    }

    // After a reply that must change nothing: the web process has handled
    // it once a script has come back after it.
    void settle()
    {
        syncWithWebProcess();
        runFor(kQuietPeriodMs);
        syncWithWebProcess();
    }

    HttpServer m_server;
};

// ---- Which forms ask, and what every reply fills ----

struct FillCase {
    const char* name;
    const char* body; // every control starts with the value "-"
    std::size_t requests; // credential requests the document makes
    Values expected; // control values once reply k has answered request k, for every k
};
void PrintTo(const FillCase& c, std::ostream* os)
{
    *os << c.name;
}

// Rows from the rules of login-form detection: names compared whole and in
// exact case, the last matching control of a form wins, every login form
// asks on its own; the form attribute, fieldsets and image inputs are
// there because form.elements, not the form's descendants, decides which
// controls a form has.
const FillCase kFillCases[] = {
    { "EmailAndPassword",
        "<form><input id=u name=email value=-><input id=p type=password name=password "
        "value=-></form>",
        1, { { "u", userFor(0) }, { "p", passwordFor(0) } } },
    { "LastUserNameAndPasswordControlsWin",
        "<form><input id=a name=username value=-><input id=b name=email value=->"
        "<input id=c type=password name=password value=-><input id=d type=password name=pass "
        "value=-></form>",
        1, { { "a", "-" }, { "b", userFor(0) }, { "c", "-" }, { "d", passwordFor(0) } } },
    { "LoginAndPass",
        "<form><input id=u name=login value=-><input id=p type=password name=pass value=-></form>",
        1, { { "u", userFor(0) }, { "p", passwordFor(0) } } },
    { "UseridAfterThePassword",
        "<form><input id=p type=password name=password value=-><input id=u name=userid "
        "value=-></form>",
        1, { { "u", userFor(0) }, { "p", passwordFor(0) } } },
    { "CapitalisedNamesAskNothing",
        "<form><input id=u name=Username value=-><input id=p type=password name=Password "
        "value=-></form>",
        0, { { "u", "-" }, { "p", "-" } } },
    { "UpperCaseNamesAskNothing",
        "<form><input id=u name=EMAIL value=-><input id=p type=password name=PASS value=-></form>",
        0, { { "u", "-" }, { "p", "-" } } },
    { "NamesWithOneMoreCharacterAskNothing",
        "<form><input id=u name=usernames value=-><input id=p type=password name=password1 "
        "value=-></form>",
        0, { { "u", "-" }, { "p", "-" } } },
    { "IdsAreNotNames",
        "<form><input id=username name=who value=-><input id=password type=password name=secret "
        "value=-></form>",
        0, { { "username", "-" }, { "password", "-" } } },
    { "SplitFormsAskNothing",
        "<form><input id=u name=username value=-></form><form><input id=p type=password "
        "name=password value=-></form>",
        0, { { "u", "-" }, { "p", "-" } } },
    { "ControlsOutsideAnyFormAskNothing",
        "<input id=u name=username value=-><input id=p type=password name=password value=->", 0,
        { { "u", "-" }, { "p", "-" } } },
    { "EmptyFormIsSkipped",
        "<form></form><form><input id=u name=username value=-><input id=p type=password "
        "name=password value=-></form>",
        1, { { "u", userFor(0) }, { "p", passwordFor(0) } } },
    { "OtherFormBeforeTheLoginForm",
        "<form><input id=q name=q value=-></form>"
        "<form><input id=u name=username value=-><input id=p type=password name=password "
        "value=-></form>",
        1, { { "q", "-" }, { "u", userFor(0) }, { "p", passwordFor(0) } } },
    { "FieldsetIsAnElementOfTheForm",
        "<form><fieldset><legend>x</legend></fieldset><select name=kind></select>"
        "<input id=u name=username value=-><input id=p type=password name=password value=-></form>",
        1, { { "u", userFor(0) }, { "p", passwordFor(0) } } },
    { "TextareaNamedLikeAUserName",
        "<form><textarea id=u name=username>-</textarea><input id=p type=password name=password "
        "value=-></form>",
        1, { { "u", userFor(0) }, { "p", passwordFor(0) } } },
    { "ControlsJoinedByTheFormAttribute",
        "<form id=f></form><input form=f id=u name=username value=-><input form=f id=p "
        "type=password "
        "name=password value=->",
        1, { { "u", userFor(0) }, { "p", passwordFor(0) } } },
    { "ControlInsideTheFormButOwnedByAnother",
        "<form id=f><input id=u name=username value=-><input form=g id=p type=password "
        "name=password value=-></form>"
        "<form id=g></form>",
        0, { { "u", "-" }, { "p", "-" } } },
    { "ImageInputIsNoElementOfTheForm",
        "<form><input type=image name=username alt=go><input id=p type=password name=password "
        "value=-></form>",
        0, { { "p", "-" } } },
    // Each reply fills the form its own request was made for.
    { "TwoLoginFormsEachFillTheirOwn",
        "<form><input id=u1 name=username value=-><input id=p1 type=password name=password "
        "value=-></form>"
        "<form><input id=u2 name=email value=-><input id=p2 type=password name=pass "
        "value=-></form>",
        2,
        { { "u1", userFor(0) }, { "p1", passwordFor(0) }, { "u2", userFor(1) },
            { "p2", passwordFor(1) } } },
};

class AutofillFillTest : public AutofillTest, public ::testing::WithParamInterface<FillCase> { };

TEST_P(AutofillFillTest, RepliesFillTheLoginFormsOfTheDocument)
{
    const FillCase& c = GetParam();
    ASSERT_TRUE(loadPage(c.body));
    std::vector<GRefPtr<WebKitUserMessage>> requests = takeRequests(c.requests);
    ASSERT_EQ(requests.size(), c.requests);
    for (std::size_t k = 0; k < requests.size(); ++k) {
        // The key is the scheme and the authority, port included.
        EXPECT_EQ(retrieveKey(requests[k].get()).value_or("(not a string)"), m_server.origin())
            << "request " << k;
        replyCredentials(requests[k].get(), "", userFor(k), passwordFor(k));
    }
    if (c.requests)
        expectValuesEventually(c.expected);
    else
        expectValuesNow(c.expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, AutofillFillTest, ::testing::ValuesIn(kFillCases),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

// ---- Reply values are written exactly and do nothing else ----

struct ValueCase {
    const char* name;
    const char* first; // the reply's first string, which changes nothing
    const char* user;
    const char* password;
};
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

// Rows: every character class the string-literal rule escapes, text that
// ends a literal or a line in JavaScript if it is not escaped, and text that
// would run as script if it reached the page as code or markup. Every
// injection sets window.injected.
const ValueCase kValueCases[] = {
    { "EmptyStringsEmptyTheFields", "", "", "" },
    { "FirstStringIsIgnored", "anything at all", "fake-user", "fake-pw" },
    { "EmptyUserNameAndAPassword", "", "", "fake-pw" },
    { "DoubleQuotes", "", "say \"hi\"", "\"" },
    { "Backslashes", "", "a\\b\\\\c\\", "\\u0041\\x41\\" },
    { "LineBreaks", "", "line 1\nline 2", "cr\rlf\n" },
    { "ControlCharacters", "", "tab\there", "\x01\x1f\x7f" },
    { "LineAndParagraphSeparators", "", "a\u2028b", "c\u2029d" },
    { "NonAsciiLetters", "", "Zo\u00eb \u00c5ngstr\u00f6m",
        "\u043f\u0430\u0440\u043e\u043b\u044c-\u00df-\u5bc6-\U0001F511" },
    { "DoubleQuoteInjection", "", "\"; window.injected = true; \"",
        "\"); window.injected = true; (\"" },
    { "SingleQuoteAndTemplateInjection", "", "'; window.injected = true; '",
        "`${window.injected = true}`" },
    { "EscapedQuoteInjection", "", "\\\"; window.injected = true; //",
        "\\\\\"; window.injected = true; //" },
    { "LineBreakInjection", "", "\n window.injected = true; //",
        "\u2028 window.injected = true; //" },
    { "CommentInjection", "", "*/ window.injected = true; /*", "<!-- window.injected = true; -->" },
    { "MarkupInjection", "", "</script><script>window.injected = true</script>",
        "<img src=x onerror=\"window.injected = true\">" },
};

class AutofillValueTest : public AutofillTest, public ::testing::WithParamInterface<ValueCase> { };

TEST_P(AutofillValueTest, ReplyIsAssignedExactlyWithNoSideEffect)
{
    const ValueCase& c = GetParam();
    // Only controls that take typed text are filled, and those drop line
    // breaks from what they are given (the value sanitisation of text
    // inputs). So the value expected is what the page's own assignment of
    // the same text to such a control keeps.
    ASSERT_TRUE(loadPage("<form><input id=u name=username value=->"
                         "<input type=password id=p name=password value=-></form>"
                         "<p id=canary>untouched</p>"));
    std::vector<GRefPtr<WebKitUserMessage>> requests = takeRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    const std::string elementsBefore = runJavaScript("document.getElementsByTagName('*').length");
    auto assigned = [&](const char* type, const std::string& value) {
        return runJavaScript(std::string("(() => { const i = document.createElement('input'); "
                                         "i.type = '")
            + type + "'; i.value = " + jsStringLiteral(value) + "; return i.value; })()");
    };
    const std::string user = assigned("text", c.user);
    const std::string password = assigned("password", c.password);

    replyCredentials(requests[0].get(), c.first, c.user, c.password);
    expectValuesEventually({ { "u", user }, { "p", password } });

    EXPECT_EQ(runJavaScript("typeof window.injected"), "undefined")
        << "a reply value ran as script";
    EXPECT_EQ(runJavaScript("document.getElementsByTagName('*').length"), elementsBefore);
    EXPECT_EQ(runJavaScript("document.getElementById('canary').textContent"), "untouched");
}

INSTANTIATE_TEST_SUITE_P(Values, AutofillValueTest, ::testing::ValuesIn(kValueCases),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// ---- Unusable replies leave the page untouched ----

enum class Answer {
    Parameters, // a reply with the parameters below
    NoParameters, // a reply without parameters
    Release, // taken, then released unanswered: WebKit's "unhandled" reply
    Hold, // taken and never answered while the page is checked
};

struct BadReplyCase {
    const char* name;
    Answer answer;
    const char* parameters; // GVariant text format, for Answer::Parameters
};
void PrintTo(const BadReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Rows: near misses of "(sss)" in shape and in member types, and the ways a
// UI process can fail to answer at all.
const BadReplyCase kBadReplyCases[] = {
    { "TwoStrings", Answer::Parameters, "('x', 'fake-user')" },
    { "OneString", Answer::Parameters, "'fake-user'" },
    { "FourStrings", Answer::Parameters, "('x', 'fake-user', 'fake-pw', 'extra')" },
    { "NumberForTheUserName", Answer::Parameters, "('x', 7, 'fake-pw')" },
    { "ArrayOfThreeStrings", Answer::Parameters, "['x', 'fake-user', 'fake-pw']" },
    { "TripleInsideATuple", Answer::Parameters, "(('x', 'fake-user', 'fake-pw'),)" },
    { "TripleInsideAVariant", Answer::Parameters, "<('x', 'fake-user', 'fake-pw')>" },
    { "MaybeTriple", Answer::Parameters, "@m(sss) ('x', 'fake-user', 'fake-pw')" },
    { "ObjectPaths", Answer::Parameters,
        "(objectpath '/x', objectpath '/fake/user', objectpath '/fake/pw')" },
    { "NoParameters", Answer::NoParameters, nullptr },
    { "LeftUnhandled", Answer::Release, nullptr },
    { "NeverAnswered", Answer::Hold, nullptr },
};

class AutofillBadReplyTest : public AutofillTest,
                             public ::testing::WithParamInterface<BadReplyCase> { };

TEST_P(AutofillBadReplyTest, LeavesThePageUntouchedAndTheNextRequestWorks)
{
    const BadReplyCase& c = GetParam();
    const char* body = "<form><input id=u name=username value=-><input id=p type=password "
                       "name=password value=-></form>";
    ASSERT_TRUE(loadPage(body));
    std::vector<GRefPtr<WebKitUserMessage>> requests = takeRequests(1);
    ASSERT_EQ(requests.size(), 1u);

    GRefPtr<WebKitUserMessage> held;
    switch (c.answer) {
    case Answer::Parameters: {
        GUniqueOutPtr<GError> error;
        // g_variant_parse gives a new, non-floating reference.
        auto parameters
            = adoptGRef(g_variant_parse(nullptr, c.parameters, nullptr, nullptr, error.outPtr()));
        ASSERT_TRUE(parameters) << error->message;
        replyWithParameters(requests[0].get(), parameters.get());
        break;
    }
    case Answer::NoParameters:
        replyWithParameters(requests[0].get(), nullptr);
        break;
    case Answer::Release:
        break;
    case Answer::Hold:
        held = requests[0];
        break;
    }
    requests.clear();
    settle();
    expectValuesNow({ { "u", "-" }, { "p", "-" } });

    // The extension still answers the next document normally.
    ASSERT_TRUE(loadPage(body));
    requests = takeRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    replyCredentials(requests[0].get(), "", userFor(0), passwordFor(0));
    expectValuesEventually({ { "u", userFor(0) }, { "p", passwordFor(0) } });
}

INSTANTIATE_TEST_SUITE_P(Replies, AutofillBadReplyTest, ::testing::ValuesIn(kBadReplyCases),
    [](const ::testing::TestParamInfo<BadReplyCase>& info) {
        return std::string(info.param.name);
    });

// ---- Replies that come late ----

const char kLoginForm[] = "<form><input id=u name=username value=-><input id=p type=password "
                          "name=password value=-></form>";

TEST_F(AutofillTest, SlowReplyAfterNavigationToAnotherSiteFillsNothing)
{
    ASSERT_TRUE(loadPage(kLoginForm, "127.0.0.1"));
    std::vector<GRefPtr<WebKitUserMessage>> first = takeRequests(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(retrieveKey(first[0].get()).value_or(""), m_server.origin("127.0.0.1"));

    // The same page on another site; WebKit keeps the web process, so the
    // old reply does reach the new document.
    ASSERT_TRUE(loadPage(kLoginForm, "localhost"));
    std::vector<GRefPtr<WebKitUserMessage>> second = takeRequests(1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(retrieveKey(second[0].get()).value_or(""), m_server.origin("localhost"));

    replyCredentials(first[0].get(), "", userFor(0), passwordFor(0));
    settle();
    expectValuesNow({ { "u", "-" }, { "p", "-" } });

    replyCredentials(second[0].get(), "", userFor(1), passwordFor(1));
    expectValuesEventually({ { "u", userFor(1) }, { "p", passwordFor(1) } });
}

// A login page whose style sheet comes after the document has loaded
// (and after the reply): its controls have no box until then, and are
// filled as soon as they are rendered.
TEST_F(AutofillTest, LoginFormFilledOnceItsLateStyleSheetHasLoaded)
{
    m_server.addSlowPage("/late.css", "form { margin: 1em; }", "text/css", 800);
    m_server.addPage("/late.html",
        htmlDocument(kLoginForm, "<link rel=stylesheet href=/late.css>"));
    loadURI(m_server.uri("/late.html"));
    std::vector<GRefPtr<WebKitUserMessage>> requests = takeRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    replyCredentials(requests[0].get(), "", userFor(0), passwordFor(0));
    expectValuesEventually({ { "u", userFor(0) }, { "p", passwordFor(0) } });
    EXPECT_TRUE(waitUntilLoadFinished());
}

// A login form that a layout change after the load shows: a class the
// page's timer takes away, or one it adds once its web font (held back by
// the server) has come. Either way the form is filled once it is rendered.
TEST_F(AutofillTest, LoginFormFilledOnceALaterLayoutShowsIt)
{
    m_server.addSlowPage("/late-font.woff2", "not a font", "font/woff2", 500);
    struct Case {
        const char* how;
        const char* path;
        std::string head;
        std::string body;
    };
    const Case kCases[] = {
        { "class removed by a timer", "/timer.html",
            "<style>.hidden { display: none }</style>",
            std::string("<div id=box class=hidden>") + kLoginForm
                + "</div><script>setTimeout(() => box.classList.remove('hidden'), 300)</script>" },
        { "shown once the web font has loaded", "/font.html",
            "<style>@font-face { font-family: Late; src: url(/late-font.woff2) }"
            "body { font-family: Late } .login { display: none }"
            ".fonts-loaded .login { display: block }</style>",
            std::string("<div class=login>") + kLoginForm
                + "</div><script>document.fonts.load('1em Late').finally(() => "
                  "document.body.classList.add('fonts-loaded'))</script>" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.how);
        m_server.addPage(c.path, htmlDocument(c.body, c.head));
        loadURI(m_server.uri(c.path));
        std::vector<GRefPtr<WebKitUserMessage>> requests = takeRequests(1);
        ASSERT_EQ(requests.size(), 1u);
        replyCredentials(requests[0].get(), "", userFor(0), passwordFor(0));
        expectValuesEventually({ { "u", userFor(0) }, { "p", passwordFor(0) } });
        EXPECT_TRUE(waitUntilLoadFinished());
    }
}

TEST_F(AutofillTest, SlowReplyAfterReloadFillsNothing)
{
    ASSERT_TRUE(loadPage(kLoginForm));
    std::vector<GRefPtr<WebKitUserMessage>> first = takeRequests(1);
    ASSERT_EQ(first.size(), 1u);

    // A new document of the same site on the same page is another document.
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/login.html")));
    std::vector<GRefPtr<WebKitUserMessage>> second = takeRequests(1);
    ASSERT_EQ(second.size(), 1u);

    replyCredentials(first[0].get(), "", userFor(0), passwordFor(0));
    settle();
    expectValuesNow({ { "u", "-" }, { "p", "-" } });

    replyCredentials(second[0].get(), "", userFor(1), passwordFor(1));
    expectValuesEventually({ { "u", userFor(1) }, { "p", passwordFor(1) } });
}

// Two login forms, each answered by a request of its own.
constexpr const char* kTwoLoginForms
    = "<form><input id=u1 name=username value=-><input id=p1 type=password name=password "
      "value=-></form>"
      "<form><input id=u2 name=username value=-><input id=p2 type=password name=password "
      "value=-></form>";

TEST_F(AutofillTest, RepliesInReverseOrderStillFillTheirOwnForms)
{
    ASSERT_TRUE(loadPage(kTwoLoginForms));
    std::vector<GRefPtr<WebKitUserMessage>> requests = takeRequests(2);
    ASSERT_EQ(requests.size(), 2u);

    replyCredentials(requests[1].get(), "", userFor(1), passwordFor(1));
    expectValuesEventually({ { "u2", userFor(1) }, { "p2", passwordFor(1) } });
    expectValuesNow({ { "u1", "-" }, { "p1", "-" } });

    replyCredentials(requests[0].get(), "", userFor(0), passwordFor(0));
    expectValuesEventually({ { "u1", userFor(0) }, { "p1", passwordFor(0) } });
    expectValuesNow({ { "u2", userFor(1) }, { "p2", passwordFor(1) } });
}

// The forms are written as the last reply out is handled, not in a task
// queued after it, which may run only once the page has drawn a frame: a
// script the UI process runs right after that reply finds every form filled.
TEST_F(AutofillTest, LastReplyFillsEveryAnsweredFormAtOnce)
{
    ASSERT_TRUE(loadPage(kTwoLoginForms));
    std::vector<GRefPtr<WebKitUserMessage>> requests = takeRequests(2);
    ASSERT_EQ(requests.size(), 2u);

    replyCredentials(requests[0].get(), "", userFor(0), passwordFor(0));
    replyCredentials(requests[1].get(), "", userFor(1), passwordFor(1));
    expectValuesNow({ { "u1", userFor(0) }, { "p1", passwordFor(0) }, { "u2", userFor(1) },
        { "p2", passwordFor(1) } });
}

// A second view on the same web process as the fixture's: it keeps its own
// messages and counts its own finished loads.
class RelatedView {
public:
    explicit RelatedView(WebKitWebView* related)
        : m_window(ui::newHiddenWindow(800, 600))
    {
        m_view = GRefPtr<WebKitWebView>(
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, nullptr)));
        ui::setWindowChild(m_window.get(), GTK_WIDGET(m_view.get()));
        ui::showWindow(m_window.get());
        g_signal_connect(m_view.get(), "user-message-received", G_CALLBACK(onMessage), this);
        g_signal_connect(m_view.get(), "load-changed", G_CALLBACK(onLoadChanged), this);
    }
    ~RelatedView()
    {
        g_signal_handlers_disconnect_by_data(m_view.get(), this);
        ui::destroyWindow(m_window.get());
    }

    WebKitWebView* view() const { return m_view.get(); }

    bool loadURIAndWait(const std::string& uri)
    {
        m_loads = 0;
        webkit_web_view_load_uri(m_view.get(), uri.c_str());
        return runUntil([this] { return m_loads > 0; });
    }

    GRefPtr<WebKitUserMessage> waitUntilMessageReceived()
    {
        if (!runUntil([this] { return !m_messages.empty(); }))
            return nullptr;
        GRefPtr<WebKitUserMessage> message = std::move(m_messages.front());
        m_messages.pop_front();
        return message;
    }

private:
    static gboolean onMessage(WebKitWebView*, WebKitUserMessage* message, RelatedView* self)
    {
        self->m_messages.emplace_back(message);
        return TRUE;
    }
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, RelatedView* self)
    {
        if (event == WEBKIT_LOAD_FINISHED)
            ++self->m_loads;
    }

    GRefPtr<GtkWidget> m_window;
    GRefPtr<WebKitWebView> m_view;
    std::deque<GRefPtr<WebKitUserMessage>> m_messages;
    int m_loads = 0;
};

// Two pages of one web process each make a request; each reply fills the
// page that asked, not the page that asked last.
TEST_F(AutofillTest, ReplyFillsThePageThatAskedNotTheLatestOne)
{
    m_server.addPage("/login.html", htmlDocument(kLoginForm));
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/login.html")));
    std::vector<GRefPtr<WebKitUserMessage>> first = takeRequests(1);
    ASSERT_EQ(first.size(), 1u);

    RelatedView other(m_webView.get());
    ASSERT_TRUE(other.loadURIAndWait(m_server.uri("/login.html")));
    GRefPtr<WebKitUserMessage> second = other.waitUntilMessageReceived();
    ASSERT_TRUE(second) << "no request from the second page";
    ASSERT_STREQ(webkit_user_message_get_name(second.get()), kRetrieveMessage);

    replyCredentials(first[0].get(), "", userFor(0), passwordFor(0));
    expectValuesEventually({ { "u", userFor(0) }, { "p", passwordFor(0) } });
    auto otherValues
        = [&] { return evaluateJavaScriptIn(other.view(), "u.value + '|' + p.value").value; };
    EXPECT_EQ(otherValues(), "-|-") << "the first page's reply filled the second page";

    replyCredentials(second.get(), "", userFor(1), passwordFor(1));
    const std::string expected = userFor(1) + "|" + passwordFor(1);
    EXPECT_TRUE(runUntil([&] { return otherValues() == expected; }, 3000));
    expectValuesNow({ { "u", userFor(0) }, { "p", passwordFor(0) } });
}

// ---- The site key ----

struct KeyCase {
    const char* name;
    const char* address; // "{port}" stands for the server's port
    const char* key; // the site key the request must carry
    bool ipv6; // needs the server on ::1
};
void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Rows: the key is the scheme and the authority without its user
// information, whatever follows the authority, for names, IPv4 and IPv6
// hosts. WebKit keeps user information in the page's address, and escapes
// an '@' inside it, so only the last '@' ends it.
const KeyCase kKeyCases[] = {
    { "PathQueryAndFragmentAreLeftOut", "http://127.0.0.1:{port}/a/b/login.html?next=/x@y#top",
        "http://127.0.0.1:{port}", false },
    { "HostName", "http://localhost:{port}/login.html", "http://localhost:{port}", false },
    { "UserAndPasswordAreLeftOut", "http://fake-user:fake-secret@127.0.0.1:{port}/login.html",
        "http://127.0.0.1:{port}", false },
    { "UserAloneIsLeftOut", "http://fake-user@127.0.0.1:{port}/login.html",
        "http://127.0.0.1:{port}", false },
    { "PasswordAloneIsLeftOut", "http://:fake-secret@127.0.0.1:{port}/login.html",
        "http://127.0.0.1:{port}", false },
    { "AtSignsInsideTheUserInformation", "http://fake@user:fake@secret@127.0.0.1:{port}/login.html",
        "http://127.0.0.1:{port}", false },
    { "Ipv6Host", "http://[::1]:{port}/login.html", "http://[::1]:{port}", true },
    { "Ipv6HostWithUserInformation", "http://fake-user:fake-secret@[::1]:{port}/login.html",
        "http://[::1]:{port}", true },
};

class AutofillKeyTest : public AutofillTest, public ::testing::WithParamInterface<KeyCase> {
protected:
    std::string withPort(std::string text)
    {
        const auto at = text.find("{port}");
        return at == std::string::npos ? text
                                       : text.replace(at, 6, std::to_string(m_server.port()));
    }
};

TEST_P(AutofillKeyTest, KeyIsTheSchemeAndTheAuthorityWithoutUserInformation)
{
    const KeyCase& c = GetParam();
    if (c.ipv6 && !m_server.listensOnIPv6())
        GTEST_SKIP() << "no IPv6 loopback here";
    m_server.addPage("/login.html", htmlDocument(kLoginForm));
    m_server.addPage("/a/b/login.html", htmlDocument(kLoginForm));
    ASSERT_TRUE(loadURIAndWait(withPort(c.address))) << lastLoadError();
    std::vector<GRefPtr<WebKitUserMessage>> requests = takeRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(retrieveKey(requests[0].get()).value_or("(not a string)"), withPort(c.key));
}

INSTANTIATE_TEST_SUITE_P(Addresses, AutofillKeyTest, ::testing::ValuesIn(kKeyCases),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(AutofillTest, SamePageUnderTwoPortsHasTwoKeys)
{
    HttpServer other;
    ASSERT_TRUE(other.isRunning());
    other.addPage("/login.html", htmlDocument(kLoginForm));
    ASSERT_TRUE(loadPage(kLoginForm));
    std::vector<GRefPtr<WebKitUserMessage>> first = takeRequests(1);
    ASSERT_TRUE(loadURIAndWait(other.uri("/login.html")));
    std::vector<GRefPtr<WebKitUserMessage>> second = takeRequests(1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(retrieveKey(first[0].get()).value_or(""), m_server.origin());
    EXPECT_EQ(retrieveKey(second[0].get()).value_or(""), other.origin());
}

// ---- The page's own script world is left as it was ----

TEST_F(AutofillTest, LeavesNoGlobalsOnThePage)
{
    // The page notes its globals before the document has loaded, so before
    // the extension's scripts run.
    ASSERT_TRUE(loadPage(std::string(kLoginForm)
        + "<script>var forms = 'page'; var i = 'page'; var result = 'page';"
          "let before = new Set(Object.getOwnPropertyNames(window));</script>"));
    std::vector<GRefPtr<WebKitUserMessage>> requests = takeRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    replyCredentials(requests[0].get(), "", userFor(0), passwordFor(0));
    expectValuesEventually({ { "u", userFor(0) }, { "p", passwordFor(0) } });

    EXPECT_EQ(runJavaScript(
                  "Object.getOwnPropertyNames(window).filter(name => !before.has(name)).join(' ')"),
        "")
        << "the extension's scripts left globals on the page";
    EXPECT_EQ(runJavaScript("[forms, i, result].join(' ')"), "page page page")
        << "the extension's scripts changed the page's own globals";
}

} // namespace
} // namespace browsertest
