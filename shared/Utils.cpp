// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/Utils.h"

#include "platform/os.h"
#include "platform/unixlib.h"
#include "shared/Log.h"

#include <climits>
#include <cstring>
#include <memory>

// The log names the failing operation by its signature as the compiler
// spells it; this file-local name for the string type makes it read
// "static const string riscos::Utils::canonicaliseFilename(const char*)".
typedef std::string string;

namespace riscos {

namespace {

// Each conversion between the two filename forms is built in a buffer of
// this size, terminator included.
const std::size_t kConversionBufferSize = 1024;

const char kFileScheme[] = "file://";
const std::size_t kFileSchemeLength = sizeof(kFileScheme) - 1;

// The text a conversion left in buffer, or empty text when it wrote no
// terminator within the buffer.
std::string bufferText(const char* buffer, std::size_t size)
{
    const void* end = std::memchr(buffer, '\0', size);
    if (!end)
        return std::string();
    return std::string(buffer, static_cast<const char*>(end) - buffer);
}

} // namespace

const string Utils::canonicaliseFilename(const char* path)
{
    if (!path)
        return std::string();

    // First ask how long the canonical name is, then fetch it into a
    // buffer of exactly that size.
    int spare = 0;
    const os_error* error
        = xosfscontrol_canonicalise_path(path, nullptr, nullptr, nullptr, 0, &spare);
    if (error) {
        Log::print(8, "[%s:%s:%d]\n", __FILE__, __PRETTY_FUNCTION__, __LINE__);
        Log::print(8, "Couldn't canonicalise path '%s': %s", path, error->errmess);
        return std::string();
    }

    // spare is minus the name's length; anything that gives no room for
    // even the terminator, or more than a size can say, is no answer.
    const long long size = 1LL - static_cast<long long>(spare);
    if (size <= 0 || size > INT_MAX)
        return std::string();

    // Zero-filled, so the text ends within the buffer even if the second
    // pass writes nothing.
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(size)]());
    error = xosfscontrol_canonicalise_path(
        path, buffer.get(), nullptr, nullptr, static_cast<int>(size), nullptr);
    if (error) {
        Log::print(8, "[%s:%s:%d]\n", __FILE__, __PRETTY_FUNCTION__, __LINE__);
        Log::print(8, "Couldn't canonicalise path '%s': %s", path, error->errmess);
        return std::string();
    }
    return bufferText(buffer.get(), static_cast<std::size_t>(size));
}

std::string Utils::ensureRISCOSFilename(const char* name, int createDir)
{
    if (!name)
        return std::string();
    if (std::strncmp(name, kFileScheme, kFileSchemeLength) == 0)
        name += kFileSchemeLength;

    std::unique_ptr<char[]> buffer(new char[kConversionBufferSize]());
    if (!__riscosify(name, createDir, 0, buffer.get(), kConversionBufferSize, nullptr))
        return std::string();
    return bufferText(buffer.get(), kConversionBufferSize);
}

std::string Utils::ensureUNIXFilename(const char* name, int flags)
{
    if (!name)
        return std::string();
    if (std::strncmp(name, kFileScheme, kFileSchemeLength) == 0)
        name += kFileSchemeLength;

    std::unique_ptr<char[]> buffer(new char[kConversionBufferSize]());
    if (!__unixify(name, flags, buffer.get(), kConversionBufferSize, -1))
        return std::string();
    return bufferText(buffer.get(), kConversionBufferSize);
}

int Utils::getFiletype(const char* name)
{
    if (!name)
        return FILETYPE_MISSING;
    // A read that fails leaves the object type at 0, so it counts as missing.
    int objectType = fileswitch_NOT_FOUND;
    unsigned int filetype = 0;
    xosfile_read_stamped_no_path(name, &objectType, nullptr, nullptr, nullptr, nullptr, &filetype);
    if (objectType == fileswitch_NOT_FOUND)
        return FILETYPE_MISSING;
    return static_cast<int>(filetype);
}

std::string Utils::getFilerFriendlyCopy(const std::string& text)
{
    std::string copy(text);
    for (char& c : copy) {
        if (c == '#' || c == '.' || c == ':' || c == '$' || c == ' ')
            c = '_';
    }
    return copy;
}

std::string Utils::fontPairToString(const std::pair<std::string, std::string>& pair)
{
    std::string text(pair.first);
    if (!pair.second.empty()) {
        text += ',';
        text += pair.second;
    }
    return text;
}

std::pair<std::string, std::string> Utils::fontPairFromString(const std::string& text)
{
    const std::string::size_type comma = text.find(',');
    if (comma == std::string::npos)
        return std::make_pair(text, std::string("Regular"));
    return std::make_pair(text.substr(0, comma), text.substr(comma + 1));
}

std::string Utils::getFontName(const std::string& text)
{
    std::pair<std::string, std::string> pair = fontPairFromString(text);
    if (pair.second == "Regular")
        return pair.first;
    return pair.second;
}

} // namespace riscos
