// SPDX-License-Identifier: LGPL-2.1-or-later
// Capture on pages shaped like real sites (tests/sites): every fixture with
// data-pwm-type inputs in a fresh web view, typed into and submitted as a
// user would, through every step of its flow; then the store messages the
// UI process got are held against what the fixture says the flow stores.
// Prints a line per fixture and the totals; the thresholds are asserted
// only with PWM_REALSITE_ENFORCE=1 or =capture.
#include "tests/browser/RealSite.h"

#include "tests/browser/support/Pages.h"
#include "tests/browser/support/PasswordMessages.h"

#include "shared/Password.h"
#include "shared/SecureString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace browsertest {
namespace {

// At most this many pages of a flow are typed into and submitted.
constexpr int kMaxSteps = 4;
// How long a submission may take to start leading somewhere: a new page
// starts loading, or new inputs to type into appear on the same page. A
// page that has started loading gets kFixtureLoadTimeoutMs to finish. The
// wait ends sooner when the page has gone quiet: no request, timer or frame
// load it started is still under way (trackScript).
constexpr unsigned kStepTimeoutMs = 1500;
// After the last step and a round trip: the time for a late second store to
// show. A flow's stores go out before its next page loads, or while the
// runner waits for a step that never comes.
constexpr unsigned kStoreQuietMs = 100;
// Once the page is quiet after a submit: how long a navigation it set
// going gets to start.
constexpr unsigned kSettleMs = 100;

// The page-world lookup of the typing targets, in document order through
// open shadow roots and same-origin frames; runner marks say which were
// typed or used already.
constexpr char kFind[] = R"JS(
  const pwmAll = (selector) => {
    const out = [];
    const walk = (root) => {
      for (const el of root.querySelectorAll('*')) {
        if (el.matches(selector))
          out.push(el);
        let inner = el.shadowRoot;
        if (!inner && (el.localName === 'iframe' || el.localName === 'frame')) {
          try { inner = el.contentDocument; } catch (e) { }
        }
        if (inner)
          walk(inner);
      }
    };
    walk(document);
    return out;
  };
  const pwmShown = (el) => el.getClientRects().length > 0
      && el.ownerDocument.defaultView.getComputedStyle(el).visibility !== 'hidden';
  // The inputs of the step at hand: marked, rendered, not typed into yet.
  const pwmFresh = () => pwmAll('[data-pwm-type]:not([data-pwm-runner])').filter(pwmShown);
)JS";

// What the page still has under way that may lead to a next step: requests
// (fetch, reading their answers, XMLHttpRequest), timers due within
// kStepTimeoutMs, a submission not prevented (in a frame, until the frame
// has loaded; in the main frame it stays, as its load shows in the view),
// counted in the top window's __pwmPending. Installed in the main frame and
// its same-origin frames before each submit, once per document.
std::string trackScript()
{
    return std::string("(() => {") + kFind + "const limit = " + std::to_string(kStepTimeoutMs)
        + R"JS(;
    const state = window.__pwmPending || (window.__pwmPending = { n: 0 });
    const hold = () => {
      state.n++;
      let done = false;
      return () => { if (!done) { done = true; state.n--; } };
    };
    const track = (win) => {
      if (win.__pwmTracked)
        return;
      win.__pwmTracked = true;
      const held = (original) => function (...args) {
        const release = hold();
        let promise;
        try {
          promise = original.apply(this, args);
        } catch (e) {
          release();
          throw e;
        }
        Promise.resolve(promise).then(release, release);
        return promise;
      };
      if (win.fetch)
        win.fetch = held(win.fetch);
      for (const name of ['json', 'text', 'arrayBuffer', 'blob', 'formData']) {
        if (win.Response && win.Response.prototype[name])
          win.Response.prototype[name] = held(win.Response.prototype[name]);
      }
      const send = win.XMLHttpRequest.prototype.send;
      win.XMLHttpRequest.prototype.send = function (...args) {
        const release = hold();
        this.addEventListener('loadend', release);
        try {
          return send.apply(this, args);
        } catch (e) {
          release();
          throw e;
        }
      };
      const setTimer = win.setTimeout, clearTimer = win.clearTimeout, timers = new Map();
      win.setTimeout = function (callback, delay, ...rest) {
        if (typeof callback !== 'function' || !(Number(delay || 0) <= limit))
          return setTimer.call(win, callback, delay, ...rest);
        const release = hold();
        const id = setTimer.call(win, function (...args) {
          timers.delete(id);
          try {
            return callback.apply(this, args);
          } finally {
            release();
          }
        }, delay, ...rest);
        timers.set(id, release);
        return id;
      };
      win.clearTimeout = function (id) {
        const release = timers.get(id);
        if (release) {
          timers.delete(id);
          release();
        }
        return clearTimer.call(win, id);
      };
      win.addEventListener('submit', (event) => {
        if (event.defaultPrevented)
          return;
        const release = hold();
        if (win !== window && win.frameElement)
          win.frameElement.addEventListener('load', release, { once: true });
      });
    };
    track(window);
    for (const frame of pwmAll('iframe, frame')) {
      try {
        if (frame.contentWindow && frame.contentDocument)
          track(frame.contentWindow);
      } catch (e) { }
    }
    return 'ok';
  })())JS";
}

