// SPDX-License-Identifier: LGPL-2.1-or-later
// Calls of the layer that have no wrapper of their own in platform/os.h
// and are reached through _swix only.
#ifndef RISCOS_PLATFORM_CALLS_H
#define RISCOS_PLATFORM_CALLS_H

#include "platform/os.h"

namespace riscos::platform {

// Report_Text0: appends text to the file that the variable Reporter$File
// names, opening and closing it for each call. Without that variable the
// Reporter is absent: the call fails and the text is lost.
os_error* reportText0(const char* text);

// The number of file handles that can be open at once.
constexpr unsigned kMaxHandles = 255;

} // namespace riscos::platform

#endif
