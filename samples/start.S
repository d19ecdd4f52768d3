/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* Entry of the demo application. The boot loader starts it in register
 * window 0 with a stack, traps enabled and its zero-fill already cleared;
 * main then runs as ordinary C with register windows. */

        .section ".text.start", "ax"
        .global _start
_start:
        /* A fresh frame below the loader's, so main has its save area. */
        andn %sp, 7, %sp
        sub %sp, 96, %sp
        mov 0, %fp
        call main
         nop
1:      ba 1b
         nop

        .section .note.GNU-stack, "", @progbits
