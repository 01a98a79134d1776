// SPDX-License-Identifier: LGPL-2.1-or-later
// OS_File 23: object types, file types and the stamped addresses.
#include "platform/os.h"

#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <string>
#include <sys/stat.h>

using namespace platform_test;

namespace {

struct Info {
    os_error* error;
    int objType;
    unsigned int load, exec;
    int size;
    unsigned int attr, fileType;
};

Info readInfo(const std::string& name)
{
    Info i {};
    i.objType = -1;
    i.error = xosfile_read_stamped_no_path(
        name.c_str(), &i.objType, &i.load, &i.exec, &i.size, &i.attr, &i.fileType);
    return i;
}

TEST(ReadStamped, ObjectAndFileTypes)
{
    TempDir dir;
    ScopedEnv var("PwmTest$Dir", dir.path());
    const char* const kFiles[] = {
        "page.html",
        "a.HTM",
        "notes.txt",
        "s.css",
        "app.js",
        "i.png",
        "p.jpg",
        "p.JPEG",
        "g.gif",
        "d.pdf",
        "x.xml",
        "bin.dat",
        "Makefile",
        "run,ffb",
        "Page,FAF",
        "x,fg1",
        "x.html,ffd",
        "x,faf.txt",
        ".html",
        "!Boot",
        "tar.gz.html",
    };
    for (const char* f : kFiles)
        writeFile(dir / f, "1234");
    std::filesystem::create_directories(dir / "d/!App");
    std::filesystem::create_directories(dir / "!Vesk");
    struct Case {
        const char* name; // native, under the temporary directory
        int objType;
        unsigned int fileType;
    };
    // Types from the table of extensions, ",xxx" endings and directories.
    const Case kCases[] = {
        { "page/html", fileswitch_IS_FILE, 0xFAF },
        { "a/HTM", fileswitch_IS_FILE, 0xFAF },
        { "notes/txt", fileswitch_IS_FILE, 0xFFF },
        { "s/css", fileswitch_IS_FILE, 0xF79 },
        { "app/js", fileswitch_IS_FILE, 0xF81 },
        { "i/png", fileswitch_IS_FILE, 0xB60 },
        { "p/jpg", fileswitch_IS_FILE, 0xC85 },
        { "p/JPEG", fileswitch_IS_FILE, 0xC85 },
        { "g/gif", fileswitch_IS_FILE, 0x695 },
        { "d/pdf", fileswitch_IS_FILE, 0xADF },
        { "x/xml", fileswitch_IS_FILE, 0xF80 },
        { "tar/gz/html", fileswitch_IS_FILE, 0xFAF },
        { "bin/dat", fileswitch_IS_FILE, 0xFFD },
        { "Makefile", fileswitch_IS_FILE, 0xFFD },
        { "/html", fileswitch_IS_FILE, 0xFFD }, // a hidden file, no extension
        { "run,ffb", fileswitch_IS_FILE, 0xFFB },
        { "Page,FAF", fileswitch_IS_FILE, 0xFAF },
        { "x,fg1", fileswitch_IS_FILE, 0xFFD },
        { "x/html,ffd", fileswitch_IS_FILE, 0xFFD },
        { "x,faf/txt", fileswitch_IS_FILE, 0xFFF },
        { "!Boot", fileswitch_IS_FILE, 0xFFD },
        { "d", fileswitch_IS_DIR, osfile_TYPE_DIR },
        { "d.!App", fileswitch_IS_DIR, osfile_TYPE_APPLICATION },
        { "!Vesk", fileswitch_IS_DIR, osfile_TYPE_APPLICATION },
        { "d.!App.^", fileswitch_IS_DIR, osfile_TYPE_DIR },
        { "d.!App.@", fileswitch_IS_DIR, osfile_TYPE_APPLICATION },
        { "missing", fileswitch_NOT_FOUND, 0 },
        { "missing.deeper", fileswitch_NOT_FOUND, 0 },
        { "page/html.under_a_file", fileswitch_NOT_FOUND, 0 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Info i = readInfo(std::string("<PwmTest$Dir>.") + c.name);
        EXPECT_EQ(i.error, nullptr) << i.error->errmess;
        EXPECT_EQ(i.objType, c.objType);
        EXPECT_EQ(i.fileType, c.fileType);
    }
    // The same object by its absolute Unix path.
    Info unix = readInfo(dir / "page.html");
    EXPECT_EQ(unix.objType, fileswitch_IS_FILE);
    EXPECT_EQ(unix.fileType, 0xFAFu);
    EXPECT_EQ(readInfo("$").objType, fileswitch_IS_DIR);
}

TEST(ReadStamped, StampsLengthAndAttributes)
{
    TempDir dir;
    const std::string file = dir / "page.html";
    writeFile(file, "hello");
    ASSERT_EQ(chmod(file.c_str(), 0604), 0);
    // 2000-01-01 00:00:00 UTC plus 0.37 s: 315567360037 centiseconds since
    // 1900, 0x49_7947_C825.
    struct timespec times[2] = { { 946684800, 370000000 }, { 946684800, 370000000 } };
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    Info i = readInfo(file);
    ASSERT_EQ(i.error, nullptr);
    EXPECT_EQ(i.load, 0xFFFFAF49u);
    EXPECT_EQ(i.exec, 0x7947C825u);
    EXPECT_EQ(i.size, 5);
    EXPECT_EQ(i.attr, 0x13u); // owner read and write, public read
    // Only the wanted outputs are written.
    int type = 0;
    unsigned int fileType = 0;
    EXPECT_EQ(xosfile_read_stamped_no_path(
                  file.c_str(), &type, nullptr, nullptr, nullptr, nullptr, &fileType),
        nullptr);
    EXPECT_EQ(fileType, 0xFAFu);
}

TEST(ReadStamped, DatesAtTheEndsOfTheHostsRange)
{
    // A file's date is the host's to hold and anyone's to set; the stamp must
    // come out of any of them without overflow. Rows: the modification time
    // the host reports, and the load and execution addresses of "page.html"
    // (type 0xFAF). A date before 1900 is stamped 0. For the latest date a
    // 64-bit time can hold, the centiseconds since 1900 are worked out in
    // unsigned 64-bit arithmetic, of which the stamp keeps the low 40 bits:
    // (2^63 - 1 + 2208988800) * 100 + 99, modulo 2^64, is 0x..33_6E99_69FF.
    struct Case {
        const char* what;
        time_t seconds;
        long nanoseconds;
        unsigned int load, exec;
    };
    static const Case kCases[] = {
        { "earliest", std::numeric_limits<time_t>::min(), 0, 0xFFFFAF00u, 0u },
        { "latest", std::numeric_limits<time_t>::max(), 999999999, 0xFFFFAF33u, 0x6E9969FFu },
    };
    TempDir dir;
    const std::string file = dir / "page.html";
    writeFile(file, "hello");
    static const Case* s_case = nullptr;
    ScopedSys seam;
    seam->stat = [](const char* path, struct stat* st) {
        const int rc = riscos::platform::hostSys().stat(path, st);
        st->st_mtim.tv_sec = s_case->seconds;
        st->st_mtim.tv_nsec = s_case->nanoseconds;
        return rc;
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        s_case = &c;
        Info i = readInfo(file);
        ASSERT_EQ(i.error, nullptr);
        EXPECT_EQ(i.load, c.load);
        EXPECT_EQ(i.exec, c.exec);
    }
}

TEST(ReadStamped, UnusableNamesAreErrorsWithNothingFound)
{
    ScopedEnv unset("PwmTest$Unset", std::nullopt);
    struct Case {
        const char* name;
        int errnum;
    };
    const Case kCases[] = {
        { "<PwmTest$Unset>.x", os_ERROR_VARIABLE_NOT_FOUND },
        { "$..x", os_ERROR_BAD_NAME },
        { nullptr, os_ERROR_BAD_NAME },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        int type = -1;
        unsigned int load = 1, exec = 1, attr = 1, fileType = 1;
        int size = 1;
        os_error* e
            = xosfile_read_stamped_no_path(c.name, &type, &load, &exec, &size, &attr, &fileType);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->errnum, c.errnum);
        EXPECT_EQ(type, fileswitch_NOT_FOUND);
        EXPECT_EQ(fileType, 0u);
        EXPECT_EQ(size, 0);
    }
    ScopedSys seam;
    seam->stat = [](const char*, struct stat*) {
        errno = EACCES;
        return -1;
    };
    int type = -1;
    os_error* e
        = xosfile_read_stamped_no_path("/x", &type, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->errnum, os_ERROR_ACCESS_DENIED);
    EXPECT_EQ(type, fileswitch_NOT_FOUND);
}

} // namespace
