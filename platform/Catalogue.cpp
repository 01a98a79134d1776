// SPDX-License-Identifier: LGPL-2.1-or-later
// OS_File 23 (catalogue information) and OS_FSControl 37 (canonical
// path names) on the host's file system.
#include "platform/os.h"

#include "platform/Errors.h"
#include "platform/Names.h"
#include "platform/Sys.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

using namespace riscos::platform;

namespace {

// File types by extension, compared without regard to letter case.
struct ExtensionType {
    const char* extension;
    unsigned int type;
};
const ExtensionType kExtensionTypes[] = {
    { "html", 0xFAF },
    { "htm", 0xFAF },
    { "txt", 0xFFF },
    { "css", 0xF79 },
    { "js", 0xF81 },
    { "png", 0xB60 },
    { "jpg", 0xC85 },
    { "jpeg", 0xC85 },
    { "gif", 0x695 },
    { "pdf", 0xADF },
    { "xml", 0xF80 },
};
constexpr unsigned int kTypeData = 0xFFD;

// The type of a file from its Unix-style leaf name: a ",xxx" ending names
// it in hexadecimal, else the extension decides, else it is data.
unsigned int typeOfFile(const std::string& leaf)
{
    std::size_t n = leaf.size();
    if (n >= 4 && leaf[n - 4] == ',') {
        int a = hexValue(leaf[n - 3]), b = hexValue(leaf[n - 2]), c = hexValue(leaf[n - 1]);
        if (a >= 0 && b >= 0 && c >= 0)
            return static_cast<unsigned int>(a << 8 | b << 4 | c);
    }
    std::size_t dot = leaf.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return kTypeData;
    const char* extension = leaf.c_str() + dot + 1;
    for (const auto& row : kExtensionTypes)
        if (!strcasecmp(extension, row.extension))
            return row.type;
    return kTypeData;
}

std::string leafOf(const std::string& path)
{
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return "";
    std::size_t start = path.rfind('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

// Centiseconds since the start of 1900, as the system stamps files; 0 for
// an earlier date. A file's date can be anything the host holds, so the sum
// is made in unsigned arithmetic, which can't overflow: a date too late for
// the 40-bit stamp wraps round, as the stamp itself does.
uint64_t stampOf(const struct stat& st)
{
    constexpr int64_t kSecondsFrom1900To1970 = 2208988800LL;
    const int64_t since1970 = static_cast<int64_t>(st.st_mtim.tv_sec);
    if (since1970 < -kSecondsFrom1900To1970)
        return 0;
    const uint64_t seconds
        = static_cast<uint64_t>(since1970) + static_cast<uint64_t>(kSecondsFrom1900To1970);
    return seconds * 100 + static_cast<uint64_t>(st.st_mtim.tv_nsec / 10000000);
}

std::string nativeOrUnix(const std::string& unix)
{
    std::string native;
    return unixToNative(unix.c_str(), native) ? native : unix;
}

// The canonical host path of name: absolute, with "." and ".." resolved
// and the symbolic links of the part that exists resolved. A missing leaf
// is allowed, so a file about to be created has a canonical name; a
// missing directory on the way is an error.
os_error* canonicalHostPath(const char* name, std::string& out)
{
    std::string path;
    if (os_error* e = hostPathOf(name, path))
        return e;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!sys().getcwd(cwd, sizeof cwd)) {
            char reason[128];
            return makeError(os_ERROR_FILING_SYSTEM,
                "Can't read the current directory for '%s': %s", name,
                reasonOf(errno, reason, sizeof reason));
        }
        path = std::string(cwd) + "/" + path;
    }
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    std::string resolved = "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool last = i + 1 == parts.size();
        if (part == ".")
            continue;
        if (part == "..") {
            std::size_t slash = resolved.rfind('/');
            resolved.erase(slash == 0 ? 1 : slash);
            continue;
        }
        std::string candidate = resolved == "/" ? "/" + part : resolved + "/" + part;
        char real[PATH_MAX];
        if (sys().realpath(candidate.c_str(), real)) {
            resolved = real;
            if (!last) {
                struct stat st;
                if (sysStat(resolved.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                    return makeError(os_ERROR_NOT_FOUND, "'%s' is a file, not a directory",
                        nativeOrUnix(candidate).c_str());
            }
            continue;
        }
        int err = errno;
        if (err == ENOENT && last) {
            resolved = candidate;
            continue;
        }
        if (err == ENOENT)
            return makeError(
                os_ERROR_NOT_FOUND, "Directory '%s' not found", nativeOrUnix(candidate).c_str());
        return errorFromErrno(err, "canonicalise", name);
    }
    out = resolved;
    return nullptr;
}

} // namespace

extern "C" {

os_error* xosfscontrol_canonicalise_path(const char* path_name, char* buffer, const char* /*var*/,
    const char* /*path*/, int size, int* spare)
{
    if (spare)
        *spare = 0;
    return guarded([&]() -> os_error* {
        std::string host, native;
        if (os_error* e = canonicalHostPath(path_name, host))
            return e;
        if (!unixToNative(host.c_str(), native))
            return makeError(os_ERROR_BAD_NAME, "'%s' has no native name", host.c_str());
        if (native.size() > static_cast<std::size_t>(INT_MAX / 2))
            return makeError(os_ERROR_BAD_NAME, "Bad file name (too long)");
        int length = static_cast<int>(native.size());
        int room = buffer && size > 0 ? size : 0;
        if (room > length)
            memcpy(buffer, native.c_str(), native.size() + 1);
        if (spare)
            *spare = room - length;
        return nullptr;
    });
}

os_error* xosfile_read_stamped_no_path(const char* file_name, int* obj_type,
    unsigned int* load_addr, unsigned int* exec_addr, int* size, unsigned int* attr,
    unsigned int* file_type)
{
    // Every output is defined even on failure: callers may look only at
    // the object type, and 0 there means that nothing was found.
    if (obj_type)
        *obj_type = fileswitch_NOT_FOUND;
    if (load_addr)
        *load_addr = 0;
    if (exec_addr)
        *exec_addr = 0;
    if (size)
        *size = 0;
    if (attr)
        *attr = 0;
    if (file_type)
        *file_type = 0;
    return guarded([&]() -> os_error* {
        std::string path;
        if (os_error* e = hostPathOf(file_name, path))
            return e;
        struct stat st;
        if (sysStat(path.c_str(), &st) < 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                return nullptr;
            return errorFromErrno(errno, "read the catalogue entry of", file_name);
        }
        bool dir = S_ISDIR(st.st_mode);
        std::string leaf = leafOf(path);
        if (dir && (leaf.empty() || leaf == "." || leaf == "..")) {
            char real[PATH_MAX];
            if (sys().realpath(path.c_str(), real))
                leaf = leafOf(real);
        }
        unsigned int type;
        if (dir)
            type = !leaf.empty() && leaf[0] == '!' ? osfile_TYPE_APPLICATION : osfile_TYPE_DIR;
        else
            type = typeOfFile(leaf);
        // The load and execution addresses carry a 12-bit type and the
        // 40-bit date stamp; a directory is stamped as data.
        uint64_t stamp = stampOf(st);
        unsigned int stampType = dir ? kTypeData : type;
        unsigned int attributes = 0;
        if (st.st_mode & S_IRUSR)
            attributes |= 0x01;
        if (st.st_mode & S_IWUSR)
            attributes |= 0x02;
        if (st.st_mode & S_IROTH)
            attributes |= 0x10;
        if (st.st_mode & S_IWOTH)
            attributes |= 0x20;
        if (obj_type)
            *obj_type = dir ? fileswitch_IS_DIR : fileswitch_IS_FILE;
        if (load_addr)
            *load_addr
                = 0xFFF00000u | stampType << 8 | static_cast<unsigned int>(stamp >> 32 & 0xFF);
        if (exec_addr)
            *exec_addr = static_cast<unsigned int>(stamp & 0xFFFFFFFFu);
        if (size)
            *size = st.st_size > INT_MAX ? INT_MAX : static_cast<int>(st.st_size);
        if (attr)
            *attr = attributes;
        if (file_type)
            *file_type = type;
        return nullptr;
    });
}

} // extern "C"
