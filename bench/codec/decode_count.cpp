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

std::uint32_t be32(const std::uint8_t *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
           (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint16_t be16(const std::uint8_t *p)
{
    return std::uint16_t((p[0] << 8) | p[1]);
}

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
        *value = size == 4 ? be32(p) : size == 2 ? be16(p) : p[0];
        if (size == 4 && addr == fetch_at)
            fetched = true;
        return true;
    }

    bool write(std::uint32_t addr, int size, std::uint32_t value) override
    {
        if (!inside(addr, size))
            return false;
        std::uint8_t *p = &mem_[addr - kRamBase];
        for (int k = 0; k < size; k++)
            p[k] = std::uint8_t(value >> (8 * (size - 1 - k)));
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
    if (elf.size() < 52 || std::memcmp(elf.data(), "\x7f" "ELF\x01\x02", 6) != 0)
        return fail(argv[1], "not a 32-bit big-endian ELF file");

    // RAM: the loadable segments (below 64 KB), the stream, the output, a
    // stack.
    const std::uint32_t stream_at = kRamBase + 0x10000;
    const std::uint32_t out_at = stream_at + round_up(std::uint32_t(stream.size()), 4096);
    const std::uint32_t stack_top = out_at + round_up(std::uint32_t(expected.size()), 4096) + 8192;
    Ram ram(stack_top - kRamBase);
    std::uint32_t phoff = be32(&elf[28]), entry = be32(&elf[24]);
    unsigned phnum = be16(&elf[44]), phentsize = be16(&elf[42]);
    for (unsigned k = 0; k < phnum; k++) {
        std::size_t at = phoff + std::size_t(k) * phentsize;
        if (at + 32 > elf.size())
            return fail(argv[1], "program header outside the file");
        const std::uint8_t *ph = &elf[at];
        std::uint32_t type = be32(ph), offset = be32(ph + 4), vaddr = be32(ph + 8),
                      filesz = be32(ph + 16), memsz = be32(ph + 20);
        if (type != 1 || memsz == 0)
            continue;
        if (vaddr < kRamBase || vaddr - kRamBase + std::uint64_t(memsz) > 0x10000 ||
            offset + std::uint64_t(filesz) > elf.size() || filesz > memsz)
            return fail(argv[1], "segment outside the first 64 KB of RAM at 0x40000000");
        std::memcpy(ram.at(vaddr), &elf[offset], filesz);
    }
    std::memcpy(ram.at(stream_at), stream.data(), stream.size());
    // Bytes past the output would show a write outside it.
    std::memset(ram.at(out_at + std::uint32_t(expected.size())), 0xa5,
                stack_top - out_at - expected.size() - 8192);

    bootsim::SparcCpu cpu(ram);
    cpu.reset(entry);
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
