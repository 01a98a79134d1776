// SPDX-License-Identifier: LGPL-2.1-or-later
// The C library's RISC OS services: conversion between native and
// Unix-style file names, and the running program's name.
//
// Native names, as this layer reads them on a Unix host:
//   - Components are separated by '.'; an empty component is a bad name.
//   - "$" as the first component is the root, the host's "/". Anywhere
//     else "$" is an ordinary name.
//   - "^" is the parent directory and "@" the current one, as whole
//     components anywhere in the name (Unix ".." and ".").
//   - A '/' inside a component stands for '.' in the Unix name, and the
//     other way round: "$.tmp.x.page/html" is "/tmp/x/page.html". A
//     component that would turn into Unix "." or ".." ("/", "//") is bad.
//   - <Name> anywhere is replaced by the value of the environment variable
//     Name; system variables are the environment. A value that reads as a
//     Unix-style name (see below) goes in as its native form, so with
//     Vesk$Dir=/home/u/vesk, "<Vesk$Dir>.debug.log" is
//     "/home/u/vesk/debug/log". Values are put in once, not expanded
//     again. An unset variable, "<>" or a '<' without '>' makes the name
//     unusable: the conversion fails and no file call acts on it.
//   - A name that doesn't start with "$" is relative to the current
//     directory: "a.b" is "a/b", "^.a" is "../a", "@.a" is "./a".
//   - Nothing else is special: no file system or path prefixes (':'),
//     no wildcards.
//
// Telling the forms apart. A name is Unix-style when it begins with '/',
// "./" or "../", is "." or "..", or has a '/' but no '.' ("dir/file").
// It is native when its first component is "$", "@" or "^", or when it
// begins with '<'. Any other name ("readme", "page.html", "a.b/c") could
// be either and is taken in the form that the call converts from:
// Unix-style for __riscosify ("page.html" becomes "page/html"), native
// for __unixify ("a.b" becomes "a/b"). The file calls of platform/os.h take
// every name as native except one that begins with '/', which is an
// absolute Unix path.
//
// Unix names that a native name can't spell fail to convert: a component
// "^" or "@", a component holding '<', and "$" as the first component of
// a relative name. Repeated and trailing '/' are dropped, so absolute
// names survive a round trip in their normal form: "/a/b.c" becomes
// "$.a.b/c" and back.
#ifndef RISCOS_PLATFORM_UNIXLIB_H
#define RISCOS_PLATFORM_UNIXLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Turns a Unix-style name into its native form in buffer (buf_len bytes,
// terminator included). A native name comes back unchanged. Returns
// buffer, or null when the name can't be converted, doesn't fit, or name
// or buffer is null. create_dir and flags are accepted for the RISC OS
// signature and not used; *filetype, when filetype is not null, is set to
// -1 (no type taken from the name).
char* __riscosify(
    const char* name, int create_dir, int flags, char* buffer, size_t buf_len, int* filetype);

// Turns a native name into its Unix-style form in buffer (buf_len bytes,
// terminator included), expanding its variables. A Unix-style name comes
// back unchanged. Returns buffer, or null when the name can't be
// converted (an unset variable included), doesn't fit, or name or buffer
// is null. flags and filetype are not used.
char* __unixify(
    const char* name, int flags, char* buffer, size_t buf_len, int filetype);

// The running program's name, never null: the host's short name for the
// program, in place before any static constructor of the module runs.
extern const char* __program_name;

#ifdef __cplusplus
}
#endif

#endif
