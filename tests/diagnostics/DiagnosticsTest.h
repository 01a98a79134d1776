// SPDX-License-Identifier: LGPL-2.1-or-later
// What the log and debug-output tests share: a temporary folder removed
// afterwards, file reading, and the expected shape of a line.
#ifndef TESTS_DIAGNOSTICS_DIAGNOSTICSTEST_H
#define TESTS_DIAGNOSTICS_DIAGNOSTICSTEST_H

#include "platform/unixlib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

namespace diagnostics_test {

// The number of operator new calls so far (AllocationCounter.cpp).
extern std::size_t g_allocations;

// A temporary folder for one test, with its contents removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/pwm-diag-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    std::string path(const std::string& leaf) const { return m_dir + "/" + leaf; }

    std::string m_dir;
};

// The whole file, or nothing when there is no such file.
inline std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string programName()
{
    return __program_name ? __program_name : "";
}

// The line's prefix: "[" program ":" "dd/mm  hh:mm:ss" "] : ", the time
// as a plausible local time on the 24-hour clock.
inline const char* kTimePattern
    = R"((0[1-9]|[12][0-9]|3[01])/(0[1-9]|1[0-2])  ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9])";

// True when text is the prefix for program name followed by message.
inline bool isLine(const std::string& text, const std::string& name, const std::string& message)
{
    const std::string head = "[" + name + ":";
    const std::string tail = "] : " + message;
    if (text.size() != head.size() + 15 + tail.size())
        return false;
    if (text.compare(0, head.size(), head) != 0
        || text.compare(head.size() + 15, tail.size(), tail) != 0)
        return false;
    return std::regex_match(text.substr(head.size(), 15), std::regex(kTimePattern));
}

} // namespace diagnostics_test

#endif
