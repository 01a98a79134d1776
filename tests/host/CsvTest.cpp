// SPDX-License-Identifier: LGPL-2.1-or-later
// CSV reading and writing (RFC 4180), and import and export of the store.
#include "host/CsvTransfer.h"
#include "host/Escape.h"
#include "tests/host/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace riscos::Vesk::host;
using hosttest::TempDir;
using riscos::SecureString;

namespace {

std::vector<std::vector<std::string>> fieldsOf(const CsvDocument& d)
{
    std::vector<std::vector<std::string>> out;
    for (const CsvRecord& r : d.records) {
        out.emplace_back();
        for (const SecretBytes& f : r.fields)
            out.back().push_back(toString(f));
    }
    return out;
}

TEST(Csv, FieldsSurviveARoundTrip)
{
    // Each row is one record; the awkward characters of RFC 4180 section 2.
    const std::vector<std::vector<std::string>> kCases[] = {
        { { "plain", "text", "" } },
        { { "a,b", "say \"hi\"", "\"" } },
        { { "line\nbreak", "cr\ronly", "crlf\r\nend" } },
        { { " leading", "trailing ", "  " } },
        { { "", "", "" } },
        { { "\xc3\xa4\xe2\x82\xac", ",\",\r\n\"", "x" } },
        { { "only one field" } },
    };
    for (const auto& records : kCases) {
        SCOPED_TRACE(records[0][0]);
        SecretBytes out;
        for (const auto& record : records) {
            std::vector<SecretBytes> fields;
            for (const std::string& f : record)
                fields.push_back(toSecretBytes(f));
            appendCsvRecord(out, fields);
        }
        CsvDocument back = parseCsv(out.data(), out.size());
        EXPECT_TRUE(back.errors.empty());
        EXPECT_EQ(fieldsOf(back), records);
    }
}

TEST(Csv, ReadsWhatOtherWritersProduce)
{
    // Inputs as written by hand or by other programs: LF or CR endings,
    // no final line break, blank lines, quoted and unquoted fields mixed.
    const struct {
        const char* input;
        std::vector<std::vector<std::string>> expected;
        std::vector<std::size_t> lines;
    } kCases[] = {
        { "a,b\nc,d", { { "a", "b" }, { "c", "d" } }, { 1, 2 } },
        { "a,b\r\n\r\nc,d\r\n", { { "a", "b" }, { "c", "d" } }, { 1, 3 } },
        { "a\rb\r", { { "a" }, { "b" } }, { 1, 2 } },
        { "\"x\ny\",z\nw,v\n", { { "x\ny", "z" }, { "w", "v" } }, { 1, 3 } },
        { "a,\n,b\n", { { "a", "" }, { "", "b" } }, { 1, 2 } },
        // An empty last field at the very end of the text, unquoted and quoted.
        { "a,b\nc,", { { "a", "b" }, { "c", "" } }, { 1, 2 } },
        { "a,b\r\nc,\"\"", { { "a", "b" }, { "c", "" } }, { 1, 2 } },
        { "\"\"\"\",\"\"\n", { { "\"", "" } }, { 1 } },
        // A byte order mark, as spreadsheets write it, before an unquoted and a quoted first field.
        { "\xEF\xBB\xBFurl,b\r\nc,d\r\n", { { "url", "b" }, { "c", "d" } }, { 1, 2 } },
        { "\xEF\xBB\xBF\"a\",b\n", { { "a", "b" } }, { 1 } },
        // Only at the start: elsewhere the same bytes are text of a field.
        { "a,b\n\xEF\xBB\xBF"
          "c,d\n",
            { { "a", "b" },
                { "\xEF\xBB\xBF"
                  "c",
                    "d" } },
            { 1, 2 } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.input);
        CsvDocument d = parseCsv(c.input, std::strlen(c.input));
        EXPECT_TRUE(d.errors.empty());
        EXPECT_EQ(fieldsOf(d), c.expected);
        std::vector<std::size_t> lines;
        for (const CsvRecord& r : d.records)
            lines.push_back(r.line);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(Csv, BrokenRecordsAreReportedByLineAndSkipped)
{
    const struct {
        std::string input;
        std::vector<std::vector<std::string>> expected;
        std::vector<std::size_t> errorLines;
    } kCases[] = {
        { "a,b\nx\"y,z\nc,d\n", { { "a", "b" }, { "c", "d" } }, { 2 } },
        { "a,b\n\"x\"y,z\nc,d\n", { { "a", "b" }, { "c", "d" } }, { 2 } },
        { "\"multi\nline\",1\nbad\"\nc,d\n", { { "multi\nline", "1" }, { "c", "d" } }, { 3 } },
        { "a,b\n\"never closed,z\nc,d\n", { { "a", "b" } }, { 2 } },
        { std::string("a,b\nnul\0here,z\nc,d\n", 18), { { "a", "b" }, { "c", "d" } }, { 2 } },
        // A NUL inside a quoted field that spans lines: the whole record is
        // left out, and what follows the NUL inside the quotes is no record.
        { std::string("a,b\n\"x\0\nc,d\ne,f\"\ng,h\n", 21), { { "a", "b" }, { "g", "h" } }, { 2 } },
        { std::string("a,b\n\"x\0\",\"y\nz\"\ng,h\n", 19), { { "a", "b" }, { "g", "h" } }, { 2 } },
        // The same for a record broken by a stray quote: a quoted field later
        // in it still ends where its closing quote is, so the lines inside
        // it ("c,d" here) are not read as records.
        { "a,b\nx\"y,\"p\nc,d\ne\"\ng,h\n", { { "a", "b" }, { "g", "h" } }, { 2 } },
        { "a,b\n\"x\"y,\"p\nc,d\ne\"\ng,h\n", { { "a", "b" }, { "g", "h" } }, { 2 } },
        // Broken, then a quote that is never closed: both are reported.
        { "a,b\nx\"y,\"p\nc,d\n", { { "a", "b" } }, { 2, 2 } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.input);
        CsvDocument d = parseCsv(c.input.data(), c.input.size());
        EXPECT_EQ(fieldsOf(d), c.expected);
        std::vector<std::size_t> lines;
        for (const CsvError& e : d.errors)
            lines.push_back(e.line);
        EXPECT_EQ(lines, c.errorLines);
    }
}

class CsvTransferTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_store.open().ok); }
    ImportReport import(const std::string& csv, bool expectOk = true)
    {
        ImportReport report;
        Status s = importCsv(m_store, csv.data(), csv.size(), report);
        EXPECT_EQ(s.ok, expectOk) << s.message;
        return report;
    }
    bool hasPassword(const std::string& site, const std::string& user, const char* expected)
    {
        std::optional<SecureString> p;
        return m_store.password(site, user, p).ok && p && p->length() == std::strlen(expected)
            && std::memcmp(p->data(), expected, p->length()) == 0;
    }

