// SPDX-License-Identifier: LGPL-2.1-or-later
// What a failed canonicalisation writes to the log, read back from a real
// log file. The module has one log for the whole process, so these tests
// have a program of their own, and every test starts from an empty file.
#include "platform/Sys.h"
#include "platform/os.h"
#include "shared/Log.h"
#include "shared/Utils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace riscos {
namespace {

std::string nativeOf(const std::string& unix)
{
    std::string native = "$";
    for (char c : unix)
        native += (c == '/') ? '.' : (c == '.') ? '/' : c;
    return native;
}

// Makes the host's realpath misbehave from a given call on, standing in
// for a file system that changes between the two passes of the
// canonicalisation.
struct RealpathFault {
    enum Kind { kNone, kFail, kGrow };
    static Kind kind;
    static int calls;
    static int faultFrom; // the first call, counted from 1, that misbehaves
    static char* (*host)(const char*, char*);

    static char* call(const char* path, char* resolved)
    {
        ++calls;
        char* result = host(path, resolved);
        if (kind == kNone || calls < faultFrom)
            return result;
        if (kind == kFail) {
            errno = EACCES;
            return nullptr;
        }
        // The name got longer since it was measured.
        if (result)
            std::strcat(result, "_longer");
        return result;
    }
};
RealpathFault::Kind RealpathFault::kind = RealpathFault::kNone;
int RealpathFault::calls = 0;
int RealpathFault::faultFrom = 0;
char* (*RealpathFault::host)(const char*, char*) = nullptr;

class CanonicaliseLog : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/pwmutilslogXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char real[4096];
        ASSERT_NE(realpath(tmpl, real), nullptr);
        s_dir = real;
        s_logFile = s_dir + "/log";
        // The variables must be set before the log is made.
        setenv("PwmUtilsTest$Log", s_logFile.c_str(), 1);
        setenv("PwmUtilsTest$LogLevel", "8", 1);
        Log::create("/nonexistent/default.log", "PwmUtilsTest");
        std::ofstream(s_dir + "/notes.txt") << "x";
    }

    static void TearDownTestSuite()
    {
        std::string command = "rm -rf '" + s_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    void SetUp() override { std::remove(s_logFile.c_str()); }

    void TearDown() override
    {
        platform::sys().realpath = platform::hostSys().realpath;
        RealpathFault::kind = RealpathFault::kNone;
    }

    static std::string logText()
    {
        std::ifstream in(s_logFile);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Makes realpath misbehave from the first call of the second pass on:
    // one pass over path is counted first, so the test doesn't depend on
    // how many calls a pass makes.
    static void faultSecondPass(const std::string& path, RealpathFault::Kind kind)
    {
        RealpathFault::host = platform::hostSys().realpath;
        RealpathFault::kind = RealpathFault::kNone;
        RealpathFault::calls = 0;
        platform::sys().realpath = &RealpathFault::call;
        int spare = 0;
        ASSERT_EQ(
            xosfscontrol_canonicalise_path(path.c_str(), nullptr, nullptr, nullptr, 0, &spare),
            nullptr);
        const int perPass = RealpathFault::calls;
        ASSERT_GT(perPass, 0);
        RealpathFault::calls = 0;
        RealpathFault::faultFrom = kind == RealpathFault::kFail ? perPass + 1 : 2 * perPass;
        RealpathFault::kind = kind;
    }

    // The two entries of one failure; returns the reporting line number.
    static int expectEntries(const std::string& log, const std::string& path)
    {
        // "[" program ":" "dd/mm  hh:mm:ss" "] : " in front of each entry.
        const std::string stamp = R"(\[[^:\]]+:\d\d/\d\d  \d\d:\d\d:\d\d\] : )";
        const std::regex entries("^" + stamp
            + R"(\[([^:]*):(static const (?:std::)?string riscos::Utils::canonicaliseFilename\(const char ?\*\)):(\d+)\]\n)"
            + stamp + "Couldn't canonicalise path '(.*)': (.+)$");
        std::smatch m;
        EXPECT_TRUE(std::regex_match(log, m, entries)) << log;
        if (m.empty())
            return -1;
        const std::string file = m[1];
        EXPECT_GE(file.size(), std::strlen("shared/Utils.cpp"));
        EXPECT_EQ(file.substr(file.size() - std::strlen("shared/Utils.cpp")), "shared/Utils.cpp");
        EXPECT_EQ(m[4].str(), path);
        // The message only: no error number.
        EXPECT_EQ(m[5].str().find("0x"), std::string::npos);
        return std::stoi(m[3]);
    }

    static std::string s_dir;
    static std::string s_logFile;
};
std::string CanonicaliseLog::s_dir;
std::string CanonicaliseLog::s_logFile;

TEST_F(CanonicaliseLog, FailedFirstPassWritesTwoEntries)
{
    const std::string path = nativeOf(s_dir) + ".nodir.x";
    EXPECT_EQ(Utils::canonicaliseFilename(path.c_str()), "");
    const std::string log = logText();
    expectEntries(log, path);
    // The system's message names what was missing.
    EXPECT_NE(log.find("nodir"), std::string::npos);
}

TEST_F(CanonicaliseLog, FailedSecondPassReportsFromAnotherLine)
{
    const std::string missing = nativeOf(s_dir) + ".nodir.x";
    EXPECT_EQ(Utils::canonicaliseFilename(missing.c_str()), "");
    const int firstPassLine = expectEntries(logText(), missing);
    std::remove(s_logFile.c_str());

    const std::string path = nativeOf(s_dir) + ".notes/txt";
    faultSecondPass(path, RealpathFault::kFail);
    EXPECT_EQ(Utils::canonicaliseFilename(path.c_str()), "");
    const int secondPassLine = expectEntries(logText(), path);
    EXPECT_NE(firstPassLine, secondPassLine);
}

// A name that grows between the two passes doesn't fit the measured
// buffer; the result is empty text, never bytes the call didn't write.
TEST_F(CanonicaliseLog, NameThatGrowsBetweenThePassesGivesEmptyText)
{
    const std::string path = nativeOf(s_dir) + ".notes/txt";
    faultSecondPass(path, RealpathFault::kGrow);
    EXPECT_EQ(Utils::canonicaliseFilename(path.c_str()), "");
    EXPECT_EQ(logText(), "");
}

TEST_F(CanonicaliseLog, SuccessAndFailedConversionsWriteNothing)
{
    const std::string path = nativeOf(s_dir) + ".notes/txt";
    EXPECT_EQ(Utils::canonicaliseFilename(path.c_str()), path);
    EXPECT_EQ(Utils::ensureRISCOSFilename("/a/^/b", 0), "");
    EXPECT_EQ(Utils::ensureUNIXFilename("<PwmUtilsNoSuchVariable>.x", 0), "");
    EXPECT_EQ(Utils::ensureRISCOSFilename(("/" + std::string(5000, 'a')).c_str(), 0), "");
    EXPECT_EQ(logText(), "");
}

} // namespace
} // namespace riscos
