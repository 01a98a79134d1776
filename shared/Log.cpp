// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/Log.h"

#include "platform/os.h"
#include "platform/unixlib.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace riscos {

namespace detail {

// Builds the line piece by piece, with len always the offset of the next free byte. Since the text
// ends at byte 510 at the latest, a caller can still put a newline and a new terminator after it.
std::size_t compose_line(
    char (&buffer)[kLineBufferSize], bool& cut, const char* format, va_list args) noexcept
{
    // Everything composed, terminator included, stays below this byte.
    constexpr std::size_t kLimit = kLineBufferSize - 1;
    // "[", ":", the 15 characters of "dd/mm  hh:mm:ss" and "] : ".
    constexpr std::size_t kFixed = 1 + 1 + 15 + 4;
    // The longest program name that leaves the rest of the prefix and a
    // terminator room within the limit.
    constexpr std::size_t kMaxName = kLimit - kFixed - 1;

    std::size_t len = 0;
    buffer[len++] = '[';
    const char* name = __program_name ? __program_name : "";
    // kMaxName is 511 - 21 - 1 = 489. A name that long brings the whole prefix to 510 characters,
    // which leaves space at 1, just enough for the terminator.
    const std::size_t nameLength = strnlen(name, kMaxName);
    std::memcpy(buffer + len, name, nameLength);
    len += nameLength;
    buffer[len++] = ':';

    std::time_t now = std::time(nullptr);
    struct tm local;
    // If the local time can't be had, len stays put and the line goes out without a time.
    if (localtime_r(&now, &local))
        len += std::strftime(buffer + len, kLimit - len, "%d/%m  %T", &local);

    std::memcpy(buffer + len, "] : ", 4);
    len += 4;

    const std::size_t space = kLimit - len;
    buffer[len] = '\0';
    cut = false;
    if (!format)
        return len;
    const int needed = std::vsnprintf(buffer + len, space, format, args);
    // A formatting failure may leave part of a message behind, so the text is ended again right
    // after the prefix.
    if (needed < 0) {
        buffer[len] = '\0';
        return len;
    }
    // vsnprintf returns the length it wanted, without the terminator, so a result equal to space
    // is already cut. With a 4-character name len is 25 and space 486: 485 characters fit, while
    // 486 lose the last and give 510.
    if (static_cast<std::size_t>(needed) >= space) {
        cut = true;
        return len + space - 1;
    }
    return len + static_cast<std::size_t>(needed);
}

} // namespace detail

Log* Log::m_log = nullptr;

Log* Log::create(const std::string& filename, const std::string& prefix)
{
    if (m_log)
        return m_log;

    const std::string fileVariable = prefix + "$Log";
    const std::string levelVariable = prefix + "$LogLevel";
    const char* file = std::getenv(fileVariable.c_str());
    const char* levelText = std::getenv(levelVariable.c_str());

    // 14 is binary 1110: levels 2, 4 and 8 pass, level 1 alone doesn't.
    int level = 14;
    if (levelText) {
        // Text with no leading number reads as 0, a mask that lets nothing through. The clamp
        // keeps a value too wide for int from changing its bits in the cast.
        long value = std::strtol(levelText, nullptr, 10);
        if (value > INT_MAX)
            value = INT_MAX;
        else if (value < INT_MIN)
            value = INT_MIN;
        level = static_cast<int>(value);
    }

    m_log = new Log(level, file ? file : filename.c_str());
    return m_log;
}

Log::Log(int level, const char* filename)
    : m_level(level)
{
    if (!filename)
        throw std::logic_error("Log: null file name");
    m_filename = filename;
}

Log::~Log() = default;

void Log::print(int level, const char* format, ...)
{
    const Log* log = m_log;
    if (!log || !(level & log->m_level))
        return;

    char line[detail::kLineBufferSize];
    bool cut = false;
    va_list args;
    va_start(args, format);
    std::size_t len = detail::compose_line(line, cut, format, args);
    va_end(args);
    // A cut line has len 510, so the newline takes byte 510 and the terminator byte 511, the
    // buffer's last.
    if (cut) {
        line[len++] = '\n';
        line[len] = '\0';
    }
    m_log->write(line);
}

void Log::write(const char* text)
{
    if (!text)
        return;

    os_fw file = 0;
    os_error* error = xosfind_openupw(osfind_ERROR_IF_ABSENT, m_filename.c_str(), nullptr, &file);
    if (error || !file) {
        file = 0;
        error = xosfind_openoutw(osfind_ERROR_IF_ABSENT, m_filename.c_str(), nullptr, &file);
        if (error || !file)
            return;
    }

    // Without the extent there is no end to write at; writing anyway
    // would overwrite the start of the file, so the line is dropped.
    int extent = 0;
    if (!xosargs_read_extw(file, &extent)) {
        const std::size_t length = std::strlen(text);
        const int count = length > INT_MAX ? INT_MAX : static_cast<int>(length);
        xosgbpb_write_atw(
            file, reinterpret_cast<const unsigned char*>(text), count, extent, nullptr);
    }
    // Reached also when the extent couldn't be read, so an opened handle is always given back.
    xosfind_closew(file);
}

} // namespace riscos