    TempDir m_dir;
    CredentialStore m_store { m_dir.file("store") };
};

TEST_F(CsvTransferTest, ImportReadsGoodRowsAndReportsBadOnesByLine)
{
    const std::string csv
        = "url,username,password\r\n"
          "https://a.example/login?next=1,alice,\"pa,ss\"\r\n" // line 2: reduced to its site key
          "https://b.example,bob,\"two\nlines\"\r\n" // lines 3-4
          "https://c.example,carol\r\n" // line 5: a field short
          "not an address,dave,x\r\n" // line 6: no scheme
          "https://e.example,erin,\r\n" // line 7: no password
          "https://f.example,fr\"ank,x\r\n" // line 8: stray quote
          "https://g.example,,\"empty user\"\r\n" // line 9: empty user name is fine
          "://h.example,hank,x\r\n" // line 10: no scheme before ://
          "file:///home/ivan/page.html,ivan,x\r\n"; // line 11: no host
    ImportReport report = import(csv);
    EXPECT_EQ(report.imported, 3u);
    std::vector<std::size_t> lines;
    for (const CsvError& e : report.skipped)
        lines.push_back(e.line);
    EXPECT_EQ(lines, (std::vector<std::size_t> { 5, 6, 7, 8, 10, 11 }));
    EXPECT_TRUE(hasPassword("https://a.example", "alice", "pa,ss"));
    EXPECT_TRUE(hasPassword("https://b.example", "bob", "two\nlines"));
    EXPECT_TRUE(hasPassword("https://g.example", "", "empty user"));
}

