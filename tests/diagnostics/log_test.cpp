// SPDX-License-Identifier: LGPL-2.1-or-later
// Log: the level mask and its variables, the line's shape and cut, and
// appending to the file. The module's one log is made once per process,
// so every test that makes it does so in a child process of its own.
#include "shared/Log.h"

#include "tests/diagnostics/DiagnosticsTest.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

using diagnostics_test::isLine;
using diagnostics_test::programName;
using diagnostics_test::readFile;
using diagnostics_test::writeFile;
using riscos::Log;

// Runs body in a child process, which must end normally.
#define IN_CHILD(...)                                                                              \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
            __VA_ARGS__;                                                                           \
            std::exit(0);                                                                          \
        },                                                                                         \
        ::testing::ExitedWithCode(0), "")

void setVariable(const char* name, const char* value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// The message space S left in the 512-byte buffer after the prefix.
std::size_t messageSpace(std::size_t nameLength)
{
    return 511 - (1 + nameLength + 1 + 15 + 4);
}

class LogTest : public diagnostics_test::TempDirTest { };

TEST_F(LogTest, LineHasProgramTimeAndMessage)
{
    const std::string file = path("log");
    IN_CHILD({
        Log::create(file, "Shape");
        Log::print(8, "hello %d %s\n", 42, "world");
    });
    const auto text = readFile(file);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(isLine(*text, programName(), "hello 42 world\n")) << *text;
}

TEST_F(LogTest, LevelMask)
{
    // Rows: the value of the level variable (null: unset), the level of
    // the message, and whether it is written. Unset means mask 14.
    struct Case {
        const char* mask;
        int level;
        bool written;
    };
    const Case kCases[] = {
        { nullptr, 1, false },
        { nullptr, 2, true },
        { nullptr, 4, true },
        { nullptr, 8, true },
        { nullptr, 16, false },
        { nullptr, 0, false },
        { "0", 8, false },
        { "verbose", 8, false },
        { "-1", 1, true },
        { "-1", 1 << 30, true },
        { "-1", 0, false },
        { " +12", 4, true },
        { "3x", 2, true },
        { "3x", 4, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << (c.mask ? c.mask : "(unset)") << " level " << c.level);
        const std::string file = path("log");
        std::remove(file.c_str());
        IN_CHILD({
            setVariable("Mask$LogLevel", c.mask);
            Log::create(file, "Mask");
            Log::print(c.level, "line\n");
        });
        EXPECT_EQ(readFile(file).has_value(), c.written);
    }
}

TEST_F(LogTest, LongMessagesAreCutTo511CharactersWithANewline)
{
    // Rows: message length relative to the space S that the prefix leaves,
    // and the line length expected. S characters or more are cut to S - 1
    // and a newline; fewer are written whole, with no newline added.
    const std::size_t space = messageSpace(programName().size());
    const std::size_t prefix = 511 - space;
    struct Case {
        std::size_t messageLength;
        std::size_t lineLength;
        bool cut;
    };
    const Case kCases[] = {
        { space - 2, prefix + space - 2, false },
        { space - 1, 510, false },
        { space, 511, true },
        { space + 1, 511, true },
        { 5000, 511, true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.messageLength);
        const std::string file = path("log");
        std::remove(file.c_str());
        const std::string message(c.messageLength, 'm');
        IN_CHILD({
            Log::create(file, "Cut");
            Log::print(2, "%s", message.c_str());
        });
        const auto text = readFile(file);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->size(), c.lineLength);
        const std::string expected = c.cut ? message.substr(0, space - 1) + "\n" : message;
        EXPECT_TRUE(isLine(*text, programName(), expected));
    }
}

TEST_F(LogTest, LongProgramNamesAreCutToFit)
{
    // Rows: program name length (-1: no name at all), the part of it kept,
    // and the line length for the message "msg\n". The longest name kept
    // is 489 characters, which leaves room for the rest of the prefix.
    struct Case {
        int nameLength;
        std::size_t kept;
        std::size_t lineLength;
    };
    const Case kCases[] = {
        { -1, 0, 25 },
        { 0, 0, 25 },
        { 100, 100, 125 },
        { 485, 485, 510 },
        { 486, 486, 511 },
        { 489, 489, 511 },
        { 490, 489, 511 },
        { 4000, 489, 511 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.nameLength);
        const std::string file = path("log");
        std::remove(file.c_str());
        const std::string name(c.nameLength < 0 ? 0 : c.nameLength, 'n');
        IN_CHILD({
            __program_name = c.nameLength < 0 ? nullptr : name.c_str();
            Log::create(file, "Name");
            Log::print(2, "msg\n");
        });
        const auto text = readFile(file);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->size(), c.lineLength);
        const std::size_t space = messageSpace(c.kept);
        const std::string message
            = space > 4 ? "msg\n" : std::string("msg\n").substr(0, space - 1) + "\n";
        EXPECT_TRUE(isLine(*text, std::string(c.kept, 'n'), message)) << *text;
    }
}