// Answers how many inputs of a next step are shown, and how much the page
// still has under way ("fresh,pending").
constexpr char kProgress[] = R"JS(
    return String(pwmFresh().length) + ',' + String(window.__pwmPending ? window.__pwmPending.n : 0);
  })())JS";

// Gives the inputs of this step a runner number and answers how many there
// are; inputs still hidden wait for a later step.
std::string markInputsScript(int first)
{
    return std::string("(() => {") + kFind + "let n = " + std::to_string(first) + R"JS(;
    const fresh = pwmFresh();
    for (const el of fresh)
      el.setAttribute('data-pwm-runner', String(n++));
    return String(fresh.length);
  })())JS";
}

// Marks the step's submit control, the first rendered data-pwm-submit
// element (a two-step page may hide the one it is done with, or reuse it),
// and answers "click" or "enter", "invalid" when its form would refuse to
// submit, or "" when there is none.
constexpr char kMarkSubmit[] = R"JS(
    for (const el of pwmAll('[data-pwm-runner-submit]'))
      el.removeAttribute('data-pwm-runner-submit');
    const all = pwmAll('[data-pwm-submit]');
    const next = all.find(pwmShown) || all[0];
    if (!next)
      return '';
    next.setAttribute('data-pwm-runner-submit', '1');
    // A form whose own validation refuses the typed text would not submit.
    const form = next.form;
    if (form && !form.noValidate && !next.formNoValidate && !form.checkValidity())
      return 'invalid';
    return next.getAttribute('data-pwm-submit') === 'enter' ? 'enter' : 'click';
  })())JS";

bool equalsSecret(const riscos::SecureString& secret, const std::string& expected)
{
    return secret.length() == expected.size()
        && std::memcmp(secret.data(), expected.data(), expected.size()) == 0;
}

class RealSiteCaptureTest : public RealSiteTest {
protected:
    struct Outcome {
        bool failedToRun = false;
        std::string failure;
        std::string note; // how the flow ended, shown when the result is wrong
        int steps = 0;
        std::vector<GRefPtr<WebKitUserMessage>> stores;
        // What the stores say, read before the lane's view goes (a message
        // keeps its view alive); nothing for a message of another type.
        std::vector<std::optional<StoreParameters>> read;
        std::string origin; // the test server's, which the stores are keyed by
    };

    // Types into the step's inputs and submits; false with outcome.failure
    // set when it could not.
    bool runStep(int& typedSoFar, Outcome& outcome)
    {
        const ScriptResult marked = evaluateJavaScript(markInputsScript(typedSoFar));
        if (!marked.ok) {
            outcome.failure = "the inputs could not be found: " + marked.error;
            return false;
        }
        const int count = static_cast<int>(std::strtol(marked.value.c_str(), nullptr, 10));
        if (count <= 0 && typedSoFar == 0) {
            outcome.failure = "no input to type into is shown";
            return false;
        }
        for (int i = typedSoFar; i < typedSoFar + count; ++i) {
            const std::string selector = "[data-pwm-runner=\"" + std::to_string(i) + "\"]";
            const std::string text
                = runJavaScript(std::string("(() => {") + kFind + "return pwmAll("
                    + jsStringLiteral(selector) + ")[0].getAttribute('data-pwm-type'); })()");
            if (!typeText(selector, text, Typing::ReplacingContent)) {
                outcome.failure = "could not type into " + selector + ": " + lastActionError();
                return false;
            }
        }
        typedSoFar += count;
        const std::string how = runJavaScript(std::string("(() => {") + kFind + kMarkSubmit);
        if (how.empty() || how == "invalid") {
            outcome.failure = how.empty() ? "no control to submit with"
                                          : "the form's validation refuses the typed text";
            return false;
        }
        if (const ScriptResult tracked = evaluateJavaScript(trackScript()); !tracked.ok) {
            outcome.failure = "the page's requests and timers could not be followed: " + tracked.error;
            return false;
        }
        expectLoad();
        const std::string submit = "[data-pwm-runner-submit]";
        const bool acted = how == "enter" ? pressEnter(submit) : clickElement(submit);
        if (!acted && !loadStartedSinceExpected()) {
            outcome.failure = "could not submit: " + lastActionError();
            return false;
        }
        ++outcome.steps;
        return true;
    }

