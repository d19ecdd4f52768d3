/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The start-up plan: every value the image's start-up code needs, filled in
 * by bootkiln for one image and read by reset.S and startup.c.
 *
 * The plan is a record of 32-bit words only, so that the generator can
 * write it as a list of big-endian words whatever its host, and reset.S
 * can reach the few fields it reads through the KILN_PLAN_* offsets below.
 * The generator, the start-up C and the host tests include this one
 * header; the offsets are checked against the record at compile time.
 *
 * The image also holds, beside the plan, the table of RAM ranges to clear
 * (kiln_zero_fills, plan.zero_fill_count pairs of start and end).
 */
#ifndef BOOTKILN_TARGET_KILNPLAN_H
#define BOOTKILN_TARGET_KILNPLAN_H

/* Processor families (plan.target). */
#define KILN_TARGET_ORVA3 0
#define KILN_TARGET_ORVA2 1
#define KILN_TARGET_ERC32 2
#define KILN_TARGET_AGGA4 3

/* Bits of plan.flags. */
#define KILN_PLAN_INIT 0x001     /* set up memory, console, timer, interrupts */
#define KILN_PLAN_PNP 0x002      /* devices from the plug-and-play records */
#define KILN_PLAN_EDAC 0x004     /* clear the RAM before first use */
#define KILN_PLAN_MP 0x008       /* multiprocessor start */
#define KILN_PLAN_DSU 0x010      /* write the debug unit's control word */
#define KILN_PLAN_DSU_UART 0x020 /* fix the debug unit UART's rate */
#define KILN_PLAN_SPIMEAS 0x040  /* SPI memory controller's alternate scaler */
#define KILN_PLAN_DDR 0x080      /* DDR and DDR2 controller words */
#define KILN_PLAN_MEMC 0x100     /* ORVA memory controller words at reset */
#define KILN_PLAN_MEC 0x200      /* ERC32 MEC: memory configuration, wait states, UART scaler */
#define KILN_PLAN_CACHES 0x400   /* ORVA caches on from reset, flushed at the hand-over */
#define KILN_PLAN_WDOG_OFF 0x800 /* ERC32: watchdog disabled for good at reset (trap door) */
#define KILN_PLAN_WDOG_ARMED 0x1000 /* ERC32: watchdog left running, restarted at the hand-over */
#define KILN_PLAN_SELFCHECK 0x2000 /* check the image's CRC before the loader runs */
#define KILN_PLAN_SELFCHECK_GO 0x4000 /* and go on after a mismatch */

/* Processor status register fields of plan.psr and plan.traps_on. */
#define KILN_PSR_EF 0x1000  /* floating-point unit enabled */
#define KILN_PSR_PIL 0x0f00 /* interrupt level field */
#define KILN_PSR_S 0x0080   /* supervisor */
#define KILN_PSR_PS 0x0040  /* previous supervisor */
#define KILN_PSR_ET 0x0020  /* traps enabled */

/* The ERC32 MEC's registers at ERC32_MEC and the fields the start-up code sets;
   every other bit of those words stays as the reset left it. */
#define KILN_MEC_BASE 0x01f80000
#define KILN_MEC_CONTROL 0x00 /* bits 31-24: UART scaler */
#define KILN_MEC_MEMORY_CONFIG 0x10
#define KILN_MEC_MEMORY_FIELDS 0x001e1c00 /* PROM size 20-18, PROM width 17, RAM size 12-10 */
#define KILN_MEC_WAIT_STATES 0x18
/* PROM write 11-8, PROM read 7-4, RAM write 3-2, RAM read 1-0 */
#define KILN_MEC_WAIT_STATE_FIELDS 0x00000fff
#define KILN_MEC_WDOG_PROGRAM 0x60   /* a write reloads the watchdog and acknowledges it */
#define KILN_MEC_WDOG_TRAP_DOOR 0x64 /* a write in the after-reset state disables it */
/* Counter, scaler and reset delay all at their most: the longest time-out. */
#define KILN_MEC_WDOG_LONGEST 0xffffffff

/* Processors that %asr17 tells apart: the size of the per-processor tables. */
#define KILN_MAX_PROCESSORS 16

/* Byte offsets of the fields reset.S reads. */
#define KILN_PLAN_FLAGS 0
#define KILN_PLAN_PSR 8
#define KILN_PLAN_TRAPS_ON 12
#define KILN_PLAN_MEMC_BASE 16
#define KILN_PLAN_MEMCFG 20
#define KILN_PLAN_MEC_MEMORY_CONFIG 32
#define KILN_PLAN_RAM_START 36
#define KILN_PLAN_RAM_END 40
#define KILN_PLAN_MP_ENTRIES 176
#define KILN_PLAN_MP_STACKS 240
#define KILN_PLAN_MEC_WAIT_STATES 304
#define KILN_PLAN_SIZE 308

