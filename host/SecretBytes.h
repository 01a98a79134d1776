// SPDX-License-Identifier: LGPL-2.1-or-later
// A byte buffer for secret text that is wiped whenever it gives memory
// back: when it grows, shrinks to fit or is destroyed. Used where secrets
// pass through text processing (CSV import and export) before they reach a
// SecureString; std::string can't be used there, as its small-string buffer
// and its reallocations leave copies behind.
#ifndef PWM_HOST_SECRETBYTES_H
#define PWM_HOST_SECRETBYTES_H

#include "host/Export.h"

#include <cstddef>
#include <new>
#include <vector>

namespace riscos::Vesk::host {

// Zeroes size bytes at data in a way the compiler can't leave out. Kept out
// of line so that this header needs no crypto library's.
PWM_HOST_EXPORT void wipeSecretBytes(void* data, std::size_t size) noexcept;

template <typename T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        wipeSecretBytes(p, n * sizeof(T));
        ::operator delete(p);
    }
    template <typename U>
    bool operator==(const WipingAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const WipingAllocator<U>&) const noexcept
    {
        return false;
    }
};

using SecretBytes = std::vector<char, WipingAllocator<char>>;

} // namespace riscos::Vesk::host

#endif
