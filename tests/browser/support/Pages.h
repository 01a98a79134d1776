// SPDX-License-Identifier: LGPL-2.1-or-later
// Small helpers for writing the pages and scripts of the browser tests.
#ifndef PWM_TESTS_BROWSER_SUPPORT_PAGES_H
#define PWM_TESTS_BROWSER_SUPPORT_PAGES_H

#include <string>

namespace browsertest {

// A whole HTML document in UTF-8 around body.
std::string htmlDocument(const std::string& body, const std::string& head = {});

// A double-quoted JavaScript string literal that denotes exactly text
// (UTF-8): backslash, double quote, every character below U+0020 and
// U+2028/U+2029 are escaped, everything else is copied. '<' and '>' are
// escaped too, so the literal may stand inside a page's <script> element.
std::string jsStringLiteral(const std::string& text);

} // namespace browsertest

#endif
