// SPDX-License-Identifier: LGPL-2.1-or-later
#include "tests/browser/support/WebViewTest.h"

#include "tests/browser/support/Pages.h"

#include "host/ui/UserInput.h"

#include <ucontext.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace browsertest {

namespace {

// A lane of runInLanes: a stack of its own, switched to and from with
// swapcontext. Lanes only run between their waits; the main context is
// iterated (and so every callback runs) on the main stack.
struct Lane {
    ucontext_t context;
    std::vector<char> stack;
    bool started = false;
    bool finished = false;
    const std::function<bool()>* waitingFor = nullptr;
    gint64 deadline = 0;
};

struct Lanes {
    ucontext_t scheduler;
    std::vector<std::unique_ptr<Lane>> lanes;
    const std::function<void(std::size_t, unsigned)>* task = nullptr;
    std::size_t count = 0;
    std::size_t next = 0;
    Lane* current = nullptr;
};

Lanes* g_lanes = nullptr;

// How many script calls on a view still wait for the web process's answer,
// those the test gave up on included: WebKit holds the view for each until
// it is answered, and a call to a page that has closed is never answered.
GQuark pendingScriptCallsQuark()
{
    static const GQuark quark = g_quark_from_static_string("pwm-test-pending-script-calls");
    return quark;
}

unsigned pendingScriptCalls(WebKitWebView* view)
{
    return GPOINTER_TO_UINT(g_object_get_qdata(G_OBJECT(view), pendingScriptCallsQuark()));
}

void addPendingScriptCall(WebKitWebView* view, int change)
{
    g_object_set_qdata(G_OBJECT(view), pendingScriptCallsQuark(),
        GUINT_TO_POINTER(pendingScriptCalls(view) + change));
}

constexpr std::size_t kLaneStackBytes = 4u << 20;

void laneMain(int index)
{
    Lanes& all = *g_lanes;
    while (all.next < all.count) {
        const std::size_t task = all.next++;
        (*all.task)(task, static_cast<unsigned>(index));
    }
    Lane& lane = *all.lanes[static_cast<std::size_t>(index)];
    lane.finished = true;
    swapcontext(&lane.context, &all.scheduler);
}

} // namespace

