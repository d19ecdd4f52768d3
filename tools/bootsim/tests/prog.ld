/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* Test programs: code and constants in PROM at 0, data in RAM. */
ENTRY(start)
SECTIONS
{
    . = 0;
    .text : { *(.text.traps) *(.text*) *(.rodata*) }
    . = 0x40000000;
    .data : { *(.data*) }
    .bss : { *(.bss*) *(COMMON) }
}
