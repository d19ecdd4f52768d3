// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Large buffers on huge pages, for the compressor's tables and for
// bootkiln's own allocations: where a buffer is read at scattered places, or
// where the first touch of each 4 KiB page would cost more than the work on
// it (page faults take microseconds on virtual machines), pages of 2 MiB
// save the faults and the address translation misses.
#ifndef KILN_CODEC_HUGEPAGES_H
#define KILN_CODEC_HUGEPAGES_H

#include <cstddef>

namespace kiln
{

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Memory for `size` bytes (one byte when `size` is 0): from `huge_from`
// bytes on, aligned to kHugePage and offered to the kernel for transparent huge
// pages, which it may decline (the memory is then ordinary pages); nullptr
// when there is no memory. Freed with std::free.
void *allocate_huge(std::size_t size, std::size_t huge_from) noexcept;

} // namespace kiln

#endif
