// SPDX-License-Identifier: LGPL-2.1-or-later
// Pages that work against the extension: scripts that break the DOM or the
// JavaScript built-ins that a form-reading program might lean on, and pages
// far larger than a login page. The extension must neither crash the web
// process nor break the page, and must find what the detection rules find.
#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/Pages.h"
#include "tests/browser/support/PasswordMessages.h"
#include "tests/browser/support/WebViewTest.h"

#include <ostream>
#include <string>

namespace browsertest {
namespace {

class RobustnessTest : public WebViewTest {
protected:
    bool loadPage(const std::string& body)
    {
        m_server.addPage("/page.html", htmlDocument(body));
        const bool loaded = loadURIAndWait(m_server.uri("/page.html"));
        EXPECT_TRUE(loaded) << "page did not load: " << lastLoadError();
        return loaded;
    }

    // Reads a control's value with nothing but getElementById, which the
    // hostile pages leave alone.
    std::string valueOf(const char* id)
    {
        return runJavaScript(std::string("document.getElementById('") + id + "').value");
    }

    // Answers the request with a credential and checks that the controls
    // "u" and "p" receive it.
    void expectFilledByReply(WebKitUserMessage* request, unsigned timeoutMs = kDefaultTimeoutMs)
    {
        replyCredentials(request, "", "fake-user", "fake-pw");
        EXPECT_TRUE(waitUntilJavaScriptResult(
            "document.getElementById('u').value", "fake-user", timeoutMs));
        EXPECT_EQ(valueOf("p"), "fake-pw");
    }

