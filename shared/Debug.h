// SPDX-License-Identifier: LGPL-2.1-or-later
// Debug output: timestamped lines appended to a debug file and, when
// asked, sent to the Reporter debugging module's window. The module holds
// one Debug object for the file "<Vesk$Dir>.debug.log", made during static
// initialisation; debug_output() writes through it.
#ifndef RISCOS_SHARED_DEBUG_H
#define RISCOS_SHARED_DEBUG_H

#include "shared/Export.h"

#include <cstddef>

namespace riscos {

// Names one file and appends text to it.
class RISCOS_EXPORT Debug {
public:
    // The longest file name kept, in characters; a longer one is cut to
    // its first kMaxFilename characters. A null name is the empty name,
    // which no file has.
    static constexpr std::size_t kMaxFilename = 99;

    Debug(const char* filename);
    ~Debug();

    // Appends text to the file unchanged: opens it (creating it when
    // missing, but not its directory), writes at its end and closes it
    // again. When the file can't be opened or created the text is lost.
    void write(const char* text);

    const char* filename() const { return m_filename; }

private:
    char m_filename[kMaxFilename + 1];
};

// Bits of debug_output's flags.
enum : unsigned int {
    DEBUG_TO_FILE = 1, // append the line to "<Vesk$Dir>.debug.log"
    DEBUG_TO_REPORTER = 2, // send the line to the Reporter
};

// Composes "[" program ":" "dd/mm  hh:mm:ss" "] : " message, adds a
// newline, and writes the line to the debug file and then to the
// Reporter, as flags asks; other bits of flags are ignored, and flags 0
// costs one test. The line is at most 511 characters, newline included.
RISCOS_EXPORT void debug_output(unsigned int flags, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Sends the same line, with no newline added, to the Reporter alone. The
// line is at most 510 characters. Without the Reporter it is lost.
RISCOS_EXPORT void report_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace riscos

#endif
