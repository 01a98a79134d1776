// SPDX-License-Identifier: LGPL-2.1-or-later
// OS_ReadSysInfo 5 from a machine identifier file, and its fall-back.
#include "platform/os.h"

#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

using namespace platform_test;

namespace {

// A temporary file is put in place of the host's machine identifier through the seam, and the two
// words read from it are compared with its leading hex digits. readWords makes the call and hands
// back the error together with both words, because a failure must still deliver a fixed pair. The
// last test runs without the fixture, on whatever the host has, so it can only compare calls with
// each other.
struct Words {
    os_error* error;
    unsigned int lo, hi;
};

Words readWords()
{
    // Both words start at 1, so a call that stores nothing is noticed where another value is
    // expected.
    Words w { nullptr, 1, 1 };
    w.error = xosreadsysinfo_raw_machine_id(&w.lo, &w.hi);
    return w;
}

class MachineId : public ::testing::Test {
protected:
    void use(const std::string& contents)
    {
        writeFile(m_file, contents);
        // The seam gets a bare pointer into m_file, so that string must not change while the path
        // is in use. Later calls rewrite the same file and leave the pointer valid.
        m_seam->machine_id_path = m_file.c_str();
    }
    // The order of the members matters: m_file is built from m_dir, and m_seam, declared last, is
    // destroyed before the string its path points into.
    TempDir m_dir;
    std::string m_file = m_dir / "machine-id";
    ScopedSys m_seam;
};

TEST_F(MachineId, WordsComeFromTheFirstSixteenDigits)
{
    struct Case {
        const char* contents;
        unsigned int lo, hi;
    };
    // The first eight digits, read as a number, are the low word.
    const Case kCases[] = {
        { "3d1219c7c4c5404aaa1f6d2a48adfda4\n", 0x3d1219c7u, 0xc4c5404au },
        { "3D1219C7C4C5404AAA1F6D2A48ADFDA4\n", 0x3d1219c7u, 0xc4c5404au },
        { "0123456789abcdef", 0x01234567u, 0x89abcdefu },
        { "00000000000000000000000000000000\n", 0u, 0u },
        { "ffffffffffffffff0000000000000000\n", 0xffffffffu, 0xffffffffu },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.contents);
        use(c.contents);
        Words w = readWords();
        EXPECT_EQ(w.error, nullptr);
        EXPECT_EQ(w.lo, c.lo);
        EXPECT_EQ(w.hi, c.hi);
    }
}

TEST_F(MachineId, UnreadableIdentifierGivesAnErrorAndFixedWords)
{
    m_seam->machine_id_path = "/nonexistent/machine-id";
    // The words for a missing file are the reference for all the failures below; their actual
    // values are not laid down here.
    Words missing = readWords();
    ASSERT_NE(missing.error, nullptr);
    EXPECT_EQ(missing.error->errnum, os_ERROR_NO_MACHINE_ID);
    EXPECT_STRNE(missing.error->errmess, "");
    // In turn: nothing, 8 digits, 15 digits (one too few), a space in ninth place, and a first
    // character that is not a hex digit.
    const char* const kBadContents[] = { "", "3d1219c7", "3d1219c7c4c5404", "3d1219c7 c4c5404aaa",
        "zz1219c7c4c5404aaa1f6d2a48adfda4" };
    for (const char* contents : kBadContents) {
        SCOPED_TRACE(contents);
        use(contents);
        Words w = readWords();
        ASSERT_NE(w.error, nullptr);
        EXPECT_EQ(w.error->errnum, os_ERROR_NO_MACHINE_ID);
        // Always the same words, so scrambling and unscrambling agree.
        EXPECT_EQ(w.lo, missing.lo);
        EXPECT_EQ(w.hi, missing.hi);
    }
    m_seam->open = [](const char*, int, mode_t) {
        errno = EACCES;
        return -1;
    };
    Words refused = readWords();
    EXPECT_NE(refused.error, nullptr);
    EXPECT_EQ(refused.lo, missing.lo);
    EXPECT_EQ(refused.hi, missing.hi);
}

// Reads a byte at a time, after an interruption, to show that the file is
// read whole in spite of both.
ssize_t trickleRead(int fd, void* buf, size_t count)
{
    // The flag is never cleared, so just the first call in the process fails with EINTR.
    static bool interrupted = false;
    if (!interrupted) {
        interrupted = true;
        errno = EINTR;
        return -1;
    }
    return riscos::platform::hostSys().read(fd, buf, count ? 1 : 0);
}

TEST_F(MachineId, ShortAndInterruptedReads)
{
    // At a byte per call, the sixteen digits need sixteen reads after the interrupted one. A
    // reader that took a short read for the end of the file would stop at "0".
    use("0123456789abcdef0000000000000000\n");
    m_seam->read = trickleRead;
    Words w = readWords();
    EXPECT_EQ(w.error, nullptr);
    EXPECT_EQ(w.lo, 0x01234567u);
    EXPECT_EQ(w.hi, 0x89abcdefu);
}

TEST(MachineIdOfThisHost, IsTheSameOnEveryCall)
{
    Words first = readWords();
    // A host without a usable identifier passes too, provided it fails the same way on each call.
    for (int i = 0; i < 3; ++i) {
        Words again = readWords();
        EXPECT_EQ(again.lo, first.lo);
        EXPECT_EQ(again.hi, first.hi);
        EXPECT_EQ(again.error == nullptr, first.error == nullptr);
    }
    // Outputs that are not wanted may be null.
    EXPECT_EQ(xosreadsysinfo_raw_machine_id(nullptr, nullptr) == nullptr, first.error == nullptr);
}

} // namespace
