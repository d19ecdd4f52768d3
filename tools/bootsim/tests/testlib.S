/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/* put_done: enable the console transmitter and print "done\n". */
#include "testprog.h"

        .section ".rodata"
done_text:
        .asciz  "done\n"

        .section ".text"
        .align  4
        .global put_done
put_done:
        set     UART, %o1
        mov     UART_TX_ENABLE, %o2
        st      %o2, [%o1 + 8]
        set     done_text, %o0
1:      ldub    [%o0], %o2
        tst     %o2
        be      2f
        nop
        st      %o2, [%o1]
        ba      1b
        inc     %o0
2:      retl
        nop
