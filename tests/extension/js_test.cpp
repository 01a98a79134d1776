// SPDX-License-Identifier: LGPL-2.1-or-later
// The string-literal rule and the form programs evaluated in a stand-alone
// JavaScriptCore context, with a plain object standing in for the document.
#include "extension/rules/FieldNames.h"
#include "extension/page/FormScripts.h"
#include "extension/page/ScriptEvaluation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pw = riscos::Vesk::extensions::pwmanager;
using riscos::adoptGRef;
using riscos::GRefPtr;
using riscos::GUniquePtr;

namespace {

class JSContextTest : public testing::Test {
protected:
    void SetUp() override { m_context = adoptGRef(jsc_context_new()); }

    void run(const std::string& program) { pw::evaluateScript(m_context.get(), program); }

    bool isTrue(const std::string& program)
    {
        GRefPtr<JSCValue> v = pw::evaluateScript(m_context.get(), program);
        return v && jsc_value_is_boolean(v.get()) && jsc_value_to_boolean(v.get());
    }

    // The per-control programs, each result through its rule, in the shape
    // that the control-by-control search asks for.
    struct ContextForms {
        JSCContext* context;
        int getFormCount() const
        {
            return pw::numberResult(pw::evaluateScript(context, pw::formCountProgram()).get());
        }
        int getFormElementCount(int form) const
        {
            return pw::numberResult(
                pw::evaluateScript(context, pw::formElementCountProgram(form)).get());
        }
        std::string getFormElementName(int form, int element) const
        {
            return pw::textResult(
                pw::evaluateScript(context, pw::formElementNameProgram(form, element)).get());
        }
    };

    // The login forms as the handler would find them control by control:
    // one program per count and per name, each result through its rule.
    std::vector<pw::LoginForm> perControl()
    {
        return pw::findLoginFormsByControl(ContextForms { m_context.get() });
    }

