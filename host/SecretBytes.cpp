// SPDX-License-Identifier: LGPL-2.1-or-later
#include "host/SecretBytes.h"

#include <sodium.h>

namespace riscos::Vesk::host {

void wipeSecretBytes(void* data, std::size_t size) noexcept
{
    // The size is in bytes, so callers multiply element counts by element size.
    sodium_memzero(data, size);
}

} // namespace riscos::Vesk::host
