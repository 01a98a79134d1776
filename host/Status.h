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

    static Status success() { return Status(); }
    static Status failure(std::string message) { return Status { false, std::move(message) }; }
    explicit operator bool() const { return ok; }
};

} // namespace riscos::Vesk::host

#endif
