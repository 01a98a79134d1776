// The generic software-interrupt entry and its register masks. A mask
// says which registers are inputs and which are outputs; the inputs follow
// the mask in register order, then the addresses for the outputs in
// register order. _swix always issues the error-returning form.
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

RISCOS_EXPORT os_error* _swix(int swi_no, unsigned int mask, ...);

#ifdef __cplusplus
}
#endif

#endif