    // Waits until the submission led somewhere: a page loaded (true), new
    // inputs on this page (true), or nothing (false, with why in `ended`):
    // the page went quiet, or the time ran out.
    bool waitForNextStep(std::string& ended)
    {
        const gint64 start = g_get_monotonic_time();
        auto deadline = start + gint64(kStepTimeoutMs) * 1000;
        bool loading = false;
        while (g_get_monotonic_time() < deadline) {
            // Woken at once by a load's start or end, else every 50 ms to
            // look for new inputs.
            runUntil(
                [&] {
                    return loadFinishedSinceExpected() || (!loading && loadStartedSinceExpected());
                },
                50);
            if (loadFinishedSinceExpected()) {
                waitUntilLoadFinished(0);
                return true;
            }
            if (loadStartedSinceExpected()) {
                if (!loading)
                    deadline = start + gint64(kFixtureLoadTimeoutMs) * 1000;
                loading = true;
                continue;
            }
            const ScriptResult progress = evaluateJavaScript(std::string("(() => {") + kFind + kProgress);
            if (!progress.ok)
                continue;
            if (progress.value.rfind("0,", 0) != 0)
                return true;
            if (progress.value != "0,0")
                continue;
            // Quiet. A navigation that a finished request or timer set
            // going starts within moments: its load start is waited for a
            // little (not a frame from the page, whose answer a page that
            // goes away never gives, which would keep the view alive).
            if (runUntil([&] { return loadStartedSinceExpected() || loadFinishedSinceExpected(); },
                    kSettleMs))
                continue;
            const ScriptResult again = evaluateJavaScript(std::string("(() => {") + kFind + kProgress);
            if (!again.ok || again.value != "0,0")
                continue;
            if (loadStartedSinceExpected() || loadFinishedSinceExpected())
                continue;
            ended = "the page went quiet after the last submit with nothing following";
            return false;
        }
        ended = "nothing followed the last submit within " + std::to_string(kStepTimeoutMs) + " ms";
        return false;
    }

    Outcome captureFixture(const SiteFixture& fixture)
    {
        Outcome outcome;
        // A site with nothing stored gets no answer; one with a stored login
        // gets that login with its old password.
        if (fixture.storedUser)
            answerRetrieves(std::make_pair(*fixture.storedUser, std::string(kOldPassword)));
        else
            answerRetrieves(std::nullopt);
        if (std::string failure = openFixture(fixture); !failure.empty()) {
            outcome.failedToRun = true;
            outcome.failure = failure;
            return outcome;
        }
        // Whatever the page gets filled with arrives before the user types.
        syncWithWebProcess();
        int typedSoFar = 0;
        for (int step = 0; step < kMaxSteps; ++step) {
            if (step > 0) {
                if (std::string ready = lateReady(); !ready.empty()) {
                    outcome.failure = ready;
                    break;
                }
                const ScriptResult fresh = evaluateJavaScript(
                    std::string("(() => {") + kFind + "return String(pwmFresh().length); })()");
                if (!fresh.ok || fresh.value == "0")
                    break;
            }
            if (!runStep(typedSoFar, outcome)) {
                outcome.failedToRun = step == 0;
                break;
            }
            if (!waitForNextStep(outcome.note))
                break;
        }
        // The stores a flow sends have arrived after one more round trip
        // and a quiet period.
        if (!webProcessTerminated())
            syncWithWebProcess();
        runFor(kStoreQuietMs);
        if (webProcessTerminated()) {
            outcome.failedToRun = true;
            outcome.failure = "the web process ended";
        }
        outcome.stores = takeMessages(kStoreMessage);
        return outcome;
    }

    // A later page of a flow that builds its form late: waits for its marker.
    std::string lateReady()
    {
        const ScriptResult late = evaluateJavaScript(
            "String(!!document.querySelector('meta[name=\"pwm-late\"][content=\"yes\"]'))");
        if (late.ok && late.value == "true"
            && !waitUntilJavaScriptResult(
                "document.documentElement.dataset.pwmReady || ''", "1", kFixtureLoadTimeoutMs))
            return "a later page never set its ready marker";
        return {};
    }
};

