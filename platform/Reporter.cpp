// SPDX-License-Identifier: LGPL-2.1-or-later
// Report_Text0 without the Reporter module: the text goes to the file
// that Reporter$File names, one open, append and close per call.
#include "platform/Calls.h"

#include "platform/Errors.h"
#include "platform/Names.h"
#include "platform/Sys.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>

namespace riscos::platform {

os_error* reportText0(const char* text)
{
    return guarded([&]() -> os_error* {
        const char* file = sys().getenv("Reporter$File");
        if (!file || !file[0])
            return makeError(os_ERROR_NO_REPORTER, "Reporter not present");
        if (!text)
            return makeError(os_ERROR_BAD_PARAMETERS, "Bad parameters for Report_Text0");
        std::string path;
        if (os_error* e = hostPathOf(file, path))
            return e;
        int fd = sysOpen(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0)
            return errorFromErrno(errno, "open", file);
        size_t length = strlen(text);
        size_t done = sysWriteAll(fd, text, length);
        int err = errno;
        sysClose(fd);
        if (done < length)
            return errorFromErrno(err, "write to", file);
        return nullptr;
    });
}

} // namespace riscos::platform