    GRefPtr<JSCContext> m_context;
};

// The UTF-16 code units of a string as a JavaScript expression that does not
// go through the literal rule under test.
std::string fromCodeUnits(const std::u16string& units)
{
    std::string e = "String.fromCharCode(";
    for (std::size_t k = 0; k < units.size(); ++k) {
        if (k)
            e += ",";
        e += std::to_string(static_cast<unsigned>(units[k]));
    }
    return e + ")";
}

using LiteralTest = JSContextTest;

TEST_F(LiteralTest, HostileTextsComeBackExactlyAndRunNothing)
{
    // Each row: the text that goes in and the UTF-16 string that a correct
    // literal denotes (for invalid UTF-8, U+FFFD per maximal invalid
    // subsequence, as a UTF-8 decoder reads it).
    struct Case {
        const char* label;
        std::string text;
        std::u16string expected;
    };
    const Case kCases[] = {
        { "empty", "", u"" },
        { "double quotes", "say \"hi\"", u"say \"hi\"" },
        { "single quotes", "it's", u"it's" },
        { "backslashes", "a\\b\\\\c\\", u"a\\b\\\\c\\" },
        { "backslash before quote", "\\\"", u"\\\"" },
        { "line breaks", "a\nb\r\nc", u"a\nb\r\nc" },
        { "every control character", std::string("\x01\x02\x08\x0b\x0c\x1b\x1f", 7),
            u"\x01\x02\x08\x0b\x0c\x1b\x1f" },
        { "line and paragraph separators",
            "a\xe2\x80\xa8"
            "b\xe2\x80\xa9"
            "c",
            u"a\u2028b\u2029c" },
        { "breaking out", "\"; alert(1); \"", u"\"; alert(1); \"" },
        { "breaking out with a backslash", "\\\"; alert(1); //", u"\\\"; alert(1); //" },
        { "closing script tag", "</script><script>alert(1)</script>",
            u"</script><script>alert(1)</script>" },
        { "template and comment", "${alert(1)}`/*", u"${alert(1)}`/*" },
        { "NUL inside", std::string("pa\0ss", 5), std::u16string(u"pa\0ss", 5) },
        { "only NUL", std::string("\0", 1), std::u16string(1, u'\0') },
        { "non-ASCII", "gr\xc3\xbc\xc3\x9f \xe6\x97\xa5 \xf0\x9f\x94\x91",
            u"gr\u00fc\u00df \u65e5 \U0001F511" },
        { "invalid byte",
            "a\xff"
            "b",
            u"a\uFFFDb" },
        { "truncated sequence at end", "a\xe2\x82", u"a\uFFFD" },
        { "encoded surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD" },
        { "overlong slash", "\xc0\xaf", u"\uFFFD\uFFFD" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        run("var sideEffect = 0; var alert = function () { sideEffect = 1; }; var got = "
            "undefined;");
        run("got = " + pw::stringLiteral(c.text) + ";");
        EXPECT_TRUE(
            isTrue("typeof got === \"string\" && got === " + fromCodeUnits(c.expected) + ";"));
        EXPECT_TRUE(isTrue("sideEffect === 0;"));
    }
}

TEST_F(LiteralTest, ValidUtf8WithoutNulReadsBackByteForByte)
{
    const char* kTexts[] = { "plain", "q\"uo\\te", "line\nbreak", "\xe2\x80\xa8",
        "\xf0\x9f\x94\x91 key", "</script>" };
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        GRefPtr<JSCValue> v = pw::evaluateScript(m_context.get(), pw::stringLiteral(text) + ";");
        EXPECT_EQ(pw::textResult(v.get()), text);
    }
}

TEST_F(JSContextTest, NumberAndTextRules)
{
    struct Case {
        const char* program;
        int number;
        const char* text;
    };
    const Case kCases[] = {
        { "3;", 3, "" }, { "-7.9;", -7, "" }, { "4294967298;", 2, "" }, // ToInt32 wraps
        { "NaN;", 0, "" }, { "Infinity;", 0, "" }, { "\"5\";", 0, "5" },
        { "new Number(5);", 0, "" }, { "new String(\"x\");", 0, "" }, { "null;", 0, "" },
        { "undefined;", 0, "" }, { "({});", 0, "" }, { "true;", 0, "" }, { "throw 1;", 0, "" },
        { "syntax error here", 0, "" }, { "\"ab\\u0000cd\";", 0, "ab" }, // read up to the first NUL
        { "\"ab\\uD800cd\";", 0, "ab" }, // UTF-8 conversion stops at an unpaired surrogate
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(pw::numberResult(pw::evaluateScript(m_context.get(), c.program).get()), c.number);
        EXPECT_EQ(pw::textResult(pw::evaluateScript(m_context.get(), c.program).get()), c.text);
    }
    EXPECT_EQ(pw::numberResult(nullptr), 0);
    EXPECT_EQ(pw::textResult(nullptr), "");
    EXPECT_FALSE(pw::evaluateScript(nullptr, "1;"));
    EXPECT_TRUE(pw::findLoginFormsInContext(nullptr).empty());
}

TEST_F(JSContextTest, AssignmentWritesExactlyTheValue)
{
    run("var document = { forms: [ { length: 2, elements: [ { value: \"old\" }, { value: \"old\" } "
        "] } ] };");
    const std::string value("a\"b\\c\nd\0e\xe2\x80\xa8", 12);
    run(pw::setFormElementValueProgram(0, 1, value));
    EXPECT_TRUE(
        isTrue("document.forms[0].elements[1].value === \"a\\\"b\\\\c\\nd\\u0000e\\u2028\";"));
    EXPECT_TRUE(isTrue("document.forms[0].elements[0].value === \"old\";"));
    // Missing forms or controls change nothing and throw nothing out.
    run(pw::setFormElementValueProgram(5, 0, "x"));
    run(pw::setFormElementValueProgram(-1, 0, "x"));
    run(pw::setFormElementValueProgram(0, 9, "x"));
    EXPECT_TRUE(
        isTrue("document.forms.length === 1 && document.forms[0].elements[0].value === \"old\";"));
}

// Pages for the one-pass search: each defines `document` (and may tamper
// with the built-ins). The search must give what the per-control programs
// give; `expected` states that result independently.
struct PageCase {
    const char* label;
    const char* setup;
    // What the page holds, worked out by hand; not given where the page is
    // only there to be compared between the two paths.
    std::vector<pw::LoginForm> expected;
    bool byHand = true;
    // False only where the page's getters count their own calls: the search
    // reads document.forms[i] and its elements once per form, not once per
    // control, and such a page sees the difference.
    bool asPerControl = true;
};

// clang-format off
#define FORM(...) "{ get length() { return this.elements.length; }, elements: [" __VA_ARGS__ "] }"
#define NAMED(n) "{ name: " n " }"

const PageCase kPages[] = {
    { "no forms", "var document = { forms: [] };", {} },
    { "no document", "", {} },
    { "email and password",
        "var document = { forms: [" FORM(NAMED("'email'") "," NAMED("'password'")) "] };", { { 0, 0, 1 } } },
    { "last of each kind wins",
        "var document = { forms: [" FORM(NAMED("'username'") "," NAMED("'email'") "," NAMED("'password'") "," NAMED("'pass'")) "] };",
        { { 0, 1, 3 } } },
    { "password before user name",
        "var document = { forms: [" FORM(NAMED("'pass'") "," NAMED("'x'") "," NAMED("'login'")) "] };", { { 0, 2, 0 } } },
    { "capitalised names match nothing",
        "var document = { forms: [" FORM(NAMED("'Username'") "," NAMED("'Password'")) "] };", {} },
    { "split over two forms",
        "var document = { forms: [" FORM(NAMED("'userid'")) "," FORM(NAMED("'password'")) "] };", {} },
    { "empty form skipped, two login forms",
        "var document = { forms: [" FORM() "," FORM(NAMED("'login'") "," NAMED("'pass'")) "," FORM(NAMED("'email'") "," NAMED("'password'")) "] };",
        { { 1, 0, 1 }, { 2, 0, 1 } } },
    { "negative count skipped",
        "var document = { forms: [ { length: -3, elements: [" NAMED("'login'") "," NAMED("'pass'") "] } ] };", {} },
    { "count that is a string counts as 0",
        "var document = { forms: [ { length: '2', elements: [" NAMED("'login'") "," NAMED("'pass'") "] } ] };", {} },
    { "count taken as a 32-bit integer",
        "var document = { forms: [ { length: 4294967298.7, elements: [" NAMED("'login'") "," NAMED("'pass'") "," NAMED("'x'") "] } ] };",
        { { 0, 0, 1 } } },
    { "count beyond the controls reads missing names as empty",
        "var document = { forms: [ { length: 5, elements: [" NAMED("'login'") "," NAMED("'pass'") "] } ] };", { { 0, 0, 1 } } },
    { "forms.length that throws",
        "var document = { forms: { get length() { throw new Error('no'); } } };", {} },
    { "forms.length NaN", "var document = { forms: { length: NaN } };", {} },
    { "one form whose length throws",
        "var document = { forms: [ { get length() { throw 1; } }, " FORM(NAMED("'login'") "," NAMED("'pass'")) "] };",
        { { 1, 0, 1 } } },
    { "a name getter that throws counts as empty",
        "var document = { forms: [" FORM(NAMED("'login'") ", { get name() { throw 1; } }," NAMED("'pass'")) "] };",
        { { 0, 0, 2 } } },
    { "the document getter that throws",
        "Object.defineProperty(this, 'document', { get: function () { throw 1; }, configurable: true });", {} },
    { "names that are not strings",
        "var document = { forms: [" FORM(NAMED("new String('login')") "," NAMED("'pass'") "," NAMED("null") ","
            NAMED("{ toString: function () { return 'email'; } }")) "] };",
        {} },
    { "a name cut at NUL or an unpaired surrogate",
        "var document = { forms: [" FORM(NAMED("'login\\u0000x'") "," NAMED("'pass\\uD800'")) "," FORM(NAMED("'email\\uDC00'") "," NAMED("'password\\uDBFF\\u0041'"))
            "," FORM(NAMED("'login\\uD83D\\uDD11'") "," NAMED("'\\u0000pass'") "," NAMED("'pass'")) "] };",
        { { 0, 0, 1 }, { 1, 0, 1 } } },
    { "an elements getter that throws",
        "var document = { forms: [ { length: 2, get elements() { throw 1; } }, " FORM(NAMED("'login'") "," NAMED("'pass'")) "] };",
        { { 1, 0, 1 } } },
    { "a null form and a form without elements",
        "var document = { forms: [ null, { length: 2 }, " FORM(NAMED("'login'") "," NAMED("'pass'")) "] };", { { 2, 0, 1 } } },
    { "hostile built-ins",
        "Array.prototype.push = function () { throw 1; };"
        "String.prototype.indexOf = function () { return 0; };"
        "String.prototype.charCodeAt = function () { return 0; };"
        "String.prototype.concat = function () { return 'x'; };"
        "String.prototype.toString = function () { return 'x'; };"
        "Number.prototype.toString = function () { return '9'; };"
        "Number.prototype.valueOf = function () { return 9; };"
        "Object.prototype.toString = function () { return '9'; };"
        "Function.prototype.call = function () { throw 1; };"
        "Function.prototype.apply = function () { throw 1; };"
        "JSON.stringify = function () { return '0,0,0;'; };"
        "Object.defineProperty(this, 'JSON', { value: null });"
        "var document = { forms: [" FORM(NAMED("'email'") "," NAMED("'password'")) "," FORM(NAMED("'x'")) ","
            FORM(NAMED("'y'") "," NAMED("'login'") "," NAMED("'pass'")) "] };"
        "String = null; Number = null; Array = null; Object = null;",
        { { 0, 0, 1 }, { 2, 1, 2 } } },
    { "index getters on String.prototype",
        "Object.defineProperty(String.prototype, '4', { get: function () { return '\\u0000'; } });"
        "Object.defineProperty(String.prototype, '5', { get: function () { return '\\u0000'; } });"
        "var document = { forms: [" FORM(NAMED("'pass'") "," NAMED("'email'")) "] };", { { 0, 1, 0 } } },
    { "getters that change with every access",
        // Every access to document.forms moves a counter, and the names seen
        // depend on it. Read once per form (the counter at 2, 3 and 4 for the
        // three forms), no form shows both words; read per control, forms 0
        // and 1 would. Either way the result is well formed.
        "var hits = 0;"
        "var document = { get forms() { hits++; var f = [];"
        "  for (var i = 0; i < 3; i++) f.push({ length: 3, elements: [ { name: hits % 2 ? 'login' : 'x' }, { name: hits % 3 ? 'pass' : 'y' }, { name: 'z' } ] });"
        "  return f; } };",
        {}, true, false },
    { "getters with side effects that do not change what they give",
        "var reads = 0;"
        "var list = [" FORM(NAMED("'login'") "," NAMED("'pass'")) "," FORM(NAMED("'x'")) "];"
        "var document = { get forms() { reads++; return list; } };",
        { { 0, 0, 1 } } },
    { "a getter that adds forms while it is read",
        "var list = [];"
        "function add() { list.push({ length: 2, elements: [ { name: 'login' }, { get name() { if (list.length < 4) add(); return 'pass'; } } ] }); }"
        "add();"
        "var document = { forms: list };",
        {}, false },
    { "many forms",
        "var f = []; for (var i = 0; i < 200; i++) f.push({ length: 4, elements: [ { name: i % 3 ? 'login' : 'q' }, { name: 'a' },"
        " { name: i % 5 ? 'password' : 'b' }, { name: i % 7 ? 'c' : 'email' } ] });"
        "var document = { forms: f };",
        {}, false },
};
// clang-format on

using OnePassTest = JSContextTest;

TEST_F(OnePassTest, FindsWhatThePerControlProgramsFind)
{
    for (const PageCase& page : kPages) {
        SCOPED_TRACE(page.label);
        // A fresh context for each path, so that page state moved by one
        // path's accesses does not leak into the other's.
        m_context = adoptGRef(jsc_context_new());
        run(page.setup);
        const std::vector<pw::LoginForm> reference = perControl();
        m_context = adoptGRef(jsc_context_new());
        run(page.setup);
        const std::vector<pw::LoginForm> onePass = pw::findLoginFormsInContext(m_context.get());
        if (page.asPerControl) {
            EXPECT_EQ(onePass, reference);
        }
        if (page.byHand) {
            EXPECT_EQ(onePass, page.expected);
        }
    }
}

TEST_F(OnePassTest, LeavesNoGlobalBehind)
{
    run("var document = { forms: [" FORM(NAMED("'login'") "," NAMED(
        "'pass'")) "] };"
                   "var before = Object.getOwnPropertyNames(this).join(',');");
    EXPECT_EQ(pw::findLoginFormsInContext(m_context.get()).size(), 1u);
    EXPECT_TRUE(isTrue("Object.getOwnPropertyNames(this).join(',') === before;"));
}

TEST_F(OnePassTest, ManyFormsCountEveryOne)
{
    run("var f = []; for (var i = 0; i < 1000; i++) f.push({ length: 10, elements: [ { name: 'a' "
        "}, { name: 'b' }, { name: 'c' },"
        " { name: 'd' }, { name: 'e' }, { name: 'f' }, { name: 'g' }, { name: i === 999 ? 'login' "
        ": 'h' }, { name: 'i' }, { name: 'pass' } ] });"
        "var document = { forms: f };");
    const std::vector<pw::LoginForm> forms = pw::findLoginFormsInContext(m_context.get());
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0], (pw::LoginForm { 999, 7, 9 }));
}

} // namespace

