// SPDX-License-Identifier: LGPL-2.1-or-later
// The result of a store operation: success, or failure with a message that
// says what failed and, for database errors, SQLite's own words. Messages
// name files and operations, never a password or a user's values.
#ifndef PWM_HOST_STATUS_H
#define PWM_HOST_STATUS_H

#include "host/Export.h"

#include <string>
#include <utility>

namespace riscos::Vesk::host {

struct PWM_HOST_EXPORT Status {
    bool ok = true;
    std::string message;
    // SQLite's primary result code for a database failure, else 0.
    int code = 0;

    static Status success() { return Status(); }
    static Status failure(std::string message, int code = 0)
    {
        return Status { false, std::move(message), code };
    }
    explicit operator bool() const { return ok; }
    // Another connection holds the lock: the same call may work later.
    bool busy() const
    {
        return !ok && (code == 5 /* SQLITE_BUSY */ || code == 6 /* SQLITE_LOCKED */);
    }
};

} // namespace riscos::Vesk::host

#endif
