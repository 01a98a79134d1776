// SPDX-License-Identifier: LGPL-2.1-or-later
// The fixture ladder of the browser tests, after WebKit's own API tests:
//
//   Test         a fresh WebKitWebContext for every test, with the web
//                extensions directory set, and a watcher that fails the test
//                when an object it was asked to watch outlives the test;
//   WebViewTest  a WebKitWebView in a window that no user sees (GTK 3's
//                offscreen window, on GTK 4 a window on the tests' Xvfb
//                display; host/ui/GtkCompat.h) on that context, with
//                synchronous helpers for the asynchronous steps (loading,
//                running JavaScript, waiting for user messages from the web
//                process) and a check after every test that the web process
//                is still alive.
//
// Every helper runs the default main loop with a timeout, so a hung step
// fails the test instead of hanging it. Test programs link
// pwm_browser_main for a main() that seals the environment first.
#ifndef PWM_TESTS_BROWSER_SUPPORT_WEBVIEWTEST_H
#define PWM_TESTS_BROWSER_SUPPORT_WEBVIEWTEST_H

#include "host/ui/GtkCompat.h"
#include "shared/GRefPtr.h"
#include "shared/WebKitApi.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace browsertest {

using riscos::adoptGRef;
using riscos::GRefPtr;
using riscos::GUniqueOutPtr;
using riscos::GUniquePtr;
// The GTK 3 / GTK 4 seam: windows, views and web-context calls.
namespace ui = riscos::Vesk::ui;

// How long one step may take before the test gives up on it.
constexpr unsigned kDefaultTimeoutMs = 10000;
// How long a test watches for something that must not happen, after a
// positive event has shown that it would have happened by then.
constexpr unsigned kQuietPeriodMs = 300;

// Runs the default main context until done() holds or timeoutMs have passed;
// returns done(). done() is checked before the first iteration and after
// every one, and at least every 10 ms.
bool runUntil(const std::function<bool()>& done, unsigned timeoutMs = kDefaultTimeoutMs);
// Runs the default main context for ms milliseconds.
void runFor(unsigned ms);

// Runs tasks[0..count) on `lanes` lanes at once, all on this thread: each
// lane takes the next task when its last one is done, and whenever a task
// waits (runUntil, so any helper here that waits) the other lanes go on,
// so the waits of many pages overlap. task(i, lane) runs task i on lane
// `lane` (0 to lanes - 1), which may keep objects of its own, such as a
// fixture with a web view for each lane. Returns when all are done.
void runInLanes(std::size_t count, unsigned lanes,
    const std::function<void(std::size_t task, unsigned lane)>& task);

// Makes view draw its pages without accelerated compositing. Under Xvfb,
// with no GPU, WebKit sets compositing up in software for every web
// process, which costs most of a browser test's time; nothing the extension
// does reads pixels, only layout and style, which are the same either way.
// PWM_BROWSER_COMPOSITING=1 in the environment keeps WebKit's default.
void renderWithoutCompositing(WebKitWebView* view);

class Test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The folder WebKit loads web extensions from. The default is the
    // environment variable PWM_WEB_EXTENSIONS_DIR when set, else the build
    // tree's folder of libpwmanager.so. A suite may override this to load
    // another build; an empty result loads no extension at all.
    virtual std::string webExtensionsDirectory() const;
    // Called once the context exists and before any web process starts.
    virtual void configureWebContext(WebKitWebContext*) { }

    // Whether the context swaps web processes on cross-site navigation
    // (PWM_PROCESS_SWAP=1).
    bool processSwapOnCrossSiteNavigation() const { return m_processSwap; }

    // Fails the test if object is still alive when the test has released
    // everything it made.
    void assertObjectIsDeletedWhenTestFinishes(gpointer object);
    // Checks the watched objects now; TearDown calls it last.
    void checkWatchedObjectsDeleted();

    GRefPtr<WebKitWebContext> m_webContext;

private:
    bool m_processSwap = false;
    // Stable cells for g_object_add_weak_pointer.
    std::list<gpointer> m_watched;
};