// The page programs built into the module: each evaluates cleanly to what
// its caller expects, an unknown name evaluates nothing, and an error
// raised inside a program names the program's file and line.
TEST_F(JSContextTest, PageProgramsAreBuiltInUnderTheirOwnNames)
{
    JSCContext* context = m_context.get();
    GRefPtr<JSCValue> helpers = pw::evaluatePageProgram(context, "helpers.js");
    EXPECT_EQ(jsc_context_get_exception(context), nullptr);
    EXPECT_TRUE(
        isTrue("typeof __pwmHelpers === 'object' && typeof __pwmHelpers.describe === 'function';"));
    GRefPtr<JSCValue> observer = pw::evaluatePageProgram(context, "observer.js");
    EXPECT_EQ(jsc_context_get_exception(context), nullptr);
    EXPECT_TRUE(isTrue("typeof __pwmDocumentWatch === 'object'"
                       " && typeof __pwmDocumentWatch.observe === 'function';"));
    GRefPtr<JSCValue> inDocument = pw::evaluatePageProgram(context, "in-document.js");
    EXPECT_EQ(jsc_context_get_exception(context), nullptr);
    EXPECT_TRUE(isTrue("typeof __pwmInDocument === 'function';"));
    for (const char* factory : { "capture.js", "text-fields.js" }) {
        GRefPtr<JSCValue> value = pw::evaluatePageProgram(context, factory);
        EXPECT_EQ(jsc_context_get_exception(context), nullptr) << factory;
        ASSERT_TRUE(value) << factory;
        EXPECT_TRUE(jsc_value_is_function(value.get())) << factory;
    }
    EXPECT_FALSE(pw::evaluatePageProgram(context, "missing.js"));
    EXPECT_FALSE(pw::evaluatePageProgram(context, "../js/helpers.js"));
    EXPECT_FALSE(pw::evaluatePageProgram(nullptr, "helpers.js"));

    // No document or element here: the function that reads one throws, and
    // says where.
    const struct {
        const char* call;
        const char* source;
    } kThrowing[] = {
        { "__pwmHelpers.seen(undefined);", "resource:///org/vesk/pwmanager/js/helpers.js" },
        { "__pwmDocumentWatch.address(undefined);",
            "resource:///org/vesk/pwmanager/js/observer.js" },
    };
    for (const auto& c : kThrowing) {
        GRefPtr<JSCValue> thrown = pw::evaluateScript(context, c.call);
        JSCException* exception = jsc_context_get_exception(context); // transfer none
        ASSERT_NE(exception, nullptr) << c.call;
        EXPECT_STREQ(jsc_exception_get_source_uri(exception), c.source);
        EXPECT_GT(jsc_exception_get_line_number(exception), 1u) << c.call;
        jsc_context_clear_exception(context);
    }
}

