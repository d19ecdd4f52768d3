// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// bigapp_gen: writes the C source of a large SPARC application for the
// boot-time benchmark, and works out on the host what it must compute.
//
// The program has many generated functions (ordinary compiled code), a
// constant table (.rodata, linked into .text), an initialised table (.data)
// and a zeroed one (.bss). main chains every function over the tables, which
// it reads and writes, and compares the result with the one computed here,
// so a wrongly placed byte of code or data, or a .bss left dirty, shows as
// "bigapp: wrong" on the console instead of "bigapp: right".
//
// Usage: bigapp_gen FUNCTIONS OUTPUT.c
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t rom_words = 64 * 1024;  // 256 KiB of constants
constexpr uint32_t data_words = 32 * 1024; // 128 KiB of initialised data
constexpr uint32_t bss_words = 64 * 1024;  // 256 KiB cleared by the loader
constexpr int statements = 24;             // per function

// A fixed sequence, so that the program is the same on every run.
struct Random {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// The tables as the program starts with them. Values with structure, like
// a real application's tables, rather than noise that no codec could pack.
std::vector<uint32_t> rom_table()
{
    std::vector<uint32_t> t(rom_words);
    for (uint32_t i = 0; i < rom_words; ++i)
        t[i] = (i * i * 7u) ^ (i << 12) ^ ((i & 0xFF) == 0 ? 0xA5A50000u : 0u);
    return t;
}

std::vector<uint32_t> data_table()
{
    std::vector<uint32_t> t(data_words);
    for (uint32_t i = 0; i < data_words; ++i)
        t[i] = 0x01000193u * i + (i >> 3);
    return t;
}

// One statement on x, written as C and applied to the host's state alike.
struct State {
    std::vector<uint32_t> rom, data, bss;
};

std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08xu", v);
    return text;
}

