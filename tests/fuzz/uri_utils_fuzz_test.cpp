// SPDX-License-Identifier: LGPL-2.1-or-later
// Random and mutated byte strings through the address class and the file
// and font helpers. Only that nothing crashes, overflows or reads out of
// bounds is checked (the sanitizer build catches those), plus invariants
// that hold for every input. The seed is fixed, so a failure repeats.
#include "shared/URI.h"
#include "shared/Utils.h"
#include "tests/uri/URITestPeer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace riscos {
namespace {

// Pieces that steer the mutations towards the interesting parts of an
// address and of a filename.
const char* const kPieces[] = {
    "://",
    "file://",
    "File://",
    "view-source:",
    "VIEW-SOURCE:",
    "mailto:",
    "MAILTO:",
    "http://",
    "https://",
    "ftp://",
    "about:",
    "about",
    "internal-about",
    "about:blank",
    "/",
    "//",
    "?",
    "#",
    ":",
    "@",
    ".",
    "..",
    "$",
    "^",
    "@",
    "<",
    ">",
    "<PwmFuzzDir>",
    ",",
    " ",
    "\t",
    "\n",
    "\x1F",
    "\x7F",
    "\x80",
    "\xFF",
    ".com",
    ".co.uk",
    "!App",
    ",ff9",
    "Regular",
    "/tmp",
    "$.tmp",
    ".html",
    "/sub/",
    "&",
    "%2F",
};

const char* const kSeeds[] = {
    "",
    "https://user:pw@example.com:8443/dir/page.html?q=1#frag",
    "http://example.com?next=/a/b.c",
    "file:///tmp/x/page.html?a?b",
    "file://",
    "view-source:mailto:someone@example.com",
    "about:blank",
    "internal-about:config",
    "www.example.co.uk/search?u=http://x.org/",
    "$.tmp.dir.file/txt",
    "<PwmFuzzDir>.sub.^.page/html",
    "Homerton,Homerton.Bold",
};

class Mutator {
public:
    explicit Mutator(std::uint32_t seed)
        : m_random(seed)
    {
    }

    std::size_t below(std::size_t n) { return n ? m_random() % n : 0; }

    std::string randomBytes(std::size_t maxLength)
    {
        std::string s(below(maxLength + 1), '\0');
        for (char& c : s)
            c = static_cast<char>(m_random() & 0xFF);
        return s;
    }

    std::string piece() { return kPieces[below(sizeof kPieces / sizeof kPieces[0])]; }

    std::string seed() { return kSeeds[below(sizeof kSeeds / sizeof kSeeds[0])]; }

    // A few edits of a text: insert a piece or a byte, delete, duplicate.
    std::string mutate(std::string s)
    {
        const std::size_t edits = 1 + below(6);
        for (std::size_t i = 0; i < edits; ++i) {
            const std::size_t at = below(s.size() + 1);
            switch (below(5)) {
            case 0:
                s.insert(at, piece());
                break;
            case 1:
                s.insert(at, 1, static_cast<char>(m_random() & 0xFF));
                break;
            case 2:
                s.erase(at, below(8));
                break;
            case 3:
                s.insert(at, s.substr(below(s.size() + 1), below(16)));
                break;
            case 4:
                if (at < s.size())
                    s[at] = static_cast<char>(m_random() & 0xFF);
                break;
            }
        }
        return s;
    }

