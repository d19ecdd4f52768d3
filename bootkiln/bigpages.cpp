// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Large buffers on large pages.
//
// bootkiln holds each section several times over (the input file, its
// segments, the stored stream, the image read back), and on virtual
// machines every first touch of a 4 KiB page costs microseconds: for a
// 4 MB application, page faults took longer than the cross linker. Buffers
// of a megabyte or more are therefore aligned to 2 MiB and offered to the
// kernel for transparent huge pages; where the kernel declines, they are
// ordinary memory. Every allocation still ends in free().
//
// Under AddressSanitizer the sanitizer's own operators stay, as they check
// that every new meets its delete.

#include "hugepages.h"

#include <cstdlib>
#include <new>

#if !defined(__SANITIZE_ADDRESS__)

namespace
{

constexpr std::size_t large = std::size_t(1) << 20;

// nullptr when there is no memory.
void *allocate(std::size_t size) noexcept
{
    return kiln::allocate_huge(size, large);
}

void *allocate_or_throw(std::size_t size)
{
    if (void *p = allocate(size))
        return p;
    throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size)
{
    return allocate_or_throw(size);
}

void *operator new[](std::size_t size)
{
    return allocate_or_throw(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return allocate(size);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return allocate(size);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

#endif
