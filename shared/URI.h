// SPDX-License-Identifier: LGPL-2.1-or-later
// One address, held as its text. A URI keeps the address exactly as it was
// given (apart from a leading "view-source:" and anything from the first
// control character on) and answers every question about it by scanning
// that text when asked: nothing is split, decoded, case-folded or validated
// up front. Local filenames, native or Unix-style, and "file://" addresses
// are turned into one canonical "file://" form with the object's file type.
#ifndef RISCOS_SHARED_URI_H
#define RISCOS_SHARED_URI_H

#include "shared/Export.h"

#include <cstdint>
#include <string>

namespace riscos {

class RISCOS_EXPORT URI {
public:
    // What the constructor's text is. Any value other than HINT_FILE
    // behaves as HINT_NONE; the fixed underlying type keeps every int a
    // valid value.
    enum Hint : int {
        HINT_NONE = 0, // an address, stored unchanged
        HINT_FILE = 1, // a local filename that becomes a "file://" address
    };

    // File types kept in m_filetype beside the RISC OS types 0x000-0xFFF.
    static constexpr std::uint16_t FILETYPE_NOT_LOCAL = 0xFFFE;
    static constexpr std::uint16_t FILETYPE_MISSING = 0xFFFF;
    static constexpr std::uint16_t FILETYPE_DIRECTORY = 0x1000;
    static constexpr std::uint16_t FILETYPE_APPLICATION = 0x2000;
    static constexpr std::uint16_t FILETYPE_HTML = 0xFAF;

    // text may be null, which gives the empty address.
    URI(const char* text, Hint hint);

    // The stored address text.
    const std::string& text() const { return m_uri; }

    // Prefix tests on a null-terminated text (null never matches).
    static bool isFileScheme(const char* text); // "file://", exact case
    static bool isFileScheme(const std::string& text); // the same on a string
    static bool isMailtoScheme(const char* text); // "mailto:", any case
    static bool isViewSourceScheme(const char* text); // "view-source:", any case

    // Where the host starts: just past the first "://", or 0 without one.
    std::string::size_type skip_to_host() const;
    // Everything up to and including the first "://"; empty without one.
    std::string getScheme() const;
    // From the host start up to the next '/'.
    std::string getHost() const;

    // Positions and parts of what follows the host.
    std::string::size_type skip_to_path() const;
    std::string::size_type skip_to_filename() const;
    std::string getPath() const;
    std::string getFilename() const;
    std::string getFileExtension() const;
    std::string getArgs() const;

    // Scheme tests on the stored text, exact case.
    bool isFileScheme() const;
    bool isHttpScheme() const;
    bool isHttpsScheme() const;
    bool isFtpScheme() const;
    bool isAboutBlank() const;
    bool isAboutScheme() const;
    bool isKnownScheme() const;

    // about: and view-source: addresses derived from this one.
    std::string getAboutArg() const;
    std::string getAboutUri() const;
    std::string getViewSourceUri() const;

    // A rough plausibility test: a host, no space, and a known scheme or a
    // known top-level suffix in the host.
    bool isValid() const;
    // The host with "#.:$" turned into '_', fit to be a native leaf name.
    std::string getFilerFriendlyHost() const;

    // Host, path and file name joined by '/', with "file://" in front for a
    // local file when withScheme is true.
    std::string getFullPath(bool withScheme) const;
    // The native path of a local file.
    std::string getFullRISCOSPath() const;
    // The file name in native form: each '.' becomes '/'.
    std::string getRISCOSFilename() const;

private:
    friend struct URITestPeer; // lets the tests read the fields

    void convertLocalFile(const std::string& name);

    std::string m_uri;
    std::uint16_t m_filetype;
    unsigned int m_viewSource : 1;
    unsigned int m_mailto : 1;
};

} // namespace riscos

#endif
