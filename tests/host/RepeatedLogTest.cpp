// SPDX-License-Identifier: LGPL-2.1-or-later
// A run of equal log lines written once, with its count.
#include "host/RepeatedLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using riscos::Vesk::host::RepeatedLog;

namespace {

constexpr std::int64_t kSecond = G_USEC_PER_SEC;

TEST(RepeatedLogTest, FloodOfEqualLinesIsWrittenOnceWithItsCount)
{
    // Before, every refusal was a line of its own: a flood from one web
    // process wrote about 100,000 lines.
    std::vector<std::string> lines;
    {
        RepeatedLog log([&](const std::string& line) { lines.push_back(line); });
        const std::int64_t start = 1000 * kSecond;
        for (int i = 0; i < 100000; ++i)
            log.write("refused a: too long", start + i);
        log.write("refused b: not the page's site", start + 200000);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "refused a: too long");
        EXPECT_EQ(lines[1], "refused b: not the page's site");
        // Once the window has passed, the count is written, and a new run
        // starts with its first line.
        log.flush(start + RepeatedLog::kWindowUs);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2], "refused a: too long (99999 times more in 1 s)");
        log.write("refused a: too long", start + RepeatedLog::kWindowUs + 1);
        log.write("refused a: too long", start + RepeatedLog::kWindowUs + 3 * kSecond);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[3], "refused a: too long");
    }
    // The log writes what it still counts when it goes; b was never repeated.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "refused a: too long (1 time more in 3 s)");
}

TEST(RepeatedLogTest, CountIsWrittenByTheTimerWhenTheFloodStops)
{
    std::vector<std::string> lines;
    const std::int64_t window = kSecond / 5;
    RepeatedLog log([&](const std::string& line) { lines.push_back(line); }, window);
    log.write("refused a: too long");
    log.write("refused a: too long");
    ASSERT_EQ(lines.size(), 1u);
    // The timer fires once the window is over.
    const std::int64_t deadline = g_get_monotonic_time() + window + 10 * kSecond;
    while (lines.size() < 2 && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("(1 time more in"), std::string::npos) << lines[1];
}

} // namespace
