// SPDX-License-Identifier: LGPL-2.1-or-later
// Helpers for the platform tests: a temporary directory, environment
// variables and seam entries that are put back when a test ends.
#ifndef RISCOS_TESTS_PLATFORM_TESTSUPPORT_H
#define RISCOS_TESTS_PLATFORM_TESTSUPPORT_H

#include "platform/Sys.h"
#include "platform/unixlib.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace platform_test {

// A fresh directory, given by its real path (no symbolic links), removed
// with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        std::string pattern
            = (std::filesystem::temp_directory_path() / "pwm-platform-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        char real[PATH_MAX];
        EXPECT_NE(realpath(pattern.c_str(), real), nullptr);
        m_path = real;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& rest) const { return m_path + "/" + rest; }

private:
    std::string m_path;
};

// Sets (or, with nullopt, unsets) a variable for the length of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value)
        : m_name(name)
    {
        if (const char* old = getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Changes entries of the seam; the host's table is back afterwards.
class ScopedSys {
public:
    ScopedSys()
        : m_saved(riscos::platform::sys())
    {
    }
    ~ScopedSys() { riscos::platform::sys() = m_saved; }
    riscos::platform::Sys* operator->() { return &riscos::platform::sys(); }

private:
    riscos::platform::Sys m_saved;
};

// Runs in a directory and goes back to the old one at the end.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::string& dir)
        : m_old(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The native form of an absolute Unix path, through the conversion under
// test (its own tests pin it down).
inline std::string native(const std::string& unixPath)
{
    char buffer[4096];
    const char* r = __riscosify(unixPath.c_str(), 0, 0, buffer, sizeof buffer, nullptr);
    EXPECT_NE(r, nullptr) << unixPath;
    return r ? r : "";
}

} // namespace platform_test

#endif
