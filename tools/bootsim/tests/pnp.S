/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The project's plug-and-play scanner on the simulated bus: scan once, look
 * up the console UART, the timer and a device that is not there, then
 * print through the UART at the address the lookup gave.
 */
#include "testprog.h"

        .text
        .global start
start:
        set     STACK_TOP - 96, %sp
        call    amba_init
        nop
        set     found, %l0
        mov     1, %o0
        mov     0x00c, %o1
        call    amba_find_apbslv_addr
        add     %l0, 4, %o2             /* irq */
        st      %o0, [%l0]
        mov     1, %o0
        mov     0x011, %o1
        call    amba_find_apbslv_addr
        add     %l0, 12, %o2
        st      %o0, [%l0 + 8]
        mov     1, %o0
        mov     0x123, %o1
        call    amba_find_apbslv_addr
        mov     0, %o2
        st      %o0, [%l0 + 16]

        ld      [%l0], %l1              /* UART base from the lookup */
        mov     UART_TX_ENABLE, %l2
        st      %l2, [%l1 + 8]
        mov     'p', %l2
        st      %l2, [%l1]
        FINISH

/* What the scanner's object needs from a C library. */
        .global memset
memset:                                 /* (dst, byte, n) */
        tst     %o2
        be      2f
        mov     %o0, %o3
1:      stb     %o1, [%o3]
        subcc   %o2, 1, %o2
        bne     1b
        inc     %o3
2:      retl
        nop

        .global strcpy
        .global sprintf
strcpy:
sprintf:
        unimp   0                       /* only the printout uses these */

        .data
        .global found
/* UART address, UART irq, timer address, timer irq, missing device address */
found:
        .word   0, 0xdead, 0, 0xdead, 0xdead
