// SPDX-License-Identifier: LGPL-2.1-or-later
// The generic call entry. Each emulated call states which of its input
// registers hold pointers, so every variadic argument is read with the
// type its caller passed: an int for numbers, reasons and handles (an
// unsigned int of the same value will do), a pointer for names and
// buffers, read as void*. Output addresses are read as int* (unsigned int*
// has the same representation) and written in register order, only when
// the call succeeded.
#include "platform/swis.h"

#include "platform/Calls.h"
#include "platform/Errors.h"

#include <cstdarg>
#include <cstdint>

using namespace riscos::platform;

namespace {

constexpr int kRegisters = 10;

struct Registers {
    intptr_t r[kRegisters] = {};
    int num(int n) const { return static_cast<int>(r[n]); }
    template <typename T>
    T ptr(int n) const
    {
        return reinterpret_cast<T>(r[n]);
    }
};

// Whether register n of the call holds a pointer, given R0 (read first
// whenever it is an input, as the reason code of most calls).
bool isPointer(int swi, int n, const Registers& in)
{
    switch (swi) {
    case OS_File:
        return n == 1 || n == 4;
    case OS_FSControl:
        return in.num(0) == 37 && n >= 1 && n <= 4;
    case OS_Find:
        return (in.num(0) & 0xC0) != 0 && (n == 1 || n == 2);
    case OS_GBPB:
        return n == 2;
    case Report_Text0:
        return n == 0;
    default:
        return false;
    }
}

bool known(int swi)
{
    switch (swi) {
    case OS_File:
    case OS_Args:
    case OS_GBPB:
    case OS_Find:
    case OS_FSControl:
    case OS_ReadSysInfo:
    case Report_Text0:
        return true;
    default:
        return false;
    }
}

os_error* unknownReason(const char* call, int reason)
{
    return makeError(os_ERROR_NO_SUCH_SWI, "%s reason %d not known", call, reason);
}

// Issues the call with the input registers, leaving the outputs in them.
os_error* dispatch(int swi, Registers& reg)
{
    switch (swi) {
    case OS_Find: {
        int reason = reg.num(0);
        if (reason == 0)
            return xosfind_closew(static_cast<os_fw>(reg.num(1)));
        os_fw handle = 0;
        os_error* e;
        if ((reason & 0xC0) == 0xC0)
            e = xosfind_openupw(
                reason & 0x3F, reg.ptr<const char*>(1), reg.ptr<const char*>(2), &handle);
        else if ((reason & 0xC0) == 0x80)
            e = xosfind_openoutw(
                reason & 0x3F, reg.ptr<const char*>(1), reg.ptr<const char*>(2), &handle);
        else
            return unknownReason("OS_Find", reason);
        if (!e)
            reg.r[0] = static_cast<intptr_t>(handle);
        return e;
    }
    case OS_Args: {
        if (reg.num(0) != 2)
            return unknownReason("OS_Args", reg.num(0));
        int extent = 0;
        os_error* e = xosargs_read_extw(static_cast<os_fw>(reg.num(1)), &extent);
        if (!e)
            reg.r[2] = extent;
        return e;
    }
    case OS_GBPB: {
        if (reg.num(0) != 1)
            return unknownReason("OS_GBPB", reg.num(0));
        int count = reg.num(3), unwritten = 0;
        os_error* e = xosgbpb_write_atw(static_cast<os_fw>(reg.num(1)),
            reg.ptr<const unsigned char*>(2), count, reg.num(4), &unwritten);
        if (!e) {
            // As on the real system: R4 moves past the bytes written.
            reg.r[3] = unwritten;
            reg.r[4] = static_cast<intptr_t>(reg.num(4)) + (count - unwritten);
        }
        return e;
    }
    case OS_File: {
        if (reg.num(0) != 23)
            return unknownReason("OS_File", reg.num(0));
        int type = 0, length = 0;
        unsigned int load = 0, exec = 0, attr = 0, filetype = 0;
        os_error* e = xosfile_read_stamped_no_path(
            reg.ptr<const char*>(1), &type, &load, &exec, &length, &attr, &filetype);
        if (!e) {
            reg.r[0] = type;
            reg.r[2] = static_cast<int>(load);
            reg.r[3] = static_cast<int>(exec);
            reg.r[4] = length;
            reg.r[5] = static_cast<int>(attr);
            reg.r[6] = static_cast<int>(filetype);
        }
        return e;
    }
    case OS_FSControl: {
        if (reg.num(0) != 37)
            return unknownReason("OS_FSControl", reg.num(0));
        int spare = 0;
        os_error* e = xosfscontrol_canonicalise_path(reg.ptr<const char*>(1), reg.ptr<char*>(2),
            reg.ptr<const char*>(3), reg.ptr<const char*>(4), reg.num(5), &spare);
        if (!e)
            reg.r[5] = spare;
        return e;
    }
    case OS_ReadSysInfo: {
        if (reg.num(0) != 5)
            return unknownReason("OS_ReadSysInfo", reg.num(0));
        unsigned int lo = 0, hi = 0;
        os_error* e = xosreadsysinfo_raw_machine_id(&lo, &hi);
        if (!e) {
            reg.r[0] = static_cast<int>(lo);
            reg.r[1] = static_cast<int>(hi);
        }
        return e;
    }
    case Report_Text0:
        return reportText0(reg.ptr<const char*>(0));
    default:
        return nullptr;
    }
}

} // namespace

extern "C" os_error* _swix(int swi_no, unsigned int mask, ...)
{
    int swi = swi_no & ~XOS_Bit;
    if (!known(swi))
        return makeError(os_ERROR_NO_SUCH_SWI, "SWI &%X not known", static_cast<unsigned>(swi_no));
    Registers reg;
    va_list ap;
    va_start(ap, mask);
    for (int n = 0; n < kRegisters; ++n) {
        if (!(mask & _IN(n)))
            continue;
        if (isPointer(swi, n, reg))
            reg.r[n] = reinterpret_cast<intptr_t>(va_arg(ap, void*));
        else
            reg.r[n] = va_arg(ap, int);
    }
    os_error* e = dispatch(swi, reg);
    if (!e) {
        for (int n = 0; n < kRegisters; ++n) {
            if (!(mask & _OUT(n)))
                continue;
            int* out = va_arg(ap, int*);
            if (out)
                *out = static_cast<int>(reg.r[n]);
        }
    }
    va_end(ap);
    return e;
}
