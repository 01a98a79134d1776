// SPDX-License-Identifier: LGPL-2.1-or-later
// A log that writes a line once and counts its repeats: the first of a run
// of equal lines is written at once, the others are counted and written as
// one line with their number once a window (kWindowUs) has passed since the first
// (by a timer on the default main context, or at the next line, or when the
// log goes). A page that makes its web process send the same bad message a
// hundred thousand times then costs the log a few lines, not a line each.
#ifndef PWM_HOST_REPEATEDLOG_H
#define PWM_HOST_REPEATEDLOG_H

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace riscos::Vesk::host {

class RepeatedLog {
public:
    static constexpr std::int64_t kWindowUs = 10 * G_USEC_PER_SEC;
    // Lines told apart at once; past that, the counts so far are written and
    // forgotten.
    static constexpr std::size_t kMaxLines = 64;

    using Sink = std::function<void(const std::string& line)>;
    // sink: where lines go (g_message() by default); windowUs: how long a
    // run is counted before its count is written.
    explicit RepeatedLog(Sink sink = Sink(), std::int64_t windowUs = kWindowUs);
    ~RepeatedLog();
    RepeatedLog(const RepeatedLog&) = delete;
    RepeatedLog& operator=(const RepeatedLog&) = delete;

    // now: monotonic µs; 0 for the clock's.
    void write(const std::string& line, std::int64_t now = 0);
    // Writes the counts of the runs whose window has passed by `now` (all
    // of them with now = INT64_MAX).
    void flush(std::int64_t now = 0);

private:
    struct Run {
        std::int64_t since = 0; // the first line
        std::int64_t latest = 0; // the latest repeat
        std::uint64_t repeats = 0;
    };
    void emit(const std::string& line);
    void writeCount(const std::string& line, const Run& run);
    void arm();

    Sink m_sink;
    std::int64_t m_windowUs;
    std::map<std::string, Run> m_runs;
    guint m_timer = 0;
};

} // namespace riscos::Vesk::host

#endif
