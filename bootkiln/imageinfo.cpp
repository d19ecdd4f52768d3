#include "imageinfo.h"

#include "bootestimate.h"
#include "imageplan.h"

#define KILN_BOOTIMAGE_LAYOUT_ONLY
#include "bootimage.h"
#include "kilnplan.h"

#include <cstdio>

namespace
{

std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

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

uint32_t crc32_of(const unsigned char *data, std::size_t size)
{
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        ready = true;
    }
    uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

std::string info_record_assembly(const ImagePlan &plan, const std::string &version)
{
    const uint32_t bytes = KILN_INFO_FIXED_SIZE + 8 * uint32_t(plan.zero_fills.size()) +
                           4 * uint32_t(plan.sections.size());
    std::string out;
    auto word = [&](const std::string &value, const char *what) {
        out += "        .word " + value + "    ! " + what + "\n";
    };
    out += "! Image descriptor: what readers of the image need besides the table.\n"
           "        .align 4\n"
           "_prom_info:\n"
           "        .ascii \"" KILN_INFO_MAGIC "\"\n";
    word(std::to_string(KILN_INFO_VERSION), "version");
    word(std::to_string(bytes), "record bytes");
    word("_prom_info", "own address");
    word("sections", "section table");
    word(std::to_string(target_code(plan.target)), "target");
    word(std::to_string(KILN_LOADER_SECTUNPACK), "loader");
    word(std::to_string(plan.bmsg ? KILN_INFO_FLAG_MESSAGES : 0), "flags");
    word(hex(plan.rstaddr), "PROM start");
    word("_prom_end", "PROM end");
    word(std::to_string(plan.prom_capacity), "PROM bytes");
    word(hex(plan.ram_base), "RAM start");
    word(hex(plan.ram_bytes ? plan.ram_base + plan.ram_bytes : 0), "RAM end");
    word(hex(plan.stack_top), "stack top");
    word("_prom_stack - " + std::to_string(KILN_LOADER_STACK_ROOM), "loader stack and data");
    word(hex(plan.entry), "entry");
    word(std::to_string(plan.freq_mhz), "MHz");
    word(std::to_string(plan.romws), "PROM wait states");
    word(std::to_string(plan.romwidth), "PROM width");
    word(std::to_string(plan.baud), "baud");
    word(std::to_string(overhead_instructions(plan, version)), "boot instructions");
    word(std::to_string(console_bytes(plan, version)), "console bytes");
    word(std::to_string(plan.zero_fills.size()), "cleared ranges");
    word(std::to_string(plan.sections.size()), "sections");
    for (const ZeroFill &z : plan.zero_fills)
        out += "        .word " + hex(z.start) + ", " + hex(z.end) + "\n";
    for (const StoredSection &s : plan.sections)
        word(hex(crc32_of(s.stored.data(), s.stored.size())), "CRC-32 of the stored bytes");
    return out;
}
