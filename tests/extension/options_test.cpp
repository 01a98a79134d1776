// SPDX-License-Identifier: LGPL-2.1-or-later
// The options read from the web context's initialisation user data.
#include "extension/rules/Options.h"
#include "shared/GRefPtr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pw = riscos::Vesk::extensions::pwmanager;
using riscos::GRefPtr;

namespace {

// Parses each row's text into a GVariant and passes it to readOptions twice, once with a warning
// list and once with null; the mode must be the same both times. Absent data or an absent key
// gives Names silently, while a value or container of the wrong kind gives Names with one warning.
TEST(Options, FormDetectionFromUserData)
{
    struct Case {
        const char* what;
        const char* userData; // GVariant text form; null for no user data
        pw::FormDetection expected;
        std::size_t warnings;
    };
    // The empty dictionary needs its @a{sv} prefix because there is no entry to infer a type from.
    // In the last row 'extended' lacks the angle brackets that make a variant, so the text parses
    // as a{ss} and is refused despite the right key and word.
    const Case kCases[] = {
        { "no user data", nullptr, pw::FormDetection::Names, 0 },
        { "empty dictionary", "@a{sv} {}", pw::FormDetection::Names, 0 },
        { "names", "{'form-detection': <'names'>}", pw::FormDetection::Names, 0 },
        { "extended", "{'form-detection': <'extended'>}", pw::FormDetection::Extended, 0 },
        { "other keys are ignored", "{'form-detection': <'extended'>, 'later': <42>}",
            pw::FormDetection::Extended, 0 },
        { "unknown value", "{'form-detection': <'clever'>}", pw::FormDetection::Names, 1 },
        { "case counts", "{'form-detection': <'Extended'>}", pw::FormDetection::Names, 1 },
        { "not a string", "{'form-detection': <true>}", pw::FormDetection::Names, 1 },
        { "not a dictionary", "'extended'", pw::FormDetection::Names, 1 },
        { "a dictionary of another type", "{'form-detection': 'extended'}",
            pw::FormDetection::Names, 1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GRefPtr<GVariant> data;
        // Without user data the pointer stays empty, so readOptions receives null.
        if (c.userData) {
            // g_variant_parse: a new (non-floating) value, adopted.
            data = riscos::adoptGRef(g_variant_parse(nullptr, c.userData, nullptr, nullptr, nullptr));
            // Stops on a row that does not parse; otherwise its null would pass for the "no user
            // data" case.
            ASSERT_TRUE(data);
        }
        std::vector<std::string> warnings;
        EXPECT_EQ(pw::readOptions(data.get(), &warnings).formDetection, c.expected);
        EXPECT_EQ(warnings.size(), c.warnings);
        // A null list is allowed.
        EXPECT_EQ(pw::readOptions(data.get(), nullptr).formDetection, c.expected);
    }
}

TEST(Options, WarningNamesTheUnknownValueAndTheDefault)
{
    GRefPtr<GVariant> data = riscos::adoptGRef(
        g_variant_parse(nullptr, "{'form-detection': <'clever'>}", nullptr, nullptr, nullptr));
    std::vector<std::string> warnings;
    pw::readOptions(data.get(), &warnings);
    // Must be an ASSERT, since the next lines index the first element.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("\"clever\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("\"names\""), std::string::npos) << warnings[0];
}

} // namespace