TEST_F(CsvTransferTest, ImportTakesColumnsByNameInAnyOrder)
{
    // The layout another browser exports: extra columns, another order.
    ImportReport report = import("name,URL,Password,Username,note\n"
                                 "Example,https://a.example/,pw1,alice,\"a note, with comma\"\n");
    EXPECT_EQ(report.imported, 1u);
    EXPECT_TRUE(report.skipped.empty());
    EXPECT_TRUE(hasPassword("https://a.example", "alice", "pw1"));
}

TEST_F(CsvTransferTest, ImportReadsAFileThatStartsWithAByteOrderMark)
{
    ImportReport report
        = import("\xEF\xBB\xBFurl,username,password\r\nhttps://a.example,alice,pw1\r\n");
    EXPECT_EQ(report.imported, 1u);
    EXPECT_TRUE(report.skipped.empty());
    EXPECT_TRUE(hasPassword("https://a.example", "alice", "pw1"));
}

TEST_F(CsvTransferTest, ImportWithoutAUsableHeaderImportsNothing)
{
    const char* kCases[] = {
        "",
        "https://a.example,alice,pw\n",
        "url,user,password\nhttps://a.example,alice,pw\n",
        "\"url,username,password\nhttps://a.example,alice,pw\n",
    };
    for (const char* csv : kCases) {
        SCOPED_TRACE(csv);
        import(csv, false);
        std::vector<CredentialInfo> rows;
        ASSERT_TRUE(m_store.list(rows).ok);
        EXPECT_TRUE(rows.empty());
    }
}

TEST_F(CsvTransferTest, ExportThenImportGivesTheSameStore)
{
    const struct {
        const char* site;
        const char* user;
        const char* password;
    } kRows[] = {
        { "https://a.example", "alice", "plain" },
        { "https://a.example", "bob, jr.", "with \"quotes\"" },
        { "http://127.0.0.1:8080", "multi\nline user", "cr\rlf\r\nmix" },
        { "https://b.example", "", " spaces " },
    };
    for (const auto& r : kRows)
        ASSERT_TRUE(m_store.save(r.site, r.user, SecureString(r.password)).ok);
    // Times of their own, well apart: before, an import of the export made
    // every row used "now".
    for (std::size_t k = 0; k < std::size(kRows); ++k)
        ASSERT_TRUE(m_store
                        .markUsed(kRows[k].site, kRows[k].user,
                            (1500000000000 + static_cast<std::int64_t>(k) * 86400000) * 1000)
                        .ok);
    SecretBytes csv;
    std::vector<DamagedRow> damaged;
    std::size_t exported = 0;
    ASSERT_TRUE(exportCsv(m_store, csv, damaged, exported).ok);
    EXPECT_EQ(exported, std::size(kRows));
    EXPECT_TRUE(damaged.empty());
    EXPECT_EQ(toString(csv).rfind("url,username,password,timeCreated,timeLastUsed\r\n", 0), 0u);

    CredentialStore other(m_dir.file("other"));
    ASSERT_TRUE(other.open().ok);
    ImportReport report;
    ASSERT_TRUE(importCsv(other, csv.data(), csv.size(), report).ok);
    EXPECT_EQ(report.imported, 4u);
    EXPECT_TRUE(report.skipped.empty());
    for (const auto& r : kRows) {
        SCOPED_TRACE(r.user);
        std::optional<SecureString> p;
        ASSERT_TRUE(other.password(r.site, r.user, p).ok);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->length() == std::strlen(r.password)
            && !std::memcmp(p->data(), r.password, p->length()));
    }
    std::vector<CredentialInfo> before, after;
    ASSERT_TRUE(m_store.list(before).ok);
    ASSERT_TRUE(other.list(after).ok);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
        SCOPED_TRACE(before[k].username);
        // To the millisecond, the unit of the export's columns.
        EXPECT_EQ(after[k].lastUsed, before[k].lastUsed / 1000 * 1000);
        EXPECT_EQ(after[k].created, before[k].created / 1000 * 1000);
    }
    std::optional<Credential> recent;
    ASSERT_TRUE(other.findMostRecent("https://a.example", recent).ok);
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->info.username, "bob, jr.");
}

} // namespace