    HttpServer m_server;
};

struct HostileCase {
    const char* name;
    const char* script; // runs before the login form is parsed
    std::size_t requests; // what the detection rules find despite it
};
void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

// Rows: the extension reads pages in a script world of its own, so what a
// page does to its own globals and prototypes changes nothing it sees: a
// throwing document.forms or form properties, replaced DOM methods, array,
// JSON and string built-ins (old libraries did replace
// Array.prototype.toJSON): the login form is still found and filled.
const HostileCase kHostileCases[] = {
    { "DocumentFormsThrows",
        "Object.defineProperty(document, 'forms', { get() { throw new Error('no forms'); } });",
        1 },
    { "FormElementsThrow",
        "Object.defineProperty(HTMLFormElement.prototype, 'elements', { get() { throw new "
        "Error('no elements'); } });",
        1 },
    { "FormLengthThrows",
        "Object.defineProperty(HTMLFormElement.prototype, 'length', { get() { throw new Error('no "
        "length'); } });",
        1 },
    { "ArrayToJSONReplaced", "Array.prototype.toJSON = function () { return 'broken'; };", 1 },
    { "JSONReplaced",
        "JSON.stringify = () => '{'; JSON.parse = () => { throw new Error('no JSON'); };", 1 },
    { "ArrayMethodsThrow",
        "for (const name of ['push', 'map', 'join', 'forEach', 'filter', 'indexOf', 'includes', "
        "'slice'])"
        " Array.prototype[name] = function () { throw new Error('no ' + name); };",
        1 },
    { "StringMethodsThrow",
        "for (const name of ['split', 'replace', 'indexOf', 'slice', 'substring', 'concat', "
        "'toLowerCase'])"
        " String.prototype[name] = function () { throw new Error('no ' + name); };",
        1 },
    { "DomQueriesThrow",
        "for (const name of ['querySelectorAll', 'querySelector', 'getElementsByTagName'])"
        " Document.prototype[name] = Element.prototype[name] = function () { throw new "
        "Error('no ' + name); };",
        1 },
    { "InputGettersLie",
        "for (const name of ['type', 'name', 'form', 'disabled', 'readOnly', 'isConnected'])"
        " Object.defineProperty(HTMLInputElement.prototype, name, { get() { return 'x'; } });",
        1 },
    { "ObjectAndArrayConstructorsReplaced",
        "window.Object = function () {}; window.Array = function () {};", 1 },
};

class HostilePageTest : public RobustnessTest,
                        public ::testing::WithParamInterface<HostileCase> { };

TEST_P(HostilePageTest, ExtensionCopesAndThePageStillWorks)
{
    const HostileCase& c = GetParam();
    ASSERT_TRUE(loadPage(std::string("<script>") + c.script
        + "</script>"
          "<form><input id=u name=username value=-><input id=p type=password name=password "
          "value=-></form>"
          "<script>window.pageScript = () => 'alive';</script>"));
    syncWithWebProcess();
    if (!c.requests)
        runFor(kQuietPeriodMs);
    std::vector<GRefPtr<WebKitUserMessage>> requests = takeMessages(kRetrieveMessage);
    ASSERT_EQ(requests.size(), c.requests);
    if (c.requests) {
        EXPECT_EQ(retrieveKey(requests[0].get()).value_or(""), m_server.origin());
        expectFilledByReply(requests[0].get(), 3000);
    } else {
        EXPECT_EQ(valueOf("u"), "-");
        EXPECT_EQ(valueOf("p"), "-");
    }
    EXPECT_EQ(runJavaScript("pageScript()"), "alive");
}

INSTANTIATE_TEST_SUITE_P(Pages, HostilePageTest, ::testing::ValuesIn(kHostileCases),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// ---- Large pages ----

TEST_F(RobustnessTest, FormOfTenThousandControls)
{
    // The user-name control sits in the middle and the password control at
    // the end, so the whole form has to be looked through.
    std::string form = "<form>";
    for (int i = 0; i < 10000; ++i) {
        if (i == 5000)
            form += "<input id=u name=username value=->";
        else if (i == 9999)
            form += "<input id=p type=password name=password value=->";
        else
            form += "<input name=f" + std::to_string(i) + ">";
    }
    form += "</form>";
    ASSERT_TRUE(loadPage(form));
    GRefPtr<WebKitUserMessage> request = waitUntilMessageReceived(kRetrieveMessage);
    ASSERT_TRUE(request) << "no credential request for the large form";
    syncWithWebProcess();
    EXPECT_EQ(heldMessageCount(kRetrieveMessage), 0u);
    expectFilledByReply(request.get());
    EXPECT_EQ(runJavaScript("document.forms[0].elements.length"), "10000");
}

TEST_F(RobustnessTest, ThousandFormsOfTenControls)
{
    // Only the last form is a login form; its controls are the 4th and the 8th.
    std::string body;
    for (int f = 0; f < 1000; ++f) {
        body += "<form>";
        for (int i = 0; i < 10; ++i) {
            if (f == 999 && i == 3)
                body += "<input id=u name=email value=->";
            else if (f == 999 && i == 7)
                body += "<input id=p type=password name=pass value=->";
            else
                body += "<input name=c" + std::to_string(i) + ">";
        }
        body += "</form>";
    }
    ASSERT_TRUE(loadPage(body));
    GRefPtr<WebKitUserMessage> request = waitUntilMessageReceived(kRetrieveMessage);
    ASSERT_TRUE(request) << "no credential request for the last form";
    syncWithWebProcess();
    EXPECT_EQ(heldMessageCount(kRetrieveMessage), 0u);
    expectFilledByReply(request.get());
}

TEST_F(RobustnessTest, HundredLoginFormsEachFillTheirOwn)
{
    std::string body;
    for (int f = 0; f < 100; ++f) {
        const std::string n = std::to_string(f);
        body += "<form><input id=u" + n + " name=username value=-><input id=p" + n
            + " type=password name=password value=-></form>";
    }
    ASSERT_TRUE(loadPage(body));
    std::vector<GRefPtr<WebKitUserMessage>> requests;
    for (int f = 0; f < 100; ++f) {
        GRefPtr<WebKitUserMessage> request = waitUntilMessageReceived(kRetrieveMessage);
        ASSERT_TRUE(request) << "only " << f << " of 100 credential requests came";
        requests.push_back(std::move(request));
    }
    for (int f = 99; f >= 0; --f)
        replyCredentials(requests[f].get(), "", "fake-user-" + std::to_string(f),
            "fake-pw-" + std::to_string(f));
    EXPECT_TRUE(waitUntilJavaScriptResult("document.getElementById('u0').value", "fake-user-0"));
    const std::string wrong
        = runJavaScript("let wrong = '';"
                        "for (let f = 0; f < 100; ++f) {"
                        "  if (document.getElementById('u' + f).value != 'fake-user-' + f"
                        "      || document.getElementById('p' + f).value != 'fake-pw-' + f)"
                        "    wrong += ' ' + f;"
                        "}"
                        "wrong");
    EXPECT_EQ(wrong, "") << "forms filled with another form's reply";
}

// A page that takes its forms away while the request is out: the reply
// finds nothing to fill, and nothing breaks.
TEST_F(RobustnessTest, ReplyAfterThePageRemovedItsForm)
{
    ASSERT_TRUE(loadPage("<form id=f><input id=u name=username value=-><input id=p type=password "
                         "name=password value=-></form>"));
    GRefPtr<WebKitUserMessage> request = waitUntilMessageReceived(kRetrieveMessage);
    ASSERT_TRUE(request);
    runJavaScript(
        "window.kept = document.getElementById('u'); document.getElementById('f').remove()");
    replyCredentials(request.get(), "", "fake-user", "fake-pw");
    syncWithWebProcess();
    runFor(kQuietPeriodMs);
    EXPECT_EQ(runJavaScript("document.forms.length"), "0");
    EXPECT_EQ(runJavaScript("kept.value"), "-") << "a control no longer in the document was filled";
}

} // namespace
} // namespace browsertest
