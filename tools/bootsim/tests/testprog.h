/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * Shared pieces of the hand-assembled test programs.  Each program sits in
 * PROM from address 0 with its trap table there, keeps its data in RAM, and
 * ends by printing "done\n" on the console UART.
 */
/* clang-format off */
#define NWINDOWS 8
#define UART 0x80000100
#define UART_TX_ENABLE 2
#define STACK_TOP 0x40100000

/* One trap table slot that jumps to handler with the PSR in %l0. */
#define TRAP(handler) \
        rd %psr, %l0; sethi %hi(handler), %l4; jmp %l4 + %lo(handler); nop

/* Traps enabled, supervisor, interrupts masked, window 0, WIM 2. */
#define ENTER_SUPERVISOR_WITH_TRAPS \
        set STACK_TOP - 96, %sp; mov %sp, %fp; \
        mov 2, %g1; wr %g1, %wim; \
        wr %g0, 0xFA0, %psr; nop; nop; nop

#define FINISH \
        call put_done; nop; 1: ba 1b; nop
