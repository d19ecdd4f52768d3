/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The image's device set-up, run once by the boot processor after reset.S
 * has set up the processor, the memory and a stack, and before the loader's
 * main.  It follows the plan bootkiln wrote into the image (kilnplan.h);
 * every register access goes through kilnhw.h, so that the host tests run
 * it against a fake bus.  What differs between the families is in one
 * function per family, chosen once by the plan's family number; what
 * reset.S does before (memory controller, MEC, watchdog) follows the plan's
 * flags, which bootkiln sets from the family's record.
 */
#include <stdint.h>

#include "bootimage.h"
#include "busprobe.h"
#include "kilnhw.h"
#include "kilnlibc.h"
#include "kilnplan.h"
#include "startup.h"

/* Plug-and-play identity of the devices looked up, all of our own vendor. */
#define VENDOR_KILNWORKS 0x01u
#define DEVICE_UART 0x00cu
#define DEVICE_IRQMP 0x00du
#define DEVICE_MEMC 0x00fu
#define DEVICE_GPT 0x011u
#define DEVICE_DDR 0x01au
#define DEVICE_DDR2 0x01bu
#define DEVICE_SPI_MEMCTRL 0x01cu

/* Register offsets in bytes from a device's base. */
#define UART_CONTROL 0x08         /* control word */
#define UART_SCALER 0x0c          /* scaler reload */
#define UART_ENABLE 0x3u          /* control: receiver and transmitter on */
#define GPT_SCALER 0x00           /* timer unit: prescaler counter */
#define GPT_SCALER_RELOAD 0x04    /* and its reload */
#define IRQMP_CLEAR 0x0c          /* interrupt clear */
#define IRQMP_MP_STATUS 0x10      /* bit n starts processor n; bits 31-28: count less one */
#define IRQMP_MASK 0x40           /* processor 0's interrupt mask */
#define IRQMP_ALL_SOURCES 0xfffeu /* interrupts 1 to 15 */
#define IRQMP_COUNT_SHIFT 28
#define MEMC_CFG1 0x00            /* memory controller's three words */
#define MEMC_CFG2 0x04
#define MEMC_CFG3 0x08
#define SPIM_CONTROL 0x04         /* SPI memory controller's control word */
#define SPIM_ALTERNATE_SCALER 0x4u
#define DDR_CFG1 0x00             /* DDR controller's first word */
#define DDR2_CFG1 0x00            /* DDR2 controller's first word */
#define DDR2_CFG3 0x08            /* and its third (timing) */
#define DSU_CONTROL 0x00          /* debug unit's control word */

/* ORVA2's on-chip devices lie at fixed offsets from the memory controller. */
#define ORVA2_PERIPHERALS 0x80000000u
#define ORVA2_PRESCALER_COUNTER 0x60
#define ORVA2_PRESCALER_RELOAD 0x64
#define ORVA2_IRQ_MASK 0x90
#define ORVA2_IRQ_CLEAR 0x9c

/* Bits 31-24 of the MEC's control word: the UART scaler. */
#define MEC_UART_SCALER_FIELD 0xff000000u

/* The interrupt controller _prom_mp starts the further processors through. */
static uint32_t irqmp_base;

static volatile uint32_t *reg(uint32_t base, uint32_t offset)
{
    return (volatile uint32_t *)kiln_mem(base + offset);
}

static void put(uint32_t base, uint32_t offset, uint32_t value)
{
    kiln_st(reg(base, offset), value);
}

static uint32_t find(uint32_t device)
{
    return amba_find_apbslv_addr(VENDOR_KILNWORKS, device, 0);
}

static void console_uart(uint32_t base, uint32_t scaler)
{
    put(base, UART_SCALER, scaler);
    put(base, UART_CONTROL, UART_ENABLE);
}

static void timer_unit(uint32_t base, const kiln_plan *plan)
{
    put(base, GPT_SCALER, plan->timer_scaler);
    put(base, GPT_SCALER_RELOAD, plan->timer_scaler);
}

static void interrupt_controller(uint32_t base)
{
    put(base, IRQMP_MASK, 0);
    put(base, IRQMP_CLEAR, IRQMP_ALL_SOURCES);
}

static void memory_controller(uint32_t base, const kiln_plan *plan)
{
    put(base, MEMC_CFG1, plan->memcfg[0]);
    put(base, MEMC_CFG2, plan->memcfg[1]);
    put(base, MEMC_CFG3, plan->memcfg[2]);
}

/* Scans the records and sets up the devices found there; the console and
   the interrupt controller keep the plan's addresses when they are absent. */