void renderWithoutCompositing(WebKitWebView* view)
{
    const char* keep = std::getenv("PWM_BROWSER_COMPOSITING");
    if (keep && std::strcmp(keep, "1") == 0)
        return;
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(view), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void runInLanes(std::size_t count, unsigned lanes,
    const std::function<void(std::size_t task, unsigned lane)>& task)
{
    if (g_lanes || lanes <= 1) {
        // Nested, or one lane: in turn, on this stack.
        for (std::size_t i = 0; i < count; ++i)
            task(i, 0);
        return;
    }
    Lanes all;
    all.task = &task;
    all.count = count;
    for (unsigned i = 0; i < lanes; ++i) {
        auto lane = std::make_unique<Lane>();
        lane->stack.resize(kLaneStackBytes);
        getcontext(&lane->context);
        lane->context.uc_stack.ss_sp = lane->stack.data();
        lane->context.uc_stack.ss_size = lane->stack.size();
        lane->context.uc_link = nullptr;
        makecontext(&lane->context, reinterpret_cast<void (*)()>(laneMain), 1, int(i));
        all.lanes.push_back(std::move(lane));
    }
    g_lanes = &all;
    // Wakes the loop at least every 10 ms to look at the lanes' deadlines.
    const guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (true) {
        bool running = false, ran = false;
        for (auto& lane : all.lanes) {
            if (lane->finished)
                continue;
            running = true;
            const bool ready = !lane->started || (*lane->waitingFor)()
                || g_get_monotonic_time() >= lane->deadline;
            if (!ready)
                continue;
            lane->started = true;
            all.current = lane.get();
            swapcontext(&all.scheduler, &lane->context);
            all.current = nullptr;
            ran = true;
        }
        if (!running)
            break;
        if (!ran)
            g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    g_lanes = nullptr;
}

bool runUntil(const std::function<bool()>& done, unsigned timeoutMs)
{
    if (done())
        return true;
    if (g_lanes && g_lanes->current) {
        // On a lane: the others go on until this one's wait is over.
        Lane& lane = *g_lanes->current;
        lane.waitingFor = &done;
        lane.deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
        swapcontext(&lane.context, &g_lanes->scheduler);
        lane.waitingFor = nullptr;
        return done();
    }
    bool timedOut = false;
    const guint guard = g_timeout_add(
        timeoutMs,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut);
    // The condition is checked after every iteration, so a reply is seen as
    // soon as it is dispatched; the tick wakes the loop at least every 10 ms
    // for conditions that change on another thread (the HTTP server's).
    const guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!timedOut && !done())
        g_main_context_iteration(nullptr, TRUE);
    if (!timedOut)
        g_source_remove(guard);
    g_source_remove(tick);
    return done();
}

void runFor(unsigned ms)
{
    runUntil([] { return false; }, ms);
}

// ---- Test ----

std::string Test::webExtensionsDirectory() const
{
    if (const char* directory = std::getenv("PWM_WEB_EXTENSIONS_DIR"))
        return directory;
    return PWM_EXTENSION_DIR;
}

void Test::SetUp()
{
    // PWM_PROCESS_SWAP=1 or 0 runs a suite with the context's process swap
    // on cross-site navigation on or off (a construct-only property); CTest
    // runs every browser suite both ways on 4.x. WebKitGTK 6.0 always swaps.
    const char* swap = std::getenv("PWM_PROCESS_SWAP");
    m_processSwap = !ui::canShareProcessAcrossSites() || (swap && !std::strcmp(swap, "1"));
    m_webContext
        = ui::newEphemeralContext(m_processSwap ? ui::ProcessSwap::On : ui::ProcessSwap::Off);
    const std::string directory = webExtensionsDirectory();
    if (!directory.empty())
        ui::setExtensionsDirectory(m_webContext.get(), directory.c_str());
    configureWebContext(m_webContext.get());
    assertObjectIsDeletedWhenTestFinishes(m_webContext.get());
}

void Test::TearDown()
{
    m_webContext.reset();
    checkWatchedObjectsDeleted();
}

void Test::assertObjectIsDeletedWhenTestFinishes(gpointer object)
{
    m_watched.push_back(object);
    g_object_add_weak_pointer(G_OBJECT(object), &m_watched.back());
}

void Test::checkWatchedObjectsDeleted()
{
    // Finalisation can wait for a pending idle; give it a moment.
    runUntil(
        [this] {
            for (gpointer object : m_watched) {
                if (object)
                    return false;
            }
            return true;
        },
        2000);
    for (gpointer& object : m_watched) {
        if (object) {
            // A view says whether a script call it still waits for holds it.
            std::string held;
            if (WEBKIT_IS_WEB_VIEW(object)) {
                if (const unsigned calls = pendingScriptCalls(WEBKIT_WEB_VIEW(object)))
                    held = " (held by " + std::to_string(calls)
                        + " script call(s) the web process has not answered)";
            }
            ADD_FAILURE() << "a " << G_OBJECT_TYPE_NAME(object) << " outlived the test" << held;
            g_object_remove_weak_pointer(G_OBJECT(object), &object);
        }
    }
    m_watched.clear();
}

// ---- WebViewTest ----

void WebViewTest::SetUp()
{
    Test::SetUp();
    createWebView();
}

void WebViewTest::createWebView()
{
    m_window = GRefPtr<GtkWidget>(ui::newHiddenWindow(800, 600));
    m_webView = GRefPtr<WebKitWebView>(WEBKIT_WEB_VIEW(ui::newWebView(m_webContext.get())));
    assertObjectIsDeletedWhenTestFinishes(m_webView.get());
    renderWithoutCompositing(m_webView.get());
    ui::setWindowChild(m_window.get(), GTK_WIDGET(m_webView.get()));
    ui::showWindow(m_window.get());

    g_signal_connect(m_webView.get(), "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(m_webView.get(), "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(
        m_webView.get(), "user-message-received", G_CALLBACK(onUserMessageReceived), this);
    g_signal_connect(
        m_webView.get(), "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
}

void WebViewTest::destroyWebView()
{
    m_messages.clear();
    g_signal_handlers_disconnect_by_data(m_webView.get(), this);
    ui::destroyWindow(m_window.get());
    m_window.reset();
    m_webView.reset();
}

void WebViewTest::replaceWebView()
{
    destroyWebView();
    m_unconsumedLoads = 0;
    m_loadsStarted = 0;
    m_loadFailed = false;
    m_lastLoadError.clear();
    m_webProcessTerminated = false;
    m_receivedNames.clear();
    createWebView();
}

void WebViewTest::TearDown()
{
    // Whatever the test did, the web process must have survived it and must
    // still run scripts.
    EXPECT_FALSE(m_webProcessTerminated)
        << "the web process ended during the test (if no test gets a page to load, WebKit's "
           "sandbox may be refused here: bubblewrap needs unprivileged user namespaces and / "
           "to be a mount point)";
    if (!m_webProcessTerminated) {
        const ScriptResult alive = evaluateJavaScript("1 + 1");
        EXPECT_TRUE(alive.ok && alive.value == "2") << "the web process no longer runs scripts";
    }

    destroyWebView();
    Test::TearDown();
}

void WebViewTest::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, WebViewTest* test)
{
    if (event == WEBKIT_LOAD_STARTED)
        ++test->m_loadsStarted;
    if (event == WEBKIT_LOAD_FINISHED)
        ++test->m_unconsumedLoads;
}

gboolean WebViewTest::onLoadFailed(
    WebKitWebView*, WebKitLoadEvent, const char*, GError* error, WebViewTest* test)
{
    test->m_loadFailed = true;
    test->m_lastLoadError = error ? error->message : "unknown error";
    // No error page, unless the test wants it: it would be a load of its own.
    return !test->m_showErrorPages;
}

gboolean WebViewTest::onUserMessageReceived(
    WebKitWebView*, WebKitUserMessage* message, WebViewTest* test)
{
    return test->userMessageReceived(message);
}

void WebViewTest::onWebProcessTerminated(
    WebKitWebView*, WebKitWebProcessTerminationReason, WebViewTest* test)
{
    test->m_webProcessTerminated = true;
}

bool WebViewTest::userMessageReceived(WebKitUserMessage* message)
{
    m_receivedNames.emplace_back(webkit_user_message_get_name(message));
    m_messages.emplace_back(message);
    return true;
}

void WebViewTest::loadURI(const std::string& uri)
{
    expectLoad();
    webkit_web_view_load_uri(m_webView.get(), uri.c_str());
}

bool WebViewTest::waitUntilLoadFinished(unsigned timeoutMs)
{
    if (!runUntil([this] { return m_unconsumedLoads > 0; }, timeoutMs))
        return false;
    --m_unconsumedLoads;
    const bool failed = m_loadFailed;
    m_loadFailed = false;
    return !failed;
}

bool WebViewTest::loadURIAndWait(const std::string& uri, unsigned timeoutMs)
{
    loadURI(uri);
    return waitUntilLoadFinished(timeoutMs);
}

namespace {

struct ScriptCall {
    bool done = false;
    bool ok = false;
    std::string value;
    std::string error;
};

// Records the outcome of a finished call: the value as text, or the error.
void finishScriptCall(ScriptCall& call, JSCValue* value, GError* error)
{
    call.done = true;
    if (!value) {
        call.error = error ? error->message : "no result";
        return;
    }
    GUniquePtr<char> text(jsc_value_to_string(value));
    call.value = text ? text.get() : "";
    call.ok = true;
}

// Runs the main loop until the call has finished, cancelling it on timeout.
// Result is the fixture's ScriptResult, which only the fixture may name.
template <typename Result>
Result waitForScriptCall(const std::shared_ptr<ScriptCall>& call, GCancellable* cancellable,
    unsigned timeoutMs, const char* timeoutMessage)
{
    Result result;
    if (!runUntil([&call] { return call->done; }, timeoutMs)) {
        g_cancellable_cancel(cancellable);
        result.error = timeoutMessage;
        return result;
    }
    result.ok = call->ok;
    result.value = call->value;
    result.error = call->error;
    return result;
}

} // namespace

WebViewTest::ScriptResult WebViewTest::evaluateJavaScript(
    const std::string& script, unsigned timeoutMs)
{
    return evaluateJavaScriptIn(m_webView.get(), script, timeoutMs);
}

WebViewTest::ScriptResult WebViewTest::evaluateJavaScriptIn(
    WebKitWebView* view, const std::string& script, unsigned timeoutMs)
{
    // The call is shared with the callback, which may come after a timeout.
    auto call = std::make_shared<ScriptCall>();
    auto cancellable = adoptGRef(g_cancellable_new());
    addPendingScriptCall(view, 1);
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
        cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<ScriptCall>> holder(
                static_cast<std::shared_ptr<ScriptCall>*>(data));
            addPendingScriptCall(WEBKIT_WEB_VIEW(source), -1);
            GUniqueOutPtr<GError> error;
            auto value = adoptGRef(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(source), result, error.outPtr()));
            finishScriptCall(**holder, value.get(), error.get());
        },
        new std::shared_ptr<ScriptCall>(call));
    return waitForScriptCall<ScriptResult>(
        call, cancellable.get(), timeoutMs, "the script did not finish in time");
}

