// SPDX-License-Identifier: LGPL-2.1-or-later
// The generic call entry: register masks, inputs and outputs, the calls
// it routes, Report_Text0, and the error blocks.
#include "platform/swis.h"

#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace platform_test;

namespace {

// Register n is bit n when it goes in and bit 31 - n when it comes out, so _OUT(3) is 1 << 28, or
// 0x10000000. Ranges include both ends: _INR(2,3) is 4 + 8 = 0xC. Ten registers each way, 0x3FF
// and 0xFFC00000, share no bit, so both kinds can be or-ed into one mask.
TEST(Swix, RegisterMasks)
{
    struct Case {
        const char* what;
        unsigned int mask, expected;
    };
    const Case kCases[] = {
        { "_IN(0)", _IN(0), 0x1u },
        { "_IN(9)", _IN(9), 0x200u },
        { "_INR(0,1)", _INR(0, 1), 0x3u },
        { "_INR(0,4)", _INR(0, 4), 0x1Fu },
        { "_INR(2,3)", _INR(2, 3), 0xCu },
        { "_INR(0,9)", _INR(0, 9), 0x3FFu },
        { "_OUT(0)", _OUT(0), 0x80000000u },
        { "_OUT(3)", _OUT(3), 0x10000000u },
        { "_OUT(9)", _OUT(9), 0x00400000u },
        { "_OUTR(0,1)", _OUTR(0, 1), 0xC0000000u },
        { "_OUTR(2,3)", _OUTR(2, 3), 0x30000000u },
        { "_OUTR(0,9)", _OUTR(0, 9), 0xFFC00000u },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.mask, c.expected);
    }
}

// The debug file's sequence, as Debug::write issues it.
TEST(Swix, FileCallsAsTheDebugFileMakesThem)
{
    TempDir dir;
    ScopedEnv var("PwmTest$Dir", dir.path());
    // In the native name the dot separates directories and the slash stands for the dot of the
    // leaf name, so this is debug.log in the temporary directory.
    const char* name = "<PwmTest$Dir>.debug/log";
    for (const char* line : { "first\n", "second\n" }) {
        SCOPED_TRACE(line);
        int handle = 0;
        os_error* e = _swix(OS_Find, _INR(0, 1) | _OUT(0), 0xC8, name, &handle);
        // An open can come back without an error yet with a zero handle, so both lead to the
        // second reason. The directory starts out empty, so the file does not exist on the first
        // pass.
        if (e || !handle)
            e = _swix(OS_Find, _INR(0, 1) | _OUT(0), 0x88, name, &handle);
        ASSERT_EQ(e, nullptr);
        ASSERT_NE(handle, 0);
        int extent = -1;
        // The extent becomes the position of the write below, which is what makes each line land
        // after the last: "first\n" goes to 0 and ends at 6, "second\n" goes to 6 and ends at 13.
        ASSERT_EQ(_swix(OS_Args, _INR(0, 1) | _OUT(2), 2, handle, &extent), nullptr);
        int count = static_cast<int>(strlen(line)), unwritten = -1, next = -1;
        // The five inputs fill R0 to R4, then the addresses for R3 and R4 follow. These two
        // registers carry the count and position in, and the bytes left over and the next position
        // out.
        ASSERT_EQ(_swix(OS_GBPB, _INR(0, 4) | _OUTR(3, 4), 1, handle, line, count, extent,
                      &unwritten, &next),
            nullptr);
        EXPECT_EQ(unwritten, 0);
        EXPECT_EQ(next, extent + count);
        EXPECT_EQ(_swix(OS_Find, _INR(0, 1), 0, handle), nullptr);
    }
    EXPECT_EQ(readFile(dir / "debug.log"), "first\nsecond\n");
}

TEST(Swix, OutputsAreWrittenInRegisterOrderOnlyOnSuccess)
{
    TempDir dir;
    writeFile(dir / "page.html", "12345");
    const std::string name = dir / "page.html";
    // R0 object type, R4 length and R6 file type, in that order; a null
    // address skips its register.
    int type = -1, length = -1, fileType = -1;
    ASSERT_EQ(_swix(OS_File, _INR(0, 1) | _OUT(0) | _OUT(4) | _OUT(6), 23, name.c_str(), &type,
                  &length, &fileType),
        nullptr);
    EXPECT_EQ(type, fileswitch_IS_FILE);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(fileType, 0xFAF);
    // Reset, so that the value from the call above cannot satisfy the check below.
    fileType = -1;
    // The null still takes up the place of R0 in the argument list; without it the address of
    // fileType would be taken for R0.
    ASSERT_EQ(_swix(OS_File, _INR(0, 1) | _OUT(0) | _OUT(6), 23, name.c_str(), nullptr, &fileType),
        nullptr);
    EXPECT_EQ(fileType, 0xFAF);

    // A failed call leaves every output alone.
    ScopedEnv unset("PwmTest$Unset", std::nullopt);
    int handle = 12345;
    os_error* e = _swix(OS_Find, _INR(0, 1) | _OUT(0), 0xC8, "<PwmTest$Unset>.x", &handle);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->errnum, os_ERROR_VARIABLE_NOT_FOUND);
    EXPECT_EQ(handle, 12345);
}

