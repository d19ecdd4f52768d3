/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The image's check of itself (-selfcheck), run by reset.S after the
 * device set-up and before the loader: the CRC-32 of every PROM byte from
 * the start-up code to the image's end must be the one its descriptor
 * states (bootimage.h).  On a mismatch it names the first damaged region
 * on the console, whatever -nomsg says, and stops, or goes on when the plan
 * says so.  The loaders themselves copy plain sections unchecked.
 */
#include <stdint.h>

#include "bootimage.h"
#include "kilnhw.h"
#include "kilnplan.h"
#include "startup.h"

/* The table-driven CRC's table, made on the stack when the check runs:
   1 KiB of the loader's stack room instead of PROM or the boot code's data
   (which reset.S would clear on every boot), and no list of constants to
   keep right. */
static void make_crc_table(uint32_t *crc_table)
{
    uint32_t n, k, c;

    for (n = 0; n < 256; n++) {
        c = n;
        for (k = 0; k < 8; k++)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

static const volatile unsigned char *prom(uint32_t addr)
{
    return (const volatile unsigned char *)kiln_mem(addr);
}

static uint32_t be32_at(uint32_t addr)
{
    const volatile unsigned char *p = prom(addr);
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

/* CRC-32 of the bytes [start, end), as zlib computes it.  Four bytes a
   turn: every region the image checks is whole words, and the table stays
   in a register (not inlined, where it would be addressed through the
   frame on every byte). */
static __attribute__((noinline)) uint32_t crc_of(const uint32_t *t, uint32_t start, uint32_t end)
{
    const volatile unsigned char *p = prom(start);
    const volatile unsigned char *const words_end = p + ((end > start ? end - start : 0) & ~3u);
    const volatile unsigned char *const bytes_end = p + (end > start ? end - start : 0);
    uint32_t crc = 0xffffffffu;

    while (p != words_end) {
        crc = t[(crc ^ p[0]) & 0xff] ^ (crc >> 8);
        crc = t[(crc ^ p[1]) & 0xff] ^ (crc >> 8);
        crc = t[(crc ^ p[2]) & 0xff] ^ (crc >> 8);
        crc = t[(crc ^ p[3]) & 0xff] ^ (crc >> 8);
        p += 4;
    }
    while (p != bytes_end)
        crc = t[(crc ^ *p++) & 0xff] ^ (crc >> 8);
    return ~crc;
}

/* The bytes a table entry's section takes in PROM: its stream's length
   (word 4 of the stream header) or its plain copy's words. */
static uint32_t stored_bytes(uint32_t entry)
{
    if (be32_at(entry + KILN_SECTYPE_COMP))
        return be32_at(be32_at(entry + KILN_SECTYPE_RADDR) + 16);
    return ((be32_at(entry + KILN_SECTYPE_LEN) >> 2) + 1) * 4;
}

static void say(const char *text)
{
    putsx((const unsigned char *)text);
}

/* Prints the first region, in address order, whose own CRC fails. */
static void name_damage(const uint32_t *crc_table, uint32_t info)
{
    const uint32_t start = be32_at(info + KILN_INFO_PROM_START_AT);
    const uint32_t table = be32_at(info + KILN_INFO_SECTIONS_AT);
    const uint32_t fills = be32_at(info + KILN_INFO_FILL_COUNT_AT);
    const uint32_t count = be32_at(info + KILN_INFO_SECTION_COUNT_AT);
    const uint32_t section_crcs = info + KILN_INFO_FIXED_SIZE + 8 * fills;
    const uint32_t entry_crcs = section_crcs + 4 * count;
    uint32_t i, entry;

    if (crc_of(crc_table, start, table) != be32_at(info + KILN_INFO_CODE_CRC_AT)) {
        say("the start-up code");
        return;
    }
    for (i = 0; i <= count; i++) {
        entry = table + i * KILN_SECTYPE_SIZE;
        if (crc_of(crc_table, entry, entry + KILN_SECTYPE_SIZE) != be32_at(entry_crcs + 4 * i)) {
            say("the section table");
            return;
        }
    }
    for (i = 0; i < count; i++) {
        entry = table + i * KILN_SECTYPE_SIZE;
        const uint32_t raddr = be32_at(entry + KILN_SECTYPE_RADDR);
        if (crc_of(crc_table, raddr, raddr + stored_bytes(entry)) !=
            be32_at(section_crcs + 4 * i)) {
            say("section ");
            putsx((const unsigned char *)kiln_mem(entry + KILN_SECTYPE_NAME));
            return;
        }
    }
    say("the boot code's data or padding");
}

void kiln_image_check(void)
{
    const uint32_t info = kiln_addr32(_prom_info);
    const uint32_t flags = _prom_plan.flags;
    uint32_t crc_table[256];

    make_crc_table(crc_table);
    if (crc_of(crc_table, be32_at(info + KILN_INFO_PROM_START_AT),
               be32_at(info + KILN_INFO_PROM_END_AT)) == be32_at(info + KILN_INFO_IMAGE_CRC_AT))
        return;
    say("  image check failed: ");
    name_damage(crc_table, info);
    say((flags & KILN_PLAN_SELFCHECK_GO) ? " damaged, going on\n\r" : " damaged, stopped\n\r");
    if (!(flags & KILN_PLAN_SELFCHECK_GO))
        for (;;)
            ;
}
