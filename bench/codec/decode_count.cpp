// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// decode_count: runs the shipped SPARC Decode on the board simulator's
// processor over one whole stream and counts the instructions it executes.
//   decode_count DECODE_ELF STREAM EXPECTED
// DECODE_ELF is decode.o linked on its own (entry Decode, text in RAM at
// 0x40000000). The stream and the output region go into RAM behind it,
// word-aligned, and Decode is entered as the loader calls it; the count
// stops when it returns. Annulled delay slots are not counted (they are not
// executed). Prints: instructions, output bytes, instructions per byte.
#include "bus.h"
#include "elf_segments.h"
#include "sparc_cpu.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kRamBase = 0x40000000u;
// Decode returns here (%o7 + 8): nothing is mapped at this address.
constexpr std::uint32_t kReturnAddress = 0x10000000u;

// Flat RAM from kRamBase; counts the instruction fetches at the address the
// processor is about to execute.
class Ram : public bootsim::Bus
{
public:
    explicit Ram(std::size_t size) : mem_(size, 0) {}

    bool read(std::uint32_t addr, int size, std::uint32_t *value) override
    {
        if (!inside(addr, size))
            return false;
        const std::uint8_t *p = &mem_[addr - kRamBase];
        *value = bootsim::get_be(p, size);
        if (size == 4 && addr == fetch_at)
            fetched = true;
        return true;
    }

    bool write(std::uint32_t addr, int size, std::uint32_t value) override
    {
        if (!inside(addr, size))
            return false;
        bootsim::put_be(&mem_[addr - kRamBase], size, value);
        return true;
    }

    std::uint8_t *at(std::uint32_t addr) { return &mem_[addr - kRamBase]; }

    std::uint32_t fetch_at = 0;
    bool fetched = false;

private:
    bool inside(std::uint32_t addr, int size) const
    {
        return addr >= kRamBase && addr - kRamBase + std::size_t(size) <= mem_.size();
    }

    Bytes mem_;
};

bool read_file(const char *name, Bytes *data)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::uint32_t round_up(std::uint32_t v, std::uint32_t to)
{
    return (v + to - 1) & ~(to - 1);
}

int fail(const char *name, const char *what)
{
    std::fprintf(stderr, "decode_count: error: %s: %s\n", name, what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: decode_count DECODE_ELF STREAM EXPECTED\n"
                    "Runs Decode (decode.o linked alone at 0x40000000, entry Decode) on the\n"
                    "SPARC simulator over STREAM, checks the output against EXPECTED and prints\n"
                    "the instructions executed, the output bytes and instructions per byte.\n");
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: decode_count DECODE_ELF STREAM EXPECTED\n");
        return 2;
    }
    Bytes elf, stream, expected;
    if (!read_file(argv[1], &elf))
        return fail(argv[1], "cannot read");
    if (!read_file(argv[2], &stream))
        return fail(argv[2], "cannot read");
    if (!read_file(argv[3], &expected))
        return fail(argv[3], "cannot read");
    bootsim::ElfSegments segments;
    std::string error;
    if (!bootsim::read_elf_segments(elf, &segments, &error))
        return fail(argv[1], error.c_str());

    // RAM: the loadable segments (below 64 KB), the stream, the output, a
    // stack.
    const std::uint32_t stream_at = kRamBase + 0x10000;
    const std::uint32_t out_at = stream_at + round_up(std::uint32_t(stream.size()), 4096);
    const std::uint32_t stack_top = out_at + round_up(std::uint32_t(expected.size()), 4096) + 8192;
    Ram ram(stack_top - kRamBase);
    for (const bootsim::ElfLoad &load : segments.loads) {
        if (load.memsz == 0)
            continue;
        if (load.vaddr < kRamBase || load.vaddr - kRamBase + std::uint64_t(load.memsz) > 0x10000)
            return fail(argv[1], "segment outside the first 64 KB of RAM at 0x40000000");
        std::memcpy(ram.at(load.vaddr), &elf[load.offset], load.filesz);
    }
    std::memcpy(ram.at(stream_at), stream.data(), stream.size());
    // Bytes past the output would show a write outside it.
    std::memset(ram.at(out_at + std::uint32_t(expected.size())), 0xa5,
                stack_top - out_at - expected.size() - 8192);

    bootsim::SparcCpu cpu(ram);
    cpu.reset(segments.entry);
    cpu.set_reg(8, stream_at);              // %o0: source
    cpu.set_reg(9, out_at);                 // %o1: destination
    cpu.set_reg(14, stack_top - 256);       // %sp
    cpu.set_reg(15, kReturnAddress - 8);    // %o7: return to kReturnAddress
    std::uint64_t executed = 0;
    while (cpu.pc() != kReturnAddress) {
        ram.fetch_at = cpu.pc();
        ram.fetched = false;
        if (!cpu.step())
            return fail(argv[2], ("Decode stopped: " + cpu.error_text()).c_str());
        executed += ram.fetched;
    }
    std::uint32_t status = cpu.reg(8);
    if (status != 0) {
        std::fprintf(stderr, "decode_count: error: %s: Decode returned status %u\n", argv[2],
                     status);
        return 1;
    }
    if (std::memcmp(ram.at(out_at), expected.data(), expected.size()) != 0)
        return fail(argv[2], "output differs from the expected bytes");
    for (std::uint32_t a = out_at + std::uint32_t(expected.size()); a < stack_top - 8192; a++)
        if (*ram.at(a) != 0xa5)
            return fail(argv[2], "Decode wrote past the output");
    std::printf("%llu %zu %.2f\n", static_cast<unsigned long long>(executed), expected.size(),
                expected.empty() ? 0.0 : double(executed) / double(expected.size()));
    return 0;
}
