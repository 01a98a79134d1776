// SPDX-License-Identifier: LGPL-2.1-or-later
// Local filenames and "file://" addresses on real temporary files: every
// form of a name of one object gives the same canonical address, with the
// object's file type.
#include "shared/URI.h"
#include "shared/Utils.h"
#include "tests/uri/URITestPeer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace riscos {
namespace {

// The native name of a Unix-style path: "$" for the root, components
// joined by '.', ".." as '^', and a '.' inside a component as '/'.
std::string nativeOf(const std::string& unix)
{
    std::string native = "$";
    std::string::size_type start = 1;
    while (start <= unix.size()) {
        std::string::size_type end = unix.find('/', start);
        if (end == std::string::npos)
            end = unix.size();
        std::string part = unix.substr(start, end - start);
        if (part == "..") {
            part = "^";
        } else {
            for (char& c : part)
                c = (c == '.') ? '/' : c;
        }
        native += '.';
        native += part;
        start = end + 1;
    }
    return native;
}

class URILocalFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pwmuriXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char real[4096];
        ASSERT_NE(realpath(tmpl, real), nullptr);
        m_dir = real;
        ASSERT_EQ(mkdir((m_dir + "/sub").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((m_dir + "/!App").c_str(), 0700), 0);
        touch("page.html");
        touch("notes.txt");
        touch("sub/deep.html");
        touch("sprite,ff9");
    }

    void TearDown() override
    {
        std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    void touch(const std::string& name) { std::ofstream(m_dir + "/" + name) << "x"; }

    std::string m_dir;
};

// How a row's name is written.
enum Form {
    kUnix, // the Unix-style path, hint 1
    kNative, // the native name, hint 1
    kFileUrl, // "file://" and the Unix-style path, hint 0
    kNativeFileUrl, // "file://" and the native name, hint 0
    kDoubleFileUrl, // "file://file://" and the Unix-style path, hint 0
    kViewSourceUrl, // "VIEW-SOURCE:file://" and the Unix-style path, hint 0
    kHintTwo, // "file://" and the Unix-style path, hint 2
};

TEST_F(URILocalFile, EveryFormOfANameGivesTheCanonicalAddress)
{
    struct Case {
        const char* name; // below the temporary directory
        const char* address; // the address text after "file://" and the directory
        std::uint16_t filetype;
    };
    const Case kCases[] = {
        { "/notes.txt", "/notes.txt", 0xFFF },
        { "/page.html", "/page.html", 0xFAF },
        { "/sprite,ff9", "/sprite,ff9", 0xFF9 },
        { "/sub/deep.html", "/sub/deep.html", 0xFAF },
        { "/sub/../notes.txt", "/notes.txt", 0xFFF },
        { "/sub", "/sub", 0x1000 },
        { "/!App", "/!App", 0x2000 },
        { "/missing.txt", "/missing.txt", 0xFFFF },
    };
    const Form kForms[]
        = { kUnix, kNative, kFileUrl, kNativeFileUrl, kDoubleFileUrl, kViewSourceUrl, kHintTwo };
    for (const Case& c : kCases) {
        for (Form form : kForms) {
            const std::string unix = m_dir + c.name;
            std::string text;
            URI::Hint hint = URI::HINT_NONE;
            switch (form) {
            case kUnix:
                text = unix;
                hint = URI::HINT_FILE;
                break;
            case kNative:
                text = nativeOf(unix);
                hint = URI::HINT_FILE;
                break;
            case kFileUrl:
                text = "file://" + unix;
                break;
            case kNativeFileUrl:
                text = "file://" + nativeOf(unix);
                break;
            case kDoubleFileUrl:
                text = "file://file://" + unix;
                break;
            case kViewSourceUrl:
                text = "VIEW-SOURCE:file://" + unix;
                break;
            case kHintTwo:
                text = "file://" + unix;
                hint = static_cast<URI::Hint>(2);
                break;
            }
            SCOPED_TRACE(text);
            const URI uri(text.c_str(), hint);
            EXPECT_EQ(uri.text(), "file://" + m_dir + c.address);
            EXPECT_EQ(URITestPeer::filetype(uri), c.filetype);
            EXPECT_EQ(URITestPeer::viewSource(uri), form == kViewSourceUrl);
            EXPECT_FALSE(URITestPeer::mailto(uri));
        }
    }
}

TEST_F(URILocalFile, DirectoryHasNoFileNameAndKeepsItsFullPath)
{
    struct Case {
        const char* name;
        std::uint16_t filetype;
    };
    const Case kCases[] = {
        { "/sub", 0x1000 }, { "/!App", 0x2000 }, { "", 0x1000 }, // the temporary directory itself
    };
    for (const Case& c : kCases) {
        const std::string unix = m_dir + c.name;
        SCOPED_TRACE(unix);
        const URI uri(unix.c_str(), URI::HINT_FILE);
        ASSERT_EQ(URITestPeer::filetype(uri), c.filetype);
        EXPECT_EQ(uri.getFilename(), "");
        EXPECT_EQ(uri.getFileExtension(), "");
        EXPECT_EQ(uri.getRISCOSFilename(), "");
        EXPECT_EQ(uri.getFullPath(false), unix);
        EXPECT_EQ(uri.getFullPath(true), "file://" + unix);
        EXPECT_EQ(uri.getFullRISCOSPath(), nativeOf(unix));
        EXPECT_EQ(Utils::getFiletype(uri.getFullRISCOSPath().c_str()), c.filetype);
    }
}

// The root is a directory like any other: every name of it gives
// "file:///", its type is read from "$", and its full path is "/".
TEST(URIRootDirectory, EveryNameOfTheRootIsTheRootDirectory)
{
    const char* const kNames[] = { "/", "$", "file:///", "file://$", "$.^" };
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const URI uri(name, URI::HINT_FILE);
        EXPECT_EQ(uri.text(), "file:///");
        EXPECT_EQ(URITestPeer::filetype(uri), 0x1000);
        EXPECT_EQ(uri.getFullPath(false), "/");
        EXPECT_EQ(uri.getFullPath(true), "file:///");
        EXPECT_EQ(uri.getFullRISCOSPath(), "$");
    }
}

