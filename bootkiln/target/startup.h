/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The C half of the image's start-up code and what it reads of the image.
 */
#ifndef BOOTKILN_TARGET_STARTUP_H
#define BOOTKILN_TARGET_STARTUP_H

#include "kilnplan.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Written by bootkiln into every image: the plan, and the table of RAM
   ranges to clear (_prom_plan.zero_fill_count entries). */
extern kiln_plan _prom_plan;
extern kiln_range _prom_zero_fills[];
/* The image descriptor (bootimage.h), which the self-check reads. */
extern const unsigned char _prom_info[];

/* Called by reset.S once, with RAM and a stack: kiln_setup on the image's plan. */
void kiln_startup(void);

/* Compares the CRC-32 of the image's PROM bytes with the one its
   descriptor states; on a mismatch prints one line naming the damaged
   region and stops, unless KILN_PLAN_SELFCHECK_GO.  Called by reset.S
   after kiln_startup, with the console set up, when the plan has
   KILN_PLAN_SELFCHECK. */
void kiln_image_check(void);

/* Clears the zero-fill ranges and sets up the devices the plan names. */
void kiln_setup(const kiln_plan *plan, const kiln_range *zero_fills);

#ifdef __cplusplus
}
#endif

#endif /* BOOTKILN_TARGET_STARTUP_H */
