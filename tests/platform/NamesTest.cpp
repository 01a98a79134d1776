// SPDX-License-Identifier: LGPL-2.1-or-later
// Conversion between native and Unix-style names, both ways.
#include "platform/unixlib.h"

#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using platform_test::ScopedEnv;

namespace {

// Tables of names with their expected results drive __unixify and __riscosify, first one direction
// at a time, then there and back, then with buffers that are just large enough or too small.
// Success means that the result is the caller's own buffer, and failure means null, never a
// shortened name. The swap of dots and slashes runs through all the tables: a native dot separates
// components and a native slash stands for a Unix dot. The last test is separate and checks the
// program's name.
constexpr size_t kBig = 1024;

// nullptr as expected result: the conversion fails.
struct Case {
    const char* name;
    const char* expected;
};

// A std::string can't be built from null, so that case gets a word of its own. The quotes tell an
// empty result apart from it.
std::string show(const char* s)
{
    return s ? std::string("'") + s + "'" : "null";
}

TEST(Unixify, ConvertsNativeNamesAndLeavesUnixNames)
{
    ScopedEnv dir("PwmTest$Dir", "/home/u/vesk");
    ScopedEnv nat("PwmTest$Native", "$.home.u");
    ScopedEnv rel("PwmTest$Leaf", "vesk");
    // The dot in this value must survive. The value goes in as "$.home.u.my/app", so
    // "<PwmTest$Dotted>.x" gives "/home/u/my.app/x"; pasted in unchanged, its dot would turn into
    // a separator.
    ScopedEnv dotted("PwmTest$Dotted", "/home/u/my.app");
    ScopedEnv empty("PwmTest$Empty", "");
    // A component "^" means the parent in a native name, so this Unix value has no native form and
    // any name that uses the variable fails.
    ScopedEnv unspellable("PwmTest$Bad", "/tmp/^");
    ScopedEnv unset("PwmTest$Unset", std::nullopt);
    // Rows from the rules in platform/unixlib.h.
    const Case kCases[] = {
        { "$.tmp.x.page/html", "/tmp/x/page.html" },
        { "$", "/" },
        { "$.a", "/a" },
        { "$.home.u.x/tar/gz", "/home/u/x.tar.gz" },
        { "$.home.u./bashrc", "/home/u/.bashrc" },
        { "$.a.^.b", "/a/../b" },
        { "$.a.@.b", "/a/./b" },
        { "$.a.$", "/a/$" }, // "$" is the root only as the first component
        { "a.b", "a/b" },
        { "^.a", "../a" },
        { "@.a", "./a" },
        { "@", "." },
        { "^", ".." },
        { "readme", "readme" },
        { "page.html", "page/html" }, // could be either: taken as native
        // Variables: a Unix value goes in as its native form.
        { "<PwmTest$Dir>.debug.log", "/home/u/vesk/debug/log" },
        { "<PwmTest$Native>.debug.log", "/home/u/debug/log" },
        { "<PwmTest$Leaf>.debug.log", "vesk/debug/log" },
        { "<PwmTest$Dotted>.x", "/home/u/my.app/x" },
        { "$.a.<PwmTest$Leaf>.b", "/a/vesk/b" },
        // Unix-style names come back as they are.
        { "/tmp/a.b", "/tmp/a.b" },
        { "/", "/" },
        { "./x.c", "./x.c" },
        { "../x", "../x" },
        { "dir/file", "dir/file" },
        // Not well-formed, or unresolvable.
        { "", nullptr },
        { "$..a", nullptr },
        { "$.a.", nullptr },
        { ".a", nullptr },
        { "$.a./", nullptr }, // would be Unix "/a/."
        { "$.a.//", nullptr }, // would be Unix "/a/.."
        { "<PwmTest$Unset>.debug.log", nullptr },
        { "<PwmTest$Dir", nullptr },
        { "<>.x", nullptr },
        { "<PwmTest$Empty>.debug.log", nullptr },
        { "<PwmTest$Bad>.x", nullptr },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        char buffer[kBig];
        const char* r = __unixify(c.name, 0, buffer, sizeof buffer, -1);
        if (!c.expected) {
            EXPECT_EQ(r, nullptr) << show(r);
            continue;
        }
        // The pointer itself is compared: a Unix name that needs no change must still be copied
        // into the buffer, not handed back as the argument.
        ASSERT_EQ(r, buffer);
        EXPECT_STREQ(r, c.expected);
    }
}

TEST(Riscosify, ConvertsUnixNamesAndLeavesNativeNames)
{
    // Doubled and trailing slashes vanish, so "/a//b/" gives "$.a.b". A "$" is refused as the
    // first component of a relative name, where it would turn into the root, but is an ordinary
    // name further down, as in "/a/$/b c".
    const Case kCases[] = {
        { "/tmp/x/page.html", "$.tmp.x.page/html" },
        { "/", "$" },
        { "/a//b/", "$.a.b" },
        { "/a/x.tar.gz", "$.a.x/tar/gz" },
        { "/home/u/.bashrc", "$.home.u./bashrc" },
        { "/a/./b/../c", "$.a.@.b.^.c" },
        { "/a/$/b c", "$.a.$.b c" },
        { "a/b", "a.b" },
        { "../a", "^.a" },
        { "./a", "@.a" },
        { ".", "@" },
        { "..", "^" },
        { "readme", "readme" },
        { "page.html", "page/html" }, // could be either: taken as Unix
        // Native names come back as they are, variables not expanded.
        { "$.a.b", "$.a.b" },
        { "$", "$" },
        { "<PwmTest$Unset>.x", "<PwmTest$Unset>.x" },
        { "^.a", "^.a" },
        { "@", "@" },
        // Unix names that a native name can't spell.
        { "", nullptr },
        { "/tmp/^", nullptr },
        { "/tmp/@/x", nullptr },
        { "/tmp/a<b>", nullptr },
        { "$/x", nullptr },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        char buffer[kBig];
        int filetype = 0;
        const char* r = __riscosify(c.name, 0, 0, buffer, sizeof buffer, &filetype);
        // The file type is set to -1 whether or not the name converts, which is why this stands
        // before the check for failure. The 0 it starts with would reveal a call that left it
        // alone.
        EXPECT_EQ(filetype, -1);
        if (!c.expected) {
            EXPECT_EQ(r, nullptr) << show(r);
            continue;
        }
        ASSERT_EQ(r, buffer);
        EXPECT_STREQ(r, c.expected);
    }
}

TEST(NameConversion, AbsoluteNamesSurviveARoundTrip)
{
    // These names are already in normal form; "/a//b/" would come back as "/a/b" and fail.
    // "/a/.../b" shows that three dots are a plain name, unlike "." and "..", and becomes
    // "$.a.///.b" on the way.
    const char* const kUnix[] = {
        "/",
        "/tmp",
        "/tmp/x/page.html",
        "/a/b.c.d",
        "/home/u/.hidden",
        "/a b/c$d/e>f",
        "/\xc3\xbc/\xc3\x9f.txt",
        "/a/.../b",
    };
    for (const char* name : kUnix) {
        SCOPED_TRACE(name);
        char native[kBig], back[kBig];
        ASSERT_NE(__riscosify(name, 0, 0, native, sizeof native, nullptr), nullptr);
        ASSERT_NE(__unixify(native, 0, back, sizeof back, -1), nullptr);
        EXPECT_STREQ(back, name);
    }
    // Here "^" and "@" turn into ".." and "." and back without being resolved: "$.a.^.@.b" passes
    // through "/a/.././b". In "$.a./hidden" the leading slash of the leaf is the dot of ".hidden".
    const char* const kNative[] = {
        "$",
        "$.tmp.x.page/html",
        "$.a./hidden",
        "$.a.$.b",
        "$.a.^.@.b",
        "$.x.y/z/w",
    };
    for (const char* name : kNative) {
        SCOPED_TRACE(name);
        char unix[kBig], back[kBig];
        ASSERT_NE(__unixify(name, 0, unix, sizeof unix, -1), nullptr);
        ASSERT_NE(__riscosify(unix, 0, 0, back, sizeof back, nullptr), nullptr);
        EXPECT_STREQ(back, name);
    }
}

// Each conversion, including the unchanged copies, against a buffer of
// exactly the size asked for, so that a write past its end shows under
// AddressSanitizer; and a canary check for builds without it.
TEST(NameConversion, AResultThatDoesNotFitIsAFailure)
{
    struct Row {
        bool toNative;
        const char* name;
        const char* result;
    };
    const Row kRows[] = {
        { true, "/tmp/x/page.html", "$.tmp.x.page/html" },
        { true, "$.already.native", "$.already.native" },
        { false, "$.tmp.x.page/html", "/tmp/x/page.html" },
        { false, "/already/unix", "/already/unix" },
        { true, "/", "$" },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // The terminator counts: "$.tmp.x.page/html" has 17 characters and needs 18 bytes, so
        // sizes 19 and 18 must work while 17 and 1 must fail.
        size_t need = strlen(row.result) + 1;
        for (size_t size : { need + 1, need, need - 1, size_t { 1 } }) {
            SCOPED_TRACE(size);
            auto buffer = std::make_unique<char[]>(size);
            // make_unique clears the array, and a zero left there could end a result whose
            // terminator was never written. The X bytes take that chance away.
            memset(buffer.get(), 'X', size);
            const char* r = row.toNative ? __riscosify(row.name, 0, 0, buffer.get(), size, nullptr)
                                         : __unixify(row.name, 0, buffer.get(), size, -1);
            if (size >= need) {
                ASSERT_EQ(r, buffer.get());
                EXPECT_STREQ(r, row.result);
            } else {
                // A size one byte short matters most, as the text itself would fit and only its
                // terminator would not.
                EXPECT_EQ(r, nullptr);
            }
        }
    }
}

// Each call has one unusable argument and is otherwise valid, so a null result can be put down to
// that argument. A size of 0 counts as unusable even with a real buffer, since not even a
// terminator fits.
TEST(NameConversion, NullArgumentsGiveNull)
{
    char buffer[16];
    EXPECT_EQ(__riscosify(nullptr, 0, 0, buffer, sizeof buffer, nullptr), nullptr);
    EXPECT_EQ(__riscosify("/a", 0, 0, nullptr, sizeof buffer, nullptr), nullptr);
    EXPECT_EQ(__riscosify("/a", 0, 0, buffer, 0, nullptr), nullptr);
    EXPECT_EQ(__unixify(nullptr, 0, buffer, sizeof buffer, -1), nullptr);
    EXPECT_EQ(__unixify("$.a", 0, nullptr, sizeof buffer, -1), nullptr);
    EXPECT_EQ(__unixify("$.a", 0, buffer, 0, -1), nullptr);
}

TEST(ProgramName, IsTheHostsNameForTheProgram)
{
    ASSERT_NE(__program_name, nullptr);
    // program_invocation_short_name is the GNU C library's name for the program without its
    // directory part. The text is compared, so the two pointers may differ.
    EXPECT_STREQ(__program_name, program_invocation_short_name);
}

} // namespace
