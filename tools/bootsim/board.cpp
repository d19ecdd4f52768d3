// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "board.h"

#include "agga4_system.h"
#include "erc32_system.h"
#include "orva_system.h"
#include "sparc_cpu.h"

#include <cstring>

namespace bootsim
{

namespace
{

struct FamilyName {
    Family family;
    const char *name;
};

constexpr FamilyName family_names[] = {
    {Family::orva3, "orva3"},
    {Family::orva2, "orva2"},
    {Family::erc32, "erc32"},
    {Family::agga4, "agga4"},
};

} // namespace

const char *family_name(Family family)
{
    for (const FamilyName &f : family_names) {
        if (f.family == family)
            return f.name;
    }
    return "?";
}

bool parse_family(const std::string &name, Family *family)
{
    // The match is exact and case-sensitive, and *family is written only when a name matches.
    for (const FamilyName &f : family_names) {
        if (name == f.name) {
            *family = f.family;
            return true;
        }
    }
    return false;
}

bool load_memory(std::vector<uint8_t> &prom, std::vector<uint8_t> &ram, uint32_t ram_base,
                 uint64_t prom_end, uint32_t addr, const uint8_t *data, size_t size)
{
    // An empty block succeeds at any address, even one in neither memory, and leaves the PROM's
    // size alone.
    if (size == 0)
        return true;
    // Summed in 64 bits so that a block near the top of the address space cannot wrap: 0xFFFFFFF0
    // plus 0x20 bytes ends at 0x100000010, not at 0x10.
    const uint64_t end = uint64_t(addr) + size;
    if (end <= prom_end) {
        // Rounds up to a 4 KiB boundary: an end of 0x1234 needs 0x2000 bytes, while 0x1000 stays
        // as it is. Growing fills the new bytes with 0 and may move the vector's storage, so
        // pointers into the PROM must not be kept across a load.
        const uint64_t need = (end + 0xFFF) & ~uint64_t(0xFFF);
        if (prom.size() < need)
            prom.resize(need, 0);
        std::memcpy(prom.data() + addr, data, size);
        return true;
    }
    // The lower bound is tested first because the offset below subtracts ram_base from addr. RAM
    // keeps its size, so a block that overruns its end is refused whole, not cut short.
    if (addr >= ram_base && end <= uint64_t(ram_base) + ram.size()) {
        std::memcpy(ram.data() + (addr - ram_base), data, size);
        return true;
    }
    return false;
}

CpuConfig Board::cpu_config(unsigned n) const
{
    (void)n;
    // The ERC32 is a SPARC V7, without the integer multiply and divide.
    return CpuConfig{config_.register_windows, config_.fpu, config_.family != Family::erc32};
}

void Board::reset_processor(SparcCpu &cpu, unsigned n, uint32_t entry) const
{
    cpu.set_identity(config_.processor_version, n);
    cpu.reset(config_.reset_address.value_or(entry));
}

std::unique_ptr<Board> make_board(const BoardConfig &config, std::string *error)
{
    // Checked before the family is looked at, so the systems are built only with a count in this
    // range. *error is set only on the paths that return null.
    if (config.processors < 1 || config.processors > BoardConfig::max_processors) {
        *error = "from 1 to " + std::to_string(BoardConfig::max_processors) + " processors";
        return nullptr;
    }
    switch (config.family) {
    case Family::orva3:
        return std::make_unique<OrvaSystem>(config);
    case Family::orva2:
    case Family::erc32:
    case Family::agga4:
        // The three single-processor families share this check, then the tests below pick the
        // class. OrvaSystem serves both ORVA families and reads which one it is from the config.
        if (config.processors != 1) {
            *error = std::string("one processor on ") + family_name(config.family);
            return nullptr;
        }
        if (config.family == Family::orva2)
            return std::make_unique<OrvaSystem>(config);
        if (config.family == Family::erc32)
            return std::make_unique<Erc32System>(config);
        return std::make_unique<Agga4System>(config);
    }
    *error = std::string("no board model for ") + family_name(config.family);
    // Every enumerator returns inside the switch, so only a value outside the enumeration gets
    // here, and family_name() gives "?" for it.
    return nullptr;
}

} // namespace bootsim
