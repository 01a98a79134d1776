// SPDX-License-Identifier: LGPL-2.1-or-later
// OS_Find, OS_Args 2 and OS_GBPB 1 on real files, and their failures,
// some of them made through the seam.
#include "platform/os.h"

#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace platform_test;

namespace {

// Appends text the way the log and the debug file do: open for update,
// else create; read the extent; write there; close.
os_error* append(const char* name, const std::string& text)
{
    os_fw h = 0;
    os_error* e = xosfind_openupw(osfind_ERROR_IF_ABSENT, name, nullptr, &h);
    if (e || !h)
        e = xosfind_openoutw(osfind_ERROR_IF_ABSENT, name, nullptr, &h);
    if (e || !h)
        return e;
    int extent = -1, unwritten = -1;
    os_error* failed = xosargs_read_extw(h, &extent);
    if (!failed)
        failed = xosgbpb_write_atw(h, reinterpret_cast<const unsigned char*>(text.data()),
            static_cast<int>(text.size()), extent, &unwritten);
    if (!failed) {
        EXPECT_EQ(unwritten, 0);
    }
    os_error* closed = xosfind_closew(h);
    return failed ? failed : closed;
}

class Files : public ::testing::Test {
protected:
    Files()
        : m_var("PwmTest$Dir", m_dir.path())
    {
    }
    TempDir m_dir;
    ScopedEnv m_var;
};

TEST_F(Files, AppendCreatesThenGrowsTheFile)
{
    const std::string file = m_dir / "debug.log";
    // Native name, then absolute Unix path, to the same file.
    EXPECT_EQ(append("<PwmTest$Dir>.debug/log", "one\n"), nullptr);
    EXPECT_EQ(append(file.c_str(), "two\n"), nullptr);
    EXPECT_EQ(readFile(file), "one\ntwo\n");

    writeFile(m_dir / "old.txt", "kept\n");
    EXPECT_EQ(append("<PwmTest$Dir>.old/txt", "added\n"), nullptr);
    EXPECT_EQ(readFile(m_dir / "old.txt"), "kept\nadded\n");
}

TEST_F(Files, OpenRules)
{
    std::filesystem::create_directory(m_dir / "dir");
    os_fw h = 99;
    // Open for update: a missing file is an error with flag 8, handle 0
    // without it; a directory can't be opened.
    os_error* e = xosfind_openupw(osfind_ERROR_IF_ABSENT, "<PwmTest$Dir>.missing", nullptr, &h);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->errnum, os_ERROR_NOT_FOUND);
    EXPECT_STREQ(e->errmess, "File '<PwmTest$Dir>.missing' not found");
    EXPECT_EQ(h, 0u);
    h = 99;
    EXPECT_EQ(xosfind_openupw(0, "<PwmTest$Dir>.missing", nullptr, &h), nullptr);
    EXPECT_EQ(h, 0u);
    e = xosfind_openupw(osfind_ERROR_IF_ABSENT, "<PwmTest$Dir>.dir", nullptr, &h);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->errnum, os_ERROR_IS_DIRECTORY);
    e = xosfind_openoutw(osfind_ERROR_IF_ABSENT, "<PwmTest$Dir>.dir", nullptr, &h);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->errnum, os_ERROR_IS_DIRECTORY);

    // Open-out empties an existing file and makes new ones 0644 under the
    // usual umask. Two open files have two distinct non-zero handles.
    writeFile(m_dir / "full", "old contents");
    mode_t oldMask = umask(022);
    os_fw a = 0, b = 0;
    ASSERT_EQ(xosfind_openoutw(0, "<PwmTest$Dir>.full", nullptr, &a), nullptr);
    ASSERT_EQ(xosfind_openoutw(0, "<PwmTest$Dir>.new", nullptr, &b), nullptr);
    umask(oldMask);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    int extent = -1;
    EXPECT_EQ(xosargs_read_extw(a, &extent), nullptr);
    EXPECT_EQ(extent, 0);
    EXPECT_EQ(xosfind_closew(a), nullptr);
    EXPECT_EQ(xosfind_closew(b), nullptr);
    struct stat st;
    ASSERT_EQ(stat((m_dir / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(Files, NothingIsWrittenWhenTheNameCannotBeUsed)
{
    ScopedEnv unset("PwmTest$Unset", std::nullopt);
    ScopedCwd cwd(m_dir.path());
    struct Case {
        const char* name;
        int errnum;
    };
    const Case kCases[] = {
        { "<PwmTest$Unset>.debug.log", os_ERROR_VARIABLE_NOT_FOUND },
        { "<PwmTest$Dir>.nodir.debug.log", os_ERROR_NOT_FOUND }, // no directory is made
        { "<PwmTest$Dir", os_ERROR_BAD_NAME },
        { "$..x", os_ERROR_BAD_NAME },
        { "", os_ERROR_BAD_NAME },
        { nullptr, os_ERROR_BAD_NAME },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        os_error* e = append(c.name, "line\n");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->errnum, c.errnum);
        EXPECT_NE(e->errmess[0], '\0');
    }
    // Nothing appeared anywhere: not in the current directory, not below.
    EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()));
}