class WebViewTest : public Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loading. loadURI starts a load and forgets any finished load that was
    // not waited for; waitUntilLoadFinished waits for the next load of the
    // main frame to finish (or returns at once if one finished since the
    // last loadURI or wait). False on timeout or when the load failed.
    void loadURI(const std::string& uri);
    bool waitUntilLoadFinished(unsigned timeoutMs = kDefaultTimeoutMs);
    bool loadURIAndWait(const std::string& uri, unsigned timeoutMs = kDefaultTimeoutMs);
    // Forgets finished loads, before a step that navigates by itself (a
    // form submission, say).
    void expectLoad()
    {
        m_unconsumedLoads = 0;
        m_loadsStarted = 0;
        m_loadFailed = false;
    }
    const std::string& lastLoadError() const { return m_lastLoadError; }
    // Whether a load of the main frame started, or finished, since the
    // last loadURI or expectLoad; for steps that may or may not navigate.
    bool loadStartedSinceExpected() const { return m_loadsStarted > 0; }
    bool loadFinishedSinceExpected() const { return m_unconsumedLoads > 0; }

    // JavaScript, run in the main frame's page world.
    struct ScriptResult {
        bool ok = false; // false: the script threw, or timed out
        std::string value; // the result converted to text (jsc_value_to_string)
        std::string error; // the exception's message when !ok
    };
    ScriptResult evaluateJavaScript(
        const std::string& script, unsigned timeoutMs = kDefaultTimeoutMs);
    // The same in any view, for tests that drive more than one.
    static ScriptResult evaluateJavaScriptIn(
        WebKitWebView* view, const std::string& script, unsigned timeoutMs = kDefaultTimeoutMs);
    // The body of an async function, run in the main frame's page world; the
    // result is what its promise settles to.
    ScriptResult callAsyncJavaScript(
        const std::string& body, unsigned timeoutMs = kDefaultTimeoutMs);
    // The result as text; fails the test when the script throws or times out.
    std::string runJavaScript(const std::string& script, unsigned timeoutMs = kDefaultTimeoutMs);
    // Evaluates script again and again until its text equals expected.
    bool waitUntilJavaScriptResult(const std::string& script, const std::string& expected,
        unsigned timeoutMs = kDefaultTimeoutMs);
    // A round trip to the web process: anything it sent to the view before
    // this script ran has arrived when this returns.
    void syncWithWebProcess();

    // Acting as a user, on the element that a CSS selector names in the main
    // frame's document (the first match). Each returns false, with the
    // reason in lastActionError(), when no element matches or the action
    // did not take.
    //
    // typeText focuses the element, puts the caret at the end of what it
    // holds (or selects all of it, to type over it), and inserts text with
    // the engine's own text insertion: the engine counts it as a user edit
    // (the form manager's input_element_is_user_edited becomes true) and
    // the page sees beforeinput and input events, as for typing. It
    // succeeds when the element then ends with text (or holds just text).
    enum class Typing { AtTheEnd, ReplacingContent };
    bool typeText(
        const std::string& selector, const std::string& text, Typing typing = Typing::AtTheEnd);
    // Mouse and pointer down and up, focus, then click(), in the page's world:
    // what a page's handlers see of a click on the element.
    bool clickElement(const std::string& selector);
    // Enter pressed in the element with the keyboard's own key (trusted
    // keydown, keypress and keyup); unless a handler prevented the keydown,
    // an input in a form then submits it implicitly (its default button is
    // clicked, or the form submitted when it has none). Returns once the
    // page has seen the key go up, or has gone.
    bool pressEnter(const std::string& selector);
    const std::string& lastActionError() const { return m_lastActionError; }
    // Waits (at most 2 s) until the page has gone through a rendering
    // update, after which pending autofocus has taken effect.
    void waitForRenderingUpdate();

    // User messages from the web process. Every message is taken (the
    // signal returns TRUE) and held in arrival order until a test takes it
    // out. A taken message that is released unanswered gets WebKit's own
    // "unhandled" reply; keep the reference to answer later.
    GRefPtr<WebKitUserMessage> waitUntilMessageReceived(
        const std::string& name, unsigned timeoutMs = kDefaultTimeoutMs);
    // Takes out every held message of that name, oldest first.
    std::vector<GRefPtr<WebKitUserMessage>> takeMessages(const std::string& name);
    std::size_t heldMessageCount(const std::string& name) const;
    // Names of all messages received since the test started, in order.
    const std::vector<std::string>& receivedMessageNames() const { return m_receivedNames; }
    // The "user-message-received" handler; a suite that answers messages
    // itself overrides it. Returns whether the message was taken.
    virtual bool userMessageReceived(WebKitUserMessage* message);

    // Replies. parameters may be null (a reply without parameters); a
    // floating GVariant is sunk. The reply's name is the request's own.
    static void replyWithParameters(WebKitUserMessage* message, GVariant* parameters);

    bool webProcessTerminated() const { return m_webProcessTerminated; }
    // Whether a failed load shows the engine's error page (which is a load
    // of its own); off by default.
    bool m_showErrorPages = false;

    // Drops the view, with its held messages and load state, and makes a
    // fresh one on the same context, for suites that walk many pages and
    // want each in a view of its own.
    void replaceWebView();

    GRefPtr<GtkWidget> m_window;
    GRefPtr<WebKitWebView> m_webView;

private:
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, WebViewTest*);
    static gboolean onLoadFailed(
        WebKitWebView*, WebKitLoadEvent, const char*, GError*, WebViewTest*);
    static gboolean onUserMessageReceived(WebKitWebView*, WebKitUserMessage*, WebViewTest*);
    static void onWebProcessTerminated(
        WebKitWebView*, WebKitWebProcessTerminationReason, WebViewTest*);

    void createWebView();
    void destroyWebView();
    // Runs an action script that answers "ok" or the reason it failed.
    bool runAction(const std::string& script);

    std::string m_lastActionError;
    int m_unconsumedLoads = 0;
    int m_loadsStarted = 0;
    bool m_loadFailed = false;
    std::string m_lastLoadError;
    bool m_webProcessTerminated = false;
    std::deque<GRefPtr<WebKitUserMessage>> m_messages;
    std::vector<std::string> m_receivedNames;
};

} // namespace browsertest

#endif
