/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* A misaligned load right after reset, while traps are still disabled. */
        .text
        .global start
start:
        ld      [%g0 + 1], %g1
