// SPDX-License-Identifier: LGPL-2.1-or-later
// The program texts, the word matching and the reader of the one-pass result,
// without WebKit or JavaScriptCore.
#include "extension/rules/FieldNames.h"
#include "extension/page/FormScripts.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace pw = riscos::Vesk::extensions::pwmanager;

namespace {

// Covers both ends of the int range. INT_MIN is the delicate one: its magnitude, 2147483648, does
// not fit in an int, so a conversion that simply negates the index would overflow.
TEST(FormScripts, IndexTextIsPlainDecimal)
{
    struct Case {
        int index;
        const char* text;
    };
    const Case kCases[] = {
        { 0, "0" },
        { 7, "7" },
        { 10, "10" },
        { 1000, "1000" },
        { -1, "-1" },
        { -42, "-42" },
        { INT_MAX, "2147483647" },
        { INT_MIN, "-2147483648" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pw::indexText(c.index), c.text);
    }
}

// Compares whole texts, so even a changed space or semicolon fails. Negative indices are written
// out as they stand, not rejected: in JavaScript, forms[-1] on a list without such a property is
// undefined, and the access after it throws inside the script.
TEST(FormScripts, ProgramTextsAreExact)
{
    struct Case {
        std::string program;
        const char* expected;
    };
    // The last row shows why values go through the literal rule: each double quote in the value
    // gains a backslash, so the alert call stays text inside one string and the program remains a
    // single assignment.
    const Case kCases[] = {
        { pw::formCountProgram(), "document.forms.length;" },
        { pw::formElementCountProgram(0), "document.forms[0].length;" },
        { pw::formElementCountProgram(-1), "document.forms[-1].length;" },
        { pw::formElementCountProgram(INT_MIN), "document.forms[-2147483648].length;" },
        { pw::formElementIdProgram(2, 13), "document.forms[2].elements[13].id;" },
        { pw::formElementIdProgram(-3, -4), "document.forms[-3].elements[-4].id;" },
        { pw::formElementNameProgram(0, 1), "document.forms[0].elements[1].name;" },
        { pw::formElementNameProgram(INT_MAX, INT_MIN),
            "document.forms[2147483647].elements[-2147483648].name;" },
        { pw::formElementByNameProgram(1, "user"),
            "document.forms[1].elements.namedItem(\"user\");" },
        { pw::formElementByNameProgram(1, "a\"b"),
            "document.forms[1].elements.namedItem(\"a\\\"b\");" },
        { pw::setFormElementValueProgram(0, 1, "x"),
            "document.forms[0].elements[1].value = \"x\";" },
        { pw::setFormElementValueProgram(-1, 5, ""),
            "document.forms[-1].elements[5].value = \"\";" },
        { pw::setFormElementValueProgram(3, 4, "\"; alert(1); \""),
            "document.forms[3].elements[4].value = \"\\\"; alert(1); \\\"\";" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.program, c.expected);
    }
}

// Checks the literal and its separately computed length against the same expected text, so a
// change to the escaping must keep stringLiteral and stringLiteralLength in step.
TEST(FormScripts, StringLiteralEscapes)
{
    // The rule: backslash and double quote escaped, below U+0020 and
    // U+2028/U+2029 as \uXXXX, everything else copied; invalid UTF-8 becomes
    // \uFFFD once per maximal invalid subsequence.
    struct Case {
        std::string text;
        const char* literal;
    };
    const Case kCases[] = {
        { "", "\"\"" },
        { "plain text", "\"plain text\"" },
        { "\\", "\"\\\\\"" },
        { "\"", "\"\\\"\"" },
        { "'", "\"'\"" },
        { "a\nb\rc\td", "\"a\\u000Ab\\u000Dc\\u0009d\"" },
        { std::string("a\0b", 3), "\"a\\u0000b\"" },
        { "\x1f \x7f", "\"\\u001F \x7f\"" },
        { "\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\"" },
        { "\xe2\x80\xa7\xe2\x80\xaa", "\"\xe2\x80\xa7\xe2\x80\xaa\"" },
        { "caf\xc3\xa9 \xf0\x9f\x94\x91", "\"caf\xc3\xa9 \xf0\x9f\x94\x91\"" },
        { "</script>", "\"</script>\"" },
        { "\xff", "\"\\uFFFD\"" },
        { "a\xc3", "\"a\\uFFFD\"" },
        { "\xc3(", "\"\\uFFFD(\"" },
        { "\xe2\x80", "\"\\uFFFD\"" }, // one truncated sequence
        { "\xe2\x80x", "\"\\uFFFDx\"" },
        { "\xc0\xaf", "\"\\uFFFD\\uFFFD\"" }, // overlong: neither byte can start a sequence
        { "\xed\xa0\x80", "\"\\uFFFD\\uFFFD\\uFFFD\"" }, // encoded surrogate
        { "\xf4\x90\x80\x80", "\"\\uFFFD\\uFFFD\\uFFFD\\uFFFD\"" }, // above U+10FFFF
        { "\xf0\x9f\x94", "\"\\uFFFD\"" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(pw::stringLiteral(c.text), c.literal);
        EXPECT_EQ(pw::stringLiteralLength(c.text), std::string(c.literal).size());
    }
}

// Looks only at the text and does not run it. The function wrapper keeps the program's variables
// local to the call, and the word checks tie the program to the same lists that the C++ side uses.
TEST(FormScripts, OnePassProgramIsOneExpressionWithoutGlobals)
{
    const std::string& program = pw::loginFormsProgram();
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // prefix test.
    EXPECT_EQ(program.rfind("(function () {", 0), 0u);
    EXPECT_EQ(program.substr(program.size() - 5), "})();");
    // Searches for the word with its quotes, so "pass" cannot be satisfied by the start of
    // "password".
    for (const char* word : pw::kUsernameWords)
        EXPECT_NE(program.find(pw::stringLiteral(word)), std::string::npos) << word;
    for (const char* word : pw::kPasswordWords)
        EXPECT_NE(program.find(pw::stringLiteral(word)), std::string::npos) << word;
}

// A record is form, user name control and password control, separated by commas and closed by a
// semicolon. Parsing is all or nothing: in "1,0,1;1,2,3;" the second record repeats form 1, so the
// valid first one is lost too. An empty list therefore means either no login forms or a rejected
// text.
TEST(FormScripts, ParseLoginFormsAcceptsOnlyWellFormedRecords)
{
    using Forms = std::vector<pw::LoginForm>;
    struct Case {
        const char* text;
        Forms forms;
    };
    // Numbers have a single accepted spelling, without sign, leading zero, space, fraction or
    // exponent, and end at INT_MAX: 2147483647 passes and 2147483648 drops the text. The
    // twenty-digit row would overflow even a 64-bit integer, so the range has to be checked while
    // digits are read, not afterwards.
    const Case kCases[] = {
        { "", {} },
        { "0,0,1;", { { 0, 0, 1 } } },
        { "0,1,0;", { { 0, 1, 0 } } },
        { "0,0,1;3,9,2;", { { 0, 0, 1 }, { 3, 9, 2 } } },
        { "2147483647,2147483646,2147483647;", { { INT_MAX, INT_MAX - 1, INT_MAX } } },
        { "10,20,30;", { { 10, 20, 30 } } },
        // Malformed: everything is dropped, also the records before the fault.
        { "0,0,1", {} },
        { "0,0;", {} },
        { "0,0,1,2;", {} },
        { "0,0,1;;", {} },
        { ";", {} },
        { ",,;", {} },
        { "-1,0,1;", {} },
        { "0,-1,1;", {} },
        { "+1,0,1;", {} },
        { "01,0,1;", {} },
        { "0,00,1;", {} },
        { " 0,0,1;", {} },
        { "0,0,1; ", {} },
        { "0,0,1;x", {} },
        { "0.5,0,1;", {} },
        { "1e3,0,1;", {} },
        { "2147483648,0,1;", {} },
        { "0,99999999999999999999,1;", {} },
        { "0,0,0;", {} }, // one control cannot be both
        { "1,0,1;1,2,3;", {} }, // form positions must increase
        { "2,0,1;1,2,3;", {} },
        { "NaN,0,1;", {} },
        { "undefined", {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pw::parseLoginForms(c.text), c.forms);
    }
}

TEST(FormScripts, WipeStringZeroesEveryByte)
{
    // The explicit length keeps the NUL and the four bytes after it: 6 + 1 + 4 = 11. A wipe that
    // stopped at the first NUL would leave "tail" behind. The size must also stay 11, so clearing
    // the string is not enough.
    std::string s("secret\0tail", 11);
    pw::wipeString(s);
    EXPECT_EQ(s, std::string(11, '\0'));
    std::string empty;
    pw::wipeString(empty);
    EXPECT_TRUE(empty.empty());
}

// The whole name has to equal a listed word: "passw" lies between "pass" and "password" and
// matches neither, and a leading space or plural ending also gives None.
TEST(FieldNames, ControlNamesMatchInExactCase)
{
    struct Case {
        const char* name;
        pw::FieldKind kind;
    };
    const Case kCases[] = {
        { "username", pw::FieldKind::Username },
        { "email", pw::FieldKind::Username },
        { "login", pw::FieldKind::Username },
        { "userid", pw::FieldKind::Username },
        { "password", pw::FieldKind::Password },
        { "pass", pw::FieldKind::Password },
        { "Username", pw::FieldKind::None },
        { "PASSWORD", pw::FieldKind::None },
        { "passwd", pw::FieldKind::None },
        { "passw", pw::FieldKind::None },
        { "emails", pw::FieldKind::None },
        { " email", pw::FieldKind::None },
        { "", pw::FieldKind::None },
        { "user", pw::FieldKind::None },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pw::controlNameKind(c.name), c.kind);
    }
}

// Uses the same words as controlNameKind but ignores ASCII case, so "USERNAME" counts here and not
// there; the two functions are not interchangeable. A null name is valid input and gives None.
TEST(FieldNames, SubmittedNamesMatchInAnyAsciiCase)
{
    struct Case {
        const char* name;
        pw::FieldKind kind;
    };
    const Case kCases[] = {
        { "username", pw::FieldKind::Username },
        { "USERNAME", pw::FieldKind::Username },
        { "eMail", pw::FieldKind::Username },
        { "Login", pw::FieldKind::Username },
        { "UserID", pw::FieldKind::Username },
        { "PassWord", pw::FieldKind::Password },
        { "PASS", pw::FieldKind::Password },
        { "passwd", pw::FieldKind::None },
        { "pass ", pw::FieldKind::None },
        { "", pw::FieldKind::None },
        { "\xc4\xb0login", pw::FieldKind::None }, // no Unicode case folding
        { nullptr, pw::FieldKind::None },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(pw::submittedFieldKind(c.name), c.kind);
    }
}

// The results are positions in the given array, with -1 for a kind that does not occur. For
// "Email", "password", "pass" the password moves from 1 to 2 as the later match replaces the
// earlier one. Null entries match nothing but still take up a position, which is why "login" is
// found at 1 and "pass" at 3 in that row.
TEST(FieldNames, PickCredentialFieldsLastOfEachKindWins)
{
    struct Case {
        const char* label;
        std::vector<const char*> names;
        int username;
        int password;
    };
    const Case kCases[] = {
        { "login and password", { "login", "password" }, 0, 1 },
        { "repeated password", { "Email", "password", "pass" }, 0, 2 },
        { "two user names", { "username", "email", "PASSWORD" }, 1, 2 },
        { "password only", { "x", "Password" }, -1, 1 },
        { "user name only", { "username", "other" }, 0, -1 },
        { "nothing", { "a", "b" }, -1, -1 },
        { "null entries", { nullptr, "login", nullptr, "pass" }, 1, 3 },
        { "empty", {}, -1, -1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        const pw::CredentialFields f = pw::pickCredentialFields(c.names.data(), c.names.size());
        EXPECT_EQ(f.username, c.username);
        EXPECT_EQ(f.password, c.password);
    }
    // A null array must give no fields even with a count of 3, so the pointer has to be checked
    // apart from the count.
    const pw::CredentialFields none = pw::pickCredentialFields(nullptr, 3);
    EXPECT_EQ(none.username, -1);
    EXPECT_EQ(none.password, -1);
}

} // namespace
