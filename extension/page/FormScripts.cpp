// SPDX-License-Identifier: LGPL-2.1-or-later
#include "extension/page/FormScripts.h"

#include "extension/rules/FieldNames.h"
#include "shared/SecureString.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace riscos::Vesk::extensions::pwmanager {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when
// the bytes there are not one; `*consumed` is then the length of the maximal
// invalid subsequence (at least 1), which becomes one U+FFFD.
std::size_t utf8SequenceLength(const unsigned char* s, std::size_t available, std::size_t* consumed)
{
    // Needs at least one available byte, which the loop condition in writeLiteral guarantees.
    const unsigned char lead = s[0];
    std::size_t need;
    unsigned char low = 0x80, high = 0xBF; // range of the first continuation byte
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // C0 and C1 could only begin overlong forms of ASCII, so they fall to the last branch, as
        // do stray continuation bytes and leads from F5 up.
        need = 1;
    } else if (lead == 0xE0) {
        need = 2;
        // A lower second byte would be an overlong form of a character below U+0800.
        low = 0xA0;
    } else if (lead >= 0xE1 && lead <= 0xEC) {
        need = 2;
    } else if (lead == 0xED) {
        need = 2;
        high = 0x9F; // no encoded surrogates
    } else if (lead == 0xEE || lead == 0xEF) {
        need = 2;
    } else if (lead == 0xF0) {
        need = 3;
        // A lower second byte would encode something below U+10000, which has a shorter form.
        low = 0x90;
    } else if (lead >= 0xF1 && lead <= 0xF3) {
        need = 3;
    } else if (lead == 0xF4) {
        need = 3;
        // Anything higher would lie beyond U+10FFFF, the last code point.
        high = 0x8F;
    } else {
        *consumed = 1;
        return 0;
    }
    // For E2 82 41, k = 1 passes and k = 2 fails, so consumed is 2: the caller writes one U+FFFD
    // and goes on at 41, the letter A. Text that ends inside a sequence fails on the available
    // test in the same way.
    for (std::size_t k = 1; k <= need; ++k) {
        if (k >= available || s[k] < low || s[k] > high) {
            *consumed = k;
            return 0;
        }
        // Just the first continuation byte has a narrowed range; later ones may be anything from
        // 80 to BF.
        low = 0x80;
        high = 0xBF;
    }
    return need + 1;
}

