/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The image's reset path, from the trap table's reset slot to a usable
 * stack: the memory controller and the caches (ORVA), or the watchdog and
 * the MEC's memory configuration and wait states (ERC32), first, then
 * processor state, window count, FPU status, the board's first routine,
 * the RAM clear for EDAC, the boot code's data and stack.  Everything it
 * needs comes from the plan (kilnplan.h) that bootkiln writes into the
 * image.
 *
 * Then kiln_startup (startup.c) clears the application's zero-fill ranges
 * and sets up the devices: debug unit, plug-and-play scan, console UART,
 * timer, interrupt controller, DDR and SPI memory controllers, the MEC's
 * UART.  Back here, traps go on, the board's second routine runs and the
 * loader's main takes over; main never returns.
 *
 * Further processors of a multiprocessor start leave at once for their own
 * entry and stack (_prom_mp_start) and touch nothing.
 */
#include "kilnplan.h"

#define WIM_WINDOW1_INVALID 2   /* window 0 runs with window 1 invalid */
#define FRAME_BYTES 96          /* a frame's register save area and arguments */
#define ASR17_INDEX_SHIFT 28    /* %asr17 bits 31-28: this processor's index */

/* ORVA cache control register (alternate space 2, address 0): instruction
   and data cache state fields (3: on) and the bits that flush them. */
#define ASI_CACHE_CONTROL 2
#define CCR_CACHES_ON 0x0000000f
#define CCR_FLUSH_BOTH 0x00600000

        .global ERC32_MEC
        .set ERC32_MEC, KILN_MEC_BASE
        .weak bdinit1, bdinit2

/* On a multiprocessor start (-mp, a flag of the plan's in %g5) every
   processor but processor 0 branches to `target`; processor 0 and single
   processor systems go on.  Uses %g1. */
        .macro further_processors_go_to target
        andcc %g5, KILN_PLAN_MP, %g0
        be 9f
         nop
        rd %asr17, %g1
        srl %g1, ASR17_INDEX_SHIFT, %g1
        tst %g1
        bne \target
         nop
9:
        .endm

        .text
        .align 4
        .global _prom_reset
_prom_reset:
        /* The PROM's timing and the caches come first: until the memory
           controller holds the plan's words every read from PROM takes the
           reset's most wait states, and until the caches are on every
           fetch is such a read.  Only processor 0 sets up the system. */
        set _prom_plan, %g6
        ld [%g6 + KILN_PLAN_FLAGS], %g5
        further_processors_go_to 2f
        /* ORVA memory controller at its reset address: the plan's words. */
        andcc %g5, KILN_PLAN_MEMC, %g0
        be 1f
         nop
        ld [%g6 + KILN_PLAN_MEMC_BASE], %g1
        ld [%g6 + KILN_PLAN_MEMCFG], %g2
        st %g2, [%g1]
        ld [%g6 + KILN_PLAN_MEMCFG + 4], %g2
        st %g2, [%g1 + 4]
        ld [%g6 + KILN_PLAN_MEMCFG + 8], %g2
        st %g2, [%g1 + 8]
1:      /* ERC32: the watchdog has counted since reset, and its first
           time-out (about 16.8 million clocks) would reset a long boot
           over and over: its trap door turns it off for good, a write
           the MEC takes only while the watchdog is as the reset left it.
           With the plan's KILN_PLAN_WDOG_ARMED instead it keeps running
           and the hand-over restarts it. */
        andcc %g5, KILN_PLAN_WDOG_OFF, %g0
        be 1f
         sethi %hi(KILN_MEC_BASE), %g1
        st %g0, [%g1 + KILN_MEC_WDOG_TRAP_DOOR]
