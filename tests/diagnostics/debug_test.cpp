// SPDX-License-Identifier: LGPL-2.1-or-later
// Debug output: where debug_output() and report_printf() send their line,
// its newline and cut, and how Debug appends to its file. The debug file
// is "<Vesk$Dir>.debug.log"; each test points Vesk$Dir and the Reporter
// at a temporary folder of its own.
#include "shared/Debug.h"

#include "tests/diagnostics/DiagnosticsTest.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using diagnostics_test::isLine;
using diagnostics_test::programName;
using diagnostics_test::readFile;
using diagnostics_test::writeFile;
using riscos::Debug;
using riscos::debug_output;
using riscos::report_printf;

class DebugTest : public diagnostics_test::TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_EQ(mkdir(path("debug").c_str(), 0755), 0);
        setenv("Vesk$Dir", m_dir.c_str(), 1);
        setenv("Reporter$File", reporterFile().c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("Vesk$Dir");
        unsetenv("Reporter$File");
        TempDirTest::TearDown();
    }

    std::string debugFile() const { return path("debug/log"); }
    std::string reporterFile() const { return path("reporter"); }

    void clearOutputs()
    {
        std::remove(debugFile().c_str());
        std::remove(reporterFile().c_str());
    }
};

TEST_F(DebugTest, FlagsChooseTheOutputs)
{
    // Rows: bit 0 is the debug file, bit 1 the Reporter, other bits nothing.
    struct Case {
        unsigned int flags;
        bool toFile;
        bool toReporter;
    };
    const Case kCases[] = {
        { 0, false, false },
        { 1, true, false },
        { 2, false, true },
        { 3, true, true },
        { 4, false, false },
        { 5, true, false },
        { 0xFFFFFFFEu, false, true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.flags);
        clearOutputs();
        debug_output(c.flags, "flags %u", c.flags);
        const std::string message = "flags " + std::to_string(c.flags) + "\n";
        const auto file = readFile(debugFile());
        const auto reporter = readFile(reporterFile());
        ASSERT_EQ(file.has_value(), c.toFile);
        ASSERT_EQ(reporter.has_value(), c.toReporter);
        if (file) {
            EXPECT_TRUE(isLine(*file, programName(), message)) << *file;
        }
        if (reporter) {
            EXPECT_TRUE(isLine(*reporter, programName(), message)) << *reporter;
        }
    }
}

TEST_F(DebugTest, NewlineIsAddedByDebugOutputOnly)
{
    debug_output(3, "ends with a newline\n");
    EXPECT_TRUE(
        isLine(readFile(debugFile()).value_or(""), programName(), "ends with a newline\n\n"));
    EXPECT_TRUE(
        isLine(readFile(reporterFile()).value_or(""), programName(), "ends with a newline\n\n"));

    clearOutputs();
    report_printf("to the %s", "Reporter");
    EXPECT_TRUE(isLine(readFile(reporterFile()).value_or(""), programName(), "to the Reporter"));
    EXPECT_FALSE(readFile(debugFile()).has_value());
}

TEST_F(DebugTest, LongMessagesAreCut)
{
    // A message too long for the buffer leaves the line at 510 characters,
    // to which debug_output adds its newline; one that fits is whole.
    const std::size_t space = 511 - (1 + programName().size() + 1 + 15 + 4);
    struct Case {
        std::size_t messageLength;
        std::size_t kept;
    };
    const Case kCases[] = { { space - 1, space - 1 }, { space, space - 1 }, { 4000, space - 1 } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.messageLength);
        clearOutputs();
        const std::string message(c.messageLength, 'd');
        debug_output(1, "%s", message.c_str());
        const std::string fileLine = readFile(debugFile()).value_or("");
        EXPECT_EQ(fileLine.size(), 511u);
        EXPECT_TRUE(isLine(fileLine, programName(), message.substr(0, c.kept) + "\n"));

        report_printf("%s", message.c_str());
        const std::string reporterLine = readFile(reporterFile()).value_or("");
        EXPECT_EQ(reporterLine.size(), 510u);
        EXPECT_TRUE(isLine(reporterLine, programName(), message.substr(0, c.kept)));
    }
}