// The runner on a view of its own, one of several that run flows at once.
class CaptureLane final : public RealSiteCaptureTest {
public:
    void TestBody() override { }
    void start() { SetUp(); }
    void stop() { TearDown(); }
    Outcome capture(std::size_t index)
    {
        Outcome outcome = captureFixture(fixtures()[index]);
        outcome.origin = m_server.origin();
        for (const auto& store : outcome.stores)
            outcome.read.push_back(readStoreMessage(store.get()));
        outcome.stores.clear();
        return outcome;
    }
};

TEST_P(RealSiteCaptureTest, SignIns)
{
    const std::string mode = GetParam();
    // The flows run several at once, each in a view (and on a test server)
    // of its own; the lines and the totals then come in the fixtures' order.
    const std::vector<SiteFixture>& all = fixtures();
    std::vector<Outcome> outcomes(all.size());
    std::vector<long long> elapsed(all.size());
    runFixturesInLanes<CaptureLane>(all.size(), [&](CaptureLane& lane, std::size_t i) {
        if (!all[i].typed || !all[i].problem.empty())
            return;
        const gint64 started = g_get_monotonic_time();
        outcomes[i] = lane.capture(i);
        elapsed[i] = (g_get_monotonic_time() - started) / 1000;
    });
    std::size_t signIns = 0, storedExactly = 0, wrongStores = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const SiteFixture& fixture = all[i];
        if (!fixture.typed)
            continue;
        if (!fixture.problem.empty()) {
            ADD_FAILURE() << fixture.file << ": " << fixture.problem;
            std::printf("capture[%s] %-44s %-16s FIXTURE PROBLEM: %s\n", mode.c_str(),
                fixture.file.c_str(), fixture.kind.c_str(), fixture.problem.c_str());
            continue;
        }
        Outcome& outcome = outcomes[i];
        const long long elapsedMs = elapsed[i];
        if (outcome.failedToRun)
            ADD_FAILURE() << fixture.file << ": " << outcome.failure;

        // Each store is right only when it is the first and carries the
        // expected key, user name and a non-empty expected password.
        std::string verdict;
        std::size_t wrong = 0;
        bool exact = false;
        for (std::size_t i = 0; i < outcome.read.size(); ++i) {
            const std::optional<StoreParameters>& store = outcome.read[i];
            std::string problem;
            if (!store) {
                problem = "a store message of another type";
            } else {
                const riscos::SecureString password = riscos::Password(store->password).get();
                if (!fixture.expectsStore())
                    problem = "a store where none is expected (user \"" + store->user + "\")";
                else if (i > 0)
                    problem = "a second store (user \"" + store->user + "\")";
                else if (store->key != outcome.origin)
                    problem = "keyed " + store->key;
                else if (store->user != *fixture.storeUser)
                    problem = "user \"" + store->user + "\"";
                else if (password.length() == 0)
                    problem = "an empty password";
                else if (!equalsSecret(password, *fixture.storePassword))
                    problem = equalsSecret(password, kOldPassword) ? "the old password"
                                                                   : "a wrong password";
            }
            if (problem.empty()) {
                exact = true;
                continue;
            }
            ++wrong;
            verdict += (verdict.empty() ? "" : "; ") + problem;
        }
        if (fixture.expectsStore()) {
            ++signIns;
            exact = exact && wrong == 0;
            storedExactly += exact;
            if (outcome.read.empty())
                verdict = "no store";
        }
        wrongStores += wrong;
        if (!outcome.failure.empty())
            verdict += (verdict.empty() ? "" : "; ") + outcome.failure;
        if ((wrong || (fixture.expectsStore() && !exact)) && !outcome.note.empty())
            verdict += (verdict.empty() ? "" : "; ") + outcome.note;
        const char* word = fixture.expectsStore() ? (exact ? "stored exactly" : "MISSED")
            : wrong                               ? "WRONG STORE"
                                                  : "nothing stored";
        std::printf("capture[%s] %-44s %-16s %5lld ms  %s (%d step%s)%s%s\n", mode.c_str(),
            fixture.file.c_str(), fixture.kind.c_str(), elapsedMs, word, outcome.steps,
            outcome.steps == 1 ? "" : "s", verdict.empty() ? "" : ": ", verdict.c_str());
        std::fflush(stdout);
    }
    std::printf("capture[%s]: stored exactly %zu of %zu sign-ins (%s); wrong stores %zu\n",
        mode.c_str(), storedExactly, signIns, ratio(storedExactly, signIns).c_str(), wrongStores);
    std::fflush(stdout);

    if (!enforcing("capture") || !extended())
        return;
    EXPECT_GE(storedExactly * 100, signIns * 90)
        << "stored exactly " << storedExactly << " of " << signIns;
    EXPECT_EQ(wrongStores, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, RealSiteCaptureTest, ::testing::Values("names", "extended"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace browsertest