// Walks `text` and hands the literal's pieces to `emit(const char*, size_t)`.
template <typename Emit>
void writeLiteral(std::string_view text, Emit&& emit)
{
    static const char hex[] = "0123456789ABCDEF";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // Both the length count and the actual append go through this walk, so the size computed in
    // advance matches what is written.
    emit("\"", 1);
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = bytes[i];
        if (c == '\\') {
            emit("\\\\", 2);
            ++i;
        } else if (c == '"') {
            emit("\\\"", 2);
            ++i;
        } else if (c < 0x20) {
            const char escape[6] = { '\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF] };
            emit(escape, 6);
            ++i;
        } else if (c < 0x80) {
            emit(reinterpret_cast<const char*>(bytes + i), 1);
            ++i;
        } else {
            std::size_t consumed = 0;
            const std::size_t n = utf8SequenceLength(bytes + i, size - i, &consumed);
            if (!n) {
                emit("\\uFFFD", 6);
                // consumed is at least 1, so the loop advances even on bytes that are not UTF-8.
                i += consumed;
            } else if (n == 3 && c == 0xE2 && bytes[i + 1] == 0x80
                && (bytes[i + 2] == 0xA8 || bytes[i + 2] == 0xA9)) {
                // U+2028 and U+2029 end a line in older JavaScript grammars.
                emit(bytes[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
                i += 3;
            } else {
                emit(reinterpret_cast<const char*>(bytes + i), n);
                i += n;
            }
        }
    }
    emit("\"", 1);
}

// An index out of range, even a negative one, still makes valid JavaScript; the failure shows when
// the program runs.
std::string elementPrefix(int form, int element)
{
    return "document.forms[" + indexText(form) + "].elements[" + indexText(element) + "]";
}

// One JavaScript condition that is true when `s` is one of `words`, tested
// either for equality (===) or with the cut-name helper k().
template <std::size_t N>
std::string anyWord(const char* const (&words)[N], bool cut)
{
    // For the words a and b without cut this gives s === "a" || s === "b". There are no outer
    // parentheses, so the result has to go where || needs none, as in the if conditions below.
    std::string out;
    for (std::size_t w = 0; w < N; ++w) {
        if (w)
            out += " || ";
        if (cut)
            out += "k(s, " + stringLiteral(words[w]) + ")";
        else
            out += "s === " + stringLiteral(words[w]);
    }
    return out;
}

std::string buildLoginFormsProgram()
{
    // A name can only be cut down to a word when it is longer than the word
    // and starts with the word's first letter; that cheap test spares almost
    // every control the slower cut-name comparison.
    std::size_t shortest = std::string::npos;
    std::string firstLetters;
    // Collects the shortest length and the distinct first letters over both word lists. If the
    // words were login and pass, shortest would be 4 and firstLetters "lp".
    auto note = [&](const char* word) {
        shortest = std::min(shortest, std::strlen(word));
        if (firstLetters.find(word[0]) == std::string::npos)
            firstLetters += word[0];
    };
    for (const char* word : kUsernameWords)
        note(word);
    for (const char* word : kPasswordWords)
        note(word);
    std::string firstLetterTest;
    for (char letter : firstLetters) {
        if (!firstLetterTest.empty())
            firstLetterTest += " || ";
        firstLetterTest += "first === " + stringLiteral(std::string(1, letter));
    }

    std::string p;
    // Yields one record "form,user,password;" for each form that has both kinds, for example
    // "0,1,2;3,0,4;", which parseLoginForms reads back. Reads of the document sit in try blocks,
    // so a getter that throws costs its own control or form, not the whole result. As u and p are
    // overwritten on each match, the last of each kind wins.
    p += "(function () {\n"
         // k(s, w): s read up to its first NUL or unpaired surrogate is w.
         "  function k(s, w) {\n"
         "    var n = w.length;\n"
         "    if (s.length <= n) return false;\n"
         "    var c = s[n];\n"
         "    if (c !== \"\\u0000\") {\n"
         "      if (c < \"\\uD800\" || c > \"\\uDFFF\") return false;\n"
         "      if (c <= \"\\uDBFF\" && n + 1 < s.length && s[n + 1] >= \"\\uDC00\" && s[n + 1] <= "
         "\"\\uDFFF\") return false;\n"
         "    }\n"
         "    for (var x = 0; x < n; x++) if (s[x] !== w[x]) return false;\n"
         "    return true;\n"
         "  }\n"
         "  var r = \"\";\n"
         "  var n;\n"
         "  try { n = document.forms.length; } catch (e) { n = undefined; }\n"
         "  n = typeof n === \"number\" ? n | 0 : 0;\n"
         "  for (var i = 0; i < n; i++) {\n"
         "    var f, c, l;\n"
         "    try { f = document.forms[i]; c = f.length; } catch (e) { c = undefined; }\n"
         "    c = typeof c === \"number\" ? c | 0 : 0;\n"
         "    if (c <= 0) continue;\n"
         "    try { l = f.elements; } catch (e) { l = undefined; }\n"
         "    var u = -1, p = -1;\n"
         "    for (var j = 0; j < c; j++) {\n"
         "      var s;\n"
         "      try { s = l[j].name; } catch (e) { s = undefined; }\n"
         "      if (typeof s !== \"string\") continue;\n";
    // User-name words are tested before password words, so a name in both lists would count as a
    // user name.
    p += "      if (" + anyWord(kUsernameWords, false) + ") u = j;\n";
    p += "      else if (" + anyWord(kPasswordWords, false) + ") p = j;\n";
    // k() needs at least one character after the word, so a name no longer than the shortest word
    // cannot match.
    p += "      else if (s.length > " + std::to_string(shortest) + ") {\n";
    p += "        var first = s[0];\n";
    p += "        if (" + firstLetterTest + ") {\n";
    p += "          if (" + anyWord(kUsernameWords, true) + ") u = j;\n";
    p += "          else if (" + anyWord(kPasswordWords, true) + ") p = j;\n";
    p += "        }\n"
         "      }\n"
         "    }\n"
         "    if (u >= 0 && p >= 0) r = r + i + \",\" + u + \",\" + p + \";\";\n"
         "  }\n"
         "  return r;\n"
         "})();";
    return p;
}

// Reads one decimal number in the range of int at `pos`, with no sign and no
// leading zeros, followed by `terminator`.
bool readNumber(std::string_view text, std::size_t& pos, char terminator, int& value)
{
    // On failure pos may already have moved; the caller then gives up the whole text, so it is not
    // restored.
    const std::size_t start = pos;
    long long v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        v = v * 10 + (text[pos] - '0');
        // Tested after each digit, so v is at most INT_MAX before it is multiplied and cannot
        // overflow long long.
        if (v > INT_MAX)
            return false;
        ++pos;
    }
    const std::size_t digits = pos - start;
    // Accepts "0" but refuses "07" and an empty field.
    if (!digits || (digits > 1 && text[start] == '0'))
        return false;
    if (pos >= text.size() || text[pos] != terminator)
        return false;
    // Steps over the terminator, so the next call starts at the next field.
    ++pos;
    value = static_cast<int>(v);
    return true;
}

} // namespace

