// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "kilnversion.h"

const char *kiln_version()
{
    return KILN_VERSION;
}

std::string kiln_version_text()
{
    const std::string build = kiln_build_version();
    if (build == KILN_VERSION)
        return build;
    return std::string(KILN_VERSION) + " (built from " + build + ")";
}
