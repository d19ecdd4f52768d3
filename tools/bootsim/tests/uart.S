/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The console UART sends only while its transmitter is enabled: "x" is
 * written before enabling it, "ok" after.
 */
#include "testprog.h"

        .text
        .global start
start:
        set     UART, %g1
        mov     'x', %g2
        st      %g2, [%g1]              /* transmitter still disabled */
        mov     UART_TX_ENABLE, %g2
        st      %g2, [%g1 + 8]
1:      ld      [%g1 + 4], %g3
        andcc   %g3, 4, %g0
        be      1b
        nop
        mov     'o', %g2
        st      %g2, [%g1]
        mov     'k', %g2
        st      %g2, [%g1]
        FINISH