std::string indexText(int index)
{
    return std::to_string(index);
}

std::size_t stringLiteralLength(std::string_view text)
{
    std::size_t length = 0;
    writeLiteral(text, [&](const char*, std::size_t n) { length += n; });
    return length;
}

void appendStringLiteral(std::string& out, std::string_view text)
{
    writeLiteral(text, [&](const char* piece, std::size_t n) { out.append(piece, n); });
}

std::string stringLiteral(std::string_view text)
{
    std::string out;
    // Reserving the exact length lets the append run without reallocating.
    out.reserve(stringLiteralLength(text));
    appendStringLiteral(out, text);
    return out;
}

std::string formCountProgram()
{
    return "document.forms.length;";
}

std::string formElementCountProgram(int form)
{
    return "document.forms[" + indexText(form) + "].length;";
}

std::string formElementIdProgram(int form, int element)
{
    return elementPrefix(form, element) + ".id;";
}

std::string formElementNameProgram(int form, int element)
{
    return elementPrefix(form, element) + ".name;";
}

std::string formElementByNameProgram(int form, std::string_view name)
{
    return "document.forms[" + indexText(form) + "].elements.namedItem(" + stringLiteral(name)
        + ");";
}

std::string setFormElementValueProgram(int form, int element, std::string_view value)
{
    static const char assign[] = ".value = ";
    const std::string prefix = elementPrefix(form, element);
    std::string program;
    // The reservation is exact, so the string does not grow while the value is appended; growing
    // would leave a copy of it in freed memory, out of wipeString's reach. For form 0, element 1
    // and the value x it is 29 + 9 + 3 + 1 = 42 characters, where sizeof(assign) - 1 leaves out
    // the terminator.
    program.reserve(prefix.size() + sizeof(assign) - 1 + stringLiteralLength(value) + 1);
    program += prefix;
    program += assign;
    appendStringLiteral(program, value);
    program += ';';
    return program;
}

const std::string& loginFormsProgram()
{
    // Built on the first call and kept, since the word lists are fixed. C++ makes this
    // initialization thread-safe, and the returned reference stays valid.
    static const std::string program = buildLoginFormsProgram();
    return program;
}

// All or nothing: one malformed record discards those already read, so callers never get a partial
// list.
std::vector<LoginForm> parseLoginForms(std::string_view text)
{
    std::vector<LoginForm> forms;
    std::size_t pos = 0;
    long long lastForm = -1;
    while (pos < text.size()) {
        LoginForm f {};
        // || evaluates from left to right, which the shared pos relies on to read the fields in
        // order.
        if (!readNumber(text, pos, ',', f.form) || !readNumber(text, pos, ',', f.usernameElement)
            || !readNumber(text, pos, ';', f.passwordElement))
            return {};
        // The program walks the forms upward and gives a control one role at most, so a repeated
        // or falling form number, or equal elements, cannot be its output. "3,0,4;3,1,2;"
        // therefore gives an empty list.
        if (f.form <= lastForm || f.usernameElement == f.passwordElement)
            return {};
        lastForm = f.form;
        forms.push_back(f);
    }
    return forms;
}

void wipeString(std::string& s)
{
    // Overwrites the characters in place, and s keeps its length. Copies made elsewhere are not
    // reached.
    riscos::detail::secure_wipe(s.data(), s.size());
}

} // namespace riscos::Vesk::extensions::pwmanager
