/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* Everything in one segment at the start of the family's RAM (app_base,
   0x40000000 unless the link defines it). */
OUTPUT_FORMAT("elf32-sparc")
OUTPUT_ARCH(sparc)
ENTRY(_start)
SECTIONS
{
    .text DEFINED(app_base) ? app_base : 0x40000000 : { *(.text .text.*) *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    .bss : { *(.bss .bss.*) *(COMMON) }
}
