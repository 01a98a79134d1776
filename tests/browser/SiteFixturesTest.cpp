// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading a real-site fixture's expectations: a misread meta element would
// make the runners check the wrong thing on every page that writes it so,
// and a fixture that breaks the format must be reported, not run.
#include "tests/browser/support/SiteFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace browsertest {
namespace {

// Runs parseSiteFixture over two tables of small HTML strings and compares what comes back with
// what each row expects. The first table checks the values read from the meta elements; the second
// checks only the problem text, which is empty for a fixture that breaks no rule. Both tests loop
// over their table with the row's name in a SCOPED_TRACE and use non-fatal checks, so a failing
// row is named and doesn't hide the rows after it.
struct MetaCase {
    const char* name;
    const char* html;
    const char* kind;
    const char* storeUser; // nullptr: none
    const char* storePassword; // nullptr: none
};

// Rows from the forms an HTML author may write: either attribute order,
// either quote or none, and character references in the content.
const MetaCase kMetaCases[] = {
    { "NameFirstDoubleQuotes",
        R"(<meta name="pwm-kind" content="login"><meta name="pwm-store-user" content="u1">)"
        R"(<meta name="pwm-store-password" content="p1">)",
        "login", "u1", "p1" },
    { "ContentFirstSingleQuotes",
        R"(<meta content='signup' name='pwm-kind'><META CONTENT='u2' NAME='PWM-STORE-USER'>)"
        R"(<meta content='p2' name='pwm-store-password'>)",
        "signup", "u2", "p2" },
    { "UnquotedValues", R"(<meta name=pwm-kind content=other><meta name=pwm-store content=none>)",
        "other", nullptr, nullptr },
    { "CharacterReferences",
        R"(<meta name="pwm-kind" content="login"><meta name="pwm-store-user" content="a&amp;b">)"
        R"(<meta name="pwm-store-password" content="Tr0ub4dor&amp;3 &quot;x&quot; &#39;&#x27;&lt;">)",
        "login", "a&b", "Tr0ub4dor&3 \"x\" ''<" },
    { "UnknownReferenceKeptAsWritten",
        R"(<meta name="pwm-kind" content="login"><meta name="pwm-store-user" content="&bogus; &">)"
        R"(<meta name="pwm-store-password" content="x">)",
        "login", "&bogus; &", "x" },
};

TEST(SiteFixtureFormat, MetaElementsAreReadAsAnHtmlParserReadsThem)
{
    for (const MetaCase& c : kMetaCases) {
        SCOPED_TRACE(c.name);
        // These rows leave out pwm-fill, which the second table shows to be a problem in a login
        // fixture, so this also relies on the kind and the store values being filled in for a
        // fixture that has a problem.
        const SiteFixture fixture = parseSiteFixture("page.html", c.html);
        EXPECT_EQ(fixture.kind, c.kind);
        EXPECT_EQ(fixture.storeUser.has_value(), c.storeUser != nullptr);
        // The presence check above doesn't stop the test when it fails, so both sides are tested
        // again here: an empty optional must not be dereferenced, nor a string compared with a
        // null pointer.
        if (fixture.storeUser && c.storeUser) {
            EXPECT_EQ(*fixture.storeUser, c.storeUser);
        }
        EXPECT_EQ(fixture.storePassword.has_value(), c.storePassword != nullptr);
        if (fixture.storePassword && c.storePassword) {
            EXPECT_EQ(*fixture.storePassword, c.storePassword);
        }
    }
}

struct ProblemCase {
    const char* name;
    const char* html;
    // Given to the parser apart from the page's own text: in FillMarkedInAFramePage the page has
    // no marked control, and the one found here is enough to avoid the problem.
    const char* related; // the text of the fixture's other pages
    const char* problem; // a part of the expected problem, or "" for none
};

// Enough for a fixture without a problem: with pwm-fill set to no, no marked control is needed.
const char kHead[] = R"(<meta name="pwm-kind" content="login"><meta name="pwm-fill" content="no">)";

// Each broken row keeps the other expectations in order, so that the reason it names is the one
// reported. TypedWithoutSubmit, for example, carries pwm-store none, or it would lack a store
// expectation as well.
const ProblemCase kProblemCases[] = {
    { "WellFormed", kHead, "", "" },
    { "NoKind", R"(<meta name="pwm-fill" content="no">)", "", "no pwm-kind" },
    { "UnknownKind", R"(<meta name="pwm-kind" content="logon"><meta name="pwm-fill" content="no">)",
        "", "unknown pwm-kind \"logon\"" },
    { "NoFillExpectation", R"(<meta name="pwm-kind" content="login">)", "",
        "pwm-fill is neither yes nor no" },
    { "FillWithoutMarkedControls",
        R"(<meta name="pwm-kind" content="login"><meta name="pwm-fill" content="yes">)", "",
        "no data-pwm-fill control" },
    { "FillMarkedInAFramePage",
        R"(<meta name="pwm-kind" content="login"><meta name="pwm-fill" content="yes">)",
        R"(<input data-pwm-fill="username">)", "" },
    { "FillMarkedByScript",
        R"(<meta name="pwm-kind" content="login"><meta name="pwm-fill" content="yes">)"
        R"(<script>input.dataset.pwmFill = 'password';</script>)",
        "", "" },
    { "LateWithoutMarker",
        R"(<meta name="pwm-kind" content="login"><meta name="pwm-fill" content="no">)"
        R"(<meta name="pwm-late" content="yes">)",
        "", "never sets pwmReady" },
    { "StoreUserWithoutPassword",
        R"(<meta name="pwm-kind" content="login"><meta name="pwm-fill" content="no">)"
        R"(<meta name="pwm-store-user" content="u">)",
        "", "come together" },
    { "TypedWithoutStoreExpectation",
        R"(<meta name="pwm-kind" content="login"><meta name="pwm-fill" content="no">)"
        R"(<input data-pwm-type="u"><button data-pwm-submit>)",
        "", "no store expectation" },
    { "TypedWithoutSubmit",
        R"(<meta name="pwm-kind" content="login"><meta name="pwm-fill" content="no">)"
        R"(<meta name="pwm-store" content="none"><input data-pwm-type="u">)",
        "", "no data-pwm-submit control" },
    { "NoneAndAUser",
        R"(<meta name="pwm-kind" content="login"><meta name="pwm-fill" content="no">)"
        R"(<meta name="pwm-store" content="none"><meta name="pwm-store-user" content="u">)"
        R"(<meta name="pwm-store-password" content="p">)",
        "", "pwm-store none and a store user" },
};

TEST(SiteFixtureFormat, BrokenFixturesAreReportedWithTheReason)
{
    for (const ProblemCase& c : kProblemCases) {
        SCOPED_TRACE(c.name);
        const SiteFixture fixture = parseSiteFixture("page.html", c.html, c.related);
        // An empty expectation needs its own branch: find("") succeeds at 0 in any string, so the
        // search below would pass whatever problem was reported.
        if (*c.problem == '\0') {
            EXPECT_EQ(fixture.problem, "");
        } else {
            EXPECT_NE(fixture.problem.find(c.problem), std::string::npos) << fixture.problem;
        }
    }
}

} // namespace
} // namespace browsertest