TEST_F(Files, BadHandlesAndParameters)
{
    os_fw h = 0;
    ASSERT_EQ(xosfind_openoutw(0, "<PwmTest$Dir>.f", nullptr, &h), nullptr);
    const unsigned char data[] = "abc";
    int unwritten = -1;
    // Each call runs in turn, and its error is looked at before the next.
    struct Case {
        const char* what;
        std::function<os_error*()> call;
        int errnum;
    };
    const Case kCases[] = {
        { "negative count", [&] { return xosgbpb_write_atw(h, data, -1, 0, &unwritten); },
            os_ERROR_BAD_PARAMETERS },
        { "negative position", [&] { return xosgbpb_write_atw(h, data, 3, -1, &unwritten); },
            os_ERROR_BAD_PARAMETERS },
        { "no data", [&] { return xosgbpb_write_atw(h, nullptr, 3, 0, &unwritten); },
            os_ERROR_BAD_PARAMETERS },
        { "close 0", [&] { return xosfind_closew(0); }, os_ERROR_BAD_HANDLE },
        { "close 256", [&] { return xosfind_closew(256); }, os_ERROR_BAD_HANDLE },
        { "extent of a handle never opened", [&] { return xosargs_read_extw(h + 1, nullptr); },
            os_ERROR_BAD_HANDLE },
        { "write to 0", [&] { return xosgbpb_write_atw(0, data, 3, 0, nullptr); },
            os_ERROR_BAD_HANDLE },
        { "close", [&] { return xosfind_closew(h); }, 0 },
        { "close again", [&] { return xosfind_closew(h); }, os_ERROR_BAD_HANDLE },
        { "extent after close", [&] { return xosargs_read_extw(h, nullptr); },
            os_ERROR_BAD_HANDLE },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        os_error* e = c.call();
        if (!c.errnum) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->errnum, c.errnum);
    }
    EXPECT_EQ(readFile(m_dir / "f"), "");
    // A write of nothing succeeds.
    ASSERT_EQ(xosfind_openupw(8, "<PwmTest$Dir>.f", nullptr, &h), nullptr);
    EXPECT_EQ(xosgbpb_write_atw(h, nullptr, 0, 0, &unwritten), nullptr);
    EXPECT_EQ(unwritten, 0);
    EXPECT_EQ(xosfind_closew(h), nullptr);
}

TEST_F(Files, AFullHandleTableLeavesFilesAlone)
{
    writeFile(m_dir / "keep", "precious");
    std::vector<os_fw> handles;
    os_error* e = nullptr;
    for (;;) {
        os_fw h = 0;
        e = xosfind_openupw(8, "<PwmTest$Dir>.keep", nullptr, &h);
        if (e)
            break;
        handles.push_back(h);
        ASSERT_LE(handles.size(), 255u);
    }
    EXPECT_EQ(handles.size(), 255u);
    EXPECT_EQ(e->errnum, os_ERROR_TOO_MANY_FILES);
    // The fall-back create must not empty the file when it can't open it.
    os_fw h = 99;
    e = xosfind_openoutw(8, "<PwmTest$Dir>.keep", nullptr, &h);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->errnum, os_ERROR_TOO_MANY_FILES);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(readFile(m_dir / "keep"), "precious");
    for (os_fw each : handles)
        EXPECT_EQ(xosfind_closew(each), nullptr);
    // A freed handle can be had again.
    EXPECT_EQ(append("<PwmTest$Dir>.keep", "!"), nullptr);
    EXPECT_EQ(readFile(m_dir / "keep"), "precious!");
}

// State for the failing seam entries below.
int g_failures = 0;
int g_errno = 0;
size_t g_chunk = 0;

ssize_t failingPwrite(int fd, const void* buf, size_t count, off_t offset)
{
    if (g_failures > 0) {
        --g_failures;
        errno = g_errno;
        return -1;
    }
    if (g_chunk && count > g_chunk)
        count = g_chunk;
    return riscos::platform::hostSys().pwrite(fd, buf, count, offset);
}

int failingOpen(const char* path, int flags, mode_t mode)
{
    if (g_failures > 0) {
        --g_failures;
        errno = g_errno;
        return -1;
    }
    return riscos::platform::hostSys().open(path, flags, mode);
}

