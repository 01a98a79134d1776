// SPDX-License-Identifier: LGPL-2.1-or-later
// OS_FSControl 37: canonical names of real directories, the spare-bytes
// protocol, and the names that can't be resolved.
#include "platform/os.h"

#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

using namespace platform_test;

namespace {

// A temporary tree: real/sub, real/file.txt, and link -> real. The
// variable PwmTest$Dir names the tree's root.
class Canonicalise : public ::testing::Test {
protected:
    Canonicalise()
        : m_var("PwmTest$Dir", m_dir.path())
    {
        // Makes real and real/sub in one call. This has to come first, since file.txt is written
        // inside real.
        std::filesystem::create_directories(m_dir / "real/sub");
        writeFile(m_dir / "real/file.txt", "x");
        std::filesystem::create_directory_symlink(m_dir / "real", m_dir / "link");
    }

    // The canonical name by the two-pass protocol, or the error's number.
    static std::string canonical(const char* name, os_error** error = nullptr)
    {
        // Starts at a value the check below rejects, so a call that succeeds without setting spare
        // is noticed.
        int spare = 1;
        // First pass: with no buffer and size 0, spare comes back as minus the length of the name.
        os_error* e = xosfscontrol_canonicalise_path(name, nullptr, nullptr, nullptr, 0, &spare);
        if (error)
            *error = e;
        // A caller that passes no error pointer sees a failure only as an empty name that doesn't
        // match.
        if (e)
            return "";
        EXPECT_LE(spare, 0);
        // Room for the name and its terminator: a 20-character name gives spare -20 and a buffer
        // of 21. The X filling means the terminator found at the end must have been written by the
        // call.
        std::string buffer(1 - spare, 'X');
        int left = 0;
        e = xosfscontrol_canonicalise_path(name, buffer.data(), nullptr, nullptr, 1 - spare, &left);
        EXPECT_EQ(e, nullptr);
        // The size passed is length + 1 and spare is size - length, so an exact fit leaves 1, not
        // 0.
        EXPECT_EQ(left, 1);
        EXPECT_EQ(buffer.back(), '\0');
        // Going through c_str() ends the result at the terminator, which buffer itself counts as
        // one of its characters.
        return buffer.c_str();
    }

