/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The plug-and-play scan and the APB lookup.  Runs once per boot on the boot
 * processor, before anything else reads the tables; not reentrant.
 */
#include <string.h>

#include "busprobe.h"
#include "kilnhw.h"

#ifndef KILN_HOST
typedef char amba_confarea_is_940_bytes[sizeof(amba_confarea_type) == 940 ? 1 : -1];
#endif

/* Where the records of one bus lie, from its I/O area address. */
#define AHB_MASTERS 0xFF000u
#define AHB_SLAVES 0xFF800u
#define AHB_RECORD_SIZE 32u
/* ... and behind an AHB/APB bridge, from the bridge's base address. */
#define APB_SLAVES 0xFF000u
#define APB_RECORD_SIZE 8u

/* Fields of the identification word, word 0 of every record. */
#define ID_VENDOR(w) ((w) >> 24)
#define ID_DEVICE(w) (((w) >> 12) & 0xFFFu)
#define ID_IRQ(w) ((w)&0xFu)

/* Word indexes within an AHB slave record. */
#define AHB_BRIDGE_IOAREA 2 /* AHB-to-AHB bridge: I/O area of the bus behind it */
#define AHB_BAR0 4          /* first address register */

/* Address registers: address field in bits 31-20, mask field in bits 15-4. */
#define BAR_ADDR_FIELD 0xFFF00000u
#define BAR_MASK_FIELD 0x0000FFF0u

/* Our own bridges. */
#define VENDOR_KILNWORKS 0x01u
#define DEVICE_AHBAPB_BRIDGE 0x006u
#define DEVICE_AHBAHB_BRIDGE 0x020u

amba_confarea_type amba_conf;
amba_confarea_type amba_conf2;
int32_t amba_is_init;

static void scan_ahb(amba_device_table *t, uint32_t first)
{
    uint32_t addr = first;
    int i;

    for (i = 0; i < AMBA_AHB_SLOTS; i++, addr += AHB_RECORD_SIZE) {
        uint32_t *rec = kiln_mem(addr);
        if (kiln_ld(rec) != 0)
            t->addr[t->devnr++] = rec;
    }
}

/*
 * The bound j counts positions examined, empty ones too, from the table's
 * fill at the bridge's start: a nearly full table ends the walk early even
 * where later positions hold devices.
 */
static void scan_apb(amba_apbslv_device_table *t, uint32_t bar0, uint32_t bridge)
{
    uint32_t base = bar0 & ((bar0 & BAR_MASK_FIELD) << 16);
    uint32_t addr = base | APB_SLAVES;
    int32_t j = t->devnr;
    int32_t k = 0;

    for (; j < AMBA_APB_MAX && k < AMBA_APB_SLOTS; j++, k++, addr += APB_RECORD_SIZE) {
        uint32_t *rec = kiln_mem(addr);
        if (kiln_ld(rec) != 0) {
            t->addr[t->devnr] = rec;
            t->apbmst[t->devnr] = base;
            t->apbmstidx[t->devnr] = bridge;
            t->devnr++;
        }
    }
}

void amba_scan(amba_confarea_type *a_conf, uint32_t ioarea)
{
    /* Only one bus behind an AHB-to-AHB bridge is ever scanned per boot. */
    static int32_t allocate_child = 1;
    uint32_t bridge = 0;
    int32_t i;

    memset(a_conf, 0, sizeof *a_conf);
    scan_ahb(&a_conf->ahbmst, ioarea | AHB_MASTERS);
    scan_ahb(&a_conf->ahbslv, ioarea | AHB_SLAVES);

    for (i = 0; i < a_conf->ahbslv.devnr; i++) {
        uint32_t *rec = a_conf->ahbslv.addr[i];
        uint32_t id = kiln_ld(rec);

        if (ID_VENDOR(id) != VENDOR_KILNWORKS)
            continue;
        if (ID_DEVICE(id) == DEVICE_AHBAHB_BRIDGE) {
            if (allocate_child && a_conf->next == 0) {
                allocate_child = 0;
                a_conf->next = &amba_conf2;
                amba_scan(&amba_conf2, kiln_ld(&rec[AHB_BRIDGE_IOAREA]));
            }
        } else if (ID_DEVICE(id) == DEVICE_AHBAPB_BRIDGE) {
            scan_apb(&a_conf->apbslv, kiln_ld(&rec[AHB_BAR0]), bridge);
            bridge++;
        }
    }
}

void amba_init(void)
{
    if (amba_is_init)
        return;
    amba_is_init = 1;
    amba_scan(&amba_conf, AMBA_IOAREA);
}

uint32_t amba_find_apbslv_addr(uint32_t vendor, uint32_t device, uint32_t *irq)
{
    const amba_confarea_type *c;
    int32_t i;

    if (!amba_is_init)
        return 0;
    for (c = &amba_conf; c; c = c->next) {
        for (i = 0; i < c->apbslv.devnr; i++) {
            uint32_t *rec = c->apbslv.addr[i];
            uint32_t id = kiln_ld(rec);
            uint32_t bar;

            if (ID_VENDOR(id) != vendor || ID_DEVICE(id) != device)
                continue;
            if (irq)
                *irq = ID_IRQ(id);
            bar = kiln_ld(&rec[1]);
            /* The address field, masked, gives bits 19 to 8 of the address. */
            return c->apbslv.apbmst[i] |
                   (((bar & BAR_ADDR_FIELD) >> 12) & ((bar & BAR_MASK_FIELD) << 4));
        }
    }
    return 0;
}
