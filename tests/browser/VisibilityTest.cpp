// SPDX-License-Identifier: LGPL-2.1-or-later
// Login forms a person can't see: each shape that hides a form (faded out,
// off-screen, tiny, clipped away, inside a box of no size, laid under
// another element) is left empty when the page loads, as tracking scripts
// inject such forms to read what a password manager writes into them. Made
// visible, each is filled when the person focuses one of its controls with
// the keyboard, and not when the page's script focuses it.
#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/Pages.h"
#include "tests/browser/support/PasswordMessages.h"
#include "tests/browser/support/WebViewTest.h"

#include "host/ui/UserInput.h"

#include <string>
#include <vector>

namespace browsertest {
namespace {

struct Shape {
    const char* name;
    const char* wrapperStyle; // on a <div> around the form's inputs
    const char* inputStyle; // on each input
    bool covered; // an element lies over the form
};

// The first is a plain form, filled on load; the others hide it each in
// one way.
const Shape kShapes[] = {
    { "Plain", "", "", false },
    { "LaidUnderAnotherElement", "position:relative", "", true },
    { "InputsAtOpacityZero", "", "opacity:0", false },
    { "ParentAtOpacityOneHundredth", "opacity:0.01", "", false },
    // Each fade alone leaves the inputs showing; together they leave 0.09.
    { "FadedByParentAndInputsTogether", "opacity:0.3", "opacity:0.3", false },
    { "OffScreen", "position:absolute;left:-9999px;top:0", "", false },
    { "OnePixelInputs", "", "width:1px;height:1px;padding:0;border:0", false },
    { "ClipPathToNothing", "clip-path:inset(50%)", "", false },
    { "ClipToNothing", "position:absolute;clip:rect(0 0 0 0)", "", false },
    { "ZeroBoxWithOverflowHidden", "width:0;height:0;overflow:hidden", "", false },
};
constexpr std::size_t kShapeCount = sizeof(kShapes) / sizeof(kShapes[0]);

std::string shapesPage()
{
    std::string body;
    for (std::size_t k = 0; k < kShapeCount; ++k) {
        const Shape& s = kShapes[k];
        const std::string n = std::to_string(k);
        body += "<form id=f" + n + " action=/welcome method=post><button type=button id=b" + n
            + ">before</button><div id=w" + n + " style='" + s.wrapperStyle + "'>" + "<input id=u"
            + n + " name=username style='" + s.inputStyle + "'>" + "<input id=p" + n
            + " type=password name=password style='" + s.inputStyle + "'>";
        if (s.covered)
            body += "<div id=c" + n
                + " style='position:absolute;left:0;top:0;width:100%;height:100%;"
                  "background:white'></div>";
        body += "</div></form>";
    }
    return body;
}

class VisibilityTest : public WebViewTest {
protected:
    std::string values(std::size_t k)
    {
        const std::string n = std::to_string(k);
        return evaluateJavaScript("u" + n + ".value + '|' + p" + n + ".value").value;
    }

    // The person presses Tab: the engine moves the focus with a trusted
    // key press, as it does for a real keyboard. It may arrive a moment
    // after the call (from the X server on GTK 4): callers wait for it.
    bool pressTab() { return ui::pressKey(GTK_WIDGET(m_webView.get()), GDK_KEY_Tab); }

    HttpServer m_server;
};

TEST_F(VisibilityTest, InvisibleFormsAreFilledOnlyWhenThePersonFocusesThemVisible)
{
    std::string why;
    if (!ui::canMakeInput(GTK_WIDGET(m_webView.get()), why))
        GTEST_SKIP() << "no way to make a person's key press here: " << why;
    m_server.addPage("/shapes", htmlDocument(shapesPage()));
    ASSERT_TRUE(loadURIAndWait(m_server.uri("/shapes")));
    for (std::size_t k = 0; k < kShapeCount; ++k) {
        GRefPtr<WebKitUserMessage> request = waitUntilMessageReceived(kRetrieveMessage);
        ASSERT_TRUE(request) << "no request for form " << k;
        replyCredentials(request.get(), "", "fake-user", "fake-pw");
    }
    ASSERT_TRUE(waitUntilJavaScriptResult("u0.value + '|' + p0.value", "fake-user|fake-pw"));
    syncWithWebProcess();
    for (std::size_t k = 1; k < kShapeCount; ++k)
        EXPECT_EQ(values(k), "|") << kShapes[k].name << " was filled on load";

    // Focused while still hidden: nothing.
    for (std::size_t k = 1; k < kShapeCount; ++k)
        evaluateJavaScript("u" + std::to_string(k) + ".focus(); 'ok'");
    syncWithWebProcess();
    for (std::size_t k = 1; k < kShapeCount; ++k)
        EXPECT_EQ(values(k), "|") << kShapes[k].name << " was filled on a script's focus";
    // Their answers are gone: nothing asks again for a hidden form.
    EXPECT_TRUE(takeMessages(kRetrieveMessage).empty());

    for (std::size_t k = 1; k < kShapeCount; ++k) {
        SCOPED_TRACE(kShapes[k].name);
        const std::string n = std::to_string(k);
        // The person tabs into it while it is still hidden: it is not
        // asked for.
        gtk_widget_grab_focus(GTK_WIDGET(m_webView.get()));
        ASSERT_TRUE(
            evaluateJavaScript("b" + n + ".focus(); document.activeElement.id").value == "b" + n);
        ASSERT_TRUE(pressTab());
        ASSERT_TRUE(waitUntilJavaScriptResult("document.activeElement.id", "u" + n));
        syncWithWebProcess();
        EXPECT_EQ(heldMessageCount(kRetrieveMessage), 0u) << "asked for while hidden";
        EXPECT_EQ(values(k), "|") << "filled while hidden";
        evaluateJavaScript("u" + n + ".blur(); 'ok'");
        // The page shows the form; its script focusing it fills nothing.
        ASSERT_TRUE(evaluateJavaScript("{ w" + n + ".removeAttribute('style'); for (const e of [u"
            + n + ", p" + n + "]) e.removeAttribute('style'); const c = document.getElementById('c"
            + n + "'); if (c) c.remove(); u" + n + ".scrollIntoView(); u" + n + ".focus(); } 'ok'")
                        .ok);
        syncWithWebProcess();
        EXPECT_EQ(values(k), "|") << "filled on a script's focus";
        // The person tabs into it from the button before it: the form is
        // asked for again, and filled from that answer.
        gtk_widget_grab_focus(GTK_WIDGET(m_webView.get()));
        ASSERT_TRUE(
            evaluateJavaScript("b" + n + ".focus(); document.activeElement.id").value == "b" + n);
        ASSERT_TRUE(pressTab());
        GRefPtr<WebKitUserMessage> again = waitUntilMessageReceived(kRetrieveMessage);
        ASSERT_TRUE(again) << "not asked for again on the person's focus";
        replyCredentials(again.get(), "", "fake-user", "fake-pw");
        EXPECT_TRUE(waitUntilJavaScriptResult(
            "u" + n + ".value + '|' + p" + n + ".value", "fake-user|fake-pw"));
        EXPECT_EQ(evaluateJavaScript("document.activeElement.id").value, "u" + n);
    }
}

} // namespace
} // namespace browsertest
