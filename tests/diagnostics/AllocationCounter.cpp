// SPDX-License-Identifier: LGPL-2.1-or-later
// Counts the C++ heap allocations of the test program, so a test can show
// that composing and writing a line allocates nothing.
#include "tests/diagnostics/DiagnosticsTest.h"

#include <cstdlib>
#include <new>

namespace diagnostics_test {
std::size_t g_allocations = 0;
}

void* operator new(std::size_t size)
{
    ++diagnostics_test::g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++diagnostics_test::g_allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