namespace {

TEST_F(CsvTransferTest, ImportKeysOddAddressesByTheSiteRule)
{
    // Before, "https://evil.example\@bank.example/" was filed under
    // bank.example (the text after the last '@' up to the first '/'), and
    // a query stayed in the key. A browser reads the first as a page on
    // evil.example; the key is what the extension sends for that page.
    struct Case {
        const char* url;
        const char* key; // "" when the row is skipped
    };
    const Case kCases[] = {
        { "https://evil.example\\@bank.example/", "https://evil.example" },
        { "https://bank.example?x", "https://bank.example" },
        { "https://bank.example#frag@evil", "https://bank.example" },
        { "HTTPS://Bank.Example:443/login", "https://bank.example" },
        { "https://user:pw@bank.example:8443/", "https://bank.example:8443" },
        { "file:///var/a.html", "" },
        { "about:blank", "" },
        { "data:text/html,x", "" },
        { "blob:https://bank.example/1234", "" },
    };
    std::string csv = "url,username,password\n";
    for (const Case& c : kCases)
        csv += std::string(c.url) + ",user,pw\n";
    ImportReport report = import(csv);
    std::size_t line = 1;
    std::vector<std::size_t> skippedLines;
    for (const CsvError& e : report.skipped)
        skippedLines.push_back(e.line);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.url);
        ++line;
        const bool skipped
            = std::find(skippedLines.begin(), skippedLines.end(), line) != skippedLines.end();
        EXPECT_EQ(skipped, !*c.key);
        if (*c.key) {
            EXPECT_TRUE(hasPassword(c.key, "user", "pw"));
        }
    }
    std::vector<CredentialInfo> rows;
    ASSERT_TRUE(m_store.list(rows).ok);
    EXPECT_EQ(rows.size(), 3u) << "evil.example, bank.example and bank.example:8443";
}

TEST_F(CsvTransferTest, ImportSkipsOversizedRowsAndCommitsInChunks)
{
    std::string csv = "url,username,password\n";
    csv += "https://a.example," + std::string(CredentialStore::kMaxUsernameBytes + 1, 'u')
        + ",pw\n";
    csv += "https://a.example,u," + std::string(CredentialStore::kMaxPasswordBytes + 1, 'p') + "\n";
    const std::size_t rows = CredentialStore::kImportChunk * 3 + 7;
    for (std::size_t i = 0; i < rows; ++i)
        csv += "https://b.example,user" + std::to_string(i) + ",pw\n";
    ImportReport report = import(csv);
    EXPECT_EQ(report.imported, rows);
    ASSERT_EQ(report.skipped.size(), 2u);
    EXPECT_EQ(report.skipped[0].line, 2u);
    EXPECT_EQ(report.skipped[1].line, 3u);
}

TEST(Escape, ControlCharactersAreShownNotSent)
{
    // A user name a page submitted may hold terminal escapes, or a tab or a
    // newline that would forge a column or a row of the listing.
    struct Case {
        std::string in;
        const char* out;
    };
    const Case kCases[] = {
        { "alice", "alice" }, { "a\tb", "a\\tb" }, { "a\nfake\trow", "a\\nfake\\trow" },
        { "\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m" }, { "back\\slash", "back\\\\slash" },
        { "bell\a\r", "bell\\x07\\r" }, { "del\x7f", "del\\x7f" },
        { std::string("nul\0x", 5), "nul\\x00x" }, { "caf\xc3\xa9", "caf\xc3\xa9" }, // é is text
        { "c1\xc2\x9b"
          "31m",
            "c1\\xc2\\x9b31m" }, // U+009B, the one-byte CSI
        { "bad\xff\xfe", "bad\\xff\\xfe" }, // not UTF-8
        { "cut\xe2\x82", "cut\\xe2\\x82" }, // a character cut short
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(escapeForTerminal(c.in), c.out);
    }
}

} // namespace