WebViewTest::ScriptResult WebViewTest::callAsyncJavaScript(
    const std::string& body, unsigned timeoutMs)
{
    auto call = std::make_shared<ScriptCall>();
    auto cancellable = adoptGRef(g_cancellable_new());
    addPendingScriptCall(m_webView.get(), 1);
    webkit_web_view_call_async_javascript_function(
        m_webView.get(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
        cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<ScriptCall>> holder(
                static_cast<std::shared_ptr<ScriptCall>*>(data));
            addPendingScriptCall(WEBKIT_WEB_VIEW(source), -1);
            GUniqueOutPtr<GError> error;
            auto value = adoptGRef(webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, error.outPtr()));
            finishScriptCall(**holder, value.get(), error.get());
        },
        new std::shared_ptr<ScriptCall>(call));
    return waitForScriptCall<ScriptResult>(
        call, cancellable.get(), timeoutMs, "the function did not finish in time");
}

std::string WebViewTest::runJavaScript(const std::string& script, unsigned timeoutMs)
{
    ScriptResult result = evaluateJavaScript(script, timeoutMs);
    EXPECT_TRUE(result.ok) << "script failed: " << result.error;
    return result.value;
}

bool WebViewTest::waitUntilJavaScriptResult(
    const std::string& script, const std::string& expected, unsigned timeoutMs)
{
    const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (true) {
        const gint64 left = (deadline - g_get_monotonic_time()) / 1000;
        if (left <= 0)
            return false;
        ScriptResult result = evaluateJavaScript(script, static_cast<unsigned>(left));
        if (result.ok && result.value == expected)
            return true;
        runFor(10);
    }
}