TEST_F(LogTest, VariableNamesTheFile)
{
    const std::string given = path("given");
    const std::string named = path("named");
    IN_CHILD({
        setenv("Var$Log", named.c_str(), 1);
        Log::create(given, "Var");
        Log::print(4, "x\n");
    });
    EXPECT_FALSE(readFile(given).has_value());
    EXPECT_TRUE(readFile(named).has_value());
}

TEST_F(LogTest, SecondCreateReturnsTheFirstLog)
{
    const std::string first = path("first");
    const std::string second = path("second");
    const std::string named = path("named");
    IN_CHILD({
        Log* log = Log::create(first, "One");
        setenv("Two$Log", named.c_str(), 1);
        setenv("Two$LogLevel", "0", 1);
        if (Log::create(second, "Two") != log)
            std::exit(1);
        Log::print(2, "still here\n");
    });
    const auto text = readFile(first);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(isLine(*text, programName(), "still here\n"));
    EXPECT_FALSE(readFile(second).has_value());
    EXPECT_FALSE(readFile(named).has_value());
}

TEST_F(LogTest, AppendsToTheEndOfTheFile)
{
    const std::string file = path("log");
    writeFile(file, "old line\n");
    IN_CHILD({
        Log::create(file, "Append");
        Log::print(2, "first\n");
        Log::print(2, "second");
        Log::print(2, "third\n");
    });
    const auto text = readFile(file);
    ASSERT_TRUE(text.has_value());
    // A message without a line end runs on into the next line.
    const std::regex shape(std::string(R"(old line\n)") + R"(\[[^\]]*\] : first\n)"
        + R"(\[[^\]]*\] : second\[[^\]]*\] : third\n)");
    EXPECT_TRUE(std::regex_match(*text, shape)) << *text;
}

TEST_F(LogTest, LogObjectAppendsTextUnchanged)
{
    const std::string file = path("direct");
    Log log(2, file.c_str());
    log.write("one ");
    log.write("two\n");
    EXPECT_EQ(readFile(file).value_or(""), "one two\n");
}

// Composes a line as print does, with a format and arguments.
std::size_t compose(char (&line)[riscos::detail::kLineBufferSize], const char* format, ...)
{
    bool cut = false;
    va_list args;
    va_start(args, format);
    const std::size_t length = riscos::detail::compose_line(line, cut, format, args);
    va_end(args);
    return length;
}

TEST(Log, ComposingALineMakesNoHeapAllocation)
{
    // The file calls belong to the operating system; what the log does
    // itself, composing the line and testing the mask, allocates nothing.
    char line[riscos::detail::kLineBufferSize];
    const std::string longText(900, 'c');
    compose(line, "warm up");
    const std::size_t before = diagnostics_test::g_allocations;
    const std::size_t length = compose(line, "%s %d %s", "counted", 1, longText.c_str());
    EXPECT_EQ(diagnostics_test::g_allocations, before);
    EXPECT_EQ(length, 510u);
    EXPECT_EQ(std::strlen(line), 510u);
    IN_CHILD({
        Log::create("/nonexistent/log", "Alloc");
        const std::size_t start = diagnostics_test::g_allocations;
        Log::print(1, "masked out %d\n", 1);
        if (diagnostics_test::g_allocations != start)
            std::exit(1);
    });
}

TEST_F(LogTest, MissingDirectoryWritesNothing)
{
    const std::string file = path("missing/log");
    IN_CHILD({
        Log::create(file, "Missing");
        Log::print(2, "lost\n");
    });
    struct stat st;
    EXPECT_NE(stat(path("missing").c_str(), &st), 0);
}

TEST(Log, PrintBeforeCreateWritesNothing)
{
    IN_CHILD({ Log::print(-1, "nowhere %d\n", 1); });
}

TEST(Log, NullFileNameIsALogicError)
{
    EXPECT_THROW(Log(2, nullptr), std::logic_error);
}

} // namespace