namespace {

// Exports of other password managers, in the columns and quoting each one
// writes: Firefox's about:logins export (quoted fields, times in ms),
// Chromium's "Export passwords" (name,url,username,password,note), a
// Bitwarden vault export (.csv, personal vault columns) and KeePassXC's
// "Export > CSV File" (times in ISO 8601). Values are made up.
TEST_F(CsvTransferTest, ImportReadsTheExportsOfOtherPasswordManagers)
{
    struct Case {
        const char* program;
        std::string csv;
        std::size_t imported, httpAuth, notWeb;
        const char* site;
        const char* user;
        const char* password;
        std::int64_t created, lastUsed; // microseconds; 0: "about now"
    };
    const Case kCases[] = {
        { "Firefox",
            "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\","
            "\"timeCreated\",\"timeLastUsed\",\"timePasswordChanged\"\r\n"
            "\"https://accounts.example.org\",\"ffuser\",\"ff-pass\",,\"https://"
            "accounts.example.org\","
            "\"{0b1f}\",\"1650000000000\",\"1660000000000\",\"1650000000000\"\r\n"
            "\"https://intranet.example.org\",\"admin\",\"realm-pass\",\"Staff only\",,\"{1c2e}\","
            "\"1650000000000\",\"1650000000000\",\"1650000000000\"\r\n",
            1, 1, 0, "https://accounts.example.org", "ffuser", "ff-pass", 1650000000000000,
            1660000000000000 },
        { "Chromium",
            "name,url,username,password,note\n"
            "accounts.example.org,https://accounts.example.org/signin,chuser,ch-pass,\n"
            "com.example.app,android://AbCd==@com.example.app/,appuser,app-pass,\n",
            1, 0, 1, "https://accounts.example.org", "chuser", "ch-pass", 0, 0 },
        { "Bitwarden",
            "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
            "login_password,login_totp\n"
            ",,login,Example,,,0,\"accounts.example.org/login,https://other.example.org\",bwuser,"
            "bw-pass,\n"
            "Cards,,card,Visa,,,0,,,,\n"
            ",,note,Wi-Fi,\"router: secret\",,0,,,,\n",
            1, 0, 2, "https://accounts.example.org", "bwuser", "bw-pass", 0, 0 },
        { "KeePassXC",
            "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\","
            "\"Last Modified\",\"Created\"\n"
            "\"Root/Web\",\"Example\",\"kpuser\",\"kp-pass\",\"https://accounts.example.org\",\"\","
            "\"\",\"0\",\"2023-03-01T10:00:00Z\",\"2022-01-01T09:30:00Z\"\n"
            "\"Root/Servers\",\"ssh box\",\"root\",\"ssh-pass\",\"\",\"\",\"\",\"0\","
            "\"2023-03-01T10:00:00Z\",\"2022-01-01T09:30:00Z\"\n",
            1, 0, 1, "https://accounts.example.org", "kpuser", "kp-pass", 1641029400000000,
            1677664800000000 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        CredentialStore store(dir.file("store"));
        ASSERT_TRUE(store.open().ok);
        ImportReport report;
        Status s = importCsv(store, c.csv.data(), c.csv.size(), report);
        ASSERT_TRUE(s.ok) << s.message;
        EXPECT_EQ(report.imported, c.imported);
        EXPECT_EQ(report.httpAuth, c.httpAuth);
        EXPECT_EQ(report.notWeb, c.notWeb);
        EXPECT_EQ(report.skipped.size(), c.httpAuth + c.notWeb);
        std::optional<Credential> found;
        ASSERT_TRUE(store.findMostRecent(c.site, found).ok);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->info.username, c.user);
        EXPECT_TRUE(found->password.length() == std::strlen(c.password)
            && !std::memcmp(found->password.data(), c.password, found->password.length()));
        if (c.created) {
            EXPECT_EQ(found->info.created, c.created);
            EXPECT_EQ(found->info.lastUsed, c.lastUsed);
        } else {
            EXPECT_LT(std::llabs(found->info.created - g_get_real_time()), 60 * G_USEC_PER_SEC);
        }
    }
}

} // namespace
