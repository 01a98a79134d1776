// SPDX-License-Identifier: LGPL-2.1-or-later
// OS_Find, OS_Args 2 and OS_GBPB 1 on host files. A handle is an index
// into a table of the descriptors this layer opened (1 to 255, as on the
// real system), so a stale or made-up handle can never reach a descriptor
// that someone else owns.
#include "platform/os.h"

#include "platform/Calls.h"
#include "platform/Errors.h"
#include "platform/Names.h"
#include "platform/Sys.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <string>

using namespace riscos::platform;

namespace {

std::mutex g_lock;
// Slot 0 is never used. A reserved slot whose file is still being opened
// holds descriptor -1.
int g_fds[kMaxHandles + 1];
bool g_used[kMaxHandles + 1];

// Takes a free slot before anything is opened, so a full table never
// leaves an emptied or newly created file behind.
os_fw reserveHandle()
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (os_fw h = 1; h <= kMaxHandles; ++h) {
        if (!g_used[h]) {
            g_used[h] = true;
            g_fds[h] = -1;
            return h;
        }
    }
    return 0;
}

void setHandle(os_fw h, int fd)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_fds[h] = fd;
}

void releaseHandle(os_fw h)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_used[h] = false;
    g_fds[h] = -1;
}

// Frees the slot of an open handle and gives its descriptor, or -1.
int takeHandle(os_fw h)
{
    if (h == 0 || h > kMaxHandles)
        return -1;
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_used[h] || g_fds[h] < 0)
        return -1;
    int fd = g_fds[h];
    g_used[h] = false;
    g_fds[h] = -1;
    return fd;
}

int fdOf(os_fw h)
{
    if (h == 0 || h > kMaxHandles)
        return -1;
    std::lock_guard<std::mutex> hold(g_lock);
    return g_used[h] ? g_fds[h] : -1;
}

os_error* badHandle(os_fw h)
{
    return makeError(os_ERROR_BAD_HANDLE, "File handle %u is not open", h);
}

os_error* handleFailure(int err, const char* what, os_fw h)
{
    char reason[128];
    return makeError(os_ERROR_FILING_SYSTEM, "Can't %s file handle %u: %s", what, h,
        reasonOf(err, reason, sizeof reason));
}

// Opens name with the host's open flags. A missing object gives handle 0
// and no error unless errorIfAbsent is set.
os_error* openFile(const char* name, int openFlags, bool errorIfAbsent, os_fw* file)
{
    return guarded([&]() -> os_error* {
        std::string path;
        if (os_error* e = hostPathOf(name, path))
            return e;
        os_fw h = reserveHandle();
        if (!h)
            return makeError(os_ERROR_TOO_MANY_FILES, "Too many open files");
        int fd = sysOpen(path.c_str(), openFlags | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) {
            int err = errno;
            releaseHandle(h);
            if (!errorIfAbsent && (err == ENOENT || err == ENOTDIR || err == EISDIR))
                return nullptr;
            return errorFromErrno(err, "open", name);
        }
        setHandle(h, fd);
        if (file)
            *file = h;
        return nullptr;
    });
}

} // namespace

extern "C" {

os_error* xosfind_openupw(
    unsigned int flags, const char* file_name, const char* /*path*/, os_fw* file)
{
    if (file)
        *file = 0;
    return openFile(file_name, O_RDWR, flags & osfind_ERROR_IF_ABSENT, file);
}

os_error* xosfind_openoutw(
    unsigned int /*flags*/, const char* file_name, const char* /*path*/, os_fw* file)
{
    if (file)
        *file = 0;
    return openFile(file_name, O_RDWR | O_CREAT | O_TRUNC, true, file);
}

os_error* xosargs_read_extw(os_fw file, int* ext)
{
    if (ext)
        *ext = 0;
    int fd = fdOf(file);
    if (fd < 0)
        return badHandle(file);
    struct stat st;
    if (sysFstat(fd, &st) < 0)
        return handleFailure(errno, "read the extent of", file);
    // A length that an int can't say has no extent to give: any number
    // given instead would name a place inside the file, and a caller that
    // appends there would overwrite what stands there.
    if (st.st_size > INT_MAX)
        return handleFailure(EFBIG, "read the extent of", file);
    if (ext)
        *ext = static_cast<int>(st.st_size);
    return nullptr;
}

os_error* xosgbpb_write_atw(
    os_fw file, const unsigned char* data, int size, int ptr, int* unwritten)
{
    if (unwritten)
        *unwritten = size > 0 ? size : 0;
    int fd = fdOf(file);
    if (fd < 0)
        return badHandle(file);
    if (size < 0 || ptr < 0 || (size > 0 && !data))
        return makeError(os_ERROR_BAD_PARAMETERS, "Bad parameters for OS_GBPB 1");
    size_t done = sysWriteAllAt(fd, data, static_cast<size_t>(size), ptr);
    if (unwritten)
        *unwritten = size - static_cast<int>(done);
    if (done < static_cast<size_t>(size))
        return handleFailure(errno, "write to", file);
    return nullptr;
}

os_error* xosfind_closew(os_fw file)
{
    // Handle 0 would close every file on the real system; no caller means
    // that, so it is refused like any other handle that is not open.
    int fd = takeHandle(file);
    if (fd < 0)
        return badHandle(file);
    if (sysClose(fd) < 0 && errno != EINTR)
        return handleFailure(errno, "close", file);
    return nullptr;
}

} // extern "C"
