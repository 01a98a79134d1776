// SPDX-License-Identifier: LGPL-2.1-or-later
// Error blocks as the layer hands them out: kept in thread-local storage,
// as the operating system keeps its own, so the pointer a call returns
// stays valid after the call. A small ring of blocks is used, so an error
// stays readable while the caller makes a few more failing calls (say, to
// log the first one).
#ifndef RISCOS_PLATFORM_ERRORS_H
#define RISCOS_PLATFORM_ERRORS_H

#include "platform/os.h"

namespace riscos::platform {

// An error block with the number and a message made like printf's. A
// message too long for the block is cut, never overflowing it.
os_error* makeError(int errnum, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The error block for a failed host call on the object name, chosen from
// errno: not found, is a directory, access denied, or else the host's own
// reason.
os_error* errorFromErrno(int err, const char* what, const char* name);

// The host's text for errno value err, for the end of a message.
const char* reasonOf(int err, char* buf, unsigned size);

// Runs the body of a call, turning a failed allocation into an error
// block, so nothing is thrown out of the C interface.
template <typename Body>
os_error* guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return makeError(os_ERROR_NO_MEMORY, "Not enough memory");
    }
}

} // namespace riscos::platform

#endif
