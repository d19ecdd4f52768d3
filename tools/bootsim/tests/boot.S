/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * Start-up code and image words for a tiny image around one of the
 * project's loaders: exactly the words and routines a loader requires of
 * an image, and no cache hook at the hand-over.  The stored application
 * prints a greeting from RAM.
 */
#include "testprog.h"

        .text
        .global start
start:
        set     STACK_TOP - 96, %sp
        mov     %sp, %fp
        set     UART, %g1
        mov     UART_TX_ENABLE, %g2
        st      %g2, [%g1 + 8]
        call    main
        nop
1:      ba      1b
        nop

        .global _prom_getpsr
_prom_getpsr:
        retl
        rd      %psr, %o0

        .global _prom_mp
_prom_mp:
        retl
        nop

        .section ".rodata"
        .align  4
        .global sections, bmsg, configmsg, filename, _entry, freq, _mp
        .global _iserc32, _agga4, _uaddr, ERC32_MEC
sections:
        .word   0x40000000, app_load, app_size - 1, 0
        .ascii  "app"
        .skip   13
        .skip   32                      /* end of table */
bmsg:
        .word   1
_entry:
        .word   app_start
freq:
        .word   50000000
_mp:
_iserc32:
_agga4:
ERC32_MEC:
        .word   0
_uaddr:
        .word   UART
configmsg:
        .asciz  "  tiny test image"
filename:
        .asciz  "app"

        .section ".app", "awx"
        .global app_start
app_start:
        ba      1f
        nop
entry_regs:
        .word   0, 0
        /* Record what the application found, then greet. */
1:      set     entry_regs, %g1
        st      %sp, [%g1]
        st      %fp, [%g1 + 4]
        set     UART, %g1
        set     greeting, %g2
1:      ldub    [%g2], %g3
        tst     %g3
        be      2f
        nop
        st      %g3, [%g1]
        ba      1b
        inc     %g2
2:      FINISH
greeting:
        .asciz  "hello from RAM\n"
        .align  8
