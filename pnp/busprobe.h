/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * busprobe: the plug-and-play scan of the AMBA configuration areas at boot,
 * the lookup of APB devices, and the names of the devices found.
 *
 * The records keep pointers to the configuration records in place; they are
 * never copied.  On the target every field is 32 bits wide and a
 * configuration record is 940 bytes, a layout other modules of the image
 * read.
 */
#ifndef BOOTKILN_BUSPROBE_H
#define BOOTKILN_BUSPROBE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Table bounds. */
#define AMBA_AHB_SLOTS 16 /* AHB masters or slaves examined per bus */
#define AMBA_APB_SLOTS 16 /* APB positions examined per bridge */
#define AMBA_APB_MAX 64   /* APB slaves kept per bus */

/* AHB records of one kind, in the order found. */
typedef struct amba_device_table {
    int32_t devnr;                  /* entries in use */
    uint32_t *addr[AMBA_AHB_SLOTS]; /* word 0 of each record */
    uint32_t allocbits[1];          /* cleared by the scan, otherwise unused here */
} amba_device_table;

/* APB slaves of one bus, over all its AHB/APB bridges. */
typedef struct amba_apbslv_device_table {
    int32_t devnr;
    uint32_t *addr[AMBA_APB_MAX];     /* word 0 of each record */
    uint32_t apbmst[AMBA_APB_MAX];    /* base address of the entry's bridge */
    uint32_t apbmstidx[AMBA_APB_MAX]; /* the bridge's number on its bus, from 0 */
    uint32_t allocbits[4];            /* cleared by the scan, otherwise unused here */
} amba_apbslv_device_table;

/* One bus. */
typedef struct _amba_confarea_type {
    struct _amba_confarea_type *next; /* the bus behind an AHB-to-AHB bridge */
    amba_device_table ahbmst;
    amba_device_table ahbslv;
    amba_apbslv_device_table apbslv;
    uint32_t apbmst; /* cleared by the scan, otherwise unused here */
} amba_confarea_type;

/* The first bus, scanned from this I/O area. */
#define AMBA_IOAREA 0xFFF00000u

/* The first bus, and the one bus behind an AHB-to-AHB bridge that is followed. */
extern amba_confarea_type amba_conf;
extern amba_confarea_type amba_conf2;
/* 1 once amba_init has started the scan. */
extern int32_t amba_is_init;

/* Scans the first bus, once per boot; later calls do nothing. */
void amba_init(void);

/*
 * Fills a_conf from the configuration area of the bus at ioarea.  Follows
 * the first AHB-to-AHB bridge met by any scan into amba_conf2, and no later
 * one.  Drops APB slaves beyond AMBA_APB_MAX.
 */
void amba_scan(amba_confarea_type *a_conf, uint32_t ioarea);

/*
 * Returns the register base of the first APB slave with these identifiers
 * (first bus before the bus behind the bridge, then scan order) and stores
 * its interrupt number through irq unless irq is null.  Returns 0, and
 * leaves *irq alone, when none matches or amba_init has not run.
 */
uint32_t amba_find_apbslv_addr(uint32_t vendor, uint32_t device, uint32_t *irq);

/*
 * Writes the vendor and device names of an identification word into the
 * two buffers (at least 19 bytes each), or "Unknown vendor %2x" /
 * "Unknown device %2x" where the tables have no name.
 */
void vendor_dev_string(uint32_t conf, char *vendorbuf, char *devbuf);

/* Resolve the names of every entry of one bus, or of every bus; print nothing. */
void amba_print_config(amba_confarea_type *a_conf);
void amba_prinf_config(void);

#ifdef __cplusplus
}
#endif

#endif /* BOOTKILN_BUSPROBE_H */
