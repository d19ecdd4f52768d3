/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* The demo runs from RAM at 0x40000000, where the boot loader places it. */
OUTPUT_FORMAT("elf32-sparc")
OUTPUT_ARCH(sparc)
ENTRY(_start)
SECTIONS
{
    .text 0x40000000 : {
        *(.text.start)
        *(.text .text.*)
        *(.rodata .rodata.*)
    }
    .data : { *(.data .data.*) }
    .bss : { *(.bss .bss.* COMMON) }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame*) }
}
