// SPDX-License-Identifier: LGPL-2.1-or-later
// The support library's user actions in a real web view: typing, clicking
// and pressing Enter must look to a page as they do when a person does them,
// or the real-site runners would test pages that no user ever drives.
#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/Pages.h"
#include "tests/browser/support/WebViewTest.h"

#include <string>

namespace browsertest {
namespace {

// Every event the page's controls see, in order, as "type:target" words.
constexpr char kEventLog[] = R"(<script>
  window.seen = [];
  for (const type of ['focus', 'beforeinput', 'input', 'change', 'keydown', 'keypress', 'keyup',
                      'pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click', 'submit'])
    document.addEventListener(type, (e) => {
      const extra = e.inputType ? '/' + e.inputType : (e.key ? '/' + e.key : '');
      seen.push(e.type + extra + ':' + (e.target.id || e.target.nodeName));
    }, true);
</script>)";

class UserActionsTest : public WebViewTest {
protected:
    // The actions are the test program's; the extension has no part in them.
    std::string webExtensionsDirectory() const override { return {}; }

    void loadPage(const std::string& body)
    {
        m_server.addPage("/page.html", htmlDocument(body + kEventLog));
        m_server.addPage("/done", htmlDocument("<p>signed in</p>"));
        ASSERT_TRUE(loadURIAndWait(m_server.uri("/page.html"))) << lastLoadError();
    }

    std::string seen() { return runJavaScript("seen.join(' ')"); }

    HttpServer m_server;
};

TEST_F(UserActionsTest, TypedTextArrivesAsInputEventsAtTheCaret)
{
    loadPage("<input id=u name=user value=pre><input id=p type=password>"
             "<input id=e type=email><textarea id=t></textarea>");
    ASSERT_TRUE(typeText("#u", "fake-user")) << lastActionError();
    ASSERT_TRUE(typeText("#p", "fake \"pw\" \u00df")) << lastActionError();
    ASSERT_TRUE(typeText("#e", "fake@example.test")) << lastActionError();
    ASSERT_TRUE(typeText("#t", "a note")) << lastActionError();
    // Appended at the end of what the field held, as a user clicking into it
    // and typing would.
    EXPECT_EQ(runJavaScript("u.value + '|' + p.value + '|' + e.value + '|' + t.value"),
        "prefake-user|fake \"pw\" \u00df|fake@example.test|a note");
    EXPECT_EQ(runJavaScript("document.activeElement.id"), "t");
    // What the page saw: focus, the editing events of typed text, and the
    // change event only when the field lost the focus.
    EXPECT_EQ(seen(),
        "focus:u beforeinput/insertText:u input/insertText:u change:u "
        "focus:p beforeinput/insertText:p input/insertText:p change:p "
        "focus:e beforeinput/insertText:e input/insertText:e change:e "
        "focus:t beforeinput/insertText:t input/insertText:t");
}

TEST_F(UserActionsTest, TypingOverContentAndIntoSameOriginFrames)
{
    loadPage("<input id=t value=old><input id=e type=email value=old@example.test>"
             "<iframe id=frame srcdoc='<input id=inner value=x>'></iframe>");
    ASSERT_TRUE(waitUntilJavaScriptResult(
        "String(!!frame.contentDocument.getElementById('inner'))", "true"));
    ASSERT_TRUE(typeText("#t", "new", Typing::ReplacingContent)) << lastActionError();
    ASSERT_TRUE(typeText("#e", "new@example.test", Typing::ReplacingContent)) << lastActionError();
    ASSERT_TRUE(typeText("#inner", "-typed")) << lastActionError();
    EXPECT_EQ(runJavaScript("t.value + '|' + e.value + '|' + "
                            "frame.contentDocument.getElementById('inner').value"),
        "new|new@example.test|x-typed");
}

// Markup put in by script whose first input has autofocus takes the focus
// at the next rendering update; typing into another input just after must
// still reach that input.
TEST_F(UserActionsTest, TypingAfterScriptInsertedAutofocusReachesItsTarget)
{
    loadPage("<div id=slot></div>");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        runJavaScript("slot.innerHTML = '<input id=a autofocus><input id=b>'");
        ASSERT_TRUE(typeText("#b", "typed")) << lastActionError();
        EXPECT_EQ(runJavaScript("a.value + '|' + b.value"), "|typed");
    }
}

