// SPDX-License-Identifier: LGPL-2.1-or-later
// File and font helpers, all static: conversion between native and
// Unix-style filenames, canonical native paths, file types, leaf-name-safe
// copies of a text, and the pair and text forms of a font choice. Every
// failure comes back as a result: empty text, or 0xFFFF for a file type.
#ifndef RISCOS_SHARED_UTILS_H
#define RISCOS_SHARED_UTILS_H

#include "shared/Export.h"

#include <string>
#include <utility>

namespace riscos {

class RISCOS_EXPORT Utils {
public:
    // The file type getFiletype gives when no object of that name exists.
    static constexpr int FILETYPE_MISSING = 0xFFFF;

    // The operating system's canonical form of a native path, or empty
    // text when it can't be canonicalised (the failure is logged at level 8).
    static const std::string canonicaliseFilename(const char* path);

    // The native form of a native or Unix-style name, one leading
    // "file://" left out; createDir goes to the conversion as its
    // directory-creation argument. Empty text on failure.
    static std::string ensureRISCOSFilename(const char* name, int createDir);

    // The Unix-style form of a name; flags go to the conversion. Empty
    // text on failure.
    static std::string ensureUNIXFilename(const char* name, int flags);

    // The file type of a native name as the filing system reports it:
    // 0x000-0xFFF for a typed file, 0x1000 for a directory, 0x2000 for an
    // application directory, 0xFFFF when nothing of that name exists.
    static int getFiletype(const char* name);

    // A copy with each of "#.:$ " replaced by '_'.
    static std::string getFilerFriendlyCopy(const std::string& text);

    // A font choice: a font name and a style; the style "Regular" means the
    // font named first. Its text form is first, then ',' and second when
    // second is not empty.
    static std::string fontPairToString(const std::pair<std::string, std::string>& pair);
    static std::pair<std::string, std::string> fontPairFromString(const std::string& text);
    // The font a text form stands for.
    static std::string getFontName(const std::string& text);
};

} // namespace riscos

#endif
