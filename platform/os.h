// The operating system's calls that the module makes, each as a thin
// wrapper in its error-returning form: every wrapper returns an error
// block on failure and null on success, and stores each output through a
// pointer that may be null when the output is not wanted. On RISC OS these
// are the real software interrupts; elsewhere platform/ emulates them on
// POSIX with the same arguments, results and effects.
#ifndef RISCOS_PLATFORM_OS_H
#define RISCOS_PLATFORM_OS_H

#include "shared/Export.h"

#ifdef __cplusplus
extern "C" {
#endif

// An error block: a 32-bit number and a null-terminated message.
typedef struct os_error {
    int errnum;
    char errmess[252];
} os_error;

// A file handle; 0 is never a valid handle.
typedef unsigned int os_fw;

// Object types reported by OS_File 23.
enum {
    fileswitch_NOT_FOUND = 0,
    fileswitch_IS_FILE = 1,
    fileswitch_IS_DIR = 2,
};

// File types that the catalogue reports for directories.
enum {
    osfile_TYPE_DIR = 0x1000,
    osfile_TYPE_APPLICATION = 0x2000,
};

// Flags ORed into the OS_Find open reasons: 8 = give an error if the
// object is a directory or missing, as the module always asks.
enum {
    osfind_ERROR_IF_ABSENT = 0x08,
};

// OS_FSControl 37: canonicalise a native path name. With no buffer and a
// size of 0, *spare receives minus the canonical name's length, so
// 1 - spare bytes hold the name and its terminator. With a buffer of
// size bytes, the null-terminated name is written to it and *spare gets
// the bytes left over (negative when the buffer was too small, in which
// case nothing is written).
RISCOS_EXPORT os_error* xosfscontrol_canonicalise_path(const char* path_name, char* buffer,
                                                      const char* var, const char* path,
                                                      int size, int* spare);

// OS_File 23: read catalogue information, without a search path.
RISCOS_EXPORT os_error* xosfile_read_stamped_no_path(const char* file_name, int* obj_type,
                                                    unsigned int* load_addr,
                                                    unsigned int* exec_addr, int* size,
                                                    unsigned int* attr, unsigned int* file_type);

// OS_Find 0xC0 | flags: open an existing file for reading and writing.
RISCOS_EXPORT os_error* xosfind_openupw(unsigned int flags, const char* file_name,
                                       const char* path, os_fw* file);

// OS_Find 0x80 | flags: create (or empty) a file and open it.
RISCOS_EXPORT os_error* xosfind_openoutw(unsigned int flags, const char* file_name,
                                        const char* path, os_fw* file);

// OS_Args 2: read a file's extent, its length in bytes.
RISCOS_EXPORT os_error* xosargs_read_extw(os_fw file, int* ext);

// OS_GBPB 1: write bytes at a given position of a file.
RISCOS_EXPORT os_error* xosgbpb_write_atw(os_fw file, const unsigned char* data, int size,
                                         int ptr, int* unwritten);

// OS_Find 0: close a file.
RISCOS_EXPORT os_error* xosfind_closew(os_fw file);

// OS_ReadSysInfo 5: the machine's unique identifier as two 32-bit words.
RISCOS_EXPORT os_error* xosreadsysinfo_raw_machine_id(unsigned int* lo, unsigned int* hi);

#ifdef __cplusplus
}
#endif

#endif