#ifndef __ASSEMBLER__

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kiln_plan {
    uint32_t flags;          /* KILN_PLAN_* */
    uint32_t target;         /* KILN_TARGET_* */
    uint32_t psr;            /* PSR at reset: supervisor, traps off, FPU as asked */
    uint32_t traps_on;       /* PSR bits ORed in when traps go on: ET and the PIL */
    uint32_t memc;           /* memory controller assumed at reset */
    uint32_t memcfg[3];      /* its three configuration words */
    uint32_t mec_memory_config; /* the MEC's RAM size, PROM size and PROM width fields,
                                   in place (KILN_MEC_MEMORY_FIELDS) */
    uint32_t ram_start;      /* RAM cleared with KILN_PLAN_EDAC */
    uint32_t ram_end;        /* (8-byte multiples) */
    uint32_t dsu_base;       /* debug unit */
    uint32_t dsu_control;    /* its control word */
    uint32_t dsu_uart;       /* debug unit UART */
    uint32_t dsu_uart_scaler;
    uint32_t pnp_ioarea;     /* I/O area of the plug-and-play records */
    uint32_t uart;           /* console UART when the records have none */
    uint32_t uart_scaler;    /* for the console rate at the clock */
    uint32_t gpt;            /* timer unit without records */
    uint32_t irqmp;          /* interrupt controller without records */
    uint32_t timer_scaler;   /* prescaler reload for microsecond ticks */
    uint32_t ddr_cfg1;       /* DDR controller's first word */
    uint32_t ddr2_cfg1;      /* DDR2 controller's first word */
    uint32_t ddr2_cfg3;      /* DDR2 controller's third word */
    uint32_t mec_uart_scaler; /* the MEC's UART scaler field, in place (bits 31-24) */
    uint32_t mp_count;        /* processors to start, 0: as many as there are */
    uint32_t zero_fill_count; /* entries of kiln_zero_fills */
    uint32_t mp_uart_count;   /* entries of mp_uarts */
    uint32_t mp_uarts[KILN_MAX_PROCESSORS];   /* further consoles, set up like the first */
    uint32_t mp_entries[KILN_MAX_PROCESSORS]; /* entry of processor n */
    uint32_t mp_stacks[KILN_MAX_PROCESSORS];  /* initial stack top of processor n */
    /* The MEC's RAM and PROM wait-state fields, in place (KILN_MEC_WAIT_STATE_FIELDS). */
    uint32_t mec_wait_states;
} kiln_plan;

/* A RAM range [start, end) to clear. */
typedef struct kiln_range {
    uint32_t start;
    uint32_t end;
} kiln_range;

#ifdef __cplusplus
#define KILN_PLAN_CHECK(cond, what) static_assert(cond, what)
#else
/* C99: an array of negative size stops the compilation. */
#define KILN_PLAN_CHECK_NAME(line) kiln_plan_check_##line
#define KILN_PLAN_CHECK_AT(cond, line) typedef char KILN_PLAN_CHECK_NAME(line)[(cond) ? 1 : -1]
#define KILN_PLAN_CHECK_LINE(cond, line) KILN_PLAN_CHECK_AT(cond, line)
#define KILN_PLAN_CHECK(cond, what) KILN_PLAN_CHECK_LINE(cond, __LINE__)
#endif
KILN_PLAN_CHECK(sizeof(kiln_plan) == KILN_PLAN_SIZE, "plan size");
KILN_PLAN_CHECK(__builtin_offsetof(kiln_plan, flags) == KILN_PLAN_FLAGS, "flags");
KILN_PLAN_CHECK(__builtin_offsetof(kiln_plan, psr) == KILN_PLAN_PSR, "psr");
KILN_PLAN_CHECK(__builtin_offsetof(kiln_plan, traps_on) == KILN_PLAN_TRAPS_ON, "traps_on");
KILN_PLAN_CHECK(__builtin_offsetof(kiln_plan, memc) == KILN_PLAN_MEMC_BASE, "memc");
KILN_PLAN_CHECK(__builtin_offsetof(kiln_plan, memcfg) == KILN_PLAN_MEMCFG, "memcfg");
KILN_PLAN_CHECK(__builtin_offsetof(kiln_plan, mec_memory_config) == KILN_PLAN_MEC_MEMORY_CONFIG,
                "mec_memory_config");
KILN_PLAN_CHECK(__builtin_offsetof(kiln_plan, ram_start) == KILN_PLAN_RAM_START, "ram_start");
KILN_PLAN_CHECK(__builtin_offsetof(kiln_plan, ram_end) == KILN_PLAN_RAM_END, "ram_end");
KILN_PLAN_CHECK(__builtin_offsetof(kiln_plan, mp_entries) == KILN_PLAN_MP_ENTRIES, "entries");
KILN_PLAN_CHECK(__builtin_offsetof(kiln_plan, mp_stacks) == KILN_PLAN_MP_STACKS, "stacks");
KILN_PLAN_CHECK(__builtin_offsetof(kiln_plan, mec_wait_states) == KILN_PLAN_MEC_WAIT_STATES,
                "mec_wait_states");
#undef KILN_PLAN_CHECK

#ifdef __cplusplus
}
#endif

#endif /* __ASSEMBLER__ */

#endif /* BOOTKILN_TARGET_KILNPLAN_H */