void WebViewTest::syncWithWebProcess()
{
    const ScriptResult result = evaluateJavaScript("0");
    EXPECT_TRUE(result.ok) << "no answer from the web process: " << result.error;
}

// ---- Acting as a user ----

namespace {

// The page-world prologue of every action: finds the element, in the main
// frame's document or else in an open shadow root or a same-origin frame's
// document, or answers why not. The action's own lines follow, with the
// element in `el`.
std::string actionScript(const std::string& selector, const std::string& body)
{
    return "(function() { const selector = " + jsStringLiteral(selector) + R"JS(;
        const find = (root) => {
            const hit = root.querySelector(selector);
            if (hit)
                return hit;
            for (const host of root.querySelectorAll('*')) {
                let inner = host.shadowRoot;
                if (!inner && (host.localName === 'iframe' || host.localName === 'frame')) {
                    try { inner = host.contentDocument; } catch (e) { }
                }
                const found = inner && find(inner);
                if (found)
                    return found;
            }
            return null;
        };
        const el = find(document);
        if (!el)
            return 'no element matches ' + selector;
        )JS"
        + body + " })()";
}

// The engine's editing command that inserts text at the caret (WebCore's
// "InsertText"); the 4.0 headers have no macro for it.
constexpr char kInsertTextCommand[] = "InsertText";

} // namespace

