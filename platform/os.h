// SPDX-License-Identifier: LGPL-2.1-or-later
// The operating system's calls that the module makes, each as a thin
// wrapper in its error-returning form: every wrapper returns an error
// block on failure and null on success, and stores each output through a
// pointer that may be null when the output is not wanted. On RISC OS these
// are the real software interrupts; elsewhere platform/ emulates them on
// POSIX with the same arguments, results and effects.
//
// The layer is private to each library that links it: its C names are
// built hidden, so they never meet a browser's own symbols of the same
// names, and it includes nothing from the layers above it.
#ifndef RISCOS_PLATFORM_OS_H
#define RISCOS_PLATFORM_OS_H

#ifdef __cplusplus
extern "C" {
#endif

// An error block: a 32-bit number and a null-terminated message. The
// layer keeps its blocks in thread-local storage, as the system keeps its
// own: a returned block stays valid and unchanged until at least the
// fourth failing call after it on the same thread.
typedef struct os_error {
    int errnum;
    char errmess[252];
} os_error;

// The error numbers this layer gives. The message says which object or
// variable was at fault; it is always null-terminated within errmess.
enum {
    os_ERROR_BAD_NAME = 0x00819A01, // "Bad file name '...'"
    os_ERROR_VARIABLE_NOT_FOUND = 0x00819A02, // "System variable '...' not found"
    os_ERROR_NOT_FOUND = 0x00819A03, // "File '...' not found", "Directory '...' not found"
    os_ERROR_IS_DIRECTORY = 0x00819A04, // "'...' is a directory"
    os_ERROR_ACCESS_DENIED = 0x00819A05, // "Access to '...' denied"
    os_ERROR_BAD_HANDLE = 0x00819A06, // "File handle N is not open"
    os_ERROR_TOO_MANY_FILES = 0x00819A07, // "Too many open files"
    os_ERROR_BAD_PARAMETERS = 0x00819A08, // "Bad parameters for ..."
    os_ERROR_FILING_SYSTEM = 0x00819A09, // any other host failure, with its reason
    os_ERROR_NO_SUCH_SWI = 0x00819A0A, // "SWI &... not known", "... reason N not known"
    os_ERROR_NO_REPORTER = 0x00819A0B, // "Reporter not present"
    os_ERROR_NO_MACHINE_ID = 0x00819A0C, // "Machine identifier not available"
    os_ERROR_NO_MEMORY = 0x00819A0D, // "Not enough memory"
};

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

// OS_FSControl 37: canonicalise a path name (native, or a Unix path
// beginning with '/'). The canonical name is absolute and native, with
// variables expanded, "^" and "@" resolved and the symbolic links of the
// part that exists resolved; a missing leaf is kept as given, a missing
// directory on the way is an error. *spare gets size minus the name's
// length: with no buffer and a size of 0 that is minus the length, so
// 1 - spare bytes hold the name and its terminator. A buffer of size
// bytes gets the null-terminated name when it has room for it (spare of 1
// or more); otherwise nothing is written and spare is 0 or negative. The
// path variable and default path are not used; pass null.
os_error* xosfscontrol_canonicalise_path(
    const char* path_name, char* buffer, const char* var, const char* path, int size, int* spare);

// The file calls below take names as platform/unixlib.h describes: native
// names, or a Unix path beginning with '/'. A name whose variable is unset
// is an error; nothing is opened or created for it.

// OS_File 23: read catalogue information, without a search path. Object
// type 0 when nothing of that name exists (no error), 1 a file, 2 a
// directory. File type: 0x1000 for a directory, 0x2000 when its leaf
// begins with '!'; for a file the three hex digits of a ",xxx" ending,
// else from the extension (html/htm 0xFAF, txt 0xFFF, css 0xF79,
// js 0xF81, png 0xB60, jpg/jpeg 0xC85, gif 0x695, pdf 0xADF, xml 0xF80),
// else 0xFFD. Load address 0xFFFtttdd and execution address carry the
// type and the date stamp (centiseconds since 1900; a directory is
// stamped as 0xFFD). Attributes: 1 owner read, 2 owner write, 0x10 public
// read, 0x20 public write. On an error every output is 0.
os_error* xosfile_read_stamped_no_path(const char* file_name, int* obj_type,
    unsigned int* load_addr, unsigned int* exec_addr, int* size, unsigned int* attr,
    unsigned int* file_type);

// File handles run from 1 to 255. On an error the handle output is 0.

// OS_Find 0xC0 | flags: open an existing file for reading and writing.
// A missing file gives an error with flag 8, else handle 0 and no error.
os_error* xosfind_openupw(
    unsigned int flags, const char* file_name, const char* path, os_fw* file);

// OS_Find 0x80 | flags: create (or empty) a file and open it. A new file
// gets mode 0644 less the umask; no directory is created on the way.
os_error* xosfind_openoutw(
    unsigned int flags, const char* file_name, const char* path, os_fw* file);

// OS_Args 2: read a file's extent, its length in bytes. A file longer than
// INT_MAX bytes gives an error and an extent of 0, never a smaller length
// that a caller would write at.
os_error* xosargs_read_extw(os_fw file, int* ext);

// OS_GBPB 1: write bytes at a given position of a file. *unwritten gets
// the bytes not written, also on an error.
os_error* xosgbpb_write_atw(
    os_fw file, const unsigned char* data, int size, int ptr, int* unwritten);

// OS_Find 0: close a file. Handle 0 (on the real system: close every
// file) is refused as not open.
os_error* xosfind_closew(os_fw file);

// OS_ReadSysInfo 5: the machine's unique identifier as two 32-bit words,
// from /etc/machine-id: its first eight hex digits read as a number give
// the low word, the next eight the high word. When it can't be read the
// call gives an error and still stores two fixed words, so the words are
// the same on every call either way.
os_error* xosreadsysinfo_raw_machine_id(unsigned int* lo, unsigned int* hi);

#ifdef __cplusplus
}
#endif

#endif
