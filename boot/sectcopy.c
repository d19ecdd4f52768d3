/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The copy-only loader, for images whose sections are all stored as is:
 * copies every section and enters the application at the first section's
 * RAM address.  No banner, no Decode, no clock word, no further processors.
 */
#include "bootimage.h"
#include "handover.h"
#include "kilnhw.h"

#define TEXT(s) ((const unsigned char *)(s))

KILN_LOADER_FRAME int main(void)
{
    uint32_t prog = sections[0].paddr;
    const sectype *sec;

    /* paddr 0 ends the table here, whatever raddr holds. */
    for (sec = sections; sec->paddr != 0; sec++) {
        /* An entry at 0x800 is neither copied nor reported. */
        if (sec->paddr == KILN_SECTCOPY_SKIP_PADDR)
            continue;
        if (bmsg) {
            putsx(TEXT(" moving "));
            putsx(sec->name);
            putsx(TEXT(" from 0x"));
            puthex(sec->raddr);
            putsx(TEXT(" to 0x"));
            puthex(sec->paddr);
            putsx(TEXT("\n\r"));
        }
        /* comp is not looked at: a section marked compressed is copied as stored. */
        mmov(kiln_mem(sec->raddr), kiln_mem(sec->paddr), (int32_t)sec->len);
    }

    kiln_handover(prog);
    return 0;
}