TEST_F(UserActionsTest, TypingReportsWhatStoppedIt)
{
    loadPage("<input id=ro readonly><input id=off disabled><div id=plain>x</div>");
    EXPECT_FALSE(typeText("#missing", "x"));
    EXPECT_NE(lastActionError().find("no element matches"), std::string::npos);
    EXPECT_FALSE(typeText("#off", "x")) << "a disabled input took the focus";
    EXPECT_FALSE(typeText("#ro", "x")) << "text went into a read-only input";
    EXPECT_EQ(runJavaScript("ro.value + off.value"), "");
}

TEST_F(UserActionsTest, ClickIsThePointerAndMouseSequenceThenClick)
{
    loadPage("<input id=u><button id=b type=button>Go</button>");
    ASSERT_TRUE(typeText("#u", "x")) << lastActionError();
    runJavaScript("seen = []");
    ASSERT_TRUE(clickElement("#b")) << lastActionError();
    EXPECT_EQ(seen(), "pointerdown:b mousedown:b change:u focus:b pointerup:b mouseup:b click:b");
}

struct EnterCase {
    const char* name;
    const char* form; // the page body; Enter is pressed in #u
    bool submits;
};

// Rows from the HTML standard's implicit submission, plus a page that
// handles Enter itself.
const EnterCase kEnterCases[] = {
    { "DefaultButtonIsClicked",
        "<form action=/done method=post><input id=u name=u><input id=p type=password name=p>"
        "<button id=b>Sign in</button></form>",
        true },
    { "FirstSubmitButtonIsTheDefault",
        "<form action=/done method=post><input id=u name=u><button type=button id=x>Show</button>"
        "<input type=submit id=b value=Go></form>",
        true },
    { "DisabledDefaultButtonSubmitsNothing",
        "<form action=/done method=post><input id=u name=u><button id=b "
        "disabled>Go</button></form>",
        false },
    { "OneFieldWithoutButtonSubmits", "<form action=/done method=post><input id=u name=u></form>",
        true },
    { "TwoFieldsWithoutButtonSubmitNothing",
        "<form action=/done method=post><input id=u name=u><input type=password name=p></form>",
        false },
    { "PreventedKeydownSubmitsNothing",
        "<form action=/done method=post><input id=u name=u><button id=b>Go</button></form>"
        "<script>u.addEventListener('keydown', (e) => e.preventDefault())</script>",
        false },
    { "InputOutsideAnyFormSubmitsNothing", "<input id=u><button id=b>Go</button>", false },
};

TEST_F(UserActionsTest, EnterSubmitsAsImplicitSubmissionDoes)
{
    for (const EnterCase& c : kEnterCases) {
        SCOPED_TRACE(c.name);
        loadPage(c.form);
        const auto before = m_server.requestsTo("/done", "POST").size();
        ASSERT_TRUE(typeText("#u", "fake-user")) << lastActionError();
        expectLoad();
        ASSERT_TRUE(pressEnter("#u")) << lastActionError();
        if (c.submits) {
            EXPECT_TRUE(waitUntilLoadFinished()) << "Enter did not submit the form";
            EXPECT_EQ(m_server.requestsTo("/done", "POST").size(), before + 1);
            continue;
        }
        syncWithWebProcess();
        runFor(kQuietPeriodMs);
        EXPECT_EQ(m_server.requestsTo("/done", "POST").size(), before) << "Enter submitted";
        EXPECT_NE(seen().find("keydown/Enter:u"), std::string::npos) << seen();
    }
}

} // namespace
} // namespace browsertest
