// SPDX-License-Identifier: LGPL-2.1-or-later
// Text from web pages (user names, site keys) made safe to print on a
// terminal: a control character could move the cursor, rewrite what was
// printed before, or (a tab or a newline) forge columns and rows.
#ifndef PWM_HOST_ESCAPE_H
#define PWM_HOST_ESCAPE_H

#include <glib.h>

#include <string>

namespace riscos::Vesk::host {

// Control characters (C0, DEL and the C1 range U+0080..U+009F), bytes that
// are not UTF-8 and the backslash itself are written as \t, \n, \r, \\ or
// \xNN; every other character is kept as it is.
inline std::string escapeForTerminal(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    auto hex = [&out](unsigned char c) {
        static const char digits[] = "0123456789abcdef";
        out += "\\x";
        out += digits[c >> 4];
        out += digits[c & 15];
    };
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '\t')
                out += "\\t";
            else if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c < 0x20 || c == 0x7f)
                hex(c);
            else
                out += static_cast<char>(c);
            ++p;
            continue;
        }
        const gunichar ch = g_utf8_get_char_validated(p, end - p);
        if (ch == static_cast<gunichar>(-1) || ch == static_cast<gunichar>(-2)) {
            hex(c);
            ++p;
            continue;
        }
        const char* next = g_utf8_next_char(p);
        if (ch >= 0x80 && ch <= 0x9f) {
            for (const char* b = p; b < next; ++b)
                hex(static_cast<unsigned char>(*b));
        } else {
            out.append(p, next);
        }
        p = next;
    }
    return out;
}

} // namespace riscos::Vesk::host

#endif
