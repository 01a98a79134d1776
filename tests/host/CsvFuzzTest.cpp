// SPDX-License-Identifier: LGPL-2.1-or-later
// Random records and random bytes through the CSV reader and writer, and
// through the import into a real store. Checked: what is written reads back
// as the same fields, and for any input the reader's results keep their
// invariants (the sanitizer build catches reads out of bounds). The seed is
// fixed, so a failure repeats.
#include "host/CsvTransfer.h"
#include "tests/host/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace riscos::Vesk::host;

namespace {

// The characters that the quoting rules are about, and some ordinary text.
const char* const kPieces[] = {
    ",",
    "\"",
    "\"\"",
    "\r",
    "\n",
    "\r\n",
    " ",
    "a",
    "url",
    "https://a.example",
    "\xc3\xa4",
    "\xe2\x82\xac",
    "\t",
    "'",
    "=",
    "x,y",
    "\"quoted\"",
};

class Random {
public:
    explicit Random(std::uint32_t seed)
        : m_random(seed)
    {
    }
    std::size_t below(std::size_t n) { return n ? m_random() % n : 0; }
    std::string pieces(std::size_t max)
    {
        std::string s;
        for (std::size_t n = below(max + 1); n; --n)
            s += kPieces[below(std::size(kPieces))];
        return s;
    }
    std::string bytes(std::size_t max)
    {
        std::string s(below(max + 1), '\0');
        for (char& c : s)
            c = static_cast<char>(m_random() & 0xFF);
        return s;
    }

private:
    std::mt19937 m_random;
};

std::size_t lineCount(const std::string& text)
{
    std::size_t lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n')))
            ++lines;
    return lines;
}

// What holds whatever the input: records and errors in order of their lines,
// every line within the text, no NUL in a field of a record that was kept.
void checkInvariants(const std::string& input, const CsvDocument& d)
{
    const std::size_t lines = lineCount(input);
    std::size_t previous = 0;
    for (const CsvRecord& r : d.records) {
        EXPECT_GT(r.line, previous);
        EXPECT_LE(r.line, lines);
        previous = r.line;
        EXPECT_FALSE(r.fields.empty());
        for (const SecretBytes& f : r.fields)
            EXPECT_EQ(std::find(f.begin(), f.end(), '\0'), f.end());
    }
    for (const CsvError& e : d.errors) {
        EXPECT_GE(e.line, 1u);
        EXPECT_LE(e.line, lines);
    }
}

TEST(CsvFuzz, WrittenRecordsReadBackAsTheyWere)
{
    Random random(4180);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::vector<std::string>> records(1 + random.below(4));
        SecretBytes out;
        for (auto& record : records) {
            // Two fields at least: a record of one empty field is a blank
            // line, which carries no record.
            record.resize(2 + random.below(4));
            std::vector<SecretBytes> fields;
            for (std::string& field : record) {
                field = random.pieces(6);
                fields.push_back(toSecretBytes(field));
            }
            appendCsvRecord(out, fields);
        }
        const std::string text(out.begin(), out.end());
        CsvDocument back = parseCsv(out.data(), out.size());
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_TRUE(back.errors.empty());
        ASSERT_EQ(back.records.size(), records.size());
        for (std::size_t r = 0; r < records.size(); ++r) {
            std::vector<std::string> fields;
            for (const SecretBytes& f : back.records[r].fields)
                fields.push_back(toString(f));
            ASSERT_EQ(fields, records[r]);
        }
        checkInvariants(text, back);
    }
}

TEST(CsvFuzz, AnyInputGivesRecordsAndErrorsInOrder)
{
    Random random(1804);
    for (int round = 0; round < 20000; ++round) {
        std::string input = round % 2 ? random.bytes(64) : random.pieces(24);
        if (round % 5 == 0)
            input.insert(random.below(input.size() + 1), 1, '\0');
        SCOPED_TRACE(testing::Message() << "round " << round);
        checkInvariants(input, parseCsv(input.data(), input.size()));
    }
}

TEST(CsvFuzz, ImportOfAnyInputKeepsTheStoreUsable)
{
    hosttest::TempDir dir;
    CredentialStore store(dir.file("store"));
    ASSERT_TRUE(store.open().ok);
    Random random(2026);
    std::size_t imported = 0;
    for (int round = 0; round < 1000; ++round) {
        std::string input
            = "url,username,password\n" + (round % 2 ? random.bytes(200) : random.pieces(60));
        SCOPED_TRACE(testing::Message() << "round " << round);
        ImportReport report;
        Status s = importCsv(store, input.data(), input.size(), report);
        ASSERT_TRUE(s.ok) << s.message;
        imported += report.imported;
        for (const CsvError& e : report.skipped)
            EXPECT_LE(e.line, lineCount(input));
    }
    EXPECT_GT(imported, 0u) << "the inputs never reached the store";
    // Whatever came in can be read back and written out.
    SecretBytes csv;
    std::vector<DamagedRow> damaged;
    std::size_t exported = 0;
    Status s = exportCsv(store, csv, damaged, exported);
    EXPECT_TRUE(s.ok) << s.message;
    EXPECT_TRUE(damaged.empty());
}

} // namespace
