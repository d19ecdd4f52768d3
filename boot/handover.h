/* SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception */
/*
 * The loaders' last step: enter the application in register window 0.
 */
#ifndef BOOTKILN_HANDOVER_H
#define BOOTKILN_HANDOVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Jumps to prog with the current window pointer at 0, the WIM at 2 (window 1
 * invalid) and the caller's stack and frame pointers carried into window 0.
 * Every other PSR field stays as it is.  Never returns.  Each loader object
 * keeps this routine local.
 */
void kiln_handover(uint32_t prog) __attribute__((noreturn));

/*
 * For a loader's main: keep a frame pointer even where the optimiser would
 * drop it, so that the application is entered on the loader's own frame,
 * %sp its stack and %fp the top of its frame, as a main that shifted the
 * register window would leave them.
 */
#define KILN_LOADER_FRAME __attribute__((optimize("no-omit-frame-pointer")))

#ifdef __cplusplus
}
#endif

#endif /* BOOTKILN_HANDOVER_H */
