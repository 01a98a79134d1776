// SPDX-License-Identifier: LGPL-2.1-or-later
// A levelled log: timestamped lines appended to one log file, filtered by
// a level mask. There is at most one log, made by create() from two
// system variables named by the caller's prefix; print() writes to it.
#ifndef RISCOS_SHARED_LOG_H
#define RISCOS_SHARED_LOG_H

#include "shared/Export.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace riscos {

class RISCOS_EXPORT Log {
public:
    // The module's log, made on the first call and returned unchanged by
    // every later one whatever its arguments. The file is the value of
    // the variable prefix + "$Log" if set, else filename; the level mask
    // is prefix + "$LogLevel" read as a decimal number if set, else 14.
    static Log* create(const std::string& filename, const std::string& prefix);

    // filename is copied and passed to the file calls unchanged. A null
    // filename throws std::logic_error, as making a text from one does.
    Log(int level, const char* filename);
    ~Log();

    // Writes one line, "[" program ":" "dd/mm  hh:mm:ss" "] : " message,
    // when level shares a bit with the log's mask. No line end is added
    // unless the message has to be cut: then the line is 511 characters
    // with a newline as the last. Before create() it writes nothing.
    static void print(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Appends text to the log file: opens it (creating it when missing),
    // writes at its end and closes it again. Nothing is reported; when the
    // file can't be opened or created the text is lost.
    void write(const char* text);

private:
    std::int32_t m_level;
    std::string m_filename;

    static Log* m_log;
};

namespace detail {

// The size of the buffer in which a log or debug line is composed.
constexpr std::size_t kLineBufferSize = 512;

// Composes "[" program ":" time "] : " message into buffer, where the time
// is the local time as "%d/%m  %T" and the message is format with args.
// The text stays below byte 511: a message that doesn't fit is cut, and
// cut says so. A program name too long for the buffer is cut so that the
// rest of the prefix still fits. Returns the length of the text (at most
// 510). Makes no heap allocation. Shared by Log and the debug output.
std::size_t compose_line(
    char (&buffer)[kLineBufferSize], bool& cut, const char* format, va_list args) noexcept;

} // namespace detail

} // namespace riscos

#endif
