// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
#include "kilnversion.h"

const char *kiln_version()
{
    return KILN_VERSION;
}