// The helpers cut and join captions with string calls alone; each row's
// result must be what the engine's own \s gives (s.split(/\s+/) and
// s.replace(/\s+/g, " ").trim()), for every kind of white space there is
// and for characters that look like it but are not.
TEST_F(JSContextTest, HelpersCutTextAtWhiteSpaceAsTheEngineDoes)
{
    JSCContext* context = m_context.get();
    GRefPtr<JSCValue> helpers = pw::evaluatePageProgram(context, "helpers.js");
    ASSERT_EQ(jsc_context_get_exception(context), nullptr);
    // JavaScript string literals; every one of JavaScript's white-space
    // characters appears in some row.
    const char* const kTexts[] = {
        "''",
        "' '",
        "'   '",
        "'Email'",
        "'Email address'",
        "'  Email \\t\\n address  '",
        "'a\\u000bb\\u000cc\\rd'",
        "'\\u00a0Passwort\\u00a0'",
        "'\\u1680a\\u2000b\\u2005c\\u200ad'",
        "'x\\u2028y\\u2029z'",
        "'\\u202fp\\u205fq\\u3000r\\ufeff'",
        // Not white space: zero-width space, Mongolian vowel separator,
        // next-line, word joiner.
        "'a\\u200bb\\u180ec\\u0085d\\u2060e'",
        "'\\u0001ctrl\\u001fsep'",
        "'one two  three   four'",
    };
    for (const char* text : kTexts) {
        SCOPED_TRACE(text);
        const std::string s = std::string("(") + text + ")";
        EXPECT_TRUE(isTrue("JSON.stringify(__pwmHelpers.words(" + s + ")) === JSON.stringify(" + s
            + ".split(/\\s+/));"));
        EXPECT_TRUE(isTrue(
            "__pwmHelpers.collapsed(" + s + ") === " + s + ".replace(/\\s+/g, ' ').trim();"));
    }
}
