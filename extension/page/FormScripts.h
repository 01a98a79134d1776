// SPDX-License-Identifier: LGPL-2.1-or-later
// The JavaScript programs through which the extension reads and writes the
// forms of a page's main-frame document, built as text. Nothing here touches
// WebKit or JavaScriptCore, so the exact texts can be checked on their own.
//
// Forms and controls are addressed by position: form i is document.forms[i],
// control j of it is document.forms[i].elements[j].
#ifndef RISCOS_EXTENSION_FORMSCRIPTS_H
#define RISCOS_EXTENSION_FORMSCRIPTS_H

#include "extension/rules/FieldNames.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace riscos::Vesk::extensions::pwmanager {

// The plain decimal form of a signed integer: "-" for a negative value, no
// leading zeros, no spaces.
std::string indexText(int index);

// A double-quoted JavaScript string literal that denotes exactly `text`:
// backslash and double quote are escaped, every character below U+0020 and
// U+2028/U+2029 become \uXXXX, other characters (non-ASCII UTF-8 included)
// are copied. Every byte counts, a NUL included. Bytes that are not valid
// UTF-8 become \uFFFD (one per maximal invalid subsequence), because
// JavaScriptCore cannot take a program that is not valid UTF-8.
std::string stringLiteral(std::string_view text);
void appendStringLiteral(std::string& out, std::string_view text);
std::size_t stringLiteralLength(std::string_view text);

// The programs of the form accessor, exactly as they are evaluated.
std::string formCountProgram(); // document.forms.length;
std::string formElementCountProgram(int form); // document.forms[i].length;
std::string formElementIdProgram(int form, int element); // document.forms[i].elements[j].id;
std::string formElementNameProgram(int form, int element); // document.forms[i].elements[j].name;
std::string formElementByNameProgram(
    int form, std::string_view name); // ...elements.namedItem("name");
// document.forms[i].elements[j].value = "value"; built in a buffer of its
// exact final size, so that a secret value leaves no copies behind in
// reallocated memory; wipe the result when done with it.
std::string setFormElementValueProgram(int form, int element, std::string_view value);

// One program that finds every login form of the document in a single
// evaluation, with the results of the per-control programs above. It reads
// the same properties (document.forms.length, document.forms[i].length,
// document.forms[i].elements[j].name) and applies the same rules to them: a
// count counts only when it is a number, taken as a 32-bit integer, and a
// form with a count of 0 or less is skipped; a name counts only when it is a
// string, and is read up to its first NUL or unpaired surrogate, as the UTF-8
// conversion of a single name would read it; an access that throws counts as
// undefined; the last control of each kind wins. It returns a string of
// "form,username,password;" records in document order.
//
// For speed, document.forms[i] and its elements collection are read once per
// form instead of once per control (JavaScriptCore cannot cache lookups on a
// form, whose controls shadow its properties). Pages whose getters have no
// side effects, which every ordinary page's have, get exactly the per-control
// results; a page whose own getters count their calls can tell the
// difference, and gets whatever its getters then give, never malformed data.
// The program uses no built-in function or prototype that the page could
// replace, and it leaves no global behind.
const std::string& loginFormsProgram();

// Reads the result of loginFormsProgram(). The text must be made of records
// "i,u,p;" with decimal numbers in the range of int, no leading zeros, form
// positions strictly increasing and u != p; anything else is taken as a page
// that interfered, and gives no login forms at all.
std::vector<LoginForm> parseLoginForms(std::string_view text);

// Overwrites the bytes of `s` with zeros in a way the compiler may not drop.
void wipeString(std::string& s);

} // namespace riscos::Vesk::extensions::pwmanager

#endif