1:      /* ERC32: until the MEC knows the sizes it decodes only 128 kB of
           PROM and 256 kB of RAM, and every access takes the reset's most
           wait states; the image's end, where the boot code's data are
           kept, may lie beyond.  The fields' neighbours stay. */
        andcc %g5, KILN_PLAN_MEC, %g0
        be 1f
         nop
        set KILN_MEC_MEMORY_FIELDS, %g3
        ld [%g1 + KILN_MEC_MEMORY_CONFIG], %g2
        andn %g2, %g3, %g2
        ld [%g6 + KILN_PLAN_MEC_MEMORY_CONFIG], %g3
        or %g2, %g3, %g2
        st %g2, [%g1 + KILN_MEC_MEMORY_CONFIG]
        ld [%g1 + KILN_MEC_WAIT_STATES], %g2
        andn %g2, KILN_MEC_WAIT_STATE_FIELDS, %g2
        ld [%g6 + KILN_PLAN_MEC_WAIT_STATES], %g3
        or %g2, %g3, %g2
        st %g2, [%g1 + KILN_MEC_WAIT_STATES]
1:      /* ORVA caches, at the PROM timing just set: flushed and on, so that
           the rest of the start-up code, the loader and the decompressor
           run cached (not with -nocache). */
        andcc %g5, KILN_PLAN_CACHES, %g0
        be 2f
         sethi %hi(CCR_FLUSH_BOTH), %g1
        or %g1, CCR_CACHES_ON, %g1
        sta %g1, [%g0] ASI_CACHE_CONTROL
2:      /* Supervisor, traps off, interrupts masked, window 0. */
        ld [%g6 + KILN_PLAN_PSR], %g1
        wr %g1, %psr
        nop; nop; nop
        wr %g0, %wim
        nop; nop; nop
        set _prom_traps, %g1
        wr %g1, %tbr
        /* Only implemented windows read back as ones in the WIM; the
           highest such bit is the number of windows less one (kept in %g7). */
        wr %g0, -1, %wim
        nop; nop; nop
        rd %wim, %g2
        mov -1, %g7
1:      srl %g2, 1, %g2
        tst %g2
        bne 1b
         add %g7, 1, %g7
        mov WIM_WINDOW1_INVALID, %g1
        wr %g1, %wim
        nop; nop; nop
        /* The FPU, when the plan asks for it and there is one, starts with
           a clear status register. */
        rd %psr, %g1
        set KILN_PSR_EF, %g2
        andcc %g1, %g2, %g0
        be 1f
         nop
        set _prom_zero_word, %g2
        ld [%g2], %fsr
1:      /* Multiprocessor start: all but processor 0 go to their own entry. */
        further_processors_go_to _prom_mp_start
        /* The board's first routine (-bdinit): registers set, no stack yet. */
        set bdinit1, %g1
        tst %g1
        be 1f
         nop
        call bdinit1
         nop
        set _prom_plan, %g6
        ld [%g6 + KILN_PLAN_FLAGS], %g5
1:      /* EDAC: clear the RAM so that every word has valid check bits. */
        andcc %g5, KILN_PLAN_EDAC, %g0
        be 2f
         nop
        ld [%g6 + KILN_PLAN_RAM_START], %g1
        ld [%g6 + KILN_PLAN_RAM_END], %g3
        mov 0, %g4
        mov 0, %g5
1:      std %g4, [%g1]
        add %g1, 8, %g1
        cmp %g1, %g3
        blu 1b
         nop
2:      /* The boot code's data: initial values from PROM, the rest cleared. */
        set _prom_data_load, %g1
        set _prom_data_start, %g2
        set _prom_data_end, %g3
1:      cmp %g2, %g3
        bgeu 2f
         nop
        ld [%g1], %g4
        st %g4, [%g2]
        add %g1, 4, %g1
        ba 1b
         add %g2, 4, %g2
2:      set _prom_bss_start, %g2
        set _prom_bss_end, %g3
3:      cmp %g2, %g3
        bgeu 4f
         nop
        st %g0, [%g2]
        ba 3b
         add %g2, 4, %g2
