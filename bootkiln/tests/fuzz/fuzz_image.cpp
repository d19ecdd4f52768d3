// SPDX-License-Identifier: Apache-2.0 WITH LLVM-exception
// Feeds arbitrary files to the image reader behind --info: ELF, S-records
// and raw binaries, whichever the bytes look like. Seeds are a small image
// in the three formats, which the build writes.

#include "imageread.h"
#include "imagereport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ImageReport report;
    std::string error;
    read_image_bytes(std::vector<uint8_t>(data, data + size), "fuzz", &report, &error);
    return 0;
}
