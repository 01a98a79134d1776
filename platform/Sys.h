// SPDX-License-Identifier: LGPL-2.1-or-later
// The one place where the operating-system layer reaches the host. Every
// POSIX call the layer makes goes through the table returned by sys(), so
// a test can swap an entry to make a call fail (set errno, write short) and
// a port to another host has one list of calls to replace. Internal to
// platform/ and its tests; nothing here is exported from the module.
#ifndef RISCOS_PLATFORM_SYS_H
#define RISCOS_PLATFORM_SYS_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace riscos::platform {

struct Sys {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buf, size_t count);
    ssize_t (*write)(int fd, const void* buf, size_t count);
    ssize_t (*pwrite)(int fd, const void* buf, size_t count, off_t offset);
    int (*fstat)(int fd, struct stat* st);
    int (*stat)(const char* path, struct stat* st);
    // Resolves symbolic links, "." and ".." of an existing path into
    // resolved, which has room for PATH_MAX bytes.
    char* (*realpath)(const char* path, char* resolved);
    char* (*getcwd)(char* buf, size_t size);
    // System variables are the environment.
    const char* (*getenv)(const char* name);
    // Where the machine identifier is read from.
    const char* machine_id_path;
};

// The table in use. Tests may change entries and put the old ones back.
Sys& sys();
// The table that calls the host directly.
const Sys& hostSys();

// The calls below go through sys() and retry a call that a signal
// interrupted (EINTR). close is not retried: on Linux the descriptor is
// gone even when close reports EINTR, and a retry could close a descriptor
// that another thread has just been given.
int sysOpen(const char* path, int flags, mode_t mode);
int sysClose(int fd);
int sysFstat(int fd, struct stat* st);
int sysStat(const char* path, struct stat* st);

// Reads up to count bytes, going on after short reads until end of file.
// Returns the number read, or -1 with errno set.
ssize_t sysReadAll(int fd, void* buf, size_t count);
// Writes all count bytes, going on after short writes. Returns the number
// written, which is less than count only when a call failed (errno set)
// or wrote nothing.
size_t sysWriteAll(int fd, const void* buf, size_t count);
// As sysWriteAll, at a position of the file.
size_t sysWriteAllAt(int fd, const void* buf, size_t count, off_t offset);

} // namespace riscos::platform

#endif
