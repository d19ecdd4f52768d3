// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#ifndef KILN_VERSION_H
#define KILN_VERSION_H

#include <string>

// The project's version, such as "0.3.1": the one version of bootkiln, kilnpanel
// and the simulator, set in the top CMakeLists.txt.
const char *kiln_version();

// What was built: `git describe --always --dirty` of the source tree when
// it was built from a clone of its own, otherwise the same as
// kiln_version(). Recorded when the program was built, not when it was
// configured.
const char *kiln_build_version();

// The version as people read it: "0.3.1", or "0.3.1 (built from 1a2b3c4)"
// when the build's description differs, so that a record of it tells the
// release even where the description is only a commit.
std::string kiln_version_text();

#endif
