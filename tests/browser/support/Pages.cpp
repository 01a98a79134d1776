// SPDX-License-Identifier: LGPL-2.1-or-later
#include "tests/browser/support/Pages.h"

#include <cstdio>

namespace browsertest {

// Builds pages and script text by plain string joining: htmlDocument puts body and head in
// unescaped, so arbitrary text meant for a script has to pass through jsStringLiteral first.
std::string htmlDocument(const std::string& body, const std::string& head)
{
    return "<!DOCTYPE html><html><head><meta charset=utf-8><title>test</title>" + head
        + "</head><body>" + body + "</body></html>";
}

std::string jsStringLiteral(const std::string& text)
{
    std::string literal = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, UTF-8 bytes would be negative and pass the test for control
        // characters below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '"') {
            literal += '\\';
            literal += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            literal += escape;
        } else if (c == 0xE2 && i + 2 < text.size()
            && static_cast<unsigned char>(text[i + 1]) == 0x80
            && (static_cast<unsigned char>(text[i + 2]) == 0xA8
                || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // U+2028 and U+2029 end a line in older JavaScript.
            literal += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Skips two of the three bytes; the loop's own increment passes the third.
            i += 2;
        } else {
            literal += static_cast<char>(c);
        }
    }
    literal += '"';
    return literal;
}

} // namespace browsertest
