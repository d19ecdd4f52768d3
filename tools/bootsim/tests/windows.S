/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * Recursion twenty frames deep on eight register windows: the window
 * overflow and underflow handlers spill and refill frames through the trap
 * table, and the sum still comes out right.
 */
#include "testprog.h"

        .section ".text.traps", "ax"
        ba      start
        nop
        nop
        nop
        .rept   4
        TRAP(unexpected)
        .endr
        TRAP(window_overflow)           /* 5 */
        TRAP(window_underflow)          /* 6 */
        .rept   249
        TRAP(unexpected)
        .endr

        .text
        .global start
start:
        ENTER_SUPERVISOR_WITH_TRAPS
        call    sum_to
        mov     20, %o0
        set     results, %g1
        st      %o0, [%g1]              /* sum 0..20 */
        rd      %psr, %g2
        and     %g2, 0x1f, %g2
        st      %g2, [%g1 + 12]         /* CWP back in window 0 */
        rd      %wim, %g2
        st      %g2, [%g1 + 16]
        FINISH

/* sum_to(n): n + sum_to(n - 1), one register window per call. */
sum_to:
        save    %sp, -96, %sp
        cmp     %i0, 0
        be      1f
        mov     0, %o0
        call    sum_to
        sub     %i0, 1, %o0
1:      add     %o0, %i0, %i0
        ret
        restore

/* Spill the window below the invalid one to its stack and move WIM down. */
window_overflow:
        set     results + 4, %l5
        ld      [%l5], %l6
        inc     %l6
        st      %l6, [%l5]
        rd      %wim, %l3
        mov     %g1, %l7
        srl     %l3, 1, %g1
        sll     %l3, NWINDOWS - 1, %l4
        or      %l4, %g1, %g1
        save
        wr      %g1, %wim
        nop
        nop
        nop
        std     %l0, [%sp + 0]
        std     %l2, [%sp + 8]
        std     %l4, [%sp + 16]
        std     %l6, [%sp + 24]
        std     %i0, [%sp + 32]
        std     %i2, [%sp + 40]
        std     %i4, [%sp + 48]
        std     %i6, [%sp + 56]
        restore
        mov     %l7, %g1
        jmp     %l1
        rett    %l2

/* Refill the window above the one returned to and move WIM up. */
window_underflow:
        set     results + 8, %l5
        ld      [%l5], %l6
        inc     %l6
        st      %l6, [%l5]
        rd      %wim, %l3
        sll     %l3, 1, %l4
        srl     %l3, NWINDOWS - 1, %l5
        or      %l5, %l4, %l5
        wr      %l5, %wim
        nop
        nop
        nop
        restore
        restore
        ldd     [%sp + 0], %l0
        ldd     [%sp + 8], %l2
        ldd     [%sp + 16], %l4
        ldd     [%sp + 24], %l6
        ldd     [%sp + 32], %i0
        ldd     [%sp + 40], %i2
        ldd     [%sp + 48], %i4
        ldd     [%sp + 56], %i6
        save
        save
        jmp     %l1
        rett    %l2

unexpected:
        unimp   0                       /* traps are off: error mode */

        .data
        .global results
/* sum, overflows, underflows, final CWP, final WIM */
results:
        .word   0, 0, 0, 0, 0
