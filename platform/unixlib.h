// The C library's RISC OS services: conversion between native and
// Unix-style file names, and the running program's name.
#ifndef RISCOS_PLATFORM_UNIXLIB_H
#define RISCOS_PLATFORM_UNIXLIB_H

#include "shared/Export.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Turns a Unix-style name into its native form in buffer (buf_len bytes,
// terminator included). A native name comes back unchanged. Returns
// buffer, or null when the name can't be converted or doesn't fit.
// create_dir and filetype are accepted for the RISC OS signature; filetype
// may be null.
RISCOS_EXPORT char* __riscosify(const char* name, int create_dir, int flags, char* buffer,
                                size_t buf_len, int* filetype);

// Turns a native name into its Unix-style form in buffer (buf_len bytes,
// terminator included). A Unix-style name comes back unchanged. Returns
// buffer, or null when the name can't be converted or doesn't fit.
RISCOS_EXPORT char* __unixify(const char* name, int flags, char* buffer, size_t buf_len,
                              int filetype);

// The running program's name.
RISCOS_EXPORT extern const char* __program_name;

#ifdef __cplusplus
}
#endif

#endif
