// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "hugepages.h"

#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace kiln
{

// Serves large requests from whole huge pages, and falls back to malloc for small ones or when the
// aligned allocation fails.
void *allocate_huge(std::size_t size, std::size_t huge_from) noexcept
{
    if (size == 0)
        size = 1;
    if (size >= huge_from) {
        // The mask works because kHugePage is a power of two: 3 MiB becomes 4 MiB.
        const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        // Near the top of size_t the rounding wraps to 0, which must not pass for a big enough
        // buffer.
        if (rounded >= size) {
            if (void *p = std::aligned_alloc(kHugePage, rounded)) {
#ifdef MADV_HUGEPAGE
                // The result is ignored because the memory is usable even if the advice is
                // refused.
                madvise(p, rounded, MADV_HUGEPAGE);
#endif
                return p;
            }
        }
    }
    return std::malloc(size);
}

} // namespace kiln
