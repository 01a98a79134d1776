// SPDX-License-Identifier: LGPL-2.1-or-later
#include "platform/Sys.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace riscos::platform {

namespace {

// Carries the layer's host calls through a replaceable table of functions. The host wrappers fill
// the constant kHost, g_sys starts as a copy of it, and the sys-prefixed calls look up their entry
// in g_sys each time, so a swapped entry takes effect on the next call. On top of the single
// calls, sysReadAll and writeLoop repeat short transfers until the count is reached or the host
// stops them.
int hostOpen(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}
int hostClose(int fd)
{
    return ::close(fd);
}
ssize_t hostRead(int fd, void* buf, size_t count)
{
    return ::read(fd, buf, count);
}
ssize_t hostWrite(int fd, const void* buf, size_t count)
{
    return ::write(fd, buf, count);
}
ssize_t hostPwrite(int fd, const void* buf, size_t count, off_t offset)
{
    return ::pwrite(fd, buf, count, offset);
}
int hostFstat(int fd, struct stat* st)
{
    return ::fstat(fd, st);
}
int hostStat(const char* path, struct stat* st)
{
    return ::stat(path, st);
}
char* hostRealpath(const char* path, char* resolved)
{
    return ::realpath(path, resolved);
}
char* hostGetcwd(char* buf, size_t size)
{
    return ::getcwd(buf, size);
}
// The wrapper adds const to the result; a pointer to getenv itself has a different type and would
// not fit the table entry.
const char* hostGetenv(const char* name)
{
    return ::getenv(name);
}

// The entries are matched by position, so their order must follow the members of Sys.
constexpr Sys kHost = {
    hostOpen,
    hostClose,
    hostRead,
    hostWrite,
    hostPwrite,
    hostFstat,
    hostStat,
    hostRealpath,
    hostGetcwd,
    hostGetenv,
    "/etc/machine-id",
};

// Being a copy, it can be changed while kHost keeps the host's entries for restoring it. No lock
// guards it, so swap entries only while no other thread is making calls.
Sys g_sys = kHost;

} // namespace

Sys& sys()
{
    return g_sys;
}
const Sys& hostSys()
{
    return kHost;
}

int sysOpen(const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        // The entry is fetched anew on each try, and errno is consulted only after a failure,
        // because a successful call may leave an old value there.
        fd = sys().open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int sysClose(int fd)
{
    return sys().close(fd);
}

int sysFstat(int fd, struct stat* st)
{
    int rc;
    do {
        rc = sys().fstat(fd, st);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

int sysStat(const char* path, struct stat* st)
{
    int rc;
    do {
        rc = sys().stat(path, st);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

ssize_t sysReadAll(int fd, void* buf, size_t count)
{
    auto* p = static_cast<char*>(buf);
    size_t done = 0;
    while (done < count) {
        ssize_t n = sys().read(fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // End of file: if 16 bytes are wanted and 10 arrive before it, the result is 10, not an
        // error. A failure after those 10 gives -1 instead.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

namespace {

// Writes all count bytes with one call of write(p, n, done) after another,
// carrying on after a short write and retrying EINTR. Returns the bytes
// written; fewer than count means errno tells why.
template <typename WriteSome>
size_t writeLoop(const void* buf, size_t count, WriteSome writeSome)
{
    auto* p = static_cast<const char*>(buf);
    size_t done = 0;
    while (done < count) {
        ssize_t n = writeSome(p + done, count - done, done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Zero bytes written sets no errno and could repeat forever, so the loop stops and
        // supplies EIO for the caller to report.
        if (n == 0) {
            errno = EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

} // namespace

size_t sysWriteAll(int fd, const void* buf, size_t count)
{
    return writeLoop(
        buf, count, [fd](const char* p, size_t n, size_t) { return sys().write(fd, p, n); });
}

size_t sysWriteAllAt(int fd, const void* buf, size_t count, off_t offset)
{
    return writeLoop(buf, count, [fd, offset](const char* p, size_t n, size_t done) {
        // Adding done keeps a resumed write in place: at offset 100, after a short write of 30
        // bytes, the next one starts at 130.
        return sys().pwrite(fd, p, n, offset + static_cast<off_t>(done));
    });
}

} // namespace riscos::platform