TEST_F(Files, HostFailuresThroughTheSeam)
{
    const std::string text = "a line that takes several short writes\n";
    struct Case {
        const char* what;
        bool onOpen;
        int failures;
        int err;
        size_t chunk;
        int errnum; // 0: the append succeeds
        const char* contents; // of the file afterwards
    };
    const Case kCases[] = {
        { "short writes", false, 0, 0, 3, 0, "a line that takes several short writes\n" },
        { "interrupted writes", false, 2, EINTR, 0, 0, "a line that takes several short writes\n" },
        { "interrupted open", true, 2, EINTR, 0, 0, "a line that takes several short writes\n" },
        { "disc full", false, 1, ENOSPC, 0, os_ERROR_FILING_SYSTEM, "" },
        { "open refused", true, 2, EACCES, 0, os_ERROR_ACCESS_DENIED, nullptr },
        { "no descriptors", true, 2, EMFILE, 0, os_ERROR_TOO_MANY_FILES, nullptr },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(m_dir / "f");
        ScopedSys seam;
        g_failures = c.failures;
        g_errno = c.err;
        g_chunk = c.chunk;
        if (c.onOpen)
            seam->open = failingOpen;
        else
            seam->pwrite = failingPwrite;
        os_error* e = append("<PwmTest$Dir>.f", text);
        if (c.errnum) {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->errnum, c.errnum);
        } else {
            EXPECT_EQ(e, nullptr) << e->errmess;
        }
        if (c.contents)
            EXPECT_EQ(readFile(m_dir / "f"), c.contents);
        else
            EXPECT_FALSE(std::filesystem::exists(m_dir / "f"));
    }
}

TEST_F(Files, WriteFailuresReportWhatWasNotWritten)
{
    os_fw h = 0;
    ASSERT_EQ(xosfind_openoutw(8, "<PwmTest$Dir>.f", nullptr, &h), nullptr);
    const unsigned char data[] = "0123456789";
    {
        // Four bytes go, then the disc fills.
        ScopedSys seam;
        seam->pwrite = [](int fd, const void* buf, size_t, off_t offset) -> ssize_t {
            if (offset >= 4) {
                errno = ENOSPC;
                return -1;
            }
            return riscos::platform::hostSys().pwrite(fd, buf, 4, offset);
        };
        int unwritten = -1;
        os_error* e = xosgbpb_write_atw(h, data, 10, 0, &unwritten);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->errnum, os_ERROR_FILING_SYSTEM);
        EXPECT_NE(strstr(e->errmess, strerror(ENOSPC)), nullptr) << e->errmess;
        EXPECT_EQ(unwritten, 6);
    }
    {
        // A write that makes no progress ends the call instead of looping.
        ScopedSys seam;
        seam->pwrite = [](int, const void*, size_t, off_t) -> ssize_t { return 0; };
        int unwritten = -1;
        EXPECT_NE(xosgbpb_write_atw(h, data, 10, 0, &unwritten), nullptr);
        EXPECT_EQ(unwritten, 10);
    }
    {
        ScopedSys seam;
        seam->fstat = [](int, struct stat*) {
            errno = EIO;
            return -1;
        };
        int extent = -1;
        os_error* e = xosargs_read_extw(h, &extent);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->errnum, os_ERROR_FILING_SYSTEM);
        EXPECT_EQ(extent, 0);
    }
    EXPECT_EQ(xosfind_closew(h), nullptr);
    EXPECT_EQ(readFile(m_dir / "f"), "0123");
}

} // namespace

namespace {

// Reports the file as one byte longer than an int can hold; everything else
// comes from the host.
int fstatBeyondInt(int fd, struct stat* st)
{
    const int rc = riscos::platform::hostSys().fstat(fd, st);
    if (rc == 0)
        st->st_size = static_cast<off_t>(INT_MAX) + 1;
    return rc;
}

TEST_F(Files, AFileTooLongForAnExtentIsNotWrittenInto)
{
    // A file past 2 GiB has no extent that an int can say. Any extent given
    // instead would be a place inside the file, and the append would
    // overwrite what stands there; the line has to be dropped instead.
    const std::string file = m_dir / "big.log";
    ASSERT_EQ(append(file.c_str(), "kept\n"), nullptr);
    ScopedSys seam;
    seam->fstat = fstatBeyondInt;
    os_fw h = 0;
    ASSERT_EQ(xosfind_openupw(osfind_ERROR_IF_ABSENT, file.c_str(), nullptr, &h), nullptr);
    int extent = -1;
    os_error* e = xosargs_read_extw(h, &extent);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->errnum, os_ERROR_FILING_SYSTEM);
    EXPECT_EQ(extent, 0);
    EXPECT_EQ(xosfind_closew(h), nullptr);
    EXPECT_NE(append(file.c_str(), "lost\n"), nullptr);
    EXPECT_EQ(readFile(file), "kept\n");
}

} // namespace
