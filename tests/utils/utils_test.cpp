// SPDX-License-Identifier: LGPL-2.1-or-later
// The file and font helpers: name conversions, canonical paths and file
// types on real temporary files, leaf-name-safe copies and font pairs.
#include "platform/unixlib.h"
#include "shared/Utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace riscos {
namespace {

// The native name of an absolute Unix-style path without "." or "..":
// "$", then the components joined by '.', with '.' in a component
// written as '/'.
std::string nativeOf(const std::string& unix)
{
    std::string native = "$";
    for (char c : unix) {
        if (c == '/')
            native += '.';
        else if (c == '.')
            native += '/';
        else
            native += c;
    }
    return native;
}

// A fresh directory with a few typed files, a directory and an
// application directory in it; removed again afterwards.
class UtilsFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pwmutilsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char real[4096];
        ASSERT_NE(realpath(tmpl, real), nullptr);
        m_dir = real;
        touch("page.html");
        touch("notes.txt");
        touch("sprite,ff9");
        touch("README");
        ASSERT_EQ(mkdir((m_dir + "/sub").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((m_dir + "/!App").c_str(), 0700), 0);
    }

    void TearDown() override
    {
        std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    void touch(const char* leaf) { std::ofstream(m_dir + "/" + leaf) << "x"; }

    std::string m_dir;
};

TEST(UtilsConversion, SkipsOneExactFileSchemePrefix)
{
    struct Case {
        const char* name;
        const char* reachesConversion; // the name __riscosify is given
    };
    const Case kCases[] = {
        { "/tmp/a.txt", "/tmp/a.txt" },
        { "file:///tmp/a.txt", "/tmp/a.txt" },
        { "file://$.tmp.a/txt", "$.tmp.a/txt" },
        // Only the first of two prefixes goes.
        { "file://file:///tmp/a.txt", "file:///tmp/a.txt" },
        // Other letter case, or fewer slashes, reach the conversion as given.
        { "FILE:///tmp/a.txt", "FILE:///tmp/a.txt" },
        { "file:/tmp/a.txt", "file:/tmp/a.txt" },
        { "file:", "file:" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        char buffer[1024];
        const char* direct = __riscosify(c.reachesConversion, 0, 0, buffer, sizeof buffer, nullptr);
        EXPECT_EQ(Utils::ensureRISCOSFilename(c.name, 0), direct ? direct : "");
        const char* back = __unixify(c.reachesConversion, 0, buffer, sizeof buffer, -1);
        EXPECT_EQ(Utils::ensureUNIXFilename(c.name, 0), back ? back : "");
    }
}

TEST(UtilsConversion, ConvertsBetweenTheTwoForms)
{
    struct Case {
        const char* name;
        const char* native;
        const char* unix;
    };
    const Case kCases[] = {
        { "/home/user/a.txt", "$.home.user.a/txt", "/home/user/a.txt" },
        { "$.home.user.a/txt", "$.home.user.a/txt", "/home/user/a.txt" },
        { "file:///home/user/a.txt", "$.home.user.a/txt", "/home/user/a.txt" },
        { "/", "$", "/" },
        { "$", "$", "/" },
        // Names that can't be converted give empty text.
        { "", "", "" },
        { "/a/^/b", "", "/a/^/b" },
        { "<PwmUtilsNoSuchVariable>.x", "<PwmUtilsNoSuchVariable>.x", "" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utils::ensureRISCOSFilename(c.name, 0), c.native);
        EXPECT_EQ(Utils::ensureUNIXFilename(c.name, 0), c.unix);
    }
}

TEST(UtilsConversion, NullNameGivesEmptyText)
{
    EXPECT_EQ(Utils::ensureRISCOSFilename(nullptr, 0), "");
    EXPECT_EQ(Utils::ensureUNIXFilename(nullptr, 0), "");
    EXPECT_EQ(Utils::canonicaliseFilename(nullptr), "");
    EXPECT_EQ(Utils::getFiletype(nullptr), 0xFFFF);
}

// Each conversion has 1024 bytes, terminator included: a result of 1023
// characters fits, one more fails cleanly.
TEST(UtilsConversion, ResultsLongerThanTheBufferFail)
{
    // "/" + n letters becomes "$." + n letters natively.
    const std::string fitsNative = "/" + std::string(1021, 'a');
    const std::string tooLongNative = "/" + std::string(1022, 'a');
    EXPECT_EQ(Utils::ensureRISCOSFilename(fitsNative.c_str(), 0), "$." + std::string(1021, 'a'));
    EXPECT_EQ(Utils::ensureRISCOSFilename(tooLongNative.c_str(), 0), "");

    // "$." + n letters becomes "/" + n letters in Unix style.
    const std::string fitsUnix = "$." + std::string(1022, 'a');
    const std::string tooLongUnix = "$." + std::string(1023, 'a');
    EXPECT_EQ(Utils::ensureUNIXFilename(fitsUnix.c_str(), 0), "/" + std::string(1022, 'a'));
    EXPECT_EQ(Utils::ensureUNIXFilename(tooLongUnix.c_str(), 0), "");

    const std::string huge(100000, 'x');
    EXPECT_EQ(Utils::ensureRISCOSFilename(("/" + huge).c_str(), 0), "");
    EXPECT_EQ(Utils::ensureUNIXFilename(("$." + huge).c_str(), 0), "");
}

TEST_F(UtilsFiles, FiletypeOfEachKindOfObject)
{
    struct Case {
        const char* leaf;
        int filetype;
    };
    const Case kCases[] = {
        { "page.html", 0xFAF },
        { "notes.txt", 0xFFF },
        { "sprite,ff9", 0xFF9 },
        { "README", 0xFFD },
        { "sub", 0x1000 },
        { "!App", 0x2000 },
        { "missing.txt", 0xFFFF },
        { "nodir/missing.txt", 0xFFFF },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.leaf);
        const std::string unix = m_dir + "/" + c.leaf;
        EXPECT_EQ(Utils::getFiletype(nativeOf(unix).c_str()), c.filetype);
        EXPECT_EQ(Utils::getFiletype(unix.c_str()), c.filetype);
    }
    EXPECT_EQ(Utils::getFiletype(""), 0xFFFF);
}

TEST_F(UtilsFiles, CanonicalisesNativePaths)
{
    const std::string native = nativeOf(m_dir);
    struct Case {
        std::string path;
        std::string canonical;
    };
    const Case kCases[] = {
        { native + ".notes/txt", native + ".notes/txt" },
        { native + ".sub.^.notes/txt", native + ".notes/txt" },
        { native + ".sub.@.^.page/html", native + ".page/html" },
        { native + ".sub", native + ".sub" },
        // A missing leaf still has a canonical name.
        { native + ".missing", native + ".missing" },
        // A Unix-style name is taken as the host path it is.
        { m_dir + "/sub/../notes.txt", native + ".notes/txt" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        const std::string canonical = Utils::canonicaliseFilename(c.path.c_str());
        EXPECT_EQ(canonical, c.canonical);
        // Exactly the name: no terminator or spare bytes in the text.
        EXPECT_EQ(std::strlen(canonical.c_str()), canonical.size());
    }
}

TEST_F(UtilsFiles, UncanonicalisablePathGivesEmptyText)
{
    const std::string native = nativeOf(m_dir);
    EXPECT_EQ(Utils::canonicaliseFilename((native + ".nodir.x").c_str()), "");
    EXPECT_EQ(Utils::canonicaliseFilename((native + ".notes/txt.x").c_str()), "");
    EXPECT_EQ(Utils::canonicaliseFilename("<PwmUtilsNoSuchVariable>.x"), "");
}

TEST(UtilsFilerFriendly, ReplacesHashDotColonDollarAndSpace)
{
    struct Case {
        std::string text;
        std::string copy;
    };
    const Case kCases[] = {
        { "", "" },
        { "plain-name_1/2", "plain-name_1/2" },
        { "#.:$ ", "_____" },
        { "www.example.com:8080", "www_example_com_8080" },
        { "$.Home Dir#1", "__Home_Dir_1" },
        { "a\xC3\xA9.b", "a\xC3\xA9_b" },
        { std::string("a\0.b", 4), std::string("a\0_b", 4) },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utils::getFilerFriendlyCopy(c.text), c.copy);
    }
}

TEST(UtilsFontPair, SplitsAtTheFirstComma)
{
    struct Case {
        std::string text;
        std::string first;
        std::string second;
        std::string fontName;
    };
    const Case kCases[] = {
        { "", "", "Regular", "" },
        { "Homerton", "Homerton", "Regular", "Homerton" },
        { ",", "", "", "" },
        { "Homerton,", "Homerton", "", "" },
        { ",Trinity.Bold", "", "Trinity.Bold", "Trinity.Bold" },
        { ",Regular", "", "Regular", "" },
        { "Homerton,Regular", "Homerton", "Regular", "Homerton" },
        { "Homerton,Homerton.Bold", "Homerton", "Homerton.Bold", "Homerton.Bold" },
        { "a,b,c", "a", "b,c", "b,c" },
        { "Homerton,regular", "Homerton", "regular", "regular" },
        { "Homerton,Regular ", "Homerton", "Regular ", "Regular " },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const std::pair<std::string, std::string> pair = Utils::fontPairFromString(c.text);
        EXPECT_EQ(pair.first, c.first);
        EXPECT_EQ(pair.second, c.second);
        EXPECT_EQ(Utils::getFontName(c.text), c.fontName);
    }
}

TEST(UtilsFontPair, WritesTheCommaOnlyBeforeASecondText)
{
    struct Case {
        std::pair<std::string, std::string> pair;
        std::string text;
        std::pair<std::string, std::string> readBack;
    };
    const Case kCases[] = {
        { { "Homerton", "Homerton.Bold" }, "Homerton,Homerton.Bold",
            { "Homerton", "Homerton.Bold" } },
        { { "Homerton", "Regular" }, "Homerton,Regular", { "Homerton", "Regular" } },
        // An empty second text comes back as "Regular".
        { { "Homerton", "" }, "Homerton", { "Homerton", "Regular" } },
        { { "", "" }, "", { "", "Regular" } },
        { { "", "Trinity" }, ",Trinity", { "", "Trinity" } },
        // A comma in the first text is not escaped, so it splits there.
        { { "a,b", "c" }, "a,b,c", { "a", "b,c" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utils::fontPairToString(c.pair), c.text);
        EXPECT_EQ(Utils::fontPairFromString(c.text), c.readBack);
    }
}

} // namespace
} // namespace riscos
