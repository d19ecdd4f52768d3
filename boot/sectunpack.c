/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The decompressing loader: prints the banner, places every section of the
 * image (expanding compressed ones with Decode), stores the ERC32 clock
 * word, lets the image start further processors and enters the application.
 */
#include "bootimage.h"
#include "handover.h"
#include "kilnhw.h"

#ifndef KILN_LOADER_VERSION
#error "KILN_LOADER_VERSION must be defined by the build"
#endif

#define TEXT(s) ((const unsigned char *)(s))

static void banner(void)
{
    putsx(TEXT("\n\n\r  BOOTKILN boot loader v" KILN_LOADER_VERSION "\n\r"));
    putsx(TEXT("  Copyright (C) Boot Kiln developers\n\n\r"));
    putsx(configmsg);
    putsx(TEXT("\n\r"));
}

static void expand(const sectype *sec)
{
    int err;

    if (bmsg) {
        putsx(TEXT("  decompressing "));
        putsx(sec->name);
        putsx(TEXT(" to 0x"));
        puthex(sec->paddr);
        putsx(TEXT("\n\r"));
    }
    err = Decode(kiln_mem(sec->raddr), kiln_mem(sec->paddr));
    /* A failure is reported even on a silent boot, and the boot goes on. */
    if (err) {
        putsx(TEXT("  decompression failed ("));
        puthex((uint32_t)err);
        putsx(TEXT(")\n\r"));
    }
}

static void copy(const sectype *sec)
{
    if (bmsg) {
        putsx(TEXT("  loading "));
        putsx(sec->name);
        putsx(TEXT("\n\r"));
    }
    mmov(kiln_mem(sec->raddr), kiln_mem(sec->paddr), (int32_t)sec->len);
}

KILN_LOADER_FRAME int main(void)
{
    /* Read before any section is placed: a section may cover the word. */
    uint32_t prog = (uint32_t)_entry;
    const sectype *sec;

    if (bmsg)
        banner();

    /* A section may be placed at RAM address 0: only paddr and raddr both
     * zero end the table. */
    for (sec = sections; sec->paddr != 0 || sec->raddr != 0; sec++) {
        if (sec->comp)
            expand(sec);
        else
            copy(sec);
    }

    /* After the copies, so that the first section cannot overwrite it. */
    if (_iserc32) {
        uint32_t *clock = kiln_mem(sections[0].paddr + KILN_ERC32_FREQ_OFFSET);
        *clock = (uint32_t)freq;
    }

    if (bmsg) {
        putsx(TEXT("\n\r  starting "));
        putsx(filename);
        putsx(TEXT("\n\n\r"));
    }

    if (_mp)
        _prom_mp();

    kiln_handover(prog);
    return 0;
}
