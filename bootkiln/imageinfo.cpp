// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "imageinfo.h"

#include "bootestimate.h"
#include "imageplan.h"
#include "textform.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"
#include "kilnplan.h"

#include <cstdio>
#include <vector>

namespace
{

uint32_t target_code(Target target)
{
    switch (target) {
    case Target::orva3:
        return KILN_TARGET_ORVA3;
    case Target::orva2:
        return KILN_TARGET_ORVA2;
    case Target::erc32:
        return KILN_TARGET_ERC32;
    case Target::agga4:
        return KILN_TARGET_AGGA4;
    }
    return KILN_TARGET_ORVA3;
}

} // namespace

namespace
{

// Eight tables, so that the loop takes eight bytes a step: images of many
// megabytes are checked at build and again when read back.
struct CrcTables {
    uint32_t t[8][256];
    CrcTables()
    {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        for (uint32_t n = 0; n < 256; ++n) {
            for (int k = 1; k < 8; ++k)
                t[k][n] = t[0][t[k - 1][n] & 0xff] ^ (t[k - 1][n] >> 8);
        }
    }
};

} // namespace

uint32_t crc32_of(const unsigned char *data, std::size_t size)
{
    static const CrcTables tables;
    const auto &t = tables.t;
    uint32_t crc = 0xffffffffu;
    for (; size >= 8; size -= 8, data += 8) {
        const uint32_t low = crc ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8 |
                                    uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
        const uint32_t high = uint32_t(data[4]) | uint32_t(data[5]) << 8 |
                              uint32_t(data[6]) << 16 | uint32_t(data[7]) << 24;
        crc = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^
              t[4][low >> 24] ^ t[3][high & 0xff] ^ t[2][(high >> 8) & 0xff] ^
              t[1][(high >> 16) & 0xff] ^ t[0][high >> 24];
    }
    for (; size > 0; --size, ++data)
        crc = t[0][(crc ^ *data) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

std::string info_record_assembly(const ImagePlan &plan, const std::string &version)
{
    const uint32_t bytes = KILN_INFO_FIXED_SIZE + 8 * uint32_t(plan.zero_fills.size()) +
                           4 * uint32_t(plan.sections.size()) + 4;
    // The record's words after the magic; those the linker fills in have
    // an expression and count as 0 in the record's CRC.
    struct Word {
        uint32_t value;
        std::string expression;
        std::string what;
    };
    std::vector<Word> words;
    auto word = [&](uint32_t value, const std::string &what) {
        words.push_back({value, "", what});
    };
    auto linked = [&](const std::string &expression, const std::string &what) {
        words.push_back({0, expression, what});
    };
    word(KILN_INFO_VERSION, "version");
    word(bytes, "record bytes");
    linked("_prom_info", "own address");
    linked("sections", "section table");
    word(target_code(plan.target), "target");
    word(KILN_LOADER_SECTUNPACK, "loader");
    const bool orva = plan.target == Target::orva3 || plan.target == Target::orva2;
    word((plan.bmsg ? KILN_INFO_FLAG_MESSAGES : 0) | (plan.caches ? KILN_INFO_FLAG_CACHES : 0) |
             (plan.init && plan.pnp ? KILN_INFO_FLAG_PNP_SCAN : 0) |
             ((orva || plan.target == Target::erc32) && !plan.init ? KILN_INFO_FLAG_RESET_TIMING
                                                                     : 0) |
             (plan.max_compression && plan.v8_multiply ? KILN_INFO_FLAG_V8_MULTIPLY : 0),
         "flags");
    word(plan.rstaddr, "PROM start");
    linked("_prom_end", "PROM end");
    word(plan.prom_capacity, "PROM bytes");
    word(plan.ram_base, "RAM start");
    word(plan.ram_bytes ? plan.ram_base + plan.ram_bytes : 0, "RAM end");
    word(plan.stack_top, "stack top");
    linked("_prom_stack - " + std::to_string(KILN_LOADER_STACK_ROOM), "loader stack and data");
    word(plan.entry, "entry");
    word(plan.freq_mhz, "MHz");
    word(plan.romws, "PROM wait states");
    word(plan.romwidth, "PROM width");
    word(plan.baud, "baud");
    word(uint32_t(overhead_instructions(plan, version)), "boot instructions");
    word(console_bytes(plan, version), "console bytes");
    word(uint32_t(plan.zero_fills.size()), "cleared ranges");
    word(uint32_t(plan.sections.size()), "sections");
    for (const ZeroFill &z : plan.zero_fills) {
        word(z.start, "cleared from");
        word(z.end, "to");
    }
    for (const StoredSection &s : plan.sections)
        word(crc32_of(s.stored.data(), s.stored.size()), "CRC-32 of the stored bytes");

    std::vector<unsigned char> record(KILN_INFO_MAGIC, KILN_INFO_MAGIC + KILN_INFO_MAGIC_SIZE);
    for (const Word &w : words) {
        for (int shift = 24; shift >= 0; shift -= 8)
            record.push_back((unsigned char)(w.value >> shift));
    }
    word(crc32_of(record.data(), record.size()), "CRC-32 of the record");

    std::string out = "! Image descriptor: what readers of the image need besides the table.\n"
                      "        .align 4\n"
                      "_prom_info:\n"
                      "        .ascii \"" KILN_INFO_MAGIC "\"\n";
    for (const Word &w : words)
        out += "        .word " + (w.expression.empty() ? hex(w.value) : w.expression) +
               "    ! " + w.what + "\n";
    return out;
}
