/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* Everything in one segment at the start of the family's RAM (app_base,
   0x40000000 unless the link defines it); the further processors' idle
   loop 0x800 bytes in. */
OUTPUT_FORMAT("elf32-sparc")
OUTPUT_ARCH(sparc)
ENTRY(_start)
SECTIONS
{
    .text DEFINED(app_base) ? app_base : 0x40000000 : { *(.text .text.*) *(.rodata .rodata.*) }
    .idle ADDR(.text) + 0x800 : { *(.idle) }
    .data : { *(.data .data.*) }
    .bss : { *(.bss .bss.*) *(COMMON) }
}
