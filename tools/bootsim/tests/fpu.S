/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The floating-point unit of a board that has one: PSR.EF sticks, the FSR
 * loads and stores, and loads, arithmetic, conversions, a compare and a
 * floating-point branch give the values IEEE arithmetic gives.
 */
#include "testprog.h"

        .section ".text.traps", "ax"
        ba      start
        nop
        nop
        nop
        .rept   255
        TRAP(unexpected)
        .endr

        .text
        .global start
start:
        ENTER_SUPERVISOR_WITH_TRAPS
        set     results, %g7
        rd      %psr, %g1
        set     0x1000, %g2
        wr      %g1, %g2, %psr          /* EF on */
        nop
        nop
        nop
        rd      %psr, %g1
        st      %g1, [%g7]              /* 0: PSR with EF */
        set     operands, %g1
        ld      [%g1 + 24], %fsr        /* round to zero: a readable field */
        st      %fsr, [%g7 + 4]         /* 4: FSR */
        ldd     [%g1], %f0              /* 1.5 */
        ldd     [%g1 + 8], %f2          /* 2.25 */
        faddd   %f0, %f2, %f4
        std     %f4, [%g7 + 8]          /* 8: 3.75 */
        ld      [%g1 + 16], %f6         /* the integer 7 */
        fitod   %f6, %f8
        fmuld   %f8, %f0, %f10
        fdtoi   %f10, %f12
        st      %f12, [%g7 + 16]        /* 16: 10 (10.5 toward zero) */
        ld      [%g1 + 20], %f13        /* -2.75f */
        fstoi   %f13, %f14
        st      %f14, [%g7 + 20]        /* 20: -2 */
        fnegs   %f13, %f15
        fdivs   %f15, %f15, %f16
        st      %f16, [%g7 + 24]        /* 24: 1.0f */
        mov     0, %g3
        fcmpd   %f0, %f2
        nop
        fbl,a   1f                      /* 1.5 < 2.25: taken */
        or      %g3, 1, %g3             /* annulled only when not taken */
        or      %g3, 2, %g3
1:      fcmpd   %f2, %f0
        nop
        fble    2f                      /* 2.25 <= 1.5: not taken */
        nop
        or      %g3, 4, %g3
2:      st      %g3, [%g7 + 28]         /* 28: 5 */
        FINISH

unexpected:
        rd      %tbr, %l3
        set     results + 32, %l4
        st      %l3, [%l4]              /* 32: the trap that came */
        FINISH

        .section ".rodata"
        .align  8
operands:
        .double 1.5
        .double 2.25
        .word   7
        .float  -2.75
        .word   0x40000000              /* FSR: RD = 1 */

        .data
        .align  8
        .global results
results:
        .skip   64