TEST(Swix, RoutesCatalogueCanonicalisationAndMachineId)
{
    TempDir dir;
    const std::string expected = native(dir.path());
    // Canonicalisation by the spare-bytes protocol, the X bit given or not.
    int spare = 1;
    ASSERT_EQ(_swix(OS_FSControl | XOS_Bit, _INR(0, 5) | _OUT(5), 37, dir.path().c_str(), nullptr,
                  nullptr, nullptr, 0, &spare),
        nullptr);
    EXPECT_EQ(spare, -static_cast<int>(expected.size()));
    // The call returns the buffer size less the name's length, the terminator not counted. A name
    // of 20 characters gives 0 - 20 = -20, so the buffer gets 1 + 20 = 21 bytes, and the second
    // call returns 21 - 20 = 1.
    std::string buffer(1 - spare, 'X');
    ASSERT_EQ(_swix(OS_FSControl, _INR(0, 5) | _OUT(5), 37, dir.path().c_str(), buffer.data(),
                  nullptr, nullptr, 1 - spare, &spare),
        nullptr);
    EXPECT_EQ(spare, 1);
    EXPECT_STREQ(buffer.c_str(), expected.c_str());

    // The two pairs start out different, so a call that succeeds without writing its outputs shows
    // up in the comparison.
    unsigned int lo = 1, hi = 1, swiLo = 2, swiHi = 2;
    os_error* direct = xosreadsysinfo_raw_machine_id(&lo, &hi);
    os_error* viaSwix = _swix(OS_ReadSysInfo, _IN(0) | _OUTR(0, 1), 5, &swiLo, &swiHi);
    // A machine may have no readable identifier, so the test asks only that both routes agree on
    // success or failure.
    EXPECT_EQ(direct == nullptr, viaSwix == nullptr);
    if (!viaSwix) {
        EXPECT_EQ(swiLo, lo);
        EXPECT_EQ(swiHi, hi);
    }
}

TEST(Swix, UnknownCallsAndReasonsAreErrors)
{
    struct Case {
        const char* what;
        int swi;
        int reason;
    };
    const Case kCases[] = {
        { "unknown SWI", 0x12345, 0 },
        { "OS_File 5", OS_File, 5 },
        { "OS_Args 0", OS_Args, 0 },
        { "OS_GBPB 2", OS_GBPB, 2 },
        { "OS_Find 0x40", OS_Find, 0x40 },
        { "OS_FSControl 0", OS_FSControl, 0 },
        { "OS_ReadSysInfo 0", OS_ReadSysInfo, 0 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        int out = 777;
        // R0 carries the reason in and is also asked for as an output, so 777 must survive the
        // failure.
        os_error* e = _swix(c.swi, _IN(0) | _OUT(0), c.reason, &out);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->errnum, os_ERROR_NO_SUCH_SWI);
        EXPECT_NE(e->errmess[0], '\0');
        EXPECT_EQ(out, 777);
    }
}

TEST(Reporter, TextGoesToTheReporterFileWhenThereIsOne)
{
    TempDir dir;
    const std::string file = dir / "reporter.txt";
    {
        ScopedEnv reporter("Reporter$File", file);
        EXPECT_EQ(_swix(Report_Text0, _IN(0), "one "), nullptr);
        EXPECT_EQ(_swix(Report_Text0 | XOS_Bit, _IN(0), "two\n"), nullptr);
        // Read straight after the calls: the text must be in the file once each returns, with
        // nothing added between the pieces.
        EXPECT_EQ(readFile(file), "one two\n");
    }
    {
        // A native name does as well.
        ScopedEnv var("PwmTest$Dir", dir.path());
        ScopedEnv reporter("Reporter$File", "<PwmTest$Dir>.reporter/txt");
        EXPECT_EQ(_swix(Report_Text0, _IN(0), "three"), nullptr);
        EXPECT_EQ(readFile(file), "one two\nthree");
    }
    struct Case {
        const char* what;
        std::optional<std::string> value;
        int errnum;
    };
    // An unset and an empty variable both count as having no reporter, while a name that cannot be
    // opened gives the file error instead.
    const Case kCases[] = {
        { "no variable", std::nullopt, os_ERROR_NO_REPORTER },
        { "empty variable", std::string(), os_ERROR_NO_REPORTER },
        { "missing directory", dir / "nodir/reporter.txt", os_ERROR_NOT_FOUND },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        ScopedEnv reporter("Reporter$File", c.value);
        os_error* e = _swix(Report_Text0, _IN(0), "lost");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->errnum, c.errnum);
    }
    EXPECT_EQ(readFile(file), "one two\nthree");
}

TEST(ErrorBlocks, LongNamesAreCutAndStayReadable)
{
    const std::string part(100, 'n');
    // Four parts of 100, three dots between them and the leading "$." make 405 characters.
    const std::string name = "$." + part + "." + part + "." + part + "." + part;
    os_fw h = 0;
    os_error* first = xosfind_openupw(8, name.c_str(), nullptr, &h);
    ASSERT_NE(first, nullptr);
    // strnlen returns the full field size when it finds no terminator, so a smaller result proves
    // that the cut text is still terminated.
    EXPECT_LT(strnlen(first->errmess, sizeof first->errmess), sizeof first->errmess);
    EXPECT_EQ(strncmp(first->errmess, "File '$.nnn", 11), 0) << first->errmess;
    // The block outlives the next failing call.
    const std::string kept = first->errmess;
    // A different failure, with its own message; if both calls shared one block, the text behind
    // first would no longer match the copy.
    os_error* second = xosfind_closew(0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->errmess, kept);
}

} // namespace
