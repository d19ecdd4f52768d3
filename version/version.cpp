// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "kilnversion.h"

const char *kiln_version()
{
    return KILN_VERSION;
}

std::string kiln_version_text()
{
    // A build of the release's own tag (v0.3.1 for 0.3.1) says nothing more.
    const std::string build = kiln_build_version();
    if (build == KILN_VERSION || build == std::string("v") + KILN_VERSION)
        return KILN_VERSION;
    return std::string(KILN_VERSION) + " (built from " + build + ")";
}