bool WebViewTest::runAction(const std::string& script)
{
    const ScriptResult result = evaluateJavaScript(script);
    if (!result.ok) {
        m_lastActionError = "the action's script failed: " + result.error;
        return false;
    }
    if (result.value != "ok") {
        m_lastActionError = result.value;
        return false;
    }
    m_lastActionError.clear();
    return true;
}

bool WebViewTest::typeText(const std::string& selector, const std::string& text, Typing typing)
{
    const bool replace = typing == Typing::ReplacingContent;
    // The document only takes the focus when the view has it.
    gtk_widget_grab_focus(GTK_WIDGET(m_webView.get()));
    // An autofocus attribute in markup put in by script takes effect at the
    // next rendering update, and would move the focus between our focus()
    // and the insertion; while the page has autofocus elements not yet seen
    // here, one rendering update is let pass first.
    const std::string focus = actionScript(selector,
        std::string("const fresh = [document, el.ownerDocument].flatMap((d) => "
                    "[...d.querySelectorAll('[autofocus]')]).filter((e) => !e.__pwmSettled); "
                    "if (fresh.length) { for (const e of fresh) e.__pwmSettled = true; "
                    "return 'settle'; } "
                    "el.focus(); if (el.getRootNode().activeElement !== el) return 'the element "
                    "did not take the focus'; const n = el.value.length; try { ")
            + (replace ? "el.setSelectionRange(0, n); } catch (e) { el.select(); }"
                       : "el.setSelectionRange(n, n); } catch (e) { }")
            + " return 'ok';");
    if (!runAction(focus)) {
        if (m_lastActionError != "settle")
            return false;
        waitForRenderingUpdate();
        if (!runAction(focus))
            return false;
    }
    // What replaces the content is selected again just before it goes in,
    // by the UI process as a person's Ctrl+A: when the view's window has
    // been given back the focus (another window on the display took it),
    // the engine puts back the control's earlier caret a moment later, and
    // the script's selection would be lost.
    if (replace)
        webkit_web_view_execute_editing_command(m_webView.get(), WEBKIT_EDITING_COMMAND_SELECT_ALL);
    webkit_web_view_execute_editing_command_with_argument(
        m_webView.get(), kInsertTextCommand, text.c_str());
    // The command and the script go to the web process in order, so the
    // check sees the insertion.
    const std::string literal = jsStringLiteral(text);
    return runAction(actionScript(selector,
        "const now = 'value' in el ? el.value : el.textContent; return ("
            + (replace ? "now === " + literal : "now.endsWith(" + literal + ")")
            + ") ? 'ok' : el.getRootNode().activeElement !== el ? 'the focus moved away before "
              "the text went in' : 'the text was not inserted';"));
}

void WebViewTest::waitForRenderingUpdate()
{
    // Autofocus is flushed early in a rendering update and animation-frame
    // callbacks run late in it, so one frame's callback comes after it.
    // Under load a frame can take seconds, and a call given up on here
    // would stay owed by the web process, keeping the view alive after the
    // test has dropped it (a page that closes never answers): so the page
    // itself stops waiting after 2 s and always answers.
    callAsyncJavaScript(
        "return new Promise((resolve) => { requestAnimationFrame(() => resolve(1)); "
        "setTimeout(() => resolve(0), 2000); });");
}

