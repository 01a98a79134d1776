// SPDX-License-Identifier: LGPL-2.1-or-later
// What the two real-site runners share: the fixture folder served on the
// test server, a context in one of the extension's two detection modes, a
// fresh web view for every fixture, retrieves answered as the runner decides,
// and the switch that turns their thresholds into assertions.
#ifndef PWM_TESTS_BROWSER_REALSITE_H
#define PWM_TESTS_BROWSER_REALSITE_H

#include "tests/browser/support/HttpServer.h"
#include "tests/browser/support/SiteFixtures.h"
#include "tests/browser/support/WebViewTest.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace browsertest {

// The pair every retrieve is answered with (test values).
inline constexpr char kAnswerUser[] = "alice.example";
inline constexpr char kAnswerPassword[] = "Tr0ub4dor&3 \"x\"";
// The password of a login that pwm-stored-user says the site already has.
inline constexpr char kOldPassword[] = "0ld-Passw0rd";

// How long a fixture's page may take to load, and its form to be ready: a
// bound on waits that end as soon as the page is there, so it may be long
// enough for a busy 2-core machine, where a page takes several seconds.
constexpr unsigned kFixtureLoadTimeoutMs = 15000;

// "names" (no user data, as a browser that passes no options) or "extended".
class RealSiteTest : public WebViewTest, public ::testing::WithParamInterface<const char*> {
protected:
    void configureWebContext(WebKitWebContext*) override;
    void SetUp() override;
    void TearDown() override;
    bool userMessageReceived(WebKitUserMessage*) override;

    // Whether PWM_REALSITE_ENFORCE asks for the threshold assertions of
    // `runner` ("fill" or "capture").
    static bool enforcing(const char* runner);
    bool extended() const;

    // How the runner answers retrieves: with a pair, or not at all (a site
    // with nothing stored). While held, retrieves wait for releaseRetrieves.
    void answerRetrieves(std::optional<std::pair<std::string, std::string>> pair)
    {
        m_answer = std::move(pair);
    }
    void holdRetrieves() { m_holding = true; }
    void releaseRetrieves();
    std::size_t retrieveCount() const { return m_retrieves; }

    // Loads the fixture's page in a fresh web view, runs afterLoad (if
    // any) as soon as the load has finished and, for a late page, then
    // waits for its ready marker. Empty on success, else what went wrong.
    std::string openFixture(const SiteFixture&, const std::function<void()>& afterLoad = {});

    // The fixtures, or a failed test when the folder can't be read or holds
    // none.
    const std::vector<SiteFixture>& fixtures() const { return m_folder.fixtures; }

    HttpServer m_server;
    SiteFolder m_folder;

private:
    void answer(WebKitUserMessage*);

    std::optional<std::pair<std::string, std::string>> m_answer;
    bool m_holding = false;
    std::vector<GRefPtr<WebKitUserMessage>> m_held; // held, or left unanswered
    std::size_t m_retrieves = 0;
};

// How many fixtures a runner has open at once, each in a web view (and
// context, and test server) of its own: PWM_REALSITE_VIEWS, else one for
// every four cores this may run on, from 1 to 4. The
// runners spend most of their time waiting (for a page, a message, or a
// quiet period), and the waits of the open fixtures overlap.
unsigned realSiteViews();

// Runs run(lane, i) for fixture i of every one in `count`, realSiteViews()
// at a time, each on a Lane (a runner's fixture class with its own web
// view, made and set up here and torn down at the end). Lane has start()
// and stop() for SetUp() and TearDown().
template <typename Lane>
void runFixturesInLanes(std::size_t count, const std::function<void(Lane&, std::size_t)>& run)
{
    const unsigned views = realSiteViews();
    std::vector<std::unique_ptr<Lane>> lanes;
    for (unsigned i = 0; i < views; ++i) {
        lanes.push_back(std::make_unique<Lane>());
        lanes.back()->start();
        if (::testing::Test::HasFatalFailure())
            break;
    }
    if (!::testing::Test::HasFatalFailure())
        runInLanes(count, views, [&](std::size_t task, unsigned lane) { run(*lanes[lane], task); });
    for (auto& lane : lanes)
        lane->stop();
}

// "passed/total = 93.3%", for the printed totals.
std::string ratio(std::size_t part, std::size_t whole);

} // namespace browsertest

#endif