TEST_F(DebugTest, FileIsCreatedThenGrowsAtItsEnd)
{
    debug_output(1, "one");
    debug_output(1, "two");
    const std::string text = readFile(debugFile()).value_or("");
    const std::size_t firstEnd = text.find('\n') + 1;
    EXPECT_TRUE(isLine(text.substr(0, firstEnd), programName(), "one\n"));
    EXPECT_TRUE(isLine(text.substr(firstEnd), programName(), "two\n"));

    clearOutputs();
    writeFile(debugFile(), "kept\n");
    writeFile(reporterFile(), "seen\n");
    debug_output(3, "three");
    const std::string file = readFile(debugFile()).value_or("");
    const std::string reporter = readFile(reporterFile()).value_or("");
    ASSERT_EQ(file.compare(0, 5, "kept\n"), 0);
    ASSERT_EQ(reporter.compare(0, 5, "seen\n"), 0);
    EXPECT_TRUE(isLine(file.substr(5), programName(), "three\n"));
    EXPECT_TRUE(isLine(reporter.substr(5), programName(), "three\n"));
}

TEST_F(DebugTest, NothingIsWrittenWhereTheFileCantBe)
{
    // Without the debug directory, or without Vesk$Dir, the line is lost
    // and no directory or file is made; without the Reporter, likewise.
    ASSERT_EQ(rmdir(path("debug").c_str()), 0);
    debug_output(1, "lost");
    struct stat st;
    EXPECT_NE(stat(path("debug").c_str(), &st), 0);

    ASSERT_EQ(mkdir(path("debug").c_str(), 0755), 0);
    unsetenv("Vesk$Dir");
    debug_output(1, "lost");
    EXPECT_FALSE(readFile(debugFile()).has_value());

    unsetenv("Reporter$File");
    debug_output(2, "lost");
    report_printf("lost");
    EXPECT_FALSE(readFile(reporterFile()).has_value());
}

TEST_F(DebugTest, ComposingMakesNoHeapAllocation)
{
    // Flags 4 composes the line and sends it nowhere, so only the work of
    // the debug output itself is counted, not that of the file calls.
    debug_output(4, "warm up");
    const std::size_t before = diagnostics_test::g_allocations;
    debug_output(4, "%s %d", "counted", 1);
    debug_output(0, "%s %d", "not even composed", 2);
    EXPECT_EQ(diagnostics_test::g_allocations, before);
}

TEST_F(DebugTest, DebugObjectAppendsTextUnchanged)
{
    const std::string file = path("plain");
    Debug debug(file.c_str());
    debug.write("abc");
    debug.write("def\n");
    debug.write("");
    EXPECT_EQ(readFile(file).value_or(""), "abcdef\n");
}

TEST_F(DebugTest, DebugObjectTakesANativeName)
{
    Debug debug("<Vesk$Dir>.debug.log");
    debug.write("native");
    EXPECT_EQ(readFile(debugFile()).value_or(""), "native");
}

TEST_F(DebugTest, LongFileNameIsCutToFit)
{
    // The first 99 characters of the name are a file in the temporary
    // folder; what follows them is dropped.
    const std::string kept = m_dir + "/" + std::string(Debug::kMaxFilename - m_dir.size() - 1, 'f');
    const std::string name = kept + "/and/much/more/" + std::string(200, 'x');
    Debug debug(name.c_str());
    EXPECT_EQ(std::string(debug.filename()), kept);
    debug.write("cut");
    EXPECT_EQ(readFile(kept).value_or(""), "cut");

    Debug none(nullptr);
    EXPECT_STREQ(none.filename(), "");
    none.write("nowhere");
}

} // namespace
