// SPDX-License-Identifier: LGPL-2.1-or-later
// Native file names and their Unix-style forms. The rules are those
// written out in platform/unixlib.h; this is the one implementation that
// the name conversions, the canonicalisation and the file calls share.
#ifndef RISCOS_PLATFORM_NAMES_H
#define RISCOS_PLATFORM_NAMES_H

#include "platform/os.h"

#include <string>

namespace riscos::platform {

enum class NameForm {
    Unix, // clearly a Unix-style name
    Native, // clearly a native name
    Either, // could be read as both; the caller's expected form decides
};

NameForm classifyName(const char* name);

// Replaces each <Name> by the value of the variable Name; a value that
// reads as a Unix-style name goes in as its native form. The values are
// put in once, not expanded again. Fails with "Bad file name" for an
// unclosed or empty reference and "System variable ... not found" for an
// unset variable.
os_error* expandVariables(const char* name, std::string& out);

// Converts a native name whose variables are already expanded into its
// Unix-style form. False when the name is not a well-formed native name.
bool nativeToUnix(const std::string& native, std::string& out);

// Converts a Unix-style name into its native form. False when the name
// is empty or has a component that a native name can't spell ("^", "@",
// a '<', or "$" as the first component of a relative name).
bool unixToNative(const char* unix, std::string& out);

// The host path that a file call's name stands for: a name beginning with
// '/' is taken as it is; any other name is native, is expanded and is
// converted. Relative names stay relative (to the current directory).
os_error* hostPathOf(const char* name, std::string& out);

// The value of one hexadecimal digit in either letter case, or -1. Used for
// ",xxx" file-type endings and for the machine identifier.
inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace riscos::platform

#endif
