// SPDX-License-Identifier: LGPL-2.1-or-later
// OS_ReadSysInfo 5 from the host's machine identifier. The file holds 32
// hexadecimal digits; the first eight, read as a number, give the low
// word and the next eight the high word. The file is read on every call,
// so every call on one machine gives the same words.
#include "platform/os.h"

#include "platform/Errors.h"
#include "platform/Names.h"
#include "platform/Sys.h"

#include <cerrno>
#include <fcntl.h>

using namespace riscos::platform;

namespace {

// The words given when there is no identifier to read, so that scrambling
// and unscrambling on such a machine still agree with each other.
constexpr unsigned int kFallbackLo = 0x9E3779B9u;
constexpr unsigned int kFallbackHi = 0x7F4A7C15u;

bool parseWord(const char* digits, unsigned int* word)
{
    unsigned int w = 0;
    for (int i = 0; i < 8; ++i) {
        int v = hexValue(digits[i]);
        if (v < 0)
            return false;
        w = (w << 4) | static_cast<unsigned int>(v);
    }
    *word = w;
    return true;
}

bool readId(unsigned int* lo, unsigned int* hi)
{
    const char* path = sys().machine_id_path;
    if (!path)
        return false;
    int fd = sysOpen(path, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0)
        return false;
    char digits[16];
    ssize_t n = sysReadAll(fd, digits, sizeof digits);
    sysClose(fd);
    return n == static_cast<ssize_t>(sizeof digits) && parseWord(digits, lo)
        && parseWord(digits + 8, hi);
}

} // namespace

extern "C" os_error* xosreadsysinfo_raw_machine_id(unsigned int* lo, unsigned int* hi)
{
    unsigned int l = 0, h = 0;
    os_error* e = nullptr;
    if (!readId(&l, &h)) {
        l = kFallbackLo;
        h = kFallbackHi;
        e = makeError(os_ERROR_NO_MACHINE_ID, "Machine identifier not available");
    }
    if (lo)
        *lo = l;
    if (hi)
        *hi = h;
    return e;
}
