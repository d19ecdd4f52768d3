/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * Boot image made by bootkiln: trap table, code, image data and stored
 * sections in PROM from the reset address; the boot code's data in RAM
 * just above its stack, loaded from PROM by reset.S.
 *
 * bootkiln gives the two addresses on the command line:
 *   _prom_rstaddr    the reset address (-rstaddr), where the trap table lies
 *   _prom_data_addr  where the boot code's data starts in RAM
 * and writes rom.ld beside the objects: for a ROM resident application it
 * places the PROM segments (.kiln.romN) at their own addresses above the
 * boot code; otherwise it is empty.
 */
OUTPUT_FORMAT("elf32-sparc")
OUTPUT_ARCH(sparc)
ENTRY(_prom_traps)

/* The first frame's register save area lies between the stack pointer and the data. */
_prom_stack = _prom_data_addr - 96;

SECTIONS
{
    .text _prom_rstaddr : {
        KEEP(*(.kiln.traps))
        *(.text .text.*)
        *(.rodata .rodata.* .rodata1)
        . = ALIGN(8);
    }
    INCLUDE rom.ld
    .data _prom_data_addr : AT(LOADADDR(.text) + SIZEOF(.text)) {
        _prom_data_start = .;
        *(.data .data.*)
        . = ALIGN(8);
        _prom_data_end = .;
    }
    _prom_data_load = LOADADDR(.data);
    _prom_end = LOADADDR(.data) + SIZEOF(.data);
    .bss : {
        _prom_bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(8);
        _prom_bss_end = .;
    }
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame*) }
}