std::string statement(Random &r, State &s, uint32_t *x)
{
    const uint32_t c = r.next() | 1, shift = 1 + r.below(31);
    const std::string sh = std::to_string(shift);
    switch (r.below(7)) {
    case 0: {
        const uint32_t d = r.next();
        *x = *x * c + d;
        return "x = x * " + hex(c) + " + " + hex(d) + ";";
    }
    case 1:
        *x ^= *x >> shift;
        return "x ^= x >> " + sh + ";";
    case 2:
        *x += s.rom[(*x >> shift) & (rom_words - 1)];
        return "x += rom[(x >> " + sh + ") & " + std::to_string(rom_words - 1) + "];";
    case 3:
        s.data[(*x >> shift) & (data_words - 1)] ^= *x;
        return "data[(x >> " + sh + ") & " + std::to_string(data_words - 1) + "] ^= x;";
    case 4: {
        const uint32_t i = (*x >> shift) & (bss_words - 1);
        *x ^= s.bss[i];
        s.bss[i] = *x + c;
        return "{ uint32_t i = (x >> " + sh + ") & " + std::to_string(bss_words - 1) +
               "; x ^= bss[i]; bss[i] = x + " + hex(c) + "; }";
    }
    case 5: {
        const uint32_t bit = r.below(32), rot = 1 + r.below(31);
        if (*x & (1u << bit))
            *x = (*x << rot) | (*x >> (32 - rot));
        else
            *x -= c;
        return "if (x & (1u << " + std::to_string(bit) + ")) x = (x << " + std::to_string(rot) +
               ") | (x >> " + std::to_string(32 - rot) + "); else x -= " + hex(c) + ";";
    }
    default: {
        // A switch dense enough for a jump table.
        uint32_t add[8];
        std::string text = "switch ((x >> " + sh + ") & 7) {";
        for (int k = 0; k < 8; ++k) {
            add[k] = r.next();
            text += " case " + std::to_string(k) + ": x = (x ^ " + hex(add[k]) + ") + " +
                    std::to_string(k * 3 + 1) + "; break;";
        }
        const uint32_t k = (*x >> shift) & 7;
        *x = (*x ^ add[k]) + (k * 3 + 1);
        return text + " }";
    }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::puts("Usage: bigapp_gen FUNCTIONS OUTPUT.c\n"
                  "Writes a large SPARC application's C source with FUNCTIONS generated\n"
                  "functions, tables in .rodata, .data and .bss, and the result it must print.");
        return 0;
    }
    if (argc != 3) {
        std::fputs("bigapp_gen: error: usage: bigapp_gen FUNCTIONS OUTPUT.c\n", stderr);
        return 1;
    }
    const long functions = std::strtol(argv[1], nullptr, 10);
    if (functions < 1 || functions > 100000) {
        std::fprintf(stderr, "bigapp_gen: error: %s: not a number of functions from 1 to 100000\n",
                     argv[1]);
        return 1;
    }
    std::FILE *out = std::fopen(argv[2], "w");
    if (!out) {
        std::fprintf(stderr, "bigapp_gen: error: %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }

    State s{rom_table(), data_table(), std::vector<uint32_t>(bss_words, 0)};
    Random r;
    std::fprintf(out, "/* Generated by bigapp_gen; see bench/boot. */\n"
                      "#include <stdint.h>\n\n");
    std::fprintf(out, "static const uint32_t rom[%u] = {\n", rom_words);
    for (uint32_t i = 0; i < rom_words; ++i)
        std::fprintf(out, "%s%s", hex(s.rom[i]).c_str(), i % 8 == 7 ? ",\n" : ", ");
    std::fprintf(out, "};\n\nstatic uint32_t data[%u] = {\n", data_words);
    for (uint32_t i = 0; i < data_words; ++i)
        std::fprintf(out, "%s%s", hex(s.data[i]).c_str(), i % 8 == 7 ? ",\n" : ", ");
    std::fprintf(out, "};\n\nstatic uint32_t bss[%u];\n\n", bss_words);

    uint32_t acc = 0x12345678;
    for (long f = 0; f < functions; ++f) {
        const uint32_t seed = r.next();
        uint32_t x = acc ^ seed;
        std::fprintf(out, "static uint32_t __attribute__((noinline)) f%ld(uint32_t x)\n{\n", f);
        for (int k = 0; k < statements; ++k)
            std::fprintf(out, "    %s\n", statement(r, s, &x).c_str());
        std::fprintf(out, "    return x;\n}\n\n");
        acc = x;
        // main passes acc ^ seed to each function in turn.
        std::fprintf(out, "#define SEED%ld %s\n", f, hex(seed).c_str());
    }
    uint32_t sum = acc;
    for (uint32_t v : s.data)
        sum = sum * 31 + v;
    for (uint32_t v : s.bss)
        sum = sum * 31 + v;

    std::fprintf(out, "\n#define UART ((volatile uint32_t *)0x80000100u)\n"
                      "static void put(const char *s)\n{\n"
                      "    for (; *s; ++s) {\n"
                      "        while (!(UART[1] & 4u))\n            ;\n"
                      "        UART[0] = (uint8_t)*s;\n    }\n}\n\n"
                      "int main(void)\n{\n    uint32_t acc = 0x12345678u, sum;\n    unsigned i;\n");
    for (long f = 0; f < functions; ++f)
        std::fprintf(out, "    acc = f%ld(acc ^ SEED%ld);\n", f, f);
    std::fprintf(out,
                 "    sum = acc;\n"
                 "    for (i = 0; i < %uu; ++i)\n        sum = sum * 31u + data[i];\n"
                 "    for (i = 0; i < %uu; ++i)\n        sum = sum * 31u + bss[i];\n"
                 "    put(sum == %s ? \"bigapp: right\\n\\r\" : \"bigapp: wrong\\n\\r\");\n"
                 "    for (;;)\n        ;\n}\n",
                 data_words, bss_words, hex(sum).c_str());
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "bigapp_gen: error: %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}
