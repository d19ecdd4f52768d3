/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * A tiny boot image: start-up code, loader and image words in PROM, followed
 * by the stored application, which the loader places at 0x40000000.
 */
ENTRY(start)
SECTIONS
{
    . = 0;
    .text : { *(.text.traps) *(.text*) *(.rodata*) }
    .app 0x40000000 : AT(ALIGN(LOADADDR(.text) + SIZEOF(.text), 8)) { *(.app) }
    app_load = LOADADDR(.app);
    app_size = SIZEOF(.app);
    /DISCARD/ : { *(.data*) *(.bss*) }
}
