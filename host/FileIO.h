// SPDX-License-Identifier: LGPL-2.1-or-later
// Small POSIX file helpers shared by the store and the store tool: an open
// and a write that carry on after EINTR and short writes.
#ifndef RISCOS_HOST_FILEIO_H
#define RISCOS_HOST_FILEIO_H

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace riscos::Vesk::host {

inline int retryOpen(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes all size bytes; false when the file takes no more.
inline bool writeAll(int fd, const void* buffer, std::size_t size)
{
    auto* data = static_cast<const char*>(buffer);
    while (size) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace riscos::Vesk::host

#endif
