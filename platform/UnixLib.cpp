// SPDX-License-Identifier: LGPL-2.1-or-later
// The C library's name services: conversion between native and
// Unix-style names, and the program's name.
#include "platform/unixlib.h"

#include "platform/Names.h"

#include <cerrno>
#include <cstring>
#include <string>

using namespace riscos::platform;

namespace {

char* copyOut(const std::string& text, char* buffer, size_t buf_len)
{
    if (text.size() >= buf_len)
        return nullptr;
    memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

} // namespace

extern "C" {

// A constant initialiser, so the name is there before any static
// constructor of the module runs; the constructor below then puts in the
// host's name for the program, which the C library has set up already.
const char* __program_name = "pwmanager";

__attribute__((constructor(101))) static void setProgramName()
{
    if (program_invocation_short_name && program_invocation_short_name[0])
        __program_name = program_invocation_short_name;
}

char* __riscosify(const char* name, int /*create_dir*/, int /*flags*/, char* buffer, size_t buf_len,
    int* filetype)
{
    if (filetype)
        *filetype = -1;
    if (!name || !buffer || buf_len == 0)
        return nullptr;
    try {
        if (classifyName(name) == NameForm::Native)
            return copyOut(name, buffer, buf_len);
        std::string native;
        if (!unixToNative(name, native))
            return nullptr;
        return copyOut(native, buffer, buf_len);
    } catch (...) {
        return nullptr;
    }
}

char* __unixify(const char* name, int /*flags*/, char* buffer, size_t buf_len, int /*filetype*/)
{
    if (!name || !buffer || buf_len == 0)
        return nullptr;
    try {
        if (classifyName(name) == NameForm::Unix)
            return copyOut(name, buffer, buf_len);
        std::string expanded, unix;
        if (expandVariables(name, expanded) || !nativeToUnix(expanded, unix))
            return nullptr;
        return copyOut(unix, buffer, buf_len);
    } catch (...) {
        return nullptr;
    }
}

} // extern "C"
