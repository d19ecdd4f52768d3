// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Feeds arbitrary bytes to the ELF reader and, for what it accepts, to the
// image plan: no input may crash, overflow or allocate beyond its size.

#include "elffile.h"
#include "imageplan.h"
#include "options.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

bool plain(const ElfSegment &s, std::vector<uint8_t> *stream, std::string *)
{
    *stream = s.bytes;
    return true;
}

} // namespace

// The help text's boot-time paragraph lives with the boot estimate, which
// needs the whole codec; nothing here prints the help.
const char *boot_estimate_assumptions()
{
    return "";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    ElfFile elf;
    std::string error;
    if (!parse_elf(bytes, &elf, &error)) {
        if (error.empty())
            std::abort(); // every refusal says why
        return 0;
    }
    uint64_t held = 0;
    for (const ElfSegment &s : elf.segments) {
        held += s.bytes.size();
        if (s.bytes.size() > s.memsz || uint64_t(s.paddr) + s.memsz >= (uint64_t(1) << 32))
            std::abort();
        // Segments may overlap here (the plan refuses that), so only the
        // read itself is checked.
        std::vector<uint8_t> out;
        if (!elf.read(s.paddr, uint32_t(s.bytes.size()), &out))
            std::abort();
    }
    if (held > size)
        std::abort();

    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-nocomp"}, {"-ecos", "-erc32", "-stack", "0x40000000"}}) {
        Options options;
        Failure failure;
        if (!parse_options(args, &options, &failure))
            std::abort();
        ImagePlan plan;
        if (make_plan(options, {"fuzz.elf"}, {elf}, plain, &plan, &failure)) {
            for (const StoredSection &s : plan.sections) {
                if (uint64_t(s.paddr) + s.size > (uint64_t(1) << 32))
                    std::abort();
            }
        } else if (failure.what.empty()) {
            std::abort();
        }
    }
    return 0;
}