    // Must stay declared before m_var: members are initialised in declaration order, and m_var's
    // initialiser reads m_dir.path().
    TempDir m_dir;
    ScopedEnv m_var;
};

TEST_F(Canonicalise, ResolvesVariablesParentsAndLinks)
{
    const std::string real = native(m_dir / "real");
    struct Case {
        std::string name;
        std::string expected;
    };
    // In native names "." separates components, "/" stands for the Unix dot, "^" is the parent and
    // "@" the directory itself. So real.sub.^.^.link climbs from sub to real to the root, then
    // follows link back to real.
    const Case kCases[] = {
        { "<PwmTest$Dir>.real.sub", real + ".sub" },
        { "<PwmTest$Dir>.link.sub", real + ".sub" },
        { "<PwmTest$Dir>.link", real },
        { "<PwmTest$Dir>.real.sub.^.^.link", real },
        { "<PwmTest$Dir>.link.^", native(m_dir.path()) }, // the link's target's parent
        { "<PwmTest$Dir>.real.@.sub", real + ".sub" },
        { "<PwmTest$Dir>.link.file/txt", real + ".file/txt" },
        // A missing leaf is kept, so a file about to be made has a name.
        { "<PwmTest$Dir>.link.sub.new/txt", real + ".sub.new/txt" },
        { "<PwmTest$Dir>.link.new", real + ".new" },
        // Absolute Unix paths are taken too.
        { m_dir / "link/sub", real + ".sub" },
        { m_dir / "link/new.html", real + ".new/html" },
        { "$", "$" },
        { "$.^", "$" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canonical(c.name.c_str()), c.expected);
    }
}

TEST_F(Canonicalise, RelativeNamesStartAtTheCurrentDirectory)
{
    ScopedCwd cwd(m_dir / "link"); // the process sees the real directory
    const std::string real = native(m_dir / "real");
    // The start is real, although it was entered through link. "^.link.sub" therefore climbs to
    // the tree's root and comes back through link to real.sub.
    const std::pair<const char*, std::string> kCases[] = {
        { "@", real },
        { "sub", real + ".sub" },
        { "@.sub.^.file/txt", real + ".file/txt" },
        { "^.link.sub", real + ".sub" },
        { "new/txt", real + ".new/txt" },
    };
    for (const auto& [name, expected] : kCases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(canonical(name), expected);
    }
}

TEST_F(Canonicalise, SpareBytesProtocol)
{
    const char* name = "<PwmTest$Dir>.link.sub";
    const std::string expected = native(m_dir / "real/sub");
    // Counts the resolved name without its terminator; the name passed in has a different length.
    const int length = static_cast<int>(expected.size());

    int spare = 12345;
    ASSERT_EQ(xosfscontrol_canonicalise_path(name, nullptr, nullptr, nullptr, 0, &spare), nullptr);
    EXPECT_EQ(spare, -length);

    // Buffer sizes around the exact fit: the name is written only when
    // there is room for it and its terminator, and spare is size - length.
    for (int size : { length + 10, length + 1, length, length - 1, 1 }) {
        SCOPED_TRACE(size);
        // Allocates exactly size bytes, so a memory checker can catch a write past the end.
        auto buffer = std::make_unique<char[]>(size);
        memset(buffer.get(), 'X', size);
        spare = 12345;
        ASSERT_EQ(
            xosfscontrol_canonicalise_path(name, buffer.get(), nullptr, nullptr, size, &spare),
            nullptr);
        // With a length of 30, the sizes 40, 31, 30, 29 and 1 give 10, 1, 0, -1 and -29.
        EXPECT_EQ(spare, size - length);
        // Strictly greater: at size == length spare is 0, but the terminator has no room and the X
        // bytes must survive.
        if (size > length)
            EXPECT_STREQ(buffer.get(), expected.c_str());
        else
            EXPECT_EQ(std::string(buffer.get(), size), std::string(size, 'X'));
    }

    // A buffer with size 0 is not written; the spare output is optional.
    char untouched = 'X';
    EXPECT_EQ(
        xosfscontrol_canonicalise_path(name, &untouched, nullptr, nullptr, 0, &spare), nullptr);
    EXPECT_EQ(untouched, 'X');
    EXPECT_EQ(spare, -length);
    EXPECT_EQ(xosfscontrol_canonicalise_path(name, nullptr, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST_F(Canonicalise, UnresolvableNamesGiveANumberedReadableError)
{
    ScopedEnv unset("PwmTest$Unset", std::nullopt);
    struct Case {
        const char* name;
        int errnum;
        const char* inMessage;
    };
    // Only a missing last component is tolerated. One with anything after it is an error, even
    // when "^" would step straight back out of it.
    const Case kCases[] = {
        { "<PwmTest$Dir>.missing.x", os_ERROR_NOT_FOUND, "missing' not found" },
        { "<PwmTest$Dir>.link.missing.deeper.x", os_ERROR_NOT_FOUND, "missing' not found" },
        { "<PwmTest$Dir>.real.file/txt.x", os_ERROR_NOT_FOUND, "is a file, not a directory" },
        { "<PwmTest$Dir>.missing.^.real", os_ERROR_NOT_FOUND, "missing' not found" },
        { "<PwmTest$Unset>.x", os_ERROR_VARIABLE_NOT_FOUND, "'PwmTest$Unset' not found" },
        { "<PwmTest$Dir.x", os_ERROR_BAD_NAME, "Bad file name" },
        { "$..a", os_ERROR_BAD_NAME, "Bad file name '$..a'" },
        { "", os_ERROR_BAD_NAME, "Bad file name" },
        { nullptr, os_ERROR_BAD_NAME, "Bad file name" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        int spare = 12345;
        os_error* e = xosfscontrol_canonicalise_path(c.name, nullptr, nullptr, nullptr, 0, &spare);
        // Fatal, because the checks below dereference e.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->errnum, c.errnum);
        EXPECT_NE(strstr(e->errmess, c.inMessage), nullptr) << e->errmess;
        // Failure sets spare to 0, the same value as a buffer one byte too small, so callers must
        // look at the error first.
        EXPECT_EQ(spare, 0);
    }
}

TEST_F(Canonicalise, HostFailuresAreErrors)
{
    {
        ScopedSys seam;
        // The directory real exists, so the error can only come from this replacement, which sets
        // errno and returns null as realpath does on failure.
        seam->realpath = [](const char*, char*) -> char* {
            errno = EACCES;
            return nullptr;
        };
        int spare = 0;
        os_error* e = xosfscontrol_canonicalise_path(
            "<PwmTest$Dir>.real", nullptr, nullptr, nullptr, 0, &spare);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->errnum, os_ERROR_ACCESS_DENIED);
    }
    {
        ScopedSys seam;
        // Only a relative name needs the current directory, hence the name used below.
        seam->getcwd = [](char*, size_t) -> char* {
            errno = ENOENT;
            return nullptr;
        };
        int spare = 0;
        os_error* e
            = xosfscontrol_canonicalise_path("relative", nullptr, nullptr, nullptr, 0, &spare);
        ASSERT_NE(e, nullptr);
        // Any message will do here; the error's number is left open.
        EXPECT_NE(e->errmess[0], '\0');
    }
}

} // namespace
