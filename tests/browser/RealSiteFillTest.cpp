// SPDX-License-Identifier: LGPL-2.1-or-later
// The fill on pages shaped like real sites (tests/sites): every fixture in
// a fresh web view, every retrieve answered with one test pair, and then a
// look at every control of the page, same-origin frames and open shadow
// roots included: the marked controls must hold the pair and nothing else
// may have changed. Prints a line per fixture and the totals; the thresholds
// are asserted only with PWM_REALSITE_ENFORCE=1 or =fill (on by default).
#include "tests/browser/RealSite.h"

#include "tests/browser/support/Pages.h"

#include <cstdio>
#include <string>

namespace browsertest {
namespace {

// The page-world function that lists every control a fill could touch, in
// document order; and what each holds.
constexpr char kControls[] = R"JS(
  const pwmControls = () => {
    const out = [];
    const walk = (root) => {
      for (const el of root.querySelectorAll('*')) {
        if (['input', 'textarea', 'select'].includes(el.localName))
          out.push(el);
        if (el.shadowRoot)
          walk(el.shadowRoot);
        if (el.localName === 'iframe' || el.localName === 'frame') {
          let inner = null;
          try { inner = el.contentDocument; } catch (e) { }
          if (inner)
            walk(inner);
        }
      }
    };
    walk(document);
    return out;
  };
  const pwmState = (el) => ({ v: el.value, c: !!el.checked });
)JS";

// Records, on every control not seen before, the value it holds now as its
// initial one, unless it already holds part of the answered pair (a control
// that appeared and was filled between two looks); answers how many
// controls there are.
std::string snapshotScript()
{
    return std::string("(() => {") + kControls + "const user = " + jsStringLiteral(kAnswerUser)
        + "; const pass = " + jsStringLiteral(kAnswerPassword) + ";" + R"JS(
    const all = pwmControls();
    for (const el of all) {
      if ('__pwmInitial' in el)
        continue;
      const v = el.value;
      el.__pwmInitial = v.includes(user) || v.includes(pass) ? null : pwmState(el);
    }
    return String(all.length);
  })())JS";
}

// "exact", or the problems found; values are named ("the password"), never
// shown. A control whose initial value is unknown must not hold any part of
// the pair unless it is marked.
std::string checkScript()
{
    return std::string("(() => {") + kControls + "const user = " + jsStringLiteral(kAnswerUser)
        + "; const pass = " + jsStringLiteral(kAnswerPassword) + ";" + R"JS(
    const label = (el) => el.localName + (el.localName === 'input' ? '[type=' + el.type + ']' : '')
        + (el.id ? '#' + el.id : '') + (el.name ? '[name=' + el.name + ']' : '');
    const what = (v) => v === user ? 'the user name' : v === pass ? 'the password'
        : v === '' ? 'nothing' : v.includes(user) || v.includes(pass) ? 'more than the pair' : 'other text';
    const problems = [];
    for (const el of pwmControls()) {
      const want = el.getAttribute('data-pwm-fill');
      if (want === 'username' || want === 'password') {
        const expected = want === 'username' ? user : pass;
        if (el.value !== expected)
          problems.push('missed ' + label(el) + ': holds ' + what(el.value) + ', not ' + what(expected));
        continue;
      }
      const was = el.__pwmInitial;
      const changed = was ? was.v !== el.value || was.c !== !!el.checked
          : el.value.includes(user) || el.value.includes(pass);
      if (changed)
        problems.push('changed ' + label(el) + ': now holds ' + what(el.value));
    }
    return problems.length ? problems.join('; ') : 'exact';
  })())JS";
}

class RealSiteFillTest : public RealSiteTest {
protected:
    struct Outcome {
        bool failedToRun = false; // the page never got to be checked
        std::string verdict; // "exact" or the problems
    };

