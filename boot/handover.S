/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * kiln_handover(prog): leave the loader for the application.
 *
 * The loader runs in whatever window the start-up code left it in.  The
 * application starts in window 0 with window 1, the one a restore from
 * window 0 would reach, marked invalid.  The stack and frame pointers live
 * in window registers, so they wait in globals while the window changes.
 * Traps, supervisor mode and the interrupt level are left alone.  First
 * the image's _prom_handover, where the image has one, has its say on the
 * caches; it uses %g1 and %g5 only.  The reference is weak: an image that
 * provides only the words and routines the loaders require links without
 * it, and the hand-over then goes straight on.
 */
#define PSR_CWP_MASK 0x1f
#define WIM_WINDOW1_INVALID 2

        .weak   _prom_handover

        .section ".text"
        .align  4
        .global kiln_handover
        .type   kiln_handover, #function
kiln_handover:
        mov     %o0, %g2                /* prog */
        mov     %sp, %g3
        mov     %fp, %g4
        set     _prom_handover, %g1     /* 0 when the image has none */
        tst     %g1
        be      1f
        nop
        call    _prom_handover          /* no return address is kept */
        nop
1:
        rd      %psr, %g1
        andn    %g1, PSR_CWP_MASK, %g1
        wr      %g1, %psr
        nop                             /* the new window is live after three */
        nop
        nop
        mov     WIM_WINDOW1_INVALID, %g1
        wr      %g1, %wim
        nop
        nop
        nop
        mov     %g3, %sp
        mov     %g4, %fp
        jmp     %g2                     /* no return address */
        nop
        .size   kiln_handover, . - kiln_handover

        .section ".note.GNU-stack", "", @progbits
