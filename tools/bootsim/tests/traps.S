/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * Instructions that must trap, each once, through a handler that logs the
 * trap type and resumes after the trapping instruction.
 */
#include "testprog.h"

        .section ".text.traps", "ax"
        ba      start
        nop
        nop
        nop
        .rept   255
        TRAP(log_and_skip)
        .endr

        .text
        .global start
start:
        ENTER_SUPERVISOR_WITH_TRAPS
        set     log, %g7                /* next free log slot */
        set     0x40000001, %g1
        ld      [%g1], %g2              /* misaligned word */
        set     0x40000004, %g1
        ldd     [%g1], %g2              /* misaligned double */
        unimp   0x42                    /* illegal */
        set     0x20000000, %g1
        ld      [%g1], %g2              /* nothing mapped there */
        st      %g2, [%g0 + 0x100]      /* PROM is not writable */
        ta      5
        cmp     %g0, %g0
        tne     6                       /* condition false: no trap */
        mov     1, %g1
        tsubcctv %g1, 2, %g2            /* tag bits set */
        udiv    %g1, %g0, %g2
        ld      [%g0], %f0              /* no floating-point unit */
        rd      %psr, %g1
        set     0x1000, %g2
        wr      %g1, %g2, %psr          /* try to enable it: EF stays 0 */
        nop
        nop
        nop
        fadds   %f0, %f1, %f2
        set     0x40000002, %g1
        jmp     %g1                     /* misaligned target */
        nop
        rett    %g1                     /* traps are enabled */
        nop
        rd      %psr, %g1
        andn    %g1, 0x80, %g1
        wr      %g1, %psr               /* user mode from here on */
        nop
        nop
        nop
        rd      %wim, %g1               /* privileged */
        lda     [%g0] 0x0b, %g1         /* privileged */
        FINISH

/* log[n++] = trap type; resume at the instruction after the trapping one. */
log_and_skip:
        rd      %tbr, %l3
        srl     %l3, 4, %l3
        and     %l3, 0xff, %l3
        st      %l3, [%g7]
        add     %g7, 4, %g7
        jmp     %l2
        rett    %l2 + 4

        .data
        .global log
log:
        .skip   64 * 4