    Outcome fillFixture(const SiteFixture& fixture)
    {
        Outcome outcome;
        answerRetrieves(std::make_pair(kAnswerUser, kAnswerPassword));
        // The page's own values are read as soon as it has loaded, and only
        // then is the answer sent, about as soon as a UI process would.
        holdRetrieves();
        std::string unreadable;
        auto snapshot = [this, &unreadable] {
            const ScriptResult result = evaluateJavaScript(snapshotScript());
            if (!result.ok && unreadable.empty())
                unreadable = "the page's controls could not be read: " + result.error;
        };
        std::string failure = openFixture(fixture, [&] {
            snapshot();
            releaseRetrieves();
        });
        releaseRetrieves();
        // A late page's form is in place now: its controls are read too.
        if (failure.empty())
            snapshot();
        if (!failure.empty() || !unreadable.empty()) {
            outcome.failedToRun = true;
            outcome.verdict = failure.empty() ? unreadable : failure;
            return outcome;
        }
        // A retrieve goes out at document-loaded, or when a form appears;
        // one round trip and a moment more show whether any came.
        syncWithWebProcess();
        if (!retrieveCount() && runUntil([this] { return retrieveCount() > 0; }, 150))
            syncWithWebProcess();
        const std::string check = checkScript();
        if (retrieveCount()) {
            if (fixture.fill.value_or(false))
                waitUntilJavaScriptResult(check, "exact", 1000);
            // Whatever fills late, or fills more, has done so by now.
            runFor(kQuietPeriodMs);
            syncWithWebProcess();
        }
        if (webProcessTerminated()) {
            outcome.failedToRun = true;
            outcome.verdict = "the web process ended";
            return outcome;
        }
        const ScriptResult result = evaluateJavaScript(check);
        outcome.failedToRun = !result.ok;
        outcome.verdict = result.ok ? result.value : "the check failed: " + result.error;
        return outcome;
    }
};

// The runner on a view of its own, one of several that fill fixtures at once.
class FillLane final : public RealSiteFillTest {
public:
    void TestBody() override { }
    void start() { SetUp(); }
    void stop() { TearDown(); }
    Outcome fill(std::size_t index) { return fillFixture(fixtures()[index]); }
};

TEST_P(RealSiteFillTest, Pages)
{
    const std::string mode = GetParam();
    // The pages are filled several at once, each in a view of its own; the
    // lines and the totals then come in the fixtures' order.
    const std::vector<SiteFixture>& all = fixtures();
    std::vector<Outcome> outcomes(all.size());
    std::vector<long long> elapsed(all.size());
    runFixturesInLanes<FillLane>(all.size(), [&](FillLane& lane, std::size_t i) {
        if (!all[i].problem.empty())
            return;
        const gint64 started = g_get_monotonic_time();
        outcomes[i] = lane.fill(i);
        elapsed[i] = (g_get_monotonic_time() - started) / 1000;
    });
    std::size_t shouldFill = 0, filledExactly = 0, mustStay = 0, wronglyFilled = 0;
    std::vector<std::string> hiddenOrGuestFilled;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const SiteFixture& fixture = all[i];
        if (!fixture.problem.empty()) {
            ADD_FAILURE() << fixture.file << ": " << fixture.problem;
            std::printf("fill[%s] %-44s %-16s FIXTURE PROBLEM: %s\n", mode.c_str(),
                fixture.file.c_str(), fixture.kind.c_str(), fixture.problem.c_str());
            continue;
        }
        const bool yes = *fixture.fill;
        const Outcome& outcome = outcomes[i];
        const long long elapsedMs = elapsed[i];
        if (outcome.failedToRun)
            ADD_FAILURE() << fixture.file << ": " << outcome.verdict;
        const bool exact = !outcome.failedToRun && outcome.verdict == "exact";
        const char* word;
        if (yes) {
            ++shouldFill;
            filledExactly += exact;
            word = exact ? "filled exactly" : "MISSED";
        } else {
            ++mustStay;
            // Only a change the extension made is a wrong fill.
            const bool wrong = !outcome.failedToRun && !exact;
            wronglyFilled += wrong;
            word = outcome.failedToRun ? "NOT CHECKED" : wrong ? "WRONGLY FILLED" : "untouched";
            if (wrong && (fixture.kind == "hidden" || fixture.kind == "guest"))
                hiddenOrGuestFilled.push_back(fixture.file);
        }
        std::printf("fill[%s] %-44s %-16s %5lld ms  %s%s%s\n", mode.c_str(), fixture.file.c_str(),
            fixture.kind.c_str(), elapsedMs, word, exact ? "" : ": ",
            exact ? "" : outcome.verdict.c_str());
        std::fflush(stdout);
    }
    std::printf("fill[%s]: filled exactly %zu of %zu pages that should be filled (%s); wrongly "
                "filled %zu of %zu pages that must stay untouched\n",
        mode.c_str(), filledExactly, shouldFill, ratio(filledExactly, shouldFill).c_str(),
        wronglyFilled, mustStay);
    std::fflush(stdout);

    if (!enforcing("fill"))
        return;
    if (extended()) {
        EXPECT_GE(filledExactly * 100, shouldFill * 95)
            << "filled exactly " << filledExactly << " of " << shouldFill;
        EXPECT_EQ(wronglyFilled, 0u) << "pages that must stay untouched were filled";
    } else {
        EXPECT_TRUE(hiddenOrGuestFilled.empty())
            << "a hidden or guest form was filled, first " << hiddenOrGuestFilled.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RealSiteFillTest, ::testing::Values("names", "extended"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace browsertest
