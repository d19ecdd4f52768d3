// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef KILN_VERSION_H
#define KILN_VERSION_H

// The project's version, "0.3.0": the one version of bootkiln, kilnpanel
// and the simulator, set in the top CMakeLists.txt.
const char *kiln_version();

// What was built: `git describe --always --dirty` of the source tree when
// it was built from a clone of its own, otherwise the same as
// kiln_version(). Recorded when the program was built, not when it was
// configured.
const char *kiln_build_version();

#endif
