// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/Debug.h"

#include "platform/swis.h"
#include "shared/Log.h"

#include <climits>
#include <cstdarg>
#include <cstring>

namespace riscos {

namespace {

// OS_Find reasons: open for update, create, close; 8 = error if absent.
constexpr int kFindOpenUp = 0xC8;
constexpr int kFindOpenOut = 0x88;
constexpr int kFindClose = 0;
// OS_Args 2: read extent. OS_GBPB 1: write at a given position.
constexpr int kArgsReadExtent = 2;
constexpr int kGBPBWriteAt = 1;

// The module's debug file. It is made during static initialisation and
// only read afterwards.
Debug debug_file("<Vesk$Dir>.debug.log");

void send_to_reporter(const char* text)
{
    // Without the Reporter the call fails and the text is lost.
    _swix(Report_Text0, _IN(0), text);
}

} // namespace

Debug::Debug(const char* filename)
{
    const std::size_t length = filename ? strnlen(filename, kMaxFilename) : 0;
    if (length)
        std::memcpy(m_filename, filename, length);
    m_filename[length] = '\0';
}

Debug::~Debug() = default;

void Debug::write(const char* text)
{
    if (!text)
        return;

    int file = 0;
    os_error* error = _swix(OS_Find, _INR(0, 2) | _OUT(0), kFindOpenUp, m_filename,
        static_cast<const char*>(nullptr), &file);
    if (error || !file) {
        file = 0;
        error = _swix(OS_Find, _INR(0, 2) | _OUT(0), kFindOpenOut, m_filename,
            static_cast<const char*>(nullptr), &file);
        if (error || !file)
            return;
    }

    // Without the extent there is no end to write at; writing anyway
    // would overwrite the start of the file, so the text is dropped.
    int extent = 0;
    if (!_swix(OS_Args, _INR(0, 1) | _OUT(2), kArgsReadExtent, file, &extent)) {
        const std::size_t length = std::strlen(text);
        const int count = length > INT_MAX ? INT_MAX : static_cast<int>(length);
        _swix(OS_GBPB, _INR(0, 4), kGBPBWriteAt, file, text, count, extent);
    }
    _swix(OS_Find, _INR(0, 1), kFindClose, file);
}

void debug_output(unsigned int flags, const char* format, ...)
{
    if (!flags)
        return;

    char line[detail::kLineBufferSize];
    bool cut = false;
    va_list args;
    va_start(args, format);
    std::size_t len = detail::compose_line(line, cut, format, args);
    va_end(args);
    line[len++] = '\n';
    line[len] = '\0';

    if (flags & DEBUG_TO_FILE)
        debug_file.write(line);
    if (flags & DEBUG_TO_REPORTER)
        send_to_reporter(line);
}

void report_printf(const char* format, ...)
{
    char line[detail::kLineBufferSize];
    bool cut = false;
    va_list args;
    va_start(args, format);
    detail::compose_line(line, cut, format, args);
    va_end(args);
    send_to_reporter(line);
}

} // namespace riscos