TEST_F(URILocalFile, FileAddressGivesItsPathsBack)
{
    const std::string unix = m_dir + "/sub/deep.html";
    const URI uri(("file://" + unix + "?a=1?b").c_str(), URI::HINT_NONE);
    EXPECT_EQ(uri.getFilename(), "deep.html");
    EXPECT_EQ(uri.getFileExtension(), "html");
    EXPECT_EQ(uri.getRISCOSFilename(), "deep/html");
    EXPECT_EQ(uri.getArgs(), "");
    EXPECT_EQ(uri.getFullPath(false), unix);
    EXPECT_EQ(uri.getFullPath(true), "file://" + unix);
    EXPECT_EQ(uri.getFullRISCOSPath(), nativeOf(unix));
    EXPECT_TRUE(uri.isFileScheme());
    EXPECT_TRUE(uri.isKnownScheme());
    EXPECT_TRUE(uri.isValid());
    EXPECT_EQ(uri.getViewSourceUri(), "view-source:" + uri.text());
}

// Only an HTML file's last '?' becomes '#': the name with its query is
// converted as it is, and its type is read from the name without it.
TEST_F(URILocalFile, HtmlFileTurnsItsLastQuestionMarkIntoAHash)
{
    struct Case {
        const char* name;
        const char* address;
        std::uint16_t filetype;
    };
    const Case kCases[] = {
        { "/page.html?a=1?b=2", "/page.html?a=1#b=2", 0xFAF },
        { "/page.html?x", "/page.html#x", 0xFAF },
        { "/page.html#top", "/page.html#top", 0xFAF },
        { "/notes.txt?a=1?b=2", "/notes.txt?a=1?b=2", 0xFFF },
        { "/missing.html?x", "/missing.html?x", 0xFFFF },
        { "/sub?x", "/sub?x", 0x1000 },
    };
    for (const Case& c : kCases) {
        const std::string text = "file://" + m_dir + c.name;
        SCOPED_TRACE(text);
        const URI uri(text.c_str(), URI::HINT_NONE);
        EXPECT_EQ(uri.text(), "file://" + m_dir + c.address);
        EXPECT_EQ(URITestPeer::filetype(uri), c.filetype);
    }
}

TEST_F(URILocalFile, ControlCharacterEndsTheName)
{
    const std::string text = m_dir + "/notes.txt\n/../page.html";
    const URI uri(text.c_str(), URI::HINT_FILE);
    EXPECT_EQ(uri.text(), "file://" + m_dir + "/notes.txt");
    EXPECT_EQ(URITestPeer::filetype(uri), 0xFFF);
}

// A name that can't be canonicalised still becomes an address: "file://"
// and whatever the conversion makes of the empty text.
TEST_F(URILocalFile, UncanonicalisableNameStillGivesAnAddress)
{
    const std::string names[] = {
        m_dir + "/nodir/x.txt",
        m_dir + "/notes.txt/x",
        "<PwmUriNoSuchVariable>.x",
        "",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const URI uri(name.c_str(), URI::HINT_FILE);
        EXPECT_EQ(uri.text(), "file://" + Utils::ensureUNIXFilename("", 0));
        EXPECT_NE(URITestPeer::filetype(uri), 0xFFFE);
        EXPECT_TRUE(uri.isFileScheme());
    }
}

} // namespace
} // namespace riscos