bool WebViewTest::clickElement(const std::string& selector)
{
    return runAction(actionScript(selector, R"JS(
        const r = el.getBoundingClientRect();
        const at = { bubbles: true, cancelable: true, composed: true, view: window, button: 0,
            clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };
        const send = (type) => el.dispatchEvent(type.startsWith('pointer') && typeof PointerEvent === 'function'
            ? new PointerEvent(type, Object.assign({ pointerId: 1, pointerType: 'mouse', isPrimary: true }, at))
            : new MouseEvent(type, at));
        send('pointerdown');
        if (send('mousedown')) {
            // A press on something that takes no focus takes it from
            // whatever had it, as a real click does.
            el.focus();
            let active = document.activeElement;
            while (active && active.shadowRoot && active.shadowRoot.activeElement)
                active = active.shadowRoot.activeElement;
            if (active && active !== el && !el.contains(active) && active.blur)
                active.blur();
        }
        send('pointerup');
        send('mouseup');
        el.click();
        return 'ok';)JS"));
}

bool WebViewTest::pressEnter(const std::string& selector)
{
    // The key itself, as the keyboard makes it: the engine sends the key
    // events and does the implicit submission (the form's default button
    // is clicked, or a form without one submitted when at most one of its
    // fields blocks that), and the page sees trusted events.
    gtk_widget_grab_focus(GTK_WIDGET(m_webView.get()));
    if (!runAction(actionScript(selector, R"JS(
        el.focus();
        if (el.getRootNode().activeElement !== el)
            return 'the element did not take the focus';
        window.__pwmEnterUp = 0;
        if (!el.ownerDocument.__pwmEnterWatch) {
            el.ownerDocument.__pwmEnterWatch = 1;
            el.ownerDocument.addEventListener('keyup', (e) => {
                if (e.key === 'Enter') try { window.__pwmEnterUp = 1; } catch (x) { }
            }, true);
        }
        return 'ok';)JS")))
        return false;
    if (!ui::pressKey(GTK_WIDGET(m_webView.get()), GDK_KEY_Return)) {
        m_lastActionError = "no key can be pressed in this view";
        return false;
    }
    // The key may come back later (from the X server on GTK 4): done once
    // the page has seen it go up, or has gone.
    runUntil([this] {
        const ScriptResult up = evaluateJavaScript("String(window.__pwmEnterUp)");
        return !up.ok || up.value != "0";
    });
    m_lastActionError.clear();
    return true;
}

GRefPtr<WebKitUserMessage> WebViewTest::waitUntilMessageReceived(
    const std::string& name, unsigned timeoutMs)
{
    auto find = [this, &name] {
        for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
            if (name == webkit_user_message_get_name(it->get()))
                return it;
        }
        return m_messages.end();
    };
    if (!runUntil([&] { return find() != m_messages.end(); }, timeoutMs))
        return nullptr;
    auto it = find();
    GRefPtr<WebKitUserMessage> message = std::move(*it);
    m_messages.erase(it);
    return message;
}

std::vector<GRefPtr<WebKitUserMessage>> WebViewTest::takeMessages(const std::string& name)
{
    std::vector<GRefPtr<WebKitUserMessage>> taken;
    for (auto it = m_messages.begin(); it != m_messages.end();) {
        if (name == webkit_user_message_get_name(it->get())) {
            taken.push_back(std::move(*it));
            it = m_messages.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

std::size_t WebViewTest::heldMessageCount(const std::string& name) const
{
    std::size_t count = 0;
    for (const auto& message : m_messages) {
        if (name == webkit_user_message_get_name(message.get()))
            ++count;
    }
    return count;
}

void WebViewTest::replyWithParameters(WebKitUserMessage* message, GVariant* parameters)
{
    // webkit_user_message_new sinks a floating parameters value.
    GRefPtr<WebKitUserMessage> reply(
        webkit_user_message_new(webkit_user_message_get_name(message), parameters));
    webkit_user_message_send_reply(message, reply.get());
}

} // namespace browsertest