    std::string next()
    {
        switch (below(3)) {
        case 0:
            return randomBytes(64);
        case 1:
            return mutate(seed());
        default: {
            std::string s;
            for (std::size_t n = below(8); n > 0; --n)
                s += below(3) ? piece() : randomBytes(4);
            return s;
        }
        }
    }

private:
    std::mt19937 m_random;
};

// What must hold for every object, whatever its text.
void checkInvariants(const URI& uri)
{
    const std::string& text = uri.text();
    const std::size_t size = text.size();

    for (char c : text)
        ASSERT_GT(static_cast<unsigned char>(c), 0x1F);

    const std::size_t host = uri.skip_to_host();
    const std::size_t path = uri.skip_to_path();
    const std::size_t filename = uri.skip_to_filename();
    ASSERT_LE(host, size);
    ASSERT_LE(path, size);
    ASSERT_LE(filename, size);
    ASSERT_LE(path, filename);

    // The scheme and the rest rebuild the text; the host starts there.
    const std::string scheme = uri.getScheme();
    ASSERT_EQ(scheme.size(), host);
    ASSERT_EQ(scheme + text.substr(host), text);
    const std::string hostText = uri.getHost();
    ASSERT_EQ(text.compare(host, hostText.size(), hostText), 0);

    const std::uint16_t filetype = URITestPeer::filetype(uri);
    const bool directory = filetype == 0x1000 || filetype == 0x2000;
    const std::string name = uri.getFilename();
    if (directory) {
        ASSERT_EQ(name, "");
    } else {
        ASSERT_EQ(text.compare(filename, name.size(), name), 0);
    }
    ASSERT_EQ(name.find_first_of("?#"), std::string::npos);
    const std::string extension = uri.getFileExtension();
    ASSERT_LE(extension.size(), name.size());
    ASSERT_EQ(uri.getRISCOSFilename().size(), name.size());
    ASSERT_LE(uri.getPath().size(), size);
    ASSERT_LE(uri.getArgs().size(), size);

    ASSERT_EQ(uri.getFilerFriendlyHost().size(), hostText.size());
    ASSERT_EQ(uri.getAboutUri(), "about" + uri.getAboutArg());
    const std::string viewSource = uri.getViewSourceUri();
    ASSERT_EQ(viewSource.compare(0, 12, "view-source:"), 0);
    ASSERT_EQ(viewSource.compare(viewSource.size() - size, size, text), 0);

    const std::string full = uri.getFullPath(false);
    if (filetype == 0xFFFE) {
        ASSERT_EQ(uri.getFullPath(true), full);
    } else {
        ASSERT_EQ(uri.getFullPath(true), "file://" + full);
    }

    // These only have to give an answer.
    (void)uri.isFileScheme();
    (void)uri.isHttpScheme();
    (void)uri.isHttpsScheme();
    (void)uri.isFtpScheme();
    (void)uri.isAboutBlank();
    (void)uri.isAboutScheme();
    (void)uri.isKnownScheme();
    (void)uri.isValid();
}

TEST(URIFuzz, AddressesOfRandomBytes)
{
    Mutator mutator(0x5EED1234u);
    for (int i = 0; i < 80000; ++i) {
        const std::string input = mutator.next();
        // Hints other than 1 behave as 0; a text with "file://" at its
        // start goes to the file system and is left to the next test.
        URI::Hint hint = static_cast<URI::Hint>(static_cast<int>(mutator.below(5)) - 2);
        if (hint == URI::HINT_FILE)
            hint = URI::HINT_NONE;
        std::string rest = input.c_str();
        if (URI::isViewSourceScheme(rest.c_str()))
            rest = rest.substr(12);
        if (URI::isFileScheme(rest.c_str()))
            continue;
        SCOPED_TRACE(i);
        const URI uri(input.c_str(), hint);
        ASSERT_EQ(URITestPeer::filetype(uri), 0xFFFE);
        // The text is the input after any view-source prefix, up to the
        // first control character.
        std::size_t cut = 0;
        while (cut < rest.size() && static_cast<unsigned char>(rest[cut]) > 0x1F)
            ++cut;
        ASSERT_EQ(uri.text(), rest.substr(0, cut));
        checkInvariants(uri);
    }
}

// Any text stored as a local file's address, with any file type, as the
// conversion could leave it.
TEST(URIFuzz, StoredFileAddresses)
{
    Mutator mutator(0xF11E5u);
    const std::uint16_t kTypes[] = { 0xFFFE, 0xFFFF, 0x1000, 0x2000, 0xFAF, 0xFFF, 0x000 };
    for (int i = 0; i < 30000; ++i) {
        std::string text = mutator.next();
        if (mutator.below(2))
            text = "file://" + text;
        // The stored text never holds control characters.
        for (char& c : text)
            if (static_cast<unsigned char>(c) <= 0x1F)
                c = '_';
        SCOPED_TRACE(i);
        checkInvariants(URITestPeer::make(text, kTypes[mutator.below(7)]));
    }
}

// Local filenames through the conversions and the file system, kept to a
// few thousand since each one asks the file system.
class URIFuzzFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pwmfuzzXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        ASSERT_EQ(mkdir((m_dir + "/sub").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((m_dir + "/!App").c_str(), 0700), 0);
        std::ofstream(m_dir + "/page.html") << "x";
        std::ofstream(m_dir + "/sub/notes.txt") << "x";
        setenv("PwmFuzzDir", m_dir.c_str(), 1);
    }

    void TearDown() override
    {
        unsetenv("PwmFuzzDir");
        std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string m_dir;
};

TEST_F(URIFuzzFiles, LocalFilenames)
{
    Mutator mutator(0xD15C0u);
    const char* const kBases[]
        = { "", "/", "$.", "file://", "<PwmFuzzDir>.", "view-source:file://" };
    for (int i = 0; i < 4000; ++i) {
        std::string name = mutator.mutate(m_dir + "/" + mutator.piece());
        if (mutator.below(3) == 0)
            name = kBases[mutator.below(6)] + mutator.next();
        SCOPED_TRACE(i);
        const URI uri(name.c_str(), mutator.below(2) ? URI::HINT_FILE : URI::HINT_NONE);
        checkInvariants(uri);
        if (URITestPeer::filetype(uri) != 0xFFFE) {
            ASSERT_TRUE(uri.isFileScheme());
            (void)uri.getFullRISCOSPath();
        }
    }
}

TEST(UtilsFuzz, ConversionsAndFontPairs)
{
    Mutator mutator(0xC0FFEEu);
    for (int i = 0; i < 20000; ++i) {
        std::string text = mutator.next();
        if (mutator.below(50) == 0)
            text += std::string(1000 + mutator.below(100), 'a'); // around the 1024-byte buffer
        SCOPED_TRACE(i);

        ASSERT_LT(Utils::ensureRISCOSFilename(text.c_str(), 0).size(), 1024u);
        ASSERT_LT(Utils::ensureUNIXFilename(text.c_str(), 0).size(), 1024u);
        if (i % 10 == 0) {
            (void)Utils::canonicaliseFilename(text.c_str());
            (void)Utils::getFiletype(text.c_str());
        }

        const std::string copy = Utils::getFilerFriendlyCopy(text);
        ASSERT_EQ(copy.size(), text.size());
        ASSERT_EQ(copy.find_first_of("#.:$ "), std::string::npos);

        // A text with a comma comes back unchanged from its pair.
        const std::pair<std::string, std::string> pair = Utils::fontPairFromString(text);
        if (text.find(',') != std::string::npos && !pair.second.empty()) {
            ASSERT_EQ(Utils::fontPairToString(pair), text);
        }
        const std::string font = Utils::getFontName(text);
        ASSERT_TRUE(font == pair.first || font == pair.second);
    }
}

} // namespace
} // namespace riscos