static void plug_and_play_devices(const kiln_plan *plan)
{
    uint32_t base;

    if (plan->pnp_ioarea == AMBA_IOAREA) {
        amba_init();
    } else {
        amba_is_init = 1;
        amba_scan(&amba_conf, plan->pnp_ioarea);
    }
    /* The SPI memory controller's faster scaler as early as the scan allows. */
    if ((plan->flags & KILN_PLAN_SPIMEAS) && (base = find(DEVICE_SPI_MEMCTRL)) != 0)
        put(base, SPIM_CONTROL, kiln_ld(reg(base, SPIM_CONTROL)) | SPIM_ALTERNATE_SCALER);
    if (plan->flags & KILN_PLAN_DDR) {
        if ((base = find(DEVICE_DDR)) != 0)
            put(base, DDR_CFG1, plan->ddr_cfg1);
        /* The timing word first: the first word starts the memory. */
        if ((base = find(DEVICE_DDR2)) != 0) {
            put(base, DDR2_CFG3, plan->ddr2_cfg3);
            put(base, DDR2_CFG1, plan->ddr2_cfg1);
        }
    }
    base = find(DEVICE_UART);
    _uaddr = base ? base : plan->uart;
    if ((base = find(DEVICE_GPT)) != 0)
        timer_unit(base, plan);
    if ((base = find(DEVICE_IRQMP)) != 0) {
        irqmp_base = base;
        interrupt_controller(base);
    }
    /* A memory controller found elsewhere than assumed at reset is set too. */
    base = find(DEVICE_MEMC);
    if (base != 0 && base != plan->memc)
        memory_controller(base, plan);
}

static void erc32_mec(const kiln_plan *plan)
{
    volatile uint32_t *control = &ERC32_MEC[KILN_MEC_CONTROL / 4];
    kiln_st(control, (kiln_ld(control) & ~MEC_UART_SCALER_FIELD) | plan->mec_uart_scaler);
}

/* The console UARTs of an ORVA system: the boot processor's and those the
   further processors print on. */
static void orva_consoles(const kiln_plan *plan)
{
    uint32_t i;

    console_uart(_uaddr, plan->uart_scaler);
    for (i = 0; i < plan->mp_uart_count && i < KILN_MAX_PROCESSORS; i++)
        console_uart(plan->mp_uarts[i], plan->uart_scaler);
}

/* With the scan the records say where the timer and the interrupt
   controller are; without it the plan does. */
static void orva3_devices(const kiln_plan *plan)
{
    if (plan->flags & KILN_PLAN_PNP) {
        plug_and_play_devices(plan);
    } else {
        timer_unit(plan->gpt, plan);
        interrupt_controller(plan->irqmp);
    }
    orva_consoles(plan);
}

/* Its timer prescaler and interrupt controller sit at fixed offsets. */
static void orva2_devices(const kiln_plan *plan)
{
    put(ORVA2_PERIPHERALS, ORVA2_PRESCALER_COUNTER, plan->timer_scaler);
    put(ORVA2_PERIPHERALS, ORVA2_PRESCALER_RELOAD, plan->timer_scaler);
    put(ORVA2_PERIPHERALS, ORVA2_IRQ_MASK, 0);
    put(ORVA2_PERIPHERALS, ORVA2_IRQ_CLEAR, IRQMP_ALL_SOURCES);
    orva_consoles(plan);
}

void kiln_setup(const kiln_plan *plan, const kiln_range *zero_fills)
{
    uint32_t i;

    _uaddr = plan->uart;
    irqmp_base = plan->irqmp;
    for (i = 0; i < plan->zero_fill_count; i++)
        KILN_LIBC(memset)(kiln_mem(zero_fills[i].start), 0,
                          zero_fills[i].end - zero_fills[i].start);

    /* The debug unit's trace and break settings, and its UART's fixed rate
       instead of the one it would detect; even without KILN_PLAN_INIT. */
    if (plan->flags & KILN_PLAN_DSU)
        put(plan->dsu_base, DSU_CONTROL, plan->dsu_control);
    if (plan->flags & KILN_PLAN_DSU_UART)
        console_uart(plan->dsu_uart, plan->dsu_uart_scaler);
    if (!(plan->flags & KILN_PLAN_INIT))
        return;

    /* The AGGA4's console fetches its characters itself: nothing to set. */
    switch (plan->target) {
    case KILN_TARGET_ORVA3:
        orva3_devices(plan);
        break;
    case KILN_TARGET_ORVA2:
        orva2_devices(plan);
        break;
    case KILN_TARGET_ERC32:
        erc32_mec(plan);
        break;
    }
}

void kiln_startup(void)
{
    kiln_setup(&_prom_plan, _prom_zero_fills);
}

/* Starts the further processors: bit n of the interrupt controller's
   multiprocessor status word starts processor n at the reset address. */
int _prom_mp(void)
{
    const kiln_plan *plan = &_prom_plan;
    uint32_t start;

    if (!(plan->flags & KILN_PLAN_MP))
        return 0;
    if (plan->mp_count) {
        start = ((1u << plan->mp_count) - 1) & ~1u;
    } else {
        /* As many as the controller reports. */
        uint32_t count = kiln_ld(reg(irqmp_base, IRQMP_MP_STATUS)) >> IRQMP_COUNT_SHIFT;
        start = (2u << count) - 2;
    }
    put(irqmp_base, IRQMP_MP_STATUS, start);
    return 0;
}
