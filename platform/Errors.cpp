// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/Errors.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace riscos::platform {

namespace {

// Builds the error blocks that calls return to their callers. makeError formats into the next
// block of a per-thread ring, so threads need no lock; errorFromErrno picks an error number and
// message for a host errno and, when no case fits, quotes the text from reasonOf.
constexpr int kRing = 4;
thread_local os_error t_blocks[kRing];
thread_local int t_next = 0;

} // namespace

os_error* makeError(int errnum, const char* format, ...)
{
    // The blocks are used in turn: a fifth error on the same thread overwrites the first, so one
    // kept longer has to be copied.
    os_error* e = &t_blocks[t_next];
    t_next = (t_next + 1) % kRing;
    e->errnum = errnum;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(e->errmess, sizeof e->errmess, format, ap);
    va_end(ap);
    if (n < 0)
        e->errmess[0] = '\0';
    e->errmess[sizeof e->errmess - 1] = '\0';
    return e;
}

// Use the returned pointer, not buf: GNU strerror_r may return a fixed string and leave buf
// untouched.
const char* reasonOf(int err, char* buf, unsigned size)
{
    return strerror_r(err, buf, size);
}

os_error* errorFromErrno(int err, const char* what, const char* name)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return makeError(os_ERROR_NOT_FOUND, "File '%s' not found", name);
    case EISDIR:
        return makeError(os_ERROR_IS_DIRECTORY, "'%s' is a directory", name);
    case EACCES:
    case EPERM:
    case EROFS:
        return makeError(os_ERROR_ACCESS_DENIED, "Access to '%s' denied", name);
    case ENAMETOOLONG:
        return makeError(os_ERROR_BAD_NAME, "Bad file name '%s' (too long)", name);
    case EMFILE:
    case ENFILE:
        return makeError(os_ERROR_TOO_MANY_FILES, "Too many open files");
    case ENOMEM:
        return makeError(os_ERROR_NO_MEMORY, "Not enough memory");
    default: {
        char reason[128];
        return makeError(os_ERROR_FILING_SYSTEM, "Can't %s '%s': %s", what, name,
            reasonOf(err, reason, sizeof reason));
    }
    }
}

} // namespace riscos::platform
