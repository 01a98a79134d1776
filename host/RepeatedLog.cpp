// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/RepeatedLog.h"

#include <algorithm>
#include <string>

namespace riscos::Vesk::host {

RepeatedLog::RepeatedLog(Sink sink, std::int64_t windowUs)
    : m_sink(std::move(sink))
    , m_windowUs(windowUs)
{
}

RepeatedLog::~RepeatedLog()
{
    // The timer holds a bare pointer to this object, so it must go first.
    if (m_timer)
        g_source_remove(m_timer);
    flush(INT64_MAX);
}

void RepeatedLog::emit(const std::string& line)
{
    if (m_sink)
        m_sink(line);
    else
        g_message("%s", line.c_str());
}

void RepeatedLog::writeCount(const std::string& line, const Run& run)
{
    // A run without repeats was already written in full by write().
    if (!run.repeats)
        return;
    // The time from the first line to the latest repeat, rounded up.
    const std::int64_t seconds
        = std::max<std::int64_t>(1, (run.latest - run.since + G_USEC_PER_SEC - 1) / G_USEC_PER_SEC);
    // Repeats spanning 2.1 s are given as 3 s, and those within one microsecond as 1 s.
    emit(line + " (" + std::to_string(run.repeats) + (run.repeats == 1 ? " time" : " times")
        + " more in " + std::to_string(seconds) + " s)");
}

void RepeatedLog::write(const std::string& line, std::int64_t now)
{
    if (!now)
        now = g_get_monotonic_time();
    // Ended runs go first, so a line returning after its window is written afresh instead of
    // counted.
    flush(now);
    auto found = m_runs.find(line);
    if (found != m_runs.end()) {
        ++found->second.repeats;
        found->second.latest = now;
        arm();
        return;
    }
    // Makes room by ending every run, even those still within their window.
    if (m_runs.size() >= kMaxLines)
        flush(INT64_MAX);
    m_runs.emplace(line, Run { now, now, 0 });
    emit(line);
}

void RepeatedLog::flush(std::int64_t now)
{
    if (!now)
        now = g_get_monotonic_time();
    for (auto run = m_runs.begin(); run != m_runs.end();) {
        if (now == INT64_MAX || now - run->second.since >= m_windowUs) {
            writeCount(run->first, run->second);
            run = m_runs.erase(run);
        } else {
            ++run;
        }
    }
}

// Armed by a repeat, not by the first line: with a 10 s window, a line first seen at 0 s and
// repeated at 4 s is due by 14 s, when its run has surely ended.
void RepeatedLog::arm()
{
    // One timer for all runs: a repeat counted is written within a window.
    if (m_timer)
        return;
    m_timer = g_timeout_add_full(
        G_PRIORITY_LOW, static_cast<guint>(m_windowUs / 1000),
        [](gpointer data) {
            auto* log = static_cast<RepeatedLog*>(data);
            // Returning G_SOURCE_REMOVE ends this source, so its id is cleared before arm() or the
            // destructor can look at it.
            log->m_timer = 0;
            log->flush();
            bool pending = false;
            for (const auto& run : log->m_runs)
                pending = pending || run.second.repeats;
            // Runs begun later may still hold counts.
            if (pending)
                log->arm();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

} // namespace riscos::Vesk::host
