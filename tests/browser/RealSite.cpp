// SPDX-License-Identifier: LGPL-2.1-or-later
#include "tests/browser/RealSite.h"

#include "tests/browser/support/PasswordMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace browsertest {

void RealSiteTest::configureWebContext(WebKitWebContext* context)
{
    if (!extended())
        return;
    GRefPtr<GVariant> options(g_variant_new_parsed("{'form-detection': <'extended'>}"));
    ui::setExtensionsUserData(context, options.get());
}

void RealSiteTest::SetUp()
{
    WebViewTest::SetUp();
    ASSERT_TRUE(m_server.isRunning());
    m_folder = readSiteFolder(siteFixturesFolder());
    ASSERT_TRUE(m_folder.error.empty()) << m_folder.error;
    ASSERT_FALSE(m_folder.fixtures.empty()) << "no fixtures in " << siteFixturesFolder();
    serveSiteFolder(m_server, m_folder);
    // PWM_SITES_FILTER=TEXT keeps only the fixtures whose file name holds
    // TEXT, for looking at one shape at a time.
    if (const char* filter = std::getenv("PWM_SITES_FILTER")) {
        auto& all = m_folder.fixtures;
        all.erase(std::remove_if(all.begin(), all.end(),
                      [filter](const SiteFixture& fixture) {
                          return fixture.file.find(filter) == std::string::npos;
                      }),
            all.end());
    }
}

void RealSiteTest::TearDown()
{
    // The last fixture's unanswered retrieves go before its view, which they
    // would keep alive.
    m_held.clear();
    WebViewTest::TearDown();
}

bool RealSiteTest::enforcing(const char* runner)
{
    // "1" enforces both runners; otherwise a list of runner names, "fill"
    // or "capture", enforces those.
    const char* value = std::getenv("PWM_REALSITE_ENFORCE");
    if (!value)
        return false;
    if (std::strcmp(value, "1") == 0)
        return true;
    const std::string list = std::string(",") + value + ",";
    return list.find(std::string(",") + runner + ",") != std::string::npos;
}

bool RealSiteTest::extended() const
{
    return std::strcmp(GetParam(), "extended") == 0;
}

bool RealSiteTest::userMessageReceived(WebKitUserMessage* message)
{
    if (std::strcmp(webkit_user_message_get_name(message), kRetrieveMessage) != 0)
        return WebViewTest::userMessageReceived(message);
    ++m_retrieves;
    if (m_holding)
        m_held.emplace_back(message);
    else
        answer(message);
    return true;
}

void RealSiteTest::answer(WebKitUserMessage* message)
{
    if (m_answer)
        replyCredentials(message, m_server.origin(), m_answer->first, m_answer->second);
    else
        // Nothing stored: the UI process sends no reply, so the message is
        // kept until the fixture is done.
        m_held.emplace_back(message);
}

void RealSiteTest::releaseRetrieves()
{
    m_holding = false;
    std::vector<GRefPtr<WebKitUserMessage>> held = std::move(m_held);
    m_held.clear();
    for (auto& message : held)
        answer(message.get());
}

std::string RealSiteTest::openFixture(
    const SiteFixture& fixture, const std::function<void()>& afterLoad)
{
    m_held.clear();
    m_retrieves = 0;
    replaceWebView();
    if (!loadURIAndWait(m_server.uri("/" + fixture.file), kFixtureLoadTimeoutMs))
        return "did not load: " + (lastLoadError().empty() ? "timed out" : lastLoadError());
    if (afterLoad)
        afterLoad();
    if (fixture.late
        && !waitUntilJavaScriptResult(
            "document.documentElement.dataset.pwmReady || ''", "1", kFixtureLoadTimeoutMs))
        return "the page never set its ready marker";
    return {};
}

unsigned realSiteViews()
{
    const char* value = std::getenv("PWM_REALSITE_VIEWS");
    guint64 views = 0;
    if (value && g_ascii_string_to_unsigned(value, 10, 1, 64, &views, nullptr))
        return static_cast<unsigned>(views);
    // One for every four cores this may run on, from 1 to 4: CTest runs the
    // four runners side by side, one on each core, and more pages at once
    // than there are cores only make each slower, until they no longer load
    // within the runners' times. On a small machine the runners go one page
    // at a time, as they always have.
    return static_cast<unsigned>(std::clamp(g_get_num_processors() / 4, 1u, 4u));
}

std::string ratio(std::size_t part, std::size_t whole)
{
    char text[64];
    std::snprintf(text, sizeof text, "%zu/%zu = %.1f%%", part, whole,
        whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
    return text;
}

} // namespace browsertest
