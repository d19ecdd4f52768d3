/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * Integer unit arithmetic: each case leaves one result row of three words,
 * (result, icc as NZVC in the low four bits, Y), for the test to compare.
 */
#include "testprog.h"

#define ROW(r) \
        st r, [%g7]; rd %psr, %g6; srl %g6, 20, %g6; and %g6, 15, %g6; \
        st %g6, [%g7 + 4]; rd %y, %g6; st %g6, [%g7 + 8]; add %g7, 12, %g7
#define CLEAR wr %g0, %y; addcc %g0, 1, %g0; nop; nop

        .text
        .global start
start:
        set     rows, %g7

        CLEAR; set 0x7fffffff, %g1; addcc %g1, 1, %g2; ROW(%g2)
        CLEAR; addcc %g0, -1, %g1; addcc %g1, 1, %g2; ROW(%g2)
        CLEAR; mov 1, %g1; subcc %g1, 2, %g2; ROW(%g2)
        CLEAR; set 0x80000000, %g1; subcc %g1, 1, %g2; ROW(%g2)
        CLEAR; addcc %g0, -1, %g1; addcc %g1, 1, %g0; mov 5, %g1; addxcc %g1, 6, %g2; ROW(%g2)
        CLEAR; subcc %g0, 1, %g0; mov 10, %g1; subxcc %g1, 3, %g2; ROW(%g2)
        CLEAR; set 0xf0f0, %g1; set 0xff00, %g2; andncc %g1, %g2, %g3; ROW(%g3)
        CLEAR; xnorcc %g0, %g0, %g3; ROW(%g3)
        CLEAR; set 0x80000000, %g1; sra %g1, 4, %g2; ROW(%g2)
        CLEAR; set 0x80000000, %g1; srl %g1, 4, %g2; ROW(%g2)
        CLEAR; mov 1, %g1; mov 33, %g2; sll %g1, %g2, %g3; ROW(%g3)
        CLEAR; sethi %hi(0x12345400), %g1; ROW(%g1)
        CLEAR; mov -1, %g1; umulcc %g1, 2, %g2; ROW(%g2)
        CLEAR; mov -3, %g1; smul %g1, 5, %g2; ROW(%g2)
        CLEAR; mov 1, %g1; wr %g1, %y; nop; nop; nop; udivcc %g0, 2, %g2; ROW(%g2)
        CLEAR; mov 2, %g1; wr %g1, %y; nop; nop; nop; udivcc %g0, 1, %g2; ROW(%g2)
        CLEAR; mov -1, %g1; wr %g1, %y; nop; nop; nop; mov -15, %g1; sdivcc %g1, 4, %g2; ROW(%g2)
        CLEAR; set 0x80000000, %g1; sdivcc %g1, 1, %g2; ROW(%g2)
        CLEAR; mov 1, %g1; taddcc %g1, 2, %g2; ROW(%g2)

        /* 1234 * 5678 by 32 multiply steps and a final shift step. */
        CLEAR
        mov     1234, %g1
        wr      %g1, %y
        nop
        nop
        nop
        set     5678, %g2
        andcc   %g0, %g0, %g3
        .rept   32
        mulscc  %g3, %g2, %g3
        .endr
        mulscc  %g3, %g0, %g3
        ROW(%g3)

        /* Branch delay slots: %g4 counts the slots that ran. */
        CLEAR
        mov     0, %g4
        ba,a    1f
        add     %g4, 1, %g4             /* annulled */
1:      cmp     %g0, %g0
        bne,a   2f
        add     %g4, 2, %g4             /* not taken, annulled */
        be,a    2f
        add     %g4, 4, %g4             /* taken: runs */
        nop
2:      bne     3f
        add     %g4, 8, %g4             /* not taken, not annulled: runs */
3:      bn,a    4f
        add     %g4, 16, %g4            /* never taken: annulled */
4:      ROW(%g4)

        /* ldstub, swap and ldd/std on RAM. */
        set     scratch, %g1
        set     0x11223344, %g2
        st      %g2, [%g1]
        ldstub  [%g1 + 1], %g3
        ROW(%g3)
        ld      [%g1], %g3
        ROW(%g3)
        set     0xcafef00d, %g2
        swap    [%g1], %g2
        ROW(%g2)
        ld      [%g1], %g3
        ROW(%g3)
        set     0x01020304, %g2
        set     0x05060708, %g3
        std     %g2, [%g1 + 8]
        ldd     [%g1 + 8], %g4
        ROW(%g5)
        ldsh    [%g1 + 2], %g3
        ROW(%g3)
        ldsb    [%g1], %g3
        ROW(%g3)
        lduh    [%g1 + 8], %g3
        ROW(%g3)

        FINISH

        .data
        .align  8
scratch:
        .skip   16
        .global rows
rows:
        .skip   64 * 12
