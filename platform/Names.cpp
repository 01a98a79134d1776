// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/Names.h"

#include "platform/Errors.h"
#include "platform/Sys.h"

#include <cstring>
#include <vector>

namespace riscos::platform {

namespace {

// Translates between native names, whose components are separated by '.', and Unix-style names,
// where '/' does that; inside a component the two characters trade places. hostPathOf leads from a
// caller's name to a host path, running expandVariables and then nativeToUnix. expandVariables
// asks classifyName about each value and passes Unix-style ones through unixToNative, so that
// nativeToUnix has one form to parse. Both converters split at their own separator, map the
// special components and swap the characters in the others.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        auto end = s.find(sep, start);
        if (end == std::string::npos) {
            // The text after the last separator is added even when empty: "a." gives "a" and "",
            // and an empty string gives one empty part, so the result has at least one element.
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
}

void swapDotsAndSlashes(std::string& s)
{
    for (char& c : s) {
        if (c == '.')
            c = '/';
        else if (c == '/')
            c = '.';
    }
}

} // namespace

NameForm classifyName(const char* name)
{
    if (name[0] == '/')
        return NameForm::Unix;
    if (!strcmp(name, ".") || !strcmp(name, "..") || !strncmp(name, "./", 2)
        || !strncmp(name, "../", 3))
        return NameForm::Unix;
    if ((name[0] == '$' || name[0] == '@' || name[0] == '^') && (name[1] == '\0' || name[1] == '.'))
        return NameForm::Native;
    if (name[0] == '<')
        return NameForm::Native;
    // "a/b" counts as Unix, but "a/b.c" stays Either, since each character could be the separator
    // or part of a component.
    if (strchr(name, '/') && !strchr(name, '.'))
        return NameForm::Unix;
    return NameForm::Either;
}

os_error* expandVariables(const char* name, std::string& out)
{
    out.clear();
    for (const char* p = name; *p;) {
        if (*p != '<') {
            out += *p++;
            continue;
        }
        const char* close = strchr(p + 1, '>');
        if (!close || close == p + 1)
            return makeError(os_ERROR_BAD_NAME, "Bad file name '%s'", name);
        std::string var(p + 1, close);
        const char* value = sys().getenv(var.c_str());
        if (!value)
            return makeError(
                os_ERROR_VARIABLE_NOT_FOUND, "System variable '%s' not found", var.c_str());
        // With the value "/home/me", "<X>.a" expands to "$.home.me.a". Inserted unchanged, the
        // slashes would later be taken as characters of one component and turned into dots.
        if (classifyName(value) == NameForm::Unix) {
            std::string native;
            if (!unixToNative(value, native))
                return makeError(
                    os_ERROR_BAD_NAME, "Bad file name '%s' in variable '%s'", value, var.c_str());
            out += native;
        } else {
            out += value;
        }
        p = close + 1;
    }
    return nullptr;
}

bool nativeToUnix(const std::string& native, std::string& out)
{
    out.clear();
    if (native.empty())
        return false;
    std::vector<std::string> parts = split(native, '.');
    std::size_t first = 0;
    // "$.src.main/c" splits into "$", "src" and "main/c" and becomes "/src/main.c". The root
    // already supplies its slash, so the loop adds one only after the first component that follows
    // it.
    bool absolute = parts[0] == "$";
    if (absolute) {
        out = "/";
        first = 1;
    }
    for (std::size_t i = first; i < parts.size(); ++i) {
        std::string part = parts[i];
        // Refuses "a..b" and a trailing '.', which leave an empty component.
        if (part.empty())
            return false;
        if (part == "^") {
            part = "..";
        } else if (part == "@") {
            part = ".";
        } else {
            swapDotsAndSlashes(part);
            // A native "/" or "//" would turn into a Unix "." or "..".
            if (part == "." || part == "..")
                return false;
        }
        if (i > first)
            out += '/';
        out += part;
    }
    return true;
}

bool unixToNative(const char* unix, std::string& out)
{
    out.clear();
    if (!unix[0])
        return false;
    bool absolute = unix[0] == '/';
    std::vector<std::string> parts;
    // Repeated and trailing slashes add nothing: "/usr//lib/" gives "$.usr.lib", and "/" alone
    // gives "$".
    for (auto& part : split(unix, '/'))
        if (!part.empty())
            parts.push_back(std::move(part));
    if (absolute)
        out = "$";
    else if (parts.empty())
        return false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string part = parts[i];
        if (part == "..") {
            part = "^";
        } else if (part == ".") {
            part = "@";
        } else {
            // Kept as they are, these would change meaning on the way back: "^" and "@" would be
            // read as parent and current directory, and '<' as the start of a variable reference.
            if (part == "^" || part == "@" || part.find('<') != std::string::npos)
                return false;
            if (!absolute && i == 0 && part == "$")
                return false;
            swapDotsAndSlashes(part);
        }
        if (absolute || i > 0)
            out += '.';
        out += part;
    }
    return true;
}

os_error* hostPathOf(const char* name, std::string& out)
{
    out.clear();
    if (!name)
        return makeError(os_ERROR_BAD_NAME, "Bad file name (none given)");
    // Such a name skips expansion, so a '<' in it stays an ordinary character.
    if (name[0] == '/') {
        out = name;
        return nullptr;
    }
    std::string expanded;
    if (os_error* e = expandVariables(name, expanded))
        return e;
    if (!nativeToUnix(expanded, out))
        return makeError(os_ERROR_BAD_NAME, "Bad file name '%s'", name);
    return nullptr;
}

} // namespace riscos::platform