4:      set _prom_nwin1, %g1
        st %g7, [%g1]
        /* Stack just below the boot code's data; C from here on. */
        set _prom_stack, %sp
        mov 0, %fp
        call kiln_startup
         nop
        /* The image's check of its own bytes (-selfcheck); the flag lies
           beyond an instruction's 13-bit signed immediate. */
        set _prom_plan, %g6
        ld [%g6 + KILN_PLAN_FLAGS], %g5
        sethi %hi(KILN_PLAN_SELFCHECK), %g1
        andcc %g5, %g1, %g0
        be 1f
         nop
        call kiln_image_check
         nop
1:      /* Traps on: the application, which the loader's main starts in
           window 0, relies on the window overflow and underflow handlers. */
        call traps_on
         nop
        /* The board's second routine (-bdinit): memory set up, nothing
           loaded yet. */
        set bdinit2, %g1
        tst %g1
        be 1f
         nop
        call bdinit2
         nop
1:      call main
         nop
5:      ba 5b
         nop

/* Enables traps at the plan's interrupt level, leaving the other PSR fields
   alone; the new state holds when it returns.  Uses %g1 and %g2 only. */
traps_on:
        set _prom_plan, %g2
        ld [%g2 + KILN_PLAN_TRAPS_ON], %g2
        rd %psr, %g1
        andn %g1, KILN_PSR_PIL, %g1
        or %g1, %g2, %g1
        wr %g1, %psr
        nop; nop; nop
        retl
         nop

/* A further processor, with its index in %g1: its stack and entry from the
   plan's tables, traps on as for the boot processor, then straight to the
   entry.  It touches no device and no data of the boot code. */
_prom_mp_start:
        sll %g1, 2, %g3
        set _prom_plan + KILN_PLAN_MP_STACKS, %g2
        ld [%g2 + %g3], %sp
        sub %sp, FRAME_BYTES, %sp
        mov 0, %fp
        set _prom_plan + KILN_PLAN_MP_ENTRIES, %g2
        ld [%g2 + %g3], %g4
        call traps_on
         nop
        jmp %g4
         nop

        .global _prom_getpsr
_prom_getpsr:
        retl
         rd %psr, %o0

/* The loader's hand-over calls this just before it jumps to the
   application.  Caches that the reset path turned on are flushed and stay
   on: programs started from PROM expect to run cached, and none of their
   first fetches may come from what the caches held while loading.  An
   ERC32 watchdog left armed is restarted at its longest time-out, so that
   the application gets the whole of it before its first acknowledgement.
   Uses %g1 and %g5 only. */
        .global _prom_handover
_prom_handover:
        sethi %hi(_prom_plan + KILN_PLAN_FLAGS), %g1
        ld [%g1 + %lo(_prom_plan + KILN_PLAN_FLAGS)], %g1
        /* The flag lies beyond an instruction's 13-bit signed immediate. */
        sethi %hi(KILN_PLAN_WDOG_ARMED), %g5
        andcc %g1, %g5, %g0
        be 1f
         sethi %hi(KILN_MEC_BASE), %g5
        set KILN_MEC_WDOG_LONGEST, %g1
        retl
         st %g1, [%g5 + KILN_MEC_WDOG_PROGRAM]
1:      andcc %g1, KILN_PLAN_CACHES, %g0
        be 1f
         sethi %hi(CCR_FLUSH_BOTH), %g5
        lda [%g0] ASI_CACHE_CONTROL, %g1
        or %g1, %g5, %g1
        sta %g1, [%g0] ASI_CACHE_CONTROL
1:      retl
         nop

        .section ".rodata"
        .align 4
_prom_zero_word:
        .word 0

/* The console UART's base for the loader; startup.c sets it. */
        .section ".bss"
        .align 4
        .global _uaddr
_uaddr:
        .skip 4

        .section ".note.GNU-stack", "", @progbits
