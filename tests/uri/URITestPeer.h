// SPDX-License-Identifier: LGPL-2.1-or-later
// Gives the URI tests read access to the object's fields, and lets a test
// build an object with a chosen text and file type, as the local-file
// conversion would leave it, so the accessors can be checked on any text.
#ifndef PWM_TESTS_URI_URITESTPEER_H
#define PWM_TESTS_URI_URITESTPEER_H

#include "shared/URI.h"

#include <cstdint>
#include <string>

namespace riscos {

struct URITestPeer {
    static URI make(const std::string& text, std::uint16_t filetype)
    {
        URI uri(nullptr, URI::HINT_NONE);
        uri.m_uri = text;
        uri.m_filetype = filetype;
        return uri;
    }
    static std::uint16_t filetype(const URI& uri) { return uri.m_filetype; }
    static bool viewSource(const URI& uri) { return uri.m_viewSource; }
    static bool mailto(const URI& uri) { return uri.m_mailto; }
};

} // namespace riscos

#endif
