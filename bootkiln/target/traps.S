/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The image's trap table and register-window handlers.
 *
 * The table lies at the reset address (the linker script puts .kiln.traps
 * first): slot 0 jumps to the reset code, the window overflow and underflow
 * traps and software trap 3 (flush windows) go to their handlers, and every
 * other trap stops in _prom_bad_trap.  Each slot is four instructions.
 *
 * The handlers are the classic ones.  reset.S counts the implemented
 * windows and keeps their number less one in _prom_nwin1.
 */

#define TRAP_SLOTS 256
#define TT_WINDOW_OVERFLOW 5
#define TT_WINDOW_UNDERFLOW 6
#define TT_FLUSH_WINDOWS 0x83   /* software trap 3 */
#define PSR_CWP_MASK 0x1f

/* A slot that branches to a handler and reads state register src into dst
   in the delay slot. */
#define SLOT(handler, src, dst) \
        ba handler; rd src, dst; nop; nop

#define BAD_SLOTS(n) \
        .rept n; SLOT(_prom_bad_trap, %tbr, %l3); .endr

        .section ".kiln.traps", "ax"
        .align 4
        .global _prom_traps
_prom_traps:
        /* 0x00: reset */
        sethi %hi(_prom_reset), %g1
        jmp %g1 + %lo(_prom_reset)
        nop
        nop
        BAD_SLOTS(TT_WINDOW_OVERFLOW - 1)
        SLOT(_prom_window_overflow, %wim, %l3)
        SLOT(_prom_window_underflow, %wim, %l3)
        BAD_SLOTS(TT_FLUSH_WINDOWS - TT_WINDOW_UNDERFLOW - 1)
        SLOT(_prom_flush_windows, %psr, %l0)
        BAD_SLOTS(TRAP_SLOTS - TT_FLUSH_WINDOWS - 1)

/* The current window's locals and ins to or from the 64-byte save area at its %sp. */
#define WINDOW_TO_STACK \
        std %l0, [%sp + 0]; std %l2, [%sp + 8]; std %l4, [%sp + 16]; std %l6, [%sp + 24]; \
        std %i0, [%sp + 32]; std %i2, [%sp + 40]; std %i4, [%sp + 48]; std %i6, [%sp + 56]
#define WINDOW_FROM_STACK \
        ldd [%sp + 0], %l0; ldd [%sp + 8], %l2; ldd [%sp + 16], %l4; ldd [%sp + 24], %l6; \
        ldd [%sp + 32], %i0; ldd [%sp + 40], %i2; ldd [%sp + 48], %i4; ldd [%sp + 56], %i6

        .text
        .align 4

/* A save found the next window invalid.  Store the window below the trap
   window on its own stack and move the invalid mark one further. */
_prom_window_overflow:
        mov %g1, %l7
        sethi %hi(_prom_nwin1), %l5
        ld [%l5 + %lo(_prom_nwin1)], %l5
        srl %l3, 1, %g1
        sll %l3, %l5, %l4
        or %l4, %g1, %g1
        save
        wr %g1, %wim
        nop; nop; nop
        WINDOW_TO_STACK
        restore
        mov %l7, %g1
        jmp %l1
        rett %l2

/* A restore found the window above invalid.  Load it from its stack and
   move the invalid mark one further up.  The walk to that window and back
   runs with no window invalid: with three windows the new mark falls on
   this trap window itself, which the second save must still enter, so the
   new mark (kept in this window's %l5) is written only once back here. */
_prom_window_underflow:
        sethi %hi(_prom_nwin1), %l6
        ld [%l6 + %lo(_prom_nwin1)], %l6
        sll %l3, 1, %l4
        srl %l3, %l6, %l5
        or %l5, %l4, %l5
        wr %g0, %wim
        nop; nop; nop
        restore
        restore
        WINDOW_FROM_STACK
        save
        save
        wr %l5, %wim
        nop; nop; nop
        jmp %l1
        rett %l2

/* Software trap 3: store every window above the trapping one on its own
   stack and leave the window just above it invalid, so that returns reload
   from memory.  Window traps are off (WIM 0) during the walk.  %l0 holds
   the PSR of the trap: its CWP is the trap window's and its condition codes
   are the program's, both put back at the end. */
_prom_flush_windows:
        mov %g1, %l4
        mov %g2, %l5
        mov %g3, %l6
        mov %g4, %l7
        mov %l0, %g4
        sethi %hi(_prom_nwin1), %g3
        ld [%g3 + %lo(_prom_nwin1)], %g3
        rd %wim, %g2
        wr %g0, %wim
        nop; nop; nop
        /* Up into the trapping window, which stays live. */
        restore
1:      /* Stop when the window above is the one that was invalid. */
        rd %psr, %g1
        and %g1, PSR_CWP_MASK, %g1
        cmp %g1, %g3
        bne 2f
         add %g1, 1, %g1
        mov 0, %g1
2:      srl %g2, %g1, %g1
        andcc %g1, 1, %g0
        bne 3f
         nop
        restore
        WINDOW_TO_STACK
        ba 1b
         nop
3:      /* The window just above the trapping one, trap window + 2, becomes
           the invalid one; then straight back to the trap window. */
        and %g4, PSR_CWP_MASK, %g2
        add %g2, 2, %g2
        cmp %g2, %g3
        bleu 4f
         nop
        sub %g2, %g3, %g2
        sub %g2, 1, %g2
4:      mov 1, %g1
        sll %g1, %g2, %g1
        wr %g1, %wim
        nop; nop; nop
        wr %g4, %psr
        nop; nop; nop
        mov %l4, %g1
        mov %l5, %g2
        mov %l6, %g3
        mov %l7, %g4
        /* Return past the trap instruction. */
        jmp %l2
         rett %l2 + 4

/* Any other trap: nothing to return to; stop here (the trap type is in %l3
   of this window for a debugger). */
        .global _prom_bad_trap
_prom_bad_trap:
        ba _prom_bad_trap
         nop

        .global _prom_window_overflow, _prom_window_underflow, _prom_flush_windows

        .section ".bss"
        .align 4
        .global _prom_nwin1
_prom_nwin1:
        .skip 4

        .section ".note.GNU-stack", "", @progbits
