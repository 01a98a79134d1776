// SPDX-License-Identifier: LGPL-2.1-or-later
// The generic software-interrupt entry and its register masks. A mask
// says which registers are inputs and which are outputs; the inputs follow
// the mask in register order, then the addresses for the outputs in
// register order. _swix always issues the error-returning form.
//
// How to pass the arguments: each input as an int when the register holds
// a number, reason code or handle, and as a pointer when it holds a name,
// text or buffer; each output as the address of an int (or unsigned int).
// Outputs are written only when the call succeeds. Calls known: OS_Find
// (R0 reason, R1 name or handle, R2 path; out R0 handle), OS_Args 2 (R1
// handle; out R2 extent), OS_GBPB 1 (R1 handle, R2 data, R3 count, R4
// position; out R3 bytes not written, R4 next position), OS_File 23 (R1
// name; out R0 object type, R2 load, R3 exec, R4 length, R5 attributes,
// R6 file type), OS_FSControl 37 (R1 name, R2 buffer, R3 and R4 null, R5
// size; out R5 spare), OS_ReadSysInfo 5 (out R0 low word, R1 high word)
// and Report_Text0 (R0 text). Any other call or reason gives an error.
// Mask bits 10 to 21 are not used.
#ifndef RISCOS_PLATFORM_SWIS_H
#define RISCOS_PLATFORM_SWIS_H

#include "platform/os.h"

// Register masks: bits 0 to 9 mark input registers, bits 31 down to 22
// mark output registers.
#define _IN(n) (1u << (n))
#define _INR(first, last) ((~0u << (first)) & ~(~0u << ((last) + 1)) & 0x3FFu)
#define _OUT(n) (1u << (31 - (n)))
#define _OUTR(first, last) ((~0u >> (first)) & ~(~0u >> ((last) + 1)) & 0xFFC00000u)

// The bit that selects a call's error-returning form.
#define XOS_Bit 0x20000

// Call numbers.
#define OS_File 0x08
#define OS_Args 0x09
#define OS_GBPB 0x0C
#define OS_Find 0x0D
#define OS_FSControl 0x29
#define OS_ReadSysInfo 0x58
#define Report_Text0 0x54C80

#ifdef __cplusplus
extern "C" {
#endif

os_error* _swix(int swi_no, unsigned int mask, ...);

#ifdef __cplusplus
}
#endif

#endif
